// Copying files to the backup folder: the backup dialog's job, run as a
// progress task's body. The folder is the setting "Backup"/"Folder" unless
// the request names one. A file never replaces another there: a name already
// taken gets " (2)", " (3)", ... Results 0 done, 1 cancelled, 2 failed (the
// first failure reported; the other files are still copied).
#pragma once

#include <string>
#include <vector>

class LTaskContext;

struct LBackupCopyRequest {
    std::vector<std::string> paths;
    std::string folder;  // empty: the setting
};

int LBackupCopyFiles(LTaskContext& task, LBackupCopyRequest& request);
