// The backup copier: copies files made for a backup (the extracted audio of
// dictations) into the backup folder the "Backup" settings name, with
// progress. This is the plain copy; converting the audio on the way and
// burning a disc are the backup dialog's to add.
//
// The folder is "Backup"/"CompressFolder", by default the shared data
// folder's "Temp" subfolder; it must exist. Each file keeps its name there
// and replaces a file of that name (the backup dialog warned that earlier
// backups are overwritten); a copy goes to a temporary name first, so a
// failed or cancelled one leaves the old file as it was.
//
// Runs inside a task on its thread: 0 done, 1 cancelled, 2 failed (reported
// through the task context).
#pragma once

#include <string>

#include "foundation/containers.h"

class LTaskContext;

struct LBackupCopyRequest {
    void* parentWindow = nullptr;  // the window questions would go over
    LVector<std::string> files;    // paths of the files to copy
};

// The folder a backup goes to (260-byte out): the setting, or the default
// folder (made when missing).
void LGetBackupFolder(char* out);

int LBackupCopyFiles(LTaskContext& task, LBackupCopyRequest& request);
