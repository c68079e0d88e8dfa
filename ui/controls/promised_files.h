// Files another program promises to write: the folder it is given, the
// mover that waits until the files are complete and moves them to the
// user's folder, and the progress window the mover runs behind.
//
// This system has no protocol by which a dragging program writes its files
// on request, so LReceivePromisedFiles refuses (2) and a drop hands over
// only file URLs (dragged_files.h). The mover is the part that stands: it
// watches a private folder (0700) that another program fills, counts a file
// complete when it has been closed after writing or when its size stayed the
// same over two scans, gives up after a time limit with a clear message, and
// moves what came under sanitised names, never replacing a file in the
// destination and never following or moving a symbolic link. The mover runs
// on the thread of its task context (the main thread behind LPromisedFilesDialog).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "ui/controls/progress_task.h"

class QMimeData;
class QWidget;

struct LPromisedFile {
    std::string path;
    std::uint64_t size = 0;
    bool closed = false;          // closed after its last write
    unsigned unchangedScans = 0;  // scans in a row that saw the same size
};

struct LPromisedFilesMove {
    // The files found, the last found first; after a move, where each went.
    std::vector<LPromisedFile> found;
    char sourceFolder[kLPathSize] = {};
    // Empty: the files stay in the source folder.
    char destinationFolder[kLPathSize] = {};
    std::uint64_t expectedCount = 0;
    // How long to wait for the source program, and between scans.
    std::uint32_t timeLimitMs = 10u * 60u * 1000u;
    std::uint32_t scanIntervalMs = 1000;
};

// Makes the folder a source program writes into: "0XXXXXX" in the user's
// caches folder, mode 0700. False (folder empty, reason recorded) on failure.
bool LMakePromisedFilesFolder(char* folder);

// Waits until the expected number of complete files is in the source folder,
// then moves them to the destination (when one is set) and removes the
// source folder. 0 done, 1 cancelled (the source folder and its files are
// deleted), 2 failed (the time limit passed; what came stays in the source
// folder). A file that cannot be moved keeps its source path, is reported,
// and the source folder stays.
LResult LPromisedFilesMoveTask(LTaskContext& task, LPromisedFilesMove& move);

// The progress window "Getting Files From Source Application" running the mover.
class LPromisedFilesDialog : public LProgressTask {
public:
    explicit LPromisedFilesDialog(LPromisedFilesMove& move);

protected:
    LResult Operation(LTaskContext& context, void* parameter) override;
};

// Files promised by the dragging program: always 2 here (out emptied, the
// reason recorded), as no program on this system can deliver them this way.
LResult LReceivePromisedFiles(const QMimeData* data, QWidget* parentView, LStringList& out);
