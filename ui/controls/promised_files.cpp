#include "ui/controls/promised_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/unique_fd.h"

namespace {

// Names written and closed in the watched folder since the last look: a
// writer's close (or a finished file renamed in) tells that file is complete.
class LClosedFileWatch {
public:
    // Without inotify (or the folder) the mover relies on its scans alone.
    explicit LClosedFileWatch(const char* folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd && inotify_add_watch(m_fd.Get(), folder, IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) m_fd.Reset();
    }

    int Fd() const { return m_fd.Get(); }

    // The names closed or moved in since the last call.
    std::set<std::string> Take() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = m_fd ? read(m_fd.Get(), buffer, sizeof buffer) : -1;
            if (n <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.len > 0) names.emplace(buffer + at + sizeof event);
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return names;
    }

private:
    LUniqueFd m_fd;
};

const char* BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// One look at every regular file of the folder; true when something new
// came or a size changed. Links, folders and other entries are never opened.
bool Scan(LTaskContext& task, LPromisedFilesMove& move, const std::set<std::string>& closed) {
    bool changed = false;
    DIR* dir = opendir(move.sourceFolder);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        struct stat info = {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        // A file the writer still holds locked is looked at next time.
        LUniqueFd fd(openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() < 0) continue;
        if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) continue;
        if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        const bool closedNow = closed.count(entry->d_name) != 0;
        const std::string path = std::string(move.sourceFolder) + "/" + entry->d_name;
        auto known = std::find_if(move.found.begin(), move.found.end(),
                                  [&](const LPromisedFile& file) { return file.path == path; });
        if (known == move.found.end()) {
            move.found.insert(move.found.begin(), LPromisedFile{path, size, closedNow, 0});
            task.SetStatusText(entry->d_name, 1);
            changed = true;
        } else if (known->size != size) {
            known->size = size;
            known->closed = closedNow;
            known->unchangedScans = 0;
            changed = true;
        } else {
            known->closed = known->closed || closedNow;
            ++known->unchangedScans;
        }
    }
    closedir(dir);
    return changed;
}

bool AllComplete(const LPromisedFilesMove& move) {
    if (move.found.size() < move.expectedCount) return false;
    return std::all_of(move.found.begin(), move.found.end(),
                       [](const LPromisedFile& file) { return file.closed || file.unchangedScans >= 2; });
}

void DeleteSource(LPromisedFilesMove& move) {
    move.found.clear();
    LDeleteFolderTree(move.sourceFolder);
}

// Renames without ever replacing: false with EEXIST when the target is taken.
bool RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system without the flag: a hard link also refuses a taken name.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

// Across file systems: a copy under a temporary name in the destination,
// renamed to the target, then the source goes.
bool CopyAcross(const char* source, const char* target, const char* folder) {
    char temporary[kLPathSize];
    if (!LPathJoin(temporary, folder, ".vd-move-XXXXXX")) return false;
    const int fd = mkstemp(temporary);
    if (fd < 0) return false;
    close(fd);
    if (!LFileCopy(source, temporary) || !RenameNoReplace(temporary, target)) {
        const int error = errno;
        unlink(temporary);
        errno = error;
        return false;
    }
    return unlink(source) == 0 || errno == ENOENT;
}

// Moves one file into the destination under its sanitised name, or the first
// free name_0, name_1, ... when that is taken. False (file left) on failure.
bool MoveOne(LTaskContext& task, const LPromisedFilesMove& move, LPromisedFile& file) {
    const char* name = BaseName(file.path);
    task.SetStatusText(name, 1);
    char clean[kLPathSize], title[kLPathSize], extension[kLPathSize], target[kLPathSize];
    if (!LMakeValidFileName(name, clean)) std::strcpy(clean, "Untitled");
    LPathGetTitle(title, clean);
    LPathGetExtension(extension, clean);
    bool ok = LPathJoin(target, move.destinationFolder, clean);
    for (int attempt = 0; ok && attempt < 100; ++attempt) {
        struct stat info = {};
        if (lstat(target, &info) == 0) {
            if (!LMakeUniqueFilePath(target, move.destinationFolder, title, extension)) break;
            task.ReportMessageF("\"%s\" already exists in the target folder. It will be renamed to \"%s\"", name,
                                target);
        }
        if (RenameNoReplace(file.path.c_str(), target) ||
            (errno == EXDEV && CopyAcross(file.path.c_str(), target, move.destinationFolder))) {
            file.path = target;
            return true;
        }
        if (errno != EEXIST) break;  // taken meanwhile: look for the next free name
    }
    task.ReportMessageF("Failed to move \"%s\" to \"%s\"", file.path.c_str(), target);
    return false;
}

