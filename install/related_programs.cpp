/*
 * Looks up the related programs in a one-row table by key, finds each one on PATH and starts it as
 * a child process, waiting for it through the process watcher when the request asks for that. A
 * request carries the key, the argument text and the wait flag. It comes from callers directly or
 * from the backup's service hooks, which LInstallRelatedProgramServices points at RunForBackup,
 * InstallForBackup and LFindRelatedProgramPath. The install and mount routes pass an image name to
 * LInstallAppFromDiskImage and report what it leaves behind.
 */
#include "install/related_programs.h"

#include <strings.h>

#include "dictation/backup_audio.h"
#include "foundation/child_process.h"
#include "foundation/command_line.h"
#include "foundation/companion_program.h"
#include "foundation/file_ops.h"
#include "foundation/process_watcher.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "install/related_program_settings.h"

namespace {

constexpr LRelatedProgram kRelatedPrograms[] = {
    {"VantrelBurn", "vantrelburn", "vantrelburn", "burn"},
};

// Adapts the backup's plain-text call to a request. The wait flag keeps its default of true, and a
// null argument text becomes empty.
LResult RunForBackup(LTaskContext& task, const char* key, const char* arguments) {
    LRelatedProgramRequest request;
    request.key = key;
    request.arguments = arguments ? arguments : "";
    return LRunRelatedProgramAndWait(task, request);
}

LResult InstallForBackup(LTaskContext& task, const char* key) {
    LRelatedProgramRequest request;
    request.key = key;
    return LDownloadProgramInstaller(task, "", request);
}

}  // namespace

const LRelatedProgram* LFindRelatedProgram(const char* key) {
    if (!key) return nullptr;
    for (const LRelatedProgram& row : kRelatedPrograms)
        if (strcasecmp(row.key, key) == 0) return &row;
    return nullptr;
}

bool LFindRelatedProgramPath(const char* key, char* outPath) {
    // outPath is emptied first, so a caller sees an empty path after every false return.
    outPath[0] = 0;
    const LRelatedProgram* row = LFindRelatedProgram(key);
    std::string path;
    // A path that would not fit in kLPathSize together with its terminator is refused rather than
    // cut short.
    if (!row || !LFindProgramOnPath(row->program, &path) || path.size() >= kLPathSize) return false;
    LCopyToBufferN(outPath, kLPathSize, path.c_str());
    return true;
}

LResult LRunRelatedProgramAndWait(LTaskContext& task, const LRelatedProgramRequest& request) {
    // The row is looked up here only to name the program in the failure message; an unknown key is
    // named by the key itself.
    const LRelatedProgram* row = LFindRelatedProgram(request.key.c_str());
    char path[kLPathSize];
    if (!LFindRelatedProgramPath(request.key.c_str(), path))
        return task.ReportFailureF("The program \"%s\" is not installed.", row ? row->program : request.key.c_str());
    // The flag is written before the start, so it is set even when the start then fails.
    kLRelatedProgramsInstalled.Write(true);

    // argv[0] is the found path, and each word the splitter yields follows as a separate argument.
    LArgv argv = {path};
    LCommandLineParser words(request.arguments.c_str());
    while (words.Next())
        argv.emplace_back(words.Current());
    char name[kLPathSize];
    LPathGetFileName(name, path);
    if (request.wait) {
        task.SetStatusTextF(0, "Waiting for %s", request.key.c_str());
        task.SetStatusTextF(1, "%s will resume when %s has exited.", "VantrelDictate", static_cast<const char*>(name));
    }
    LChildProcess child;
    if (!child.Start(argv)) return task.ReportFailureF("%s", child.Result().Text());
    // Detaching lets the child run on its own, and the call returns as soon as the child has
    // started.
    if (!request.wait) {
        child.Detach();
        return kLDone;
    }
    // The watcher waits through the task's context, so a cancel can end the wait. Only after it
    // reports done is the child reaped with no time limit, and its exit code is then read.
    LProcessExitWatcher watcher(&task, path, child.Pid());
    const LResult waited = watcher.Wait();
    if (waited != kLDone) {
        // A cancelled wait leaves the program running; it is reaped when it
        // ends.
        child.Detach();
        return waited;
    }
    child.Wait(nullptr, kLNoTimeLimit);
    if (child.ExitCode() != 0)
        return task.ReportFailureF("%s ended with status %d.", static_cast<const char*>(name), child.ExitCode());
    return kLDone;
}

LResult LDownloadProgramInstaller(LTaskContext& task, const char*, const LRelatedProgramRequest& request) {
    const LRelatedProgram* row = LFindRelatedProgram(request.key.c_str());
    // The image name is the row's web name plus ".dmg"; an unknown key gives "<key>.dmg".
    const std::string image = std::string(row ? row->webName : request.key.c_str()) + ".dmg";
    const LResult result = LInstallAppFromDiskImage(nullptr, image.c_str(), request.key.c_str());
    // The message that LInstallAppFromDiskImage recorded is passed to the task before its result
    // is returned.
    task.ReportMessage(LFailureText());
    return result;
}

bool LDiskImageMount(const char* imagePath, char* mountedFolder) {
    mountedFolder[0] = 0;
    // The image path serves as both the image and the key of this call, and mountedFolder stays
    // empty.
    LInstallAppFromDiskImage(nullptr, imagePath, imagePath);
    return false;
}

void LInstallRelatedProgramServices() {
    LRelatedProgramServices services;
    services.find = &LFindRelatedProgramPath;
    services.install = &InstallForBackup;
    services.runAndWait = &RunForBackup;
    LSetRelatedProgramServices(services);
}
