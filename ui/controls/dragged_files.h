// Files dragged in from other programs: collecting their paths from a drop,
// and the file list a drop handler receives.
//
// Only local files count (file URLs). A path longer than the program's path
// limit (259 bytes) is refused whole, never cut into another name: it is
// left out and named in the message the collector returns. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/growable_string.h"

class QMimeData;
class QWidget;

// 0 when at least one file was collected, 2 when none was (refused then
// says why; it also names the files that were left out when others came).
int LCollectDraggedFiles(const QMimeData* data, QWidget* view, bool flag, LStringList& files,
                         std::string* refused = nullptr);

// The dropped files in the order handlers see them: ascending, case
// insensitive. Every path fits the program's 260-byte path buffers.
class LDraggedFileList {
public:
    LDraggedFileList() = default;
    // From collected paths (longer ones are refused, never cut).
    explicit LDraggedFileList(const LStringList& paths);
    std::size_t Count() const { return m_paths.size(); }
    const char* Path(std::size_t i) const { return m_paths[i].c_str(); }

private:
    std::vector<std::string> m_paths;
};
