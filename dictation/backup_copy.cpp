#include "dictation/backup_copy.h"

#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

void LGetBackupFolder(char* out) {
    LSettingsRead("Backup", "CompressFolder", "", out);
    if (!out[0]) LMakeSharedSubfolder("Temp", out);
}

int LBackupCopyFiles(LTaskContext& task, LBackupCopyRequest& request) {
    char folder[kLPathSize];
    LGetBackupFolder(folder);
    if (!folder[0] || !LFolderExists(folder))
        return task.ReportFailure("Backup directory does not exist. Please check the folder name and try again.");
    const size_t count = request.files.GetCount();
    for (size_t i = 0; i < count; ++i) {
        LCopyFileRequest copy;
        LCopyToBufferN(copy.source, sizeof copy.source, request.files[i].c_str());
        char name[kLPathSize];
        LPathGetFileName(name, copy.source);
        if (!LPathJoin(copy.destination, folder, name))
            return task.ReportFailureF("The backup of %s would have a path longer than 259 bytes in %s.", name, folder);
        LSubTaskContext step(task, static_cast<double>(i) / count, 1.0 / count);
        const int result = LCopyFileWithProgress(&step, &copy);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone)
            return task.ReportFailureF("%s could not be copied to the backup folder %s:\n\n%s", name, folder,
                                       copy.message.empty() ? LFailureText() : copy.message.c_str());
    }
    task.SetProgress(1.0);
    return kLDone;
}