// The source folder goes once its files have: links left in it are removed
// as links; anything else keeps it.
void RemoveSource(LTaskContext& task, const char* folder) {
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            struct stat info = {};
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                unlinkat(dirfd(dir), entry->d_name, 0);
        }
        closedir(dir);
    }
    if (rmdir(folder) != 0) task.ReportMessageF("The folder \"%s\" was kept, because it is not empty.", folder);
}

LResult MoveFiles(LTaskContext& task, LPromisedFilesMove& move) {
    task.SetStatusText("Moving files...", 0);
    bool allMoved = true;
    for (LPromisedFile& file : move.found)
        allMoved = MoveOne(task, move, file) && allMoved;
    if (allMoved) RemoveSource(task, move.sourceFolder);
    return kLDone;
}

}  // namespace

bool LMakePromisedFilesFolder(char* folder) {
    char caches[kLPathSize];
    LGetCachesFolder(caches);
    if (!LPathJoin(folder, caches, "0XXXXXX") || !mkdtemp(folder)) {
        const int error = errno;
        folder[0] = 0;
        LFail("make a folder for received files in", caches, error);
        return false;
    }
    if (chmod(folder, 0700) != 0) {
        LFailErrno("protect the folder", folder);
        rmdir(folder);
        folder[0] = 0;
        return false;
    }
    return true;
}

LResult LPromisedFilesMoveTask(LTaskContext& task, LPromisedFilesMove& move) {
    move.found.clear();
    task.SetStatusText("Waiting for files to be copied...", 0);
    if (task.IsCancelled()) {
        DeleteSource(move);
        return kLCancelled;
    }
    LClosedFileWatch watch(move.sourceFolder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(move.timeLimitMs);
    for (;;) {
        Scan(task, move, watch.Take());
        if (AllComplete(move)) return move.destinationFolder[0] ? MoveFiles(task, move) : kLDone;
        if (move.found.size() >= 2 && move.expectedCount > 0)
            task.SetProgress(static_cast<double>(move.found.size() - 1) / static_cast<double>(move.expectedCount));

        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return task.ReportFailureF(
                "The source application did not finish writing the files into \"%s\" within %u seconds. What "
                "arrived was left there.",
                move.sourceFolder, move.timeLimitMs / 1000u);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const std::uint32_t wait = static_cast<std::uint32_t>(std::min<long long>(left, move.scanIntervalMs));
        int waited;
        if (watch.Fd() >= 0) {
            LPollSet set;
            set.Add(watch.Fd());
            waited = task.WaitPollSet(set, wait);
        } else {
            waited = task.Sleep(wait);
        }
        if (waited == kLCancelled || task.IsCancelled()) {
            DeleteSource(move);
            return kLCancelled;
        }
    }
}

LPromisedFilesDialog::LPromisedFilesDialog(LPromisedFilesMove& move)
    : LProgressTask("Getting Files From Source Application", &move) {
    SetIconResource(kProgressDefaultIcon);
}

LResult LPromisedFilesDialog::Operation(LTaskContext& context, void* parameter) {
    return LPromisedFilesMoveTask(context, *static_cast<LPromisedFilesMove*>(parameter));
}

LResult LReceivePromisedFiles(const QMimeData* /*data*/, QWidget* /*parentView*/, LStringList& out) {
    out.Clear();
    return LFailText("Files promised by the dragging program cannot be received on this system; drop the files "
                     "themselves instead.");
}
