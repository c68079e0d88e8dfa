/*
 * Decides whether this version's first-run bookkeeping is due, and performs it. It reads the
 * referrer from the resources, copies new shared files into the user's shared folder, and rewrites
 * the version and install-date settings. LInstallThread runs LDoInstallBookkeeping off the
 * start-up thread. Tests can point the resources folder elsewhere through an override guarded by a
 * mutex.
 */
#include "install/install_bookkeeping.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/help_link_settings.h"
#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "install/install_settings.h"
#include "install/update_check.h"
#include "install/update_check_settings.h"

namespace {

std::mutex g_bookkeepingLock;
std::string g_resourcesOverride;

std::string BookkeepingResources() {
    {
        // Only the override is read under the lock; the resources folder lookup runs outside it.
        std::lock_guard<std::mutex> hold(g_bookkeepingLock);
        if (!g_resourcesOverride.empty()) return g_resourcesOverride;
    }
    char resources[kLPathSize];
    LGetResourcesFolder(resources, sizeof resources);
    return resources;
}

// The folder part of a path ("" for a bare name, "/" for the root).
std::string FolderOf(const std::string& path) {
    // "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and "x" gives "".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The first line of the referrer file, read under a shared lock; "" when the
// file is missing.
std::string ReadReferrer(const std::string& path) {
    const int fd = LOpenRegularFileForReading(path.c_str());
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    char text[260];
    ssize_t n = 0, total = 0;
    // Reads until 259 bytes or end of file; a read error ends the loop and keeps what was read so
    // far.
    while (total < static_cast<ssize_t>(sizeof text) - 1 &&
           (n = ::read(fd, text + total, sizeof text - 1 - static_cast<std::size_t>(total))) > 0)
        total += n;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    text[total > 0 ? total : 0] = 0;
    // Cuts at the first line break, so "abc\r\nmore" gives "abc".
    text[std::strcspn(text, "\r\n")] = 0;
    return text;
}

}  // namespace

const char* LInstallPrefix() {
    return VD_INSTALL_PREFIX;
}

bool LIsInstalledInApplications(const char* programPath, const char* installedRoot) {
    struct stat root = {};
    if (!programPath || !installedRoot || ::stat(installedRoot, &root) != 0) return false;
    std::string folder = FolderOf(programPath);
    while (!folder.empty()) {
        struct stat st = {};
        // Comparing device and inode matches the real folder, even when either path goes through a
        // link or "..".
        if (::stat(folder.c_str(), &st) == 0 && st.st_dev == root.st_dev && st.st_ino == root.st_ino) return true;
        // The path's first component is as far as the walk goes.
        const std::size_t slash = folder.rfind('/');
        // For "/opt/p/bin/x" the folders tried are "/opt/p/bin", "/opt/p" and "/opt"; the root
        // itself is never compared.
        if (slash == std::string::npos || slash == 0) return false;
        folder.resize(slash);
    }
    return false;
}

bool LIsInstallBookkeepingDue(const char* executablePath) {
    const long long installDate = kLInstallDate.Read();
    // -1 stands for an install date that was never stored.
    if (installDate == -1) return true;
    char current[kLSettingsTextSize];
    kLCurrentVersion.Read(current);
    if (std::strcmp(current, kLProgramVersionText) != 0) return true;
    struct stat st = {};
    // An executable modified after the recorded date was replaced, so the bookkeeping runs again
    // even at the same version.
    return executablePath && ::stat(executablePath, &st) == 0 && st.st_mtime > installDate;
}

void LCopyNewFiles(const char* source, const char* target) {
    struct stat st = {};
    if (::stat(source, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // An existing target is used as it is; a new one is made with mode 0700.
    if (!LFolderExists(target) && ::mkdir(target, 0700) != 0) {
        LFailErrno("Cannot make the folder", target);
        return;
    }
    DIR* folder = ::opendir(source);
    if (!folder) return;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        char from[kLPathSize], to[kLPathSize];
        if (!LPathJoin(from, source, entry->d_name) || !LPathJoin(to, target, entry->d_name)) continue;
        struct stat item = {};
        if (::lstat(from, &item) != 0) continue;
        if (S_ISDIR(item.st_mode)) {
            LCopyNewFiles(from, to);
        } else if (S_ISREG(item.st_mode)) {
            struct stat existing = {};
            const bool present = ::lstat(to, &existing) == 0;
            // The sample recording is always the one of this version.
            if ((!present || std::strcmp(entry->d_name, "test.wav") == 0) && !LFileCopy(from, to))
                LDebugLog::Program().WriteJoined("A shared file was not copied:", to);
        }
    }
    ::closedir(folder);
}

void LDoInstallBookkeeping() {
    char shared[kLPathSize];
    LGetSharedFolder(shared);
    const std::string resources = BookkeepingResources();

    // A missing ref.txt writes an empty referrer to both settings, clearing any earlier one.
    const std::string referrer = ReadReferrer(resources + "/resources/ref.txt");
    kLInstallRef.Write(referrer.c_str());
    kLSharedInstallRef.Write(referrer.c_str());

    // The shared folder stays private to the user: nothing is opened up.
    LCopyNewFiles((resources + "/install").c_str(), shared);

    LDeleteCountsFile();
    char previous[kLSettingsTextSize];
    // Read before CurrentVersion is rewritten below, so it holds the version of the previous run;
    // it is empty on a first install.
    kLCurrentVersion.Read(previous);
    // "Thanks" stays: the thank-you page is for the user's first run, not
    // for each version's.
    kLVersionCheckAfterCrash.Delete();
    kLOSCheck.Delete();
    kLNewerVersion.Delete();
    // Only a first install, with no earlier version, requires the OS check.
    if (!previous[0]) kLOSCheckRequired.Write(true);
    const std::time_t now = std::time(nullptr);
    kLInstallDate.Write(now);
    // InstallDateFirst keeps its first value; 0 means it was never written.
    if (kLInstallDateFirst.Read() == 0) kLInstallDateFirst.Write(now);
    kLRunsSinceLastInstall.Write(0);
    // PreviousVersion changes only when the version really changed, so rerunning the bookkeeping
    // for one version keeps the older value.
    if (previous[0] && std::strcmp(previous, kLProgramVersionText) != 0) kLPreviousVersion.Write(previous);
    kLCurrentVersion.Write(kLProgramVersionText);
}

void LSetInstallResourcesForTesting(const char* folder) {
    std::lock_guard<std::mutex> hold(g_bookkeepingLock);
    g_resourcesOverride = folder ? folder : "";
}

LInstallThread::LInstallThread()
    : LThread("LInstallThread") {}

LInstallThread::~LInstallThread() {
    // Stops and waits for the thread before the object goes, so Run never outlives it.
    StopAndWait();
}

void LInstallThread::Run() {
    LDoInstallBookkeeping();
}
