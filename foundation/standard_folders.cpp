/*
 * Finds and makes the program's folders on a Linux desktop: standard user folders come from XDG
 * environment variables or the user-dirs.dirs file, else from a subfolder of the home folder that
 * is then created. The program's data, state and shared folders are built on top of these, and any
 * folder this code creates gets owner-only permissions. It also tests whether paths exist, creates
 * folder paths, reads a file's first bytes under a shared lock, and sets extended attributes.
 * Bundle folders are read by a plain text search of their property list for an identifier and a
 * version.
 */
#include "foundation/standard_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/descriptor_io.h"
#include "foundation/file_lock.h"
#include "foundation/file_paths.h"
#include "foundation/find_file.h"
#include "foundation/result.h"
#include "foundation/regular_file.h"

#ifndef VD_SOURCE_RESOURCES
// Without a build definition, the source-tree fallback of LGetBundlePath is the empty path.
#define VD_SOURCE_RESOURCES ""
#endif

namespace {

// Owner-only permissions for every folder that LCreateDirectoryPath and LMakeAppDataSubfolder
// make.
constexpr mode_t kPrivateFolderPermissions = 0700;

// Copies at most size - 1 bytes and always terminates; a null destination or a size of 0 writes
// nothing. Used wherever a std::string answer goes into a caller's buffer, so an over-long path
// comes back cut.
void CopyFolderCut(char* dest, const std::string& text, size_t size = kLPathSize) {
    if (!dest || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// HOME counts only when it is absolute; otherwise the password database entry of the real user id
// is used, and "/" when even that has no folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// An XDG base variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* variable) {
    const char* value = std::getenv(variable);
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string ConfigHome() {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    return config.empty() ? HomeFolder() + "/.config" : config;
}

// The folder user-dirs.dirs names for key ("XDG_MUSIC_DIR"), "" when none.
// Values are "$HOME/sub" or an absolute path, in double quotes.
std::string UserDirFromConfig(const char* key) {
    std::string text;
    // The file is read whole, up to 65536 bytes; a missing or unreadable file means no folder.
    int fd = LOpenRegularFileForReading((ConfigHome() + "/user-dirs.dirs").c_str());
    if (fd < 0) return {};
    bool read = LReadAll(fd, text, 65536);
    close(fd);
    if (!read) return {};

    std::string found;
    size_t pos = 0;
    const std::string prefix = std::string(key) + "=";
    // Every line is tested and a later match overwrites an earlier one, so the last usable line
    // for the key wins; comment lines never match, because the key must follow leading blanks
    // directly.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(start + prefix.size());
        // Only a quoted value counts, and text after the closing quote is ignored. For
        // XDG_MUSIC_DIR="$HOME/Music" the value becomes $HOME/Music, then the home folder plus
        // "/Music".
        if (value.size() < 2 || value.front() != '"') continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos) continue;
        value = value.substr(1, close - 1);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            if (rest.empty() || rest == "/") continue;  // the home folder itself means "not set"
            // Forms such as "$HOMEx" are skipped rather than read as a folder beside home.
            if (rest[0] != '/') continue;
            found = HomeFolder() + rest;
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    return found;
}

// What the system names for a kind, "" when it names nothing.
std::string SystemFolder(int kind) {
    // Only these kinds are looked up; any other kind, or an unset or relative variable, gives ""
    // and the caller falls back to the home folder.
    switch (kind) {
    case kLFolderCaches: return AbsoluteEnv("XDG_CACHE_HOME");
    case kLFolderApplicationSupport: return AbsoluteEnv("XDG_DATA_HOME");
    case kLFolderApplications: {
        std::string data = AbsoluteEnv("XDG_DATA_HOME");
        return data.empty() ? data : data + "/applications";
    }
    case kLFolderDocuments: return UserDirFromConfig("XDG_DOCUMENTS_DIR");
    case kLFolderMusic: return UserDirFromConfig("XDG_MUSIC_DIR");
    case kLFolderDownloads: return UserDirFromConfig("XDG_DOWNLOAD_DIR");
    case kLFolderDesktop: return UserDirFromConfig("XDG_DESKTOP_DIR");
    default: return {};
    }
}

// Makes the folder and its parents, ignoring the answer: callers only want it
// to be there.
void MakeFolderPath(const char* path) {
    // Testing first matters: LCreateDirectoryPath answers false for a folder that already exists.
    if (!LFolderExists(path)) LCreateDirectoryPath(path);
}

// Atomic, so installing a chooser and browsing may happen on different threads; null until set,
// which makes browsing answer false.
std::atomic<LFolderChooserFn> g_folderChooser{nullptr};

bool ReadSmallFile(const std::string& path, std::string& out, size_t limit) {
    int fd = LOpenRegularFileForReading(path.c_str());
    if (fd < 0) return false;
    out.clear();
    bool ok = LReadAll(fd, out, limit);
    close(fd);
    return ok;
}

// Replaces only the five named entities, in one pass: numeric references pass through unchanged,
// and "&amp;lt;" becomes "&lt;", not "<".
std::string XmlUnescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            static const struct {
                const char* entity;
                char c;
            } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool done = false;
            for (const auto& e : entities) {
                size_t n = std::strlen(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += text[i];
    }
    return out;
}

// The <string> that follows <key>name</key> in a property list, "" when none.
std::string PlistString(const std::string& plist, const char* name) {
    // Takes the first occurrence of the key; the <string> element must follow it after blanks
    // only, so any other element or "<string/>" gives "".
    const std::string key = std::string("<key>") + name + "</key>";
    size_t at = plist.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    while (at < plist.size() && std::strchr(" \t\r\n", plist[at]))
        ++at;
    static const char open[] = "<string>";
    if (plist.compare(at, sizeof open - 1, open) != 0) return {};
    at += sizeof open - 1;
    size_t end = plist.find("</string>", at);
    if (end == std::string::npos) return {};
    return XmlUnescape(plist.substr(at, end - at));
}

}  // namespace

// What a bundle handle holds: the folder and two strings from its property list, empty when the
// list lacks them. Defined here, where LBundleDeleter can delete the complete type.
struct LBundle {
    std::string path;
    std::string identifier;
    std::string version;
};

void LBundleDeleter::operator()(LBundle* bundle) const {
    delete bundle;
}

// ---- The program's own folders ---------------------------------------------

void LGetExecutablePath(char* buffer, size_t size) {
    // readlink does not terminate its output, so the byte count n bounds the copy; on failure the
    // answer is "", and a target of PATH_MAX - 1 bytes or more comes back cut.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    CopyFolderCut(buffer, n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(), size);
}

void LGetBundlePath(char* buffer, size_t size) {
    // Installed: <prefix>/bin/program beside <prefix>/share/vantrel-dictate.
    // Run from the build folder: the source tree's resources.
    char exe[kLPathSize];
    LGetExecutablePath(exe, sizeof exe);
    std::string exePath(exe);
    size_t slash = exePath.rfind('/');
    // slash > 0 rules out a program at the root. For /usr/local/bin/prog, binFolder is
    // /usr/local/bin and installed is /usr/local/share/vantrel-dictate, used only when it is a
    // directory.
    if (slash != std::string::npos && slash > 0) {
        std::string binFolder = exePath.substr(0, slash);
        size_t up = binFolder.rfind('/');
        if (up != std::string::npos && binFolder.compare(up, std::string::npos, "/bin") == 0) {
            std::string installed = binFolder.substr(0, up) + "/share/vantrel-dictate";
            struct stat st = {};
            if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                CopyFolderCut(buffer, installed, size);
                return;
            }
        }
    }
    // Any other layout, or a missing share folder, gives the build-time source resources path.
    CopyFolderCut(buffer, VD_SOURCE_RESOURCES, size);
}

