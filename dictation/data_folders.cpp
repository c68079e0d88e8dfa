#include "dictation/data_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/formats/block_store.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/settings_file.h"
#include "foundation/paths_settings.h"
#include "foundation/standard_folders.h"

namespace {

struct Folders {
    char working[kLPathSize] = {};
    char current[kLPathSize] = {};
    char send[kLPathSize] = {};
    char logs[kLPathSize] = {};
    bool replaced = false;
};

std::mutex g_mutex;
bool g_ready = false;  // under g_mutex
Folders g_folders;     // written under g_mutex before g_ready, read-only after

// The key/value file of a dictation ("<n>.dat") in the Current or Send
// folder is made only beside its record ("<n>.ddf"). A write for a dictation
// that has moved away (from the cache's copy of the file it took along)
// would otherwise leave a file of its name behind, and that file stops every
// later move of the dictation into the folder. Under the INI cache's mutex.
bool KeyValueFileMayBeMade(const char* path) {
    char extension[kLPathSize], folder[kLPathSize], record[kLPathSize];
    LPathGetExtension(extension, path);
    if (std::strcmp(extension, ".dat") != 0) return true;
    LPathGetFolder(folder, path);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_ready || (std::strcmp(folder, g_folders.current) != 0 && std::strcmp(folder, g_folders.send) != 0))
            return true;
    }
    LPathReplaceExtension(record, path, ".ddf");
    struct stat st = {};
    if (lstat(record, &st) == 0 || errno != ENOENT) return true;
    LDebugLog::Program().WriteF("\"%s\" was not made: its dictation's record is not in that folder", path);
    return false;
}

bool MakeFolder(const char* path) {
    if (LFolderExists(path)) return true;
    (void)LCreateDirectoryPath(path);
    return LFolderExists(path);
}

void SetUp(Folders& f) {
    f = Folders();
    char documents[kLPathSize];
    LGetDocumentsFolder(documents);
    char fallback[kLPathSize];
    LPathJoin(fallback, documents, "Vantrel");

    // A stored path too long for the program's buffers is not cut into the
    // name of some other folder: it counts as a folder that cannot be made.
    LStringLongTemplate<char> whole;
    LTextSetting{kLWorkingDataFolder.section, kLWorkingDataFolder.name, fallback}.ReadLong(whole);
    char stored[kLPathSize] = {};
    const bool fits = whole.Length() < kLPathSize;
    if (fits) std::memcpy(stored, whole.c_str(), whole.Length() + 1);
    if (!stored[0] && fits) std::strcpy(stored, fallback);
    if (fits && MakeFolder(stored)) {
        std::strcpy(f.working, stored);
    } else {
        LDebugLog::Program().WriteJoined("The working data folder cannot be made, the default is used: %s",
                                         whole.c_str());
        std::strcpy(f.working, fallback);
        (void)MakeFolder(fallback);
        f.replaced = true;
    }
    if (!kLWorkingDataFolderPrevious.Write(f.working) || !kLWorkingDataFolder.Write(f.working))
        LDebugLog::Program().WriteJoined("Cannot store the working data folder setting: %s", LFailureText());

    LPathJoin(f.current, f.working, "Current");
    LPathJoin(f.send, f.working, "Send");
    LPathJoin(f.logs, f.working, "Logs");
    for (const char* sub : {f.current, f.send, f.logs})
        if (!MakeFolder(sub)) LDebugLog::Program().WriteJoined("Cannot make the folder %s", sub);
    LIniSetCreateCheck(&KeyValueFileMayBeMade);
}

const Folders& Ready() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_ready) {
        SetUp(g_folders);
        g_ready = true;
    }
    return g_folders;
}

}  // namespace

void LSetUpWorkingFolders() {
    (void)Ready();
}

const char* LGetWorkingDataFolder() {
    return Ready().working;
}
const char* LGetCurrentFolder() {
    return Ready().current;
}
const char* LGetSendFolder() {
    return Ready().send;
}
const char* LGetLogsFolder() {
    return Ready().logs;
}
bool LWorkingDataFolderWasReplaced() {
    return Ready().replaced;
}

void LSetUpWorkingFoldersAgainForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    SetUp(g_folders);
    g_ready = true;
}

bool LIsInProgramFolders(const char* folder) {
    char resolved[PATH_MAX];
    if (!folder || !folder[0] || !::realpath(folder, resolved)) return false;
    const std::string path = resolved;
    char data[kLPathSize];
    LGetProgramDataFolder(data);
    const std::string store = LAudioStore::Get().Folder();
    for (const char* own : {Ready().working, static_cast<const char*>(data), store.c_str()}) {
        char ownResolved[PATH_MAX];
        if (!own[0] || !::realpath(own, ownResolved)) continue;
        const std::size_t length = std::strlen(ownResolved);
        if (path.compare(0, length, ownResolved) == 0 && (path.size() == length || path[length] == '/')) return true;
    }
    return false;
}

int LRemoveStaleTemporariesAtStart() {
    const Folders& f = Ready();
    char data[kLPathSize], dataCurrent[kLPathSize], shared[kLPathSize], caches[kLPathSize];
    LGetProgramDataFolder(data);
    LPathJoin(dataCurrent, data, "Current");
    LGetSharedFolder(shared);
    LGetCachesFolder(caches);
    const std::string settings = LSettingsConfigFolder();
    const std::string store = LAudioStore::Get().Folder();
    int removed = 0;
    for (const char* folder :
         {f.working, f.current, f.send, f.logs, static_cast<const char*>(data), static_cast<const char*>(dataCurrent),
          static_cast<const char*>(shared), settings.c_str()})
        removed += LRemoveStaleTemporaries(folder);
    // The work folders of the caches folder (a cancel request's, an
    // extraction's, a drop's) belong to the instance, whose lock the caller
    // holds.
    removed += LRemoveStaleTemporaries(caches, kLReplacementTemporaries | kLCachesTemporaries | kLWorkFolders);
    removed += LRemoveStaleTemporaries(store.c_str(), kLReplacementTemporaries | kLCachesTemporaries);
    if (removed > 0) LDebugLog::Program().WriteF("Removed %d temporary files left by an earlier run", removed);
    return removed;
}
