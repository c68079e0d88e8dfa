/*
 * Copies each requested file into the backup folder, which the request or the setting names and
 * which must already exist, under a name not yet taken there. The progress range is split evenly
 * among the files. A cancel stops at once, while a failed copy is reported once and the remaining
 * files are still copied.
 */
#include "dictation/backup_copy.h"

#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

int LBackupCopyFiles(LTaskContext& task, LBackupCopyRequest& request) {
    char folder[kLPathSize];
    if (!request.folder.empty())
        LCopyToBuffer260(folder, request.folder.c_str());
    else
        LSettingsRead("Backup", "Folder", "", folder);
    if (!folder[0] || !LFolderExists(folder)) {
        task.ReportMessageF("The backup folder \"%s\" was not found.", folder);
        return LFail("There is no backup folder", folder);
    }
    int result = kLDone;
    // Each file gets an equal share of the progress: with 4 files the third runs from 0.5 to 0.75.
    // The empty case avoids a division by zero.
    const double span = request.paths.empty() ? 1.0 : 1.0 / static_cast<double>(request.paths.size());
    for (std::size_t i = 0; i < request.paths.size(); ++i) {
        if (task.IsCancelled()) return kLCancelled;
        const char* source = request.paths[i].c_str();
        char name[kLPathSize];
        LPathGetFileName(name, source);
        LCopyFileRequest copy;
        LCopyToBuffer260(copy.source, source);
        LSubTaskContext step(task, span * static_cast<double>(i), span);
        char free[kLPathSize];
        int status =
            LMakeReceivedFileName(folder, name, kLPathSize - 1, free) && LPathJoin(copy.destination, folder, free)
                ? LCopyFileWithProgress(&step, &copy)
                : LFail("No free name in the backup folder for", name);
        if (status == kLCancelled) return kLCancelled;
        // Only the first failure reaches the user. Later failures keep the result failed without
        // another message.
        if (status == kLFailed && result == kLDone) {
            task.ReportMessageF("The file \"%s\" could not be copied to the backup folder.\n\n%s", source,
                                copy.message.empty() ? LFailureText() : copy.message.c_str());
            result = kLFailed;
        }
    }
    task.SetProgress(1.0);
    return result;
}
