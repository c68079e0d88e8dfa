/*
 * Finds, downloads and installs the program's optional components. A component is either a system
 * program found on PATH or a regular file in the user's private components folder. A missing file
 * component is installed under the cross-process lock, which is taken before the installed check
 * is repeated. Each server is then tried in turn: the archive is downloaded over https into a
 * private work folder, its checksum is checked against the shipped list, and it is unpacked and
 * renamed into place. The version is recorded afterwards. The progress variant runs the same
 * install inside a dialog task on the main thread. At start-up, shipped components are copied in
 * and stale work folders are swept under a non-blocking lock. The checksum-list and shipped-folder
 * overrides are the only shared state, guarded by one mutex.
 */
#include "install/components.h"

#include <dirent.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/tasks/component_install_task.h"
#include "audio/formats/external_decoder.h"
#include "dictation/backup_audio.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/child_process.h"
#include "foundation/companion_program.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/program_launcher.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "install/component_archive.h"
#include "install/component_lock.h"
#include "install/component_settings.h"
#include "install/related_programs.h"
#include "net/http_client.h"
#include "platform/eventloop/main_queue.h"
#include "ui/window/message_box.h"
#include "ui/window/window.h"

namespace {

// The largest component archive the program expects.
constexpr uint64_t kMaxArchiveBytes = 512ull * 1024 * 1024;
// Milliseconds the version query may take; after that RecordVersion gives up and records nothing.
constexpr uint32_t kVersionTimeoutMs = 25000;

// Guards both override paths below, which the setters write and the path getters read from any
// thread.
std::mutex g_pathsLock;
std::string g_checksumList;
std::string g_shippedFolder;

// The override wins when set; otherwise the named entry of the resources folder, e.g.
// "<resources>/components.sha256".
std::string OverridePath(const std::string& chosen, const char* resourceName) {
    if (!chosen.empty()) return chosen;
    char resources[kLPathSize];
    LGetResourcesFolder(resources, sizeof resources);
    return std::string(resources) + "/" + resourceName;
}

std::string ChecksumListPath() {
    std::lock_guard<std::mutex> hold(g_pathsLock);
    return OverridePath(g_checksumList, "components.sha256");
}

std::string ShippedFolder() {
    std::lock_guard<std::mutex> hold(g_pathsLock);
    return OverridePath(g_shippedFolder, "components");
}

// Only the prefix's length is compared, ignoring case, so "InfoZIP2" matches "infozip".
bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// "ffmpeg" followed by a number.
bool IsFfmpegName(const char* name) {
    if (!StartsWithNoCase(name, "ffmpeg")) return false;
    // "ffmpeg" alone has no digits and is rejected; "ffmpeg4" passes and "ffmpeg4a" fails in the
    // loop.
    const char* digits = name + 6;
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// A component name becomes a file name in the components folder only when
// it is one plain name.
bool IsPlainName(const char* name) {
    // Null, empty, "." and ".." would name no entry, or the folder itself or its parent.
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // A slash would reach into another folder, and bytes below 0x20 are control characters; names
    // of 200 bytes or more are refused as well.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || static_cast<unsigned char>(*p) < 0x20) return false;
    return std::strlen(name) < 200;
}

// An existing folder is accepted, but lstat then insists it is a real folder rather than a link to
// one. chmod forces 0700 even on a folder made earlier with wider rights. Each failure is recorded
// through LFail or LFailErrno.
bool MakePrivateFolder(const char* path) {
    struct stat st = {};
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        LFailErrno("Cannot make the folder", path);
    else if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        LFail("This is not a folder:", path);
    else
        return ::chmod(path, 0700) == 0 || LFailErrno("Cannot make private the folder", path) == kLDone;
    return false;
}

// The component servers in the order they are asked: the shared setting
// "Web"/"ComponentServer" when set, then the maker's web server.
std::vector<std::string> ComponentServers() {
    std::vector<std::string> servers;
    char server[kLPathSize];
    if (kLComponentServer.Read(server) && server[0]) servers.emplace_back(server);
    const std::string web = LMakerWebAddress("");
    // The maker's server is appended unless the setting already names it, so it is never asked
    // twice; with no setting the list holds only it.
    if (servers.empty() || servers[0] != web) servers.push_back(web);
    return servers;
}

std::string WithoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// GET "/versions/components/<name>_mac.txt" and record the number after
// "version=" as "%.2f"; a failed query records nothing.
void RecordVersion(LTaskContext& task, const char* name, const std::string& server) {
    const std::string url = WithoutTrailingSlash(server) + "/versions/components/" + name + "_mac.txt";
    char reply[2048] = {};
    // A failed or cancelled query leaves the recorded version as it was.
    if (LHttpGetUrlToBuffer(&task, url.c_str(), reply, sizeof reply, kVersionTimeoutMs) != kLDone) return;
    const char* at = std::strstr(reply, "version=");
    if (!at) return;
    char* end = nullptr;
    const double version = std::strtod(at + 8, &end);
    // strtod consumed nothing, so no number followed "version=".
    if (end == at + 8) return;
    char text[64];
    // A reply holding "version=1.5" is recorded as "1.50".
    LFormatToBufferN(text, sizeof text, "%.2f", version);
    LComponentVersionSetting(name).Write(text);
}

// Moves the unpacked entry into the components folder in place of any
// earlier one (a regular file or a folder, never a link).
LResult TakeUnpacked(const char* name, const char* workFolder) {
    char unpacked[kLPathSize], components[kLPathSize], target[kLPathSize];
    if (!LPathJoin(unpacked, workFolder, name)) return LFail("The name is too long:", name);
    struct stat st = {};
    // The archive must have produced an entry named exactly like the component; a missing entry or
    // a link is refused.
    if (::lstat(unpacked, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return LFailF("The archive of \"%s\" does not hold it", name);
    if (!LGetComponentsFolder(components) || !LPathJoin(target, components, name)) return kLFailed;
    struct stat old = {};
    // The earlier copy goes first because rename cannot put a folder over a file or over a
    // non-empty folder.
    if (::lstat(target, &old) == 0) {
        if (S_ISDIR(old.st_mode) ? !LDeleteFolderTree(target) : ::unlink(target) != 0)
            return LFailErrno("Cannot replace the component", target);
    }
    // In both callers the unpack folder lies below the components folder, so this rename stays on
    // one file system.
    if (::rename(unpacked, target) != 0) return LFailErrno("Cannot install the component", target);
    ::chmod(target, 0700);
    return kLDone;
}

// Unpacks into a fresh private folder below workFolder and moves the entry into place. The unpack
// folder is deleted whatever happened. An unzip failure or cancel is returned as LUnzipArchive
// gave it.
LResult InstallArchive(LTaskContext& task, const char* name, const char* archive, const char* workFolder) {
    char unpackFolder[kLPathSize];
    if (!LMakePrivateWorkFolder(workFolder, unpackFolder))
        return task.ReportFailureF("The component \"%s\" could not be unpacked:\n\n%s", name, LFailureText());
    LResult result = LUnzipArchive(task, archive, unpackFolder);
    if (result == kLDone && TakeUnpacked(name, unpackFolder) != kLDone)
        result = task.ReportFailureF("The component \"%s\" could not be installed:\n\n%s", name, LFailureText());
    LDeleteFolderTree(unpackFolder);
    return result;
}

bool IsShippedEntrySkipped(const char* entry) {
    // Covers ".", "..", hidden entries, and the "__MACOSX" folder that some zip tools add.
    return entry[0] == '.' || std::strncmp(entry, "__MACOSX", 8) == 0;
}

// The component name of a shipped entry: without its extension, and one
// trailing "i" dropped.
std::string ShippedComponentName(const char* entry) {
    char title[kLPathSize];
    LPathGetTitle(title, entry);
    std::string name = title;
    // "abci.zip" and "abc.zip" both give "abc"; a name really ending in "i", as in "xi.zip", also
    // loses it and becomes "x".
    if (!name.empty() && name.back() == 'i') name.pop_back();
    return name;
}

void ShowMessageOnMainThread(void* parentWindow, const std::string& text) {
    // The lambda captures text by reference, which holds because the call waits until it has run.
    auto show = [&] { LMessageBoxProgramTitle(static_cast<LWindow*>(parentWindow), text.c_str()); };
    // When nothing runs on the main thread, the message goes to the program's debug log instead.
    if (!vd::eventloop::RunOnMainThreadAndWait(show))
        LDebugLog::Program().WriteJoined("Not shown (no window):", text.c_str());
}

}  // namespace

void LSetComponentChecksumListPath(const char* path) {
    std::lock_guard<std::mutex> hold(g_pathsLock);
    // Null clears the override, so the resources folder is used again.
    g_checksumList = path ? path : "";
}

void LSetShippedComponentsFolder(const char* path) {
    std::lock_guard<std::mutex> hold(g_pathsLock);
    g_shippedFolder = path ? path : "";
}

// Makes the vendor folder and the Components folder below it, both private. On a path too long to
// join, out is emptied and false is returned.
bool LGetComponentsFolder(char* out) {
    char support[kLPathSize], vendor[kLPathSize];
    LGetApplicationSupportFolder(support);
    if (!LPathJoin(vendor, support, "Korvane Software") || !LPathJoin(out, vendor, "Components")) {
        out[0] = 0;
        LFail("The components folder's path is too long:", support);
        return false;
    }
    return MakePrivateFolder(vendor) && MakePrivateFolder(out);
}

LSystemComponent LComponentSystemProgram(const char* name) {
    // Null or empty names map to no system program; the callers then refuse them as names.
    if (!name || !*name) return {};
    if (StartsWithNoCase(name, "infozip")) return {"unzip", "unzip"};
    if (IsFfmpegName(name)) return {"ffmpeg", "ffmpeg"};
    // The encoder and decoder components: their programs come from the
    // Debian packages of the same name.
    if (const char* program = LComponentProgramName(name)) return {program, program};
    return {};
}

std::string LMissingComponentText(const char* name) {
    const LSystemComponent system = LComponentSystemProgram(name);
    // Non-system components get a short message. For system ones the message names the package,
    // which is the same string as the program for every mapping here.
    if (!system.program) return std::string("The component \"") + name + "\" is not installed.";
    char text[1024];
    LFormatToBufferN(text, sizeof text,
                     "The program \"%s\" is needed for this but is not installed. Install the Debian package "
                     "\"%s\" (for example: sudo apt install %s) and try again.",
                     system.program, system.package, system.package);
    return text;
}

bool LComponentIsInstalled(const char* name, char* outPath) {
    // Emptied first, so a false return never leaves an older path behind.
    outPath[0] = 0;
    const LSystemComponent system = LComponentSystemProgram(name);
    if (system.program) {
        std::string path;
        // A found path too long for the 260-byte buffer counts as not installed.
        if (!LFindProgramOnPath(system.program, &path) || path.size() >= kLPathSize) return false;
        LCopyToBufferN(outPath, kLPathSize, path.c_str());
        return true;
    }
    char components[kLPathSize], path[kLPathSize];
    if (!IsPlainName(name) || !LGetComponentsFolder(components) || !LPathJoin(path, components, name)) return false;
    struct stat st = {};
    // Only a regular file counts; with lstat, a link named like the component does not.
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A program built for a big-endian processor cannot run here: it goes,
    // so that the next request fetches it again.
    if (LIsNotKnownCodecProgram(name) && LIsBigEndianMachO(path)) {
        ::unlink(path);
        return false;
    }
    LCopyToBufferN(outPath, kLPathSize, path);
    return true;
}

LResult LComponentDownloadAndInstall(LTaskContext& task, const char* name, const char* url) {
    if (std::strncmp(url, "https://", 8) != 0)
        return task.ReportFailureF("Components are downloaded only over https; the address \"%s\" was refused.", url);
    char components[kLPathSize], work[kLPathSize], archive[kLPathSize];
    // The work folder lies below the components folder, so the final rename stays on one file
    // system and LRemoveStaleComponentWork can find it if the process dies.
    if (!IsPlainName(name) || !LGetComponentsFolder(components) || !LMakePrivateWorkFolder(components, work))
        return task.ReportFailureF("The component \"%s\" could not be installed:\n\n%s", name, LFailureText());
    // The archive's own name is the last part of the address.
    const char* slash = std::strrchr(url, '/');
    // An address ending in "/" gives an empty archive name, which IsPlainName refuses.
    const char* archiveName = slash ? slash + 1 : "";
    LResult result = IsPlainName(archiveName) && LPathJoin(archive, work, archiveName)
                         ? LHttpsGet(task, url, archive, true, kMaxArchiveBytes)
                         : task.ReportFailureF("The address \"%s\" names no archive.", url);
    // Unpacking waits for the checksum to be found in the shipped list; the reason recorded by the
    // check becomes the task's failure text.
    if (result == kLDone && !LIsArchiveChecksumListed(archive, ChecksumListPath().c_str()))
        result = task.ReportFailureF("%s", LFailureText());
    if (result == kLDone) result = InstallArchive(task, name, archive, work);
    // The work folder, downloaded archive included, goes whatever the outcome.
    LDeleteFolderTree(work);
    return result;
}

LResult LComponentInstall(LTaskContext& task, const char* name, char* outPath) {
    outPath[0] = 0;
    if (!name || !*name) return task.ReportFailureF("No component was named.");
    const LSystemComponent system = LComponentSystemProgram(name);
    if (system.program) {
        // Programs of the system's packages are never downloaded.
        if (LComponentIsInstalled(name, outPath)) return kLDone;
        return task.ReportFailureF("%s", LMissingComponentText(name).c_str());
    }
    if (!IsPlainName(name)) return task.ReportFailureF("\"%s\" is not a component name.", name);

    // Blocks until no other process of this user is installing a component.
    LComponentLock lock;
    if (!lock.Held()) return task.ReportFailureF("%s", LFailureText());
    // Repeated under the lock: another process may have installed the component while this one
    // waited.
    if (LComponentIsInstalled(name, outPath)) return kLDone;

    task.SetStatusText("Download install-on-demand", 0);
    task.SetStatusText(name, 1);
    // Known codec programs keep their name; other components' archives end
    // in "i".
    const std::string archive = std::string(name) + (LIsNotKnownCodecProgram(name) ? "i.zip" : ".zip");
    LResult result = kLFailed;
    for (const std::string& server : ComponentServers()) {
        const std::string url = WithoutTrailingSlash(server) + "/components/mac/" + archive;
        result = LComponentDownloadAndInstall(task, name, url.c_str());
        // The first server that succeeds wins and its version file is read. A failure moves on to
        // the next server, but a cancel returns at once.
        if (result == kLDone) {
            RecordVersion(task, name, server);
            break;
        }
        if (result == kLCancelled) return kLCancelled;
    }
    if (result != kLDone) task.ReportMessageF("Error downloading component %s", name);
    // The answer comes from the disk, not from the loop, so outPath is filled only when the
    // component is really there.
    return LComponentIsInstalled(name, outPath) ? kLDone : kLFailed;
}

bool LComponentInstallQuiet(LTaskContext& task, const char* name, char* outPath) {
    return LComponentInstall(task, name, outPath) == kLDone;
}

// The system-program case is handled here with a message box, because no download could help.
bool LComponentInstallWithProgress(const char* name, char* outPath, void* parentWindow) {
    if (LComponentIsInstalled(name, outPath)) return true;
    if (LComponentSystemProgram(name).program) {
        ShowMessageOnMainThread(parentWindow, LMissingComponentText(name));
        return false;
    }
    LComponentInstallRequest request;
    request.name = name;
    request.install = &LComponentInstall;
    // shown stays false when the main thread never ran the lambda. The install then runs here on a
    // plain task context.
    bool shown = false;
    const bool ran = vd::eventloop::RunOnMainThreadAndWait([&] {
        LComponentInstallTask task(request);
        auto* window = static_cast<LWindow*>(parentWindow);
        shown = true;
        task.Run(window ? window->RootView() : nullptr);
    });
    if (!ran || !shown) {
        LDefaultTaskContext plain;
        return LComponentInstallQuiet(plain, name, outPath);
    }
    // The dialog task filled request.path and request.result through the request it was given by
    // reference.
    LCopyToBufferN(outPath, kLPathSize, request.path);
    return request.result == kLDone;
}

int LInstallShippedComponents() {
    char components[kLPathSize];
    // Also makes the components folder for later downloads, so start-up prepares it even when
    // nothing is shipped.
    if (!LGetComponentsFolder(components)) {
        LDebugLog::Program().WriteJoined("No components folder:", LFailureText());
        return 0;
    }
    const std::string shipped = ShippedFolder();
    DIR* folder = ::opendir(shipped.c_str());
    if (!folder) return 0;
    int installed = 0;
    LDefaultTaskContext plain;
    while (dirent* entry = ::readdir(folder)) {
        if (IsShippedEntrySkipped(entry->d_name)) continue;
        const std::string name = ShippedComponentName(entry->d_name);
        char existing[kLPathSize], source[kLPathSize], target[kLPathSize];
        // Components already present, on PATH or in the folder, are left alone, so a shipped copy
        // never replaces a download.
        if (!IsPlainName(name.c_str()) || LComponentIsInstalled(name.c_str(), existing)) continue;
        if (!LPathJoin(source, shipped.c_str(), entry->d_name) || !LPathJoin(target, components, name.c_str()))
            continue;
        char extension[kLPathSize];
        LPathGetExtension(extension, entry->d_name);
        struct stat st = {};
        if (::lstat(source, &st) != 0) continue;
        bool done = false;
        // Folders are copied whole, zip archives are unpacked through the same path as downloads,
        // and other regular files are copied; links and other entries are skipped.
        if (S_ISDIR(st.st_mode)) {
            done = LCopyFolderTree(source, target);
        } else if (S_ISREG(st.st_mode) && strcasecmp(extension, ".zip") == 0) {
            char work[kLPathSize];
            if (LMakePrivateWorkFolder(components, work)) {
                done = InstallArchive(plain, name.c_str(), source, work) == kLDone;
                LDeleteFolderTree(work);
            }
        } else if (S_ISREG(st.st_mode)) {
            done = LFileCopy(source, target);
        }
        if (done) {
            ::chmod(target, 0700);
            ++installed;
        } else {
            LDebugLog::Program().WriteJoined("A shipped component could not be installed:", entry->d_name);
        }
    }
    ::closedir(folder);
    return installed;
}

int LRemoveStaleComponentWork() {
    // Does not wait. While another process holds the lock its download may still be running, so
    // nothing is removed and 0 is returned.
    LComponentLock lock(false);
    char components[kLPathSize];
    if (!lock.Held() || !LGetComponentsFolder(components)) return 0;
    const int removed =
        LRemoveStaleTemporaries(components, kLReplacementTemporaries | kLCachesTemporaries | kLWorkFolders);
    if (removed > 0) LDebugLog::Program().WriteF("Removed %d left-overs of an unfinished component download", removed);
    return removed;
}

void LInstallComponentHooks() {
    LSetComponentInstaller(&LComponentInstallWithProgress);
    LInstallRelatedProgramServices();
}
