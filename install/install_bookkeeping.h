// The install bookkeeping of the first run of a version: the version and
// install-date settings, the referrer, the shared sample files and the
// user's desktop entry. Installing the program itself is the Debian
// package's work; "-installer" asks for the bookkeeping whether or not it is
// due.
//
// The program counts as installed when it runs from the install prefix
// (its executable lies in or below the prefix); the bundle's "install"
// folder and "resources/ref.txt" are read from the resources folder
// (foundation/standard_folders.h).
//
// Settings written, section "Settings": "CurrentVersion", "PreviousVersion",
// "InstallDate", "InstallDateFirst" (seconds since 1970),
// "RunsSinceLastInstall", "OSCheckRequired"; "Software"/"Ref" for the user
// and in the shared settings file.
//
// LIsInstallBookkeepingDue and the path tests run anywhere; the bookkeeping
// runs on the install thread (LInstallThread) while start-up goes on.
#pragma once

#include "foundation/thread.h"

// True when the folder that holds the program lies in or below the folder
// installedRoot: their folders are compared by device and inode, walking up
// from the program's folder one level at a time, stopping at the path's
// first component.
bool LIsInstalledInApplications(const char* programPath, const char* installedRoot);
// The install prefix this program was built for (the folder above "bin").
const char* LInstallPrefix();

// True when "Settings"/"InstallDate" is missing, "CurrentVersion" is not this
// version, or the executable was changed after "InstallDate".
bool LIsInstallBookkeepingDue(const char* executablePath);

// Copies what source holds into target (made when missing): folders
// recursively (made with mode 0700), files only when target has no entry of
// that name, except "test.wav", which is always replaced. Links and other
// entries are left out. Nothing when source is not a folder.
void LCopyNewFiles(const char* source, const char* target);

// The bookkeeping itself: the "Shared" folder, the referrer, the shared
// files, then the version settings (the usage counts file goes).
void LDoInstallBookkeeping();

// Tests: another resources folder to read "install" and "resources/ref.txt"
// from (null: the program's).
void LSetInstallResourcesForTesting(const char* folder);

// Runs LDoInstallBookkeeping on its own thread ("LInstallThread").
class LInstallThread : public LThread {
public:
    LInstallThread();
    ~LInstallThread() override;

protected:
    void Run() override;
};
