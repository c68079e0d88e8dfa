// The places the program works in: its installed resources, the user's
// standard folders (XDG base and user folders), the program's data folder and
// its "Shared" subfolder, the existence tests almost every file operation asks
// first, recursive folder creation, a fixed-length file read, the text
// encoding tag and the few application-bundle queries.
//
// Free functions for the main thread or any worker thread; none keeps state.
// Every path crosses as UTF-8 in a 260-byte buffer (259 bytes and the
// terminator); a result that does not fit is cut.
//
// Where things are:
//   program resources, help pages  <prefix>/share/vantrel-dictate (the source
//                                  tree's "resources" when run from the build)
//   Application Support            $XDG_DATA_HOME, else ~/.local/share
//   Caches                         $XDG_CACHE_HOME, else ~/.cache
//   Documents, Music, Downloads,   the XDG user folders (user-dirs.dirs in
//   Desktop                        $XDG_CONFIG_HOME), else ~/Documents, ...
//   Applications (user)            $XDG_DATA_HOME/applications
//   program data folder            Application Support/Vantrel
//   program state folder           $XDG_STATE_HOME, else ~/.local/state,
//                                  joined with "vantrel-dictate"
// Folders made here are private to the user (mode 0700).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Standard-folder kinds, numbered as on the system the program came from.
enum LStandardFolderKind : int {
    kLFolderApplications = 1,
    kLFolderDocuments = 9,
    kLFolderDesktop = 12,
    kLFolderCaches = 13,
    kLFolderApplicationSupport = 14,
    kLFolderDownloads = 15,
    kLFolderMusic = 18,
};

// ---- The program's own folders ---------------------------------------------

// The folder the program's resources are installed in; "" when unknown.
void LGetBundlePath(char* buffer, size_t size);
// The running program file (/proc/self/exe).
void LGetExecutablePath(char* buffer, size_t size);
// The resources folder (the same as the bundle path on this system).
void LGetResourcesFolder(char* buffer, size_t size);
// The local help pages: the bundle path followed by "/help".
void LGetHelpFolder(char* buffer);

// ---- User standard folders -----------------------------------------------------

// The user's folder of the given kind. When the system names one it is used as
// it is (not created); otherwise home/fallbackSubpath is used and made when
// missing.
void LGetUserDomainFolder(char* buffer, int kind, const char* fallbackSubpath);

void LGetCachesFolder(char* buffer);  // made when missing
void LGetMusicFolder(char* buffer);
void LGetUserApplicationsFolder(char* buffer);
void LGetDocumentsFolder(char* buffer);
void LGetDownloadsFolder(char* buffer);
void LGetDesktopFolder(char* buffer);
void LGetApplicationSupportFolder(char* buffer);
// The system-wide applications folder ("/usr/share/applications").
void LGetApplicationsFolder(char* buffer);

// Application Support joined with "Vantrel", made when missing.
void LGetProgramDataFolder(char* buffer);
// The program's own state (what must outlive a run, apart from the data
// folder): $XDG_STATE_HOME, else ~/.local/state, joined with
// "vantrel-dictate"; made when missing. "" when that path would pass 259
// bytes.
void LGetProgramStateFolder(char* buffer);
// The program's state folder joined with name (folder: 260 bytes), made
// private (0700) when missing. False (LFailureText says why, naming it "the
// folder for " what) when it cannot be had, or is not the user's own private
// folder: one others can write may hold their files under any name.
bool LGetPrivateStateSubfolder(char* folder, const char* name, const char* what);
// The program data folder joined with "Shared", made when missing.
void LGetSharedFolder(char* buffer);
// outPath = the program data folder joined with name; the folder is made when
// missing. True when it exists afterwards.
bool LMakeAppDataSubfolder(const char* name, char* outPath);

// Lets the user choose a folder (folder creation allowed) through the folder
// chooser the window layer installed; true when one was chosen, the buffer
// then holds it. False when no chooser is installed (no windows).
bool LBrowseForFolder(void* ownerView, char* folder, const char* title, const char* prompt);

// The folder chooser of the controls layer: (owner view or null, in/out folder
// buffer of 260 bytes, title, can create folders, prompt or null) -> chosen.
using LFolderChooserFn = bool (*)(void* ownerView, char* folder, const char* title, bool canCreateFolders,
                                  const char* prompt);
// Installed once at start-up by the controls layer; null removes it.
void LSetFolderChooser(LFolderChooserFn chooser);

// ---- Existence tests -------------------------------------------------------------

// True when the path names anything (file, folder, device); neither test checks
// the kind. A path access() cannot reach for want of rights, but stat() can,
// counts as existing. LFileExists of "" is false.
bool LFileExists(const char* path);
bool LFolderExists(const char* path);

// ---- Folders, files and attributes -----------------------------------------------

// Makes the folder and any missing parents (outermost first). True only when
// the last mkdir made the folder, so a folder that already exists gives false.
// A path over 259 bytes is refused.
bool LCreateDirectoryPath(const char* path);

// Reads exactly n bytes from the start of the file after waiting up to
// lockTimeoutMs for a shared lock (the read goes on without it); true only when
// n bytes were read.
bool LReadFileBytes(const char* path, void* buffer, size_t n, uint32_t lockTimeoutMs);

// Tags the file as UTF-8 text: the extended attribute
// "user.com.apple.TextEncoding" = "utf-8;134217984" (15 bytes, no NUL).
// A file system without user attributes is ignored.
void LTagFileAsUtf8(const char* path);
// Removes the "user.com.apple.quarantine" attribute; errors are ignored.
void LRemoveQuarantine(const char* path);

// ---- Application bundles ---------------------------------------------------------
// A bundle is a folder "<Name>.app" holding "Contents/Info.plist" (an XML
// property list) and its program in "Contents/MacOS"; the related programs of
// the maker are found this way.

struct LBundle;
struct LBundleDeleter {
    void operator()(LBundle* bundle) const;
};
using LBundleHolder = std::unique_ptr<LBundle, LBundleDeleter>;

// Releases what the holder held; holds the bundle at path, or null when the
// path is no bundle (no folder or no readable Info.plist).
void LBundleCreateFromPath(LBundleHolder& holder, const char* path);
// The bundle's identifier (CFBundleIdentifier), "" when it has none.
const char* LBundleGetIdentifier(const LBundleHolder& holder);
// Major and minor number of the version text (CFBundleVersion): "8.02.1" gives
// 8 and 2; a text beginning with 'V' is read after its first blank. False when
// the bundle has no version text.
bool LGetBundleVersion(const LBundleHolder& holder, int* major, int* minor);
// The first entry of the bundle's Contents/MacOS folder, "" when none.
void LGetBundleExecutable(char* outPath, const char* bundlePath);
// The last component ends in ".app" (case matters).
bool LIsAppBundlePath(const char* path);
// Looks for the bundle folder in the user's applications folder (taken only
// when it carries an identifier), then in the system one.
bool LFindApplicationBundle(char* outPath, const char* bundleName);