void LGetResourcesFolder(char* buffer, size_t size) {
    LGetBundlePath(buffer, size);
}

void LGetHelpFolder(char* buffer) {
    char bundle[kLPathSize];
    LGetBundlePath(bundle, sizeof bundle);
    CopyFolderCut(buffer, std::string(bundle) + "/help");
}

// ---- User standard folders -----------------------------------------------------

void LGetUserDomainFolder(char* buffer, int kind, const char* fallbackSubpath) {
    // A folder the system names is answered as it is and not created; the home fallback is created
    // only when the joined path fit the buffer.
    std::string named = SystemFolder(kind);
    if (!named.empty()) {
        CopyFolderCut(buffer, named);
        return;
    }
    if (LPathJoin(buffer, HomeFolder().c_str(), fallbackSubpath ? fallbackSubpath : "")) MakeFolderPath(buffer);
}

void LGetCachesFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderCaches, ".cache");
    // The cache folder is made even when the system named it, unless its path fills the buffer and
    // may have been cut.
    if (std::strlen(buffer) < kLPathSize - 1) MakeFolderPath(buffer);
}

void LGetMusicFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderMusic, "Music");
}

void LGetUserApplicationsFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderApplications, ".local/share/applications");
}

void LGetDocumentsFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderDocuments, "Documents");
}

void LGetDownloadsFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderDownloads, "Downloads");
}

void LGetDesktopFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderDesktop, "Desktop");
}

void LGetApplicationSupportFolder(char* buffer) {
    LGetUserDomainFolder(buffer, kLFolderApplicationSupport, ".local/share");
}

void LGetApplicationsFolder(char* buffer) {
    CopyFolderCut(buffer, "/usr/share/applications");
}

void LGetProgramDataFolder(char* buffer) {
    LGetApplicationSupportFolder(buffer);
    // A cut path would name some other folder: it is answered, never made.
    if (LPathJoin(buffer, buffer, "Vantrel")) MakeFolderPath(buffer);
}

void LGetProgramStateFolder(char* buffer) {
    const std::string state = AbsoluteEnv("XDG_STATE_HOME");
    // With XDG_STATE_HOME unset or relative, this is the home folder plus
    // "/.local/state/vantrel-dictate".
    const std::string folder = (state.empty() ? HomeFolder() + "/.local/state" : state) + "/vantrel-dictate";
    // A cut path would name some other folder: "" is answered instead.
    CopyFolderCut(buffer, folder.size() < kLPathSize ? folder : std::string());
    if (buffer[0]) MakeFolderPath(buffer);
}

bool LGetPrivateStateSubfolder(char* folder, const char* name, const char* what) {
    char state[kLPathSize];
    LGetProgramStateFolder(state);
    // Each failure is recorded as the thread's failure text before false is answered.
    if (!state[0]) return LFailText("The program's state folder has too long a path."), false;
    if (!LPathJoin(folder, state, name))
        return LFail((std::string("The folder for ") + what + " has too long a path").c_str(), state, ENAMETOOLONG),
               false;
    // A new folder is made 0700; an existing one is accepted only when it is a directory owned by
    // the effective user and not writable by group or others.
    if (mkdir(folder, 0700) == 0) return true;
    struct stat st = {};
    if (errno != EEXIST || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return LFailErrno("Cannot make the folder", folder), false;
    if (st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    LFailF("The folder for %s %s is not the user's own private folder", what, static_cast<const char*>(folder));
    return false;
}

void LGetSharedFolder(char* buffer) {
    LMakeAppDataSubfolder("Shared", buffer);
}

bool LMakeAppDataSubfolder(const char* name, char* outPath) {
    char data[kLPathSize];
    LGetProgramDataFolder(data);
    // A cut join sets ENAMETOOLONG and makes nothing.
    if (!LPathJoin(outPath, data, name)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // mkdir failing on an existing path still counts as success: the answer is true whenever
    // something already exists there.
    if (mkdir(outPath, kPrivateFolderPermissions) == 0) return true;
    return LFolderExists(outPath);
}

bool LBrowseForFolder(void* ownerView, char* folder, const char* title, const char* prompt) {
    LFolderChooserFn chooser = g_folderChooser.load();
    // False with no chooser installed; otherwise the chooser's own answer.
    return chooser && chooser(ownerView, folder, title, true, prompt);
}

void LSetFolderChooser(LFolderChooserFn chooser) {
    g_folderChooser.store(chooser);
}

// ---- Existence tests -------------------------------------------------------------

bool LFileExists(const char* path) {
    if (!path) return false;
    // An empty path never exists; other access failures fall back to stat, which may still see the
    // path.
    if (access(path, F_OK) == 0) return true;
    if (errno == ENOENT && !path[0]) return false;
    struct stat st = {};
    return stat(path, &st) == 0;
}

bool LFolderExists(const char* path) {
    if (!path) return false;
    if (access(path, F_OK) == 0) return true;
    struct stat st = {};
    return stat(path, &st) == 0;
}

// ---- Folders, files and attributes -----------------------------------------------

bool LCreateDirectoryPath(const char* path) {
    // An empty path fails with ENOENT and a path that does not fit with ENAMETOOLONG. Parents are
    // made first, recursively, each with owner-only permissions; the answer is that of the last
    // mkdir, so a path that already exists answers false with EEXIST.
    if (!LPathFits(path) || !path[0]) {
        errno = path && path[0] ? ENAMETOOLONG : ENOENT;
        return false;
    }
    char parent[kLPathSize];
    LPathGetFolder(parent, path);
    if (parent[0] && !LFolderExists(parent) && !LCreateDirectoryPath(parent)) return false;
    return mkdir(path, kPrivateFolderPermissions) == 0;
}

bool LReadFileBytes(const char* path, void* buffer, size_t n, uint32_t lockTimeoutMs) {
    int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    // The shared lock is waited for up to lockTimeoutMs; its answer is not checked, so the read
    // goes ahead either way.
    LFlockWithTimeout(fd, LOCK_SH, lockTimeoutMs);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    // True only when exactly n bytes were read; a shorter file or a read error gives false.
    return done == n;
}

void LTagFileAsUtf8(const char* path) {
    // The attribute gets the value's bytes without the terminating zero.
    static const char kValue[] = "utf-8;134217984";
    // Linux allows only namespaced attribute names; file systems without user
    // attributes refuse, which is fine.
    (void)setxattr(path, "user.com.apple.TextEncoding", kValue, sizeof kValue - 1, 0);
}

void LRemoveQuarantine(const char* path) {
    (void)removexattr(path, "user.com.apple.quarantine");
}

// ---- Application bundles ---------------------------------------------------------

void LBundleCreateFromPath(LBundleHolder& holder, const char* path) {
    // The holder is emptied first, so it stays empty unless path is a directory whose
    // Contents/Info.plist could be read within 1 MiB.
    holder.reset();
    struct stat st = {};
    if (!path || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::string plist;
    if (!ReadSmallFile(std::string(path) + "/Contents/Info.plist", plist, 1 << 20)) return;
    auto bundle = std::make_unique<LBundle>();
    bundle->path = path;
    bundle->identifier = PlistString(plist, "CFBundleIdentifier");
    bundle->version = PlistString(plist, "CFBundleVersion");
    holder.reset(bundle.release());
}

const char* LBundleGetIdentifier(const LBundleHolder& holder) {
    return holder ? holder->identifier.c_str() : "";
}

bool LGetBundleVersion(const LBundleHolder& holder, int* major, int* minor) {
    // Versions beginning with 'V' are read after their first blank: "V 3.2" gives 3 and 2,
    // "12.5.1" gives 12 and 5; no dot gives a minor of 0, and text with no leading digits gives 0.
    if (!holder || holder->version.empty()) return false;
    char text[kLPathSize];
    CopyFolderCut(text, holder->version);
    const char* p = text;
    if (*p == 'V') {
        const char* blank = std::strchr(p, ' ');
        p = blank ? blank + 1 : p + std::strlen(p);
    }
    *major = static_cast<int>(std::strtol(p, nullptr, 10));
    const char* dot = std::strchr(p, '.');
    *minor = dot ? static_cast<int>(std::strtol(dot + 1, nullptr, 10)) : 0;
    return true;
}

void LGetBundleExecutable(char* outPath, const char* bundlePath) {
    char folder[kLPathSize];
    LPathJoin(folder, bundlePath, "Contents/MacOS");
    LFindFile find;
    // The first entry the finder reports in that folder is taken; finding none leaves outPath
    // empty.
    if (find.FindFirst(folder))
        LPathJoin(outPath, folder, find.Name());
    else
        outPath[0] = 0;
}

bool LIsAppBundlePath(const char* path) {
    char extension[kLPathSize];
    LPathGetExtension(extension, path);
    return std::strcmp(extension, ".app") == 0;
}

bool LFindApplicationBundle(char* outPath, const char* bundleName) {
    char folder[kLPathSize];
    LGetUserApplicationsFolder(folder);
    LPathJoin(outPath, folder, bundleName);
    // A user-folder candidate counts only when its property list names an identifier; the system
    // folder is then accepted on existence alone, and outPath keeps that candidate even when the
    // answer is false.
    if (LFolderExists(outPath)) {
        LBundleHolder bundle;
        LBundleCreateFromPath(bundle, outPath);
        if (LBundleGetIdentifier(bundle)[0]) return true;
    }
    LGetApplicationsFolder(folder);
    LPathJoin(outPath, folder, bundleName);
    return LFolderExists(outPath);
}
