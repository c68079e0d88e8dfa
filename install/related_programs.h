// The maker's related programs: starting one (optionally waiting until it
// exits) and the routes that would fetch its installer or open a disk image.
//
// On this system a related program is a program of the system found on PATH
// by its name; it starts with an argument vector (its argument text split
// into words by the program's command-line splitter, never handed to a
// shell) and is waited for through the process watcher, so a cancel ends the
// wait at once and leaves the program running. There are no installer
// bundles or disk images here: the download and mount routes answer that the
// program is not installed.
//
// Task routines run on their caller's thread (a worker behind a progress
// dialog) and report through its task context: 0 done, 1 cancelled,
// 2 failed.
#pragma once

#include <string>

#include "foundation/result.h"

class LTaskContext;

// One of the maker's related programs: its key, the program's name on PATH,
// its web name and web folder.
struct LRelatedProgram {
    const char* key;
    const char* program;
    const char* webName;
    const char* webFolder;
};

// The row of the key (compared without case); null when unknown.
const LRelatedProgram* LFindRelatedProgram(const char* key);

// True with the program's path when the key's program is on PATH.
bool LFindRelatedProgramPath(const char* key, char* outPath /* 260 */);

struct LRelatedProgramRequest {
    bool wait = true;
    std::string key;
    std::string arguments;  // may be empty
};

// Finds the program (missing: 2 with a message, nothing written), writes
// "Settings"/"RelatedProgramsInstalled" = "1" and starts it. Waiting: status
// line 0 "Waiting for <key>", line 1 "VantrelDictate will resume when <name>
// has exited.", then the wait; a program that ends with a status other than
// 0 fails. Not waiting: 0 once it started.
LResult LRunRelatedProgramAndWait(LTaskContext& task, const LRelatedProgramRequest& request);

// Installers come as disk images, which cannot be opened here: 2 with the
// disk-image installer's message; nothing is downloaded.
LResult LDownloadProgramInstaller(LTaskContext& task, const char* host, const LRelatedProgramRequest& request);

// Disk images cannot be attached here: false, mountedFolder empty, the
// reason recorded.
bool LDiskImageMount(const char* imagePath, char* mountedFolder /* 260 */);

// Gives the backup these routines for the disc-burning program.
void LInstallRelatedProgramServices();
