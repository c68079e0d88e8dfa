// Files dragged in from other programs: collecting their paths from a drop,
// the file list a drop handler receives, and the list in drop order with
// which a window walks the dropped paths one at a time.
//
// Only local files count (file URLs). A path longer than the program's path
// limit (259 bytes) is refused whole, never cut into another name: it is
// left out and named in the message the collector returns. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/growable_string.h"
#include "foundation/result.h"

class QMimeData;
class QWidget;

// 0 when at least one file was collected, 2 when none was (refused then
// says why; it also names the files that were left out when others came).
LResult LCollectDraggedFiles(const QMimeData* data, QWidget* view, bool flag, LStringList& files,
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

// The dropped files and folders in the order they were dropped, walked one
// at a time: while FileCount() is not 0 and NextIndex() is not beyond it, the
// caller handles Current() and calls Next(). Built on the stack of a window's
// drop handler. Paths over the limit are left out, as by the collector.
class LDropFileList {
public:
    LDropFileList(const QMimeData* data, QWidget* view);
    void Next();

    const char* Current() const { return m_current.c_str(); }
    std::size_t FileCount() const { return m_fileCount; }
    // 1-based position of Current(); 0 for an empty list.
    std::size_t NextIndex() const { return m_nextIndex; }
    const LStringList& Paths() const { return m_paths; }

private:
    std::string m_current;
    std::size_t m_fileCount = 0;
    std::size_t m_nextIndex = 0;
    LStringList m_paths;
};
