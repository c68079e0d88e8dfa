// Copying, deleting and replacing files and folder trees (file_ops.h).
#include "foundation/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_lock.h"
#include "foundation/find_file.h"
#include "foundation/standard_folders.h"
#include "platform/private_files/file_opening.h"

namespace {

// Folders that this code makes, or makes private, are owner-only.
constexpr mode_t kPrivateFolderMode = 0700;
// Deeper trees are left alone rather than risk running out of descriptors.
constexpr int kMaxTreeDepth = 256;

// Same device and inode means both stat results name one file, whatever paths led to them.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Temporary names beside a replaced file: the prefix and 10 random letters
// or digits. The leading dot keeps half-written copies out of the program's
// own folder listings.
constexpr char kTempPrefix[] = ".vdtmp-";
constexpr size_t kTempRandomLength = 10;
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// A temporary file unchanged for longer than this belongs to no live writer.
constexpr time_t kStaleTemporarySeconds = 60;

// A name in the destination's folder that nothing uses yet.
std::string TemporaryNameBeside(const std::string& path) {
    // A forked child inherits the generator as it was: seeded again there, it
    // does not repeat the names its parent or an earlier child made.
    static thread_local std::mt19937 random;
    // The pid recorded with the seed shows when the generator is running in a new process and must
    // be seeded again.
    static thread_local pid_t seededIn = 0;
    if (seededIn != getpid()) {
        random.seed(std::random_device{}());
        seededIn = getpid();
    }
    std::string name = FolderOf(path) + "/" + kTempPrefix;
    for (size_t i = 0; i < kTempRandomLength; ++i)
        name += kTempLetters[random() % (sizeof kTempLetters - 1)];
    return name;
}

// True when text is exactly count bytes of the given set.
bool AllOf(std::string_view text, size_t count, std::string_view set) {
    // Requires exactly count bytes, each from set. With count 0, only an empty text passes.
    return text.size() == count && text.find_first_not_of(set) == std::string_view::npos;
}

// mkstemp's random letters.
constexpr std::string_view kMkstempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The work folders mkdtemp makes: the plain ones ("0XXXXXX") and those
// that hold a cancel-and-recover request ("dcanXXXXXX").
bool IsWorkFolderName(std::string_view name) {
    // A prefix followed by exactly six mkstemp letters: "0aB3xYz" and "dcanQ1w2e3" match, but
    // "0abc" does not.
    for (const std::string_view prefix : {std::string_view("0"), std::string_view("dcan")})
        if (name.substr(0, prefix.size()) == prefix && AllOf(name.substr(prefix.size()), 6, kMkstempLetters))
            return true;
    return false;
}

// names is a bit mask, and each kind of temporary is recognised only when its bit is set.
bool IsTemporaryName(std::string_view name, unsigned names) {
    if ((names & kLReplacementTemporaries) && name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix &&
        AllOf(name.substr(sizeof kTempPrefix - 1), kTempRandomLength, kTempLetters))
        return true;
    if (!(names & kLCachesTemporaries)) return false;
    if (name.substr(0, 6) == "voice-" && AllOf(name.substr(6), 6, kMkstempLetters)) return true;
    // "0XXXXXX" with an optional extension of up to 8 letters or digits.
    if (name.size() < 7 || name[0] != '0' || !AllOf(name.substr(1, 6), 6, kMkstempLetters)) return false;
    // After "0" and six letters, either nothing or a dot and up to eight letters or digits may
    // follow. "0Ab12cD.wav" matches; "0Ab12cD.wav-x" does not, because '-' is not in the set.
    std::string_view extension = name.substr(7);
    return extension.empty() || (extension[0] == '.' && extension.size() <= 9 &&
                                 AllOf(extension.substr(1), extension.size() - 1, kMkstempLetters));
}

// Permissions the program gives a copy: the user's own bits only.
mode_t PrivateMode(mode_t mode) {
    // Group and other bits are dropped: 0755 gives 0700 and 0644 gives 0600.
    return mode & 0700;
}

// Copies in 64 KiB chunks. A read error returns false, and end of file returns true.
bool CopyFdData(int in, int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!LWriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
    }
}

// Copies the user extended attributes; a file system without them is fine.
void CopyFileAttributes(int in, int out) {
    // Asks for the size of the name list first, then reads it. A file with no attributes, or a
    // failed query, leaves the copy without them.
    ssize_t size = flistxattr(in, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(in, names.data(), names.size());
    if (size <= 0) return;
    // The names come as one NUL-separated list. Only names starting with "user." are copied, and a
    // value that cannot be read is skipped.
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        ssize_t valueSize = fgetxattr(in, name, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(static_cast<size_t>(valueSize) + 1);
        valueSize = fgetxattr(in, name, value.data(), value.size());
        if (valueSize >= 0) (void)fsetxattr(out, name, value.data(), static_cast<size_t>(valueSize), 0);
    }
}

// The link is recreated, not followed. Its target text is read and a new link with that text is
// made under a temporary name beside the destination. It is then renamed over the destination in
// one step. A taken temporary name makes it try another, up to 16 times.
bool CopySymlink(const char* source, const std::string& destination) {
    std::vector<char> target(PATH_MAX + 1);
    // readlink does not add a terminator; the byte held back leaves room for one.
    ssize_t n = readlink(source, target.data(), target.size() - 1);
    if (n < 0) return false;
    target[static_cast<size_t>(n)] = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TemporaryNameBeside(destination);
        if (symlink(target.data(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (rename(temp.c_str(), destination.c_str()) != 0) {
            int err = errno;
            unlink(temp.c_str());
            errno = err;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

// Deletes the entry `name` of the folder parentFd: a folder with everything
// below it, anything else (symbolic links included) as itself. Links are never
// followed, so nothing outside the tree is touched.
bool DeleteTreeAt(int parentFd, const char* name, int depth, bool filesOnly) {
    // O_NOFOLLOW with O_DIRECTORY makes a link or a non-folder fail to open. The only attempt left
    // is removing it as an empty folder, so a top-level file is not deleted here. Inside the loop,
    // non-folders are unlinked directly.
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
    }
    // All names are gathered before anything is deleted, so the removals do not disturb the
    // readdir walk.
    std::vector<std::string> entries;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.emplace_back(entry->d_name);
    }
    for (const std::string& entry : entries) {
        struct stat st = {};
        if (fstatat(dirfd(dir), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Failures below are not counted. Any subfolder skipped (filesOnly, or depth past
            // kMaxTreeDepth) or any entry left behind makes the final removal of this folder fail.
            // That final removal is the only result returned.
            if (!filesOnly && depth < kMaxTreeDepth) DeleteTreeAt(dirfd(dir), entry.c_str(), depth + 1, false);
        } else {
            unlinkat(dirfd(dir), entry.c_str(), 0);
        }
    }
    closedir(dir);
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// A null or empty folder is refused as ENOENT before anything is opened.
bool DeleteTree(const char* folder, bool filesOnly) {
    if (!folder || !folder[0]) {
        errno = ENOENT;
        return false;
    }
    if (!LPathFits(folder)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return DeleteTreeAt(AT_FDCWD, folder, 0, filesOnly);
}

// Files become 0600, keeping the owner's execute bit (0755 gives 0700), and folders become 0700.
// Links are left as they are and count as success. A tree that is too deep returns false after its
// top folder was already changed.
bool ChmodTreeAt(const std::string& path, int depth) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    if (!S_ISDIR(st.st_mode)) return chmod(path.c_str(), 0600 | (st.st_mode & 0100)) == 0;
    bool ok = chmod(path.c_str(), kPrivateFolderMode) == 0;
    if (depth >= kMaxTreeDepth) return false;
    LFindFileAll find;
    for (bool more = find.FindFirst(path.c_str()); more; more = find.FindNext()) {
        if (std::strcmp(find.Name(), ".") == 0 || std::strcmp(find.Name(), "..") == 0) continue;
        // The recursion runs first and ok is combined after it, so one failure does not stop the
        // entries that follow.
        ok = ChmodTreeAt(path + "/" + find.Name(), depth + 1) && ok;
    }
    return ok;
}

// A failing entry sets ok to false, but the other entries are still copied. Subfolders are made
// 0700, or reused when they already exist. Files and links go through LFileCopy.
bool CopyTree(const std::string& source, const std::string& destination, int depth) {
    if (depth >= kMaxTreeDepth) return false;
    bool ok = true;
    LFindFileAll find;
    for (bool more = find.FindFirst(source.c_str()); more; more = find.FindNext()) {
        if (std::strcmp(find.Name(), ".") == 0 || std::strcmp(find.Name(), "..") == 0) continue;
        std::string from = source + "/" + find.Name();
        std::string to = destination + "/" + find.Name();
        if (!LPathFits(from.c_str()) || !LPathFits(to.c_str())) {
            ok = false;
            continue;
        }
        struct stat st = {};
        if (lstat(from.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (mkdir(to.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
                ok = false;
                continue;
            }
            ok = CopyTree(from, to, depth + 1) && ok;
        } else {
            ok = LFileCopy(from.c_str(), to.c_str()) && ok;
        }
    }
    return ok;
}

}  // namespace

// ---- Whole-file replacement -------------------------------------------------

LAtomicFileWriter::~LAtomicFileWriter() {
    // An uncommitted writer removes its temporary file when it is destroyed; after Commit there is
    // nothing left to remove.
    Abort();
}

// Keeps the message and sets errno, so callers can use either.
void LAtomicFileWriter::Fail(const char* what, const std::string& name, int err) {
    result = LKeptResult(LFailF("%s %s: %s", what, name.c_str(), std::strerror(err)));
    errno = err;
}

bool LAtomicFileWriter::Begin(const char* path, uint32_t lockTimeoutMs, LLinkRule links) {
    Abort();
    result = LKeptResult();
    if (!path || !path[0]) {
        Fail("Cannot write", "a file without a name", ENOENT);
        return false;
    }
    if (!LPathFits(path)) {
        Fail("Cannot write", path, ENAMETOOLONG);
        return false;
    }
    target = path;
    replacesLink = linkIsForeign = false;
    struct stat st = {};
    // linkIsForeign only chooses the message when the rename fails.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) linkIsForeign = !LLinkMayBeFollowed(path, st);
    // Only a regular file, or nothing yet, is ever replaced, at the path or
    // where the user's own link leads.
    const vd::files::WritePlace place = vd::files::PlaceToWrite(path, links == LLinkRule::kFollowOwn);
    if (place.how == vd::files::WritePlace::kRefused) {
        if (S_ISDIR(place.refusedMode)) {
            Fail("Cannot write", target, EISDIR);
            return false;
        }
        LReportRefusedFile(place.refusal.c_str());
        result = LKeptResult(kLFailed);
        errno = place.error;
        return false;
    }
    // With kOverLink, the rename replaces the link itself rather than where it points.
    replacesLink = place.how == vd::files::WritePlace::kOverLink;  // the rename replaces the link itself
    target = place.target;
    mode_t mode = 0600;
    // An existing target passes its owner bits to the new file. An open descriptor on it can hold
    // an flock during the write, taken only when lockTimeoutMs is above 0. A new file, or a link
    // being replaced, gets 0600.
    if (!replacesLink && stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 0700;
        lockFd = LOpenRegularFileQuietly(target.c_str(), O_RDONLY | O_NOFOLLOW);
        if (lockFd >= 0 && lockTimeoutMs > 0) LFlockWithTimeout(lockFd, LOCK_EX, lockTimeoutMs);
    }
    // Tries up to 16 random names. O_EXCL with O_NOFOLLOW means a name that already exists, file
    // or link, is never used. Any error other than EEXIST stops the tries.
    for (int attempt = 0; attempt < 16 && tempFd < 0; ++attempt) {
        tempPath = TemporaryNameBeside(target);
        tempFd = open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (tempFd < 0 && errno != EEXIST) break;
    }
    if (tempFd < 0) {
        Fail("Cannot write into the folder of", target, errno);
        // Cleared before Abort, so Abort does not unlink a name this call never created.
        tempPath.clear();
        Abort();
        return false;
    }
    // Marks the temporary file as alive for LRemoveStaleTemporaries.
    (void)flock(tempFd, LOCK_EX | LOCK_NB);
    if (fchmod(tempFd, mode) != 0) {
        // The file stays private; that is the safe side.
    }
    return true;
}

bool LAtomicFileWriter::WriteAll(const void* data, size_t n) {
    if (!LWriteAll(tempFd, data, n)) {
        Fail("Cannot write", target, errno);
        return false;
    }
    return true;
}

// fsync comes before the close and the rename, so the content is on disk before it takes the
// target's name. The folder is synced afterwards so the rename itself lasts.
bool LAtomicFileWriter::Commit() {
    if (tempFd < 0) {
        if (!result.Failed()) Fail("Cannot write", target, EBADF);
        return false;
    }
    if (fsync(tempFd) != 0) {
        Fail("Cannot write", target, errno);
        Abort();
        return false;
    }
    // tempFd is cleared before close, so a later Abort cannot close the descriptor a second time.
    int fd = tempFd;
    tempFd = -1;
    if (close(fd) != 0) {
        Fail("Cannot write", target, errno);
        Abort();
        return false;
    }
    // What the rename replaces is asked again: something that is no regular
    // file put there since Begin stays as it is.
    struct stat st = {};
    // Only a regular file, a link, or nothing at all may be renamed over.
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        LReportRefusedFile(vd::files::PlaceToWrite(target.c_str(), false).refusal.c_str());
        result = LKeptResult(kLFailed);
        Abort();
        errno = EINVAL;
        return false;
    }
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        if (replacesLink && linkIsForeign)
            Fail("Cannot replace the link another user made at", target, errno);
        else if (replacesLink)
            Fail("Cannot replace the link at", target, errno);
        else
            Fail("Cannot replace", target, errno);
        Abort();
        return false;
    }
    // Cleared so that nothing can unlink the committed file under its old temporary name.
    tempPath.clear();
    (void)LSyncFolder(FolderOf(target).c_str());
    // The lock on the old file is held until the new file has replaced it.
    if (lockFd >= 0) {
        close(lockFd);
        lockFd = -1;
    }
    return true;
}

// errno is saved and restored, so cleanup does not overwrite the error a caller reports.
void LAtomicFileWriter::Abort() {
    int err = errno;
    if (tempFd >= 0) {
        close(tempFd);
        tempFd = -1;
    }
    if (!tempPath.empty()) {
        unlink(tempPath.c_str());
        tempPath.clear();
    }
    if (lockFd >= 0) {
        close(lockFd);
        lockFd = -1;
    }
    errno = err;
}

// ---- Copy and delete -------------------------------------------------------

bool LFileCopy(const char* source, const char* destination) {
    // Both paths must fit the program's path size; otherwise ENAMETOOLONG.
    if (!LPathFits(source) || !LPathFits(destination)) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat from = {}, to = {};
    if (lstat(source, &from) != 0) return false;
    // Compared both as names and as the files they lead to, so a link to the source, or the source
    // under another path, is refused.
    if ((lstat(destination, &to) == 0 && SameFile(from, to)) ||
        (stat(destination, &to) == 0 && stat(source, &from) == 0 && SameFile(from, to))) {
        errno = EINVAL;  // a copy onto itself would destroy the source
        return false;
    }
    // Read again because the stat above may have overwritten from with what a link leads to.
    if (lstat(source, &from) != 0) return false;
    if (S_ISLNK(from.st_mode)) return CopySymlink(source, destination);
    if (!S_ISREG(from.st_mode)) {
        errno = S_ISDIR(from.st_mode) ? EISDIR : EINVAL;
        return false;
    }

    // Opened without blocking and examined again: a FIFO put in the file's
    // place since the lstat cannot hold the copy up.
    int in = LOpenSharedFileForReading(source);
    if (in < 0) return false;
    LAtomicFileWriter out;
    // A time-out of 0: the copy does not wait for a lock on the destination.
    bool ok = out.Begin(destination, 0) && CopyFdData(in, out.Fd());
    if (ok) {
        // Attributes, owner-only mode and times are set on the temporary file before Commit, so
        // the destination appears with them already in place.
        CopyFileAttributes(in, out.Fd());
        (void)fchmod(out.Fd(), PrivateMode(from.st_mode));
        const timespec times[2] = {from.st_atim, from.st_mtim};
        (void)futimens(out.Fd(), times);
        ok = out.Commit();
    }
    int err = errno;
    close(in);
    errno = err;
    return ok;
}

// Refuses a source that is not a folder, and a destination that is the source or lies inside it.
bool LCopyFolderTree(const char* sourceFolder, const char* destFolder) {
    struct stat st = {};
    if (!sourceFolder || stat(sourceFolder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!LPathFits(destFolder)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A destination inside the source would be copied into itself for ever.
    char realSource[PATH_MAX];
    if (!realpath(sourceFolder, realSource)) return false;
    std::string destination(destFolder);
    // Trailing slashes and backslashes are trimmed, but a lone "/" is kept.
    while (destination.size() > 1 && (destination.back() == '/' || destination.back() == '\\'))
        destination.pop_back();
    // The destination is made first because realpath needs an existing path.
    if (stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!LCreateDirectoryPath(destination.c_str())) return false;
    }
    char realDestination[PATH_MAX];
    if (!realpath(destination.c_str(), realDestination)) return false;
    std::string inner = std::string(realSource) + "/";
    // rfind(inner, 0) is a prefix test. The trailing slash in inner keeps "/a/bc" from counting as
    // inside "/a/b".
    if (std::strcmp(realSource, realDestination) == 0 || std::string(realDestination).rfind(inner, 0) == 0) {
        errno = EINVAL;
        return false;
    }
    std::string source(sourceFolder);
    while (source.size() > 1 && (source.back() == '/' || source.back() == '\\'))
        source.pop_back();
    return CopyTree(source, destination, 0);
}

bool LChmodTree(const char* path) {
    return path && path[0] && ChmodTreeAt(path, 0);
}

bool LDeleteFolderTree(const char* folder) {
    return DeleteTree(folder, false);
}

bool LDeleteFolderTreeForce(const char* folder) {
    return DeleteTree(folder, false);
}

bool LDeleteFolderFiles(const char* folder) {
    return DeleteTree(folder, true);
}

// An existing subfolder is accepted as it is; a new one is made 0700.
bool LMakeSharedSubfolder(const char* name, char* outPath) {
    char shared[kLPathSize];
    LGetSharedFolder(shared);
    if (!LPathJoin(outPath, shared, name)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (LFolderExists(outPath)) return true;
    if (mkdir(outPath, kPrivateFolderMode) != 0) return false;
    LChmodTree(outPath);
    return true;
}

// ---- Links, downloads and left-over temporaries -----------------------------

bool LSyncFolder(const char* folder) {
    // Syncing the folder makes a rename or a creation inside it last. errno from fsync survives
    // the close.
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    const int err = errno;
    close(fd);
    errno = err;
    return synced;
}

// UINT64_MAX means no size was announced. A known size is checked against the cap and the free
// space before any byte is written.
bool LDownloadFile::Begin(const char* path, uint64_t maxBytes, uint64_t expectedSize) {
    result = LKeptResult();
    cap = maxBytes;
    written = 0;
    checkedUpTo = 0;
    if (!Check(writer.Begin(path, 0))) return false;
    if (expectedSize != UINT64_MAX && (expectedSize > cap || !RoomFor(expectedSize))) {
        if (!result.Failed())
            result = LKeptResult(LFailF("The download into %s is larger than the %llu bytes allowed (%llu announced).",
                                        writer.TargetPath().c_str(), cap, expectedSize));
        writer.Abort();
        return false;
    }
    return true;
}

bool LDownloadFile::Write(const void* data, size_t n) {
    // written never passes cap, so cap - written cannot underflow.
    if (n > cap - written) {
        result = LKeptResult(LFailF("The download into %s passed the %llu bytes allowed; it was stopped.",
                                    writer.TargetPath().c_str(), cap));
        writer.Abort();
        return false;
    }
    // The free space is asked again after every megabyte.
    constexpr uint64_t kCheckEvery = 1 << 20;
    // Free space is asked again only when this write would pass the last checked total, and then
    // for one megabyte ahead. With checkedUpTo 0 and a 4096-byte write, 1052672 bytes are needed;
    // no further check comes until written + n passes 1052672.
    if (written + n > checkedUpTo && !RoomFor(written + n + kCheckEvery)) {
        writer.Abort();
        return false;
    }
    if (!Check(writer.WriteAll(data, n))) return false;
    written += n;
    return true;
}

bool LDownloadFile::RoomFor(uint64_t total) {
    struct statvfs fs = {};
    if (fstatvfs(writer.Fd(), &fs) != 0)
        return true;  // a file system that cannot tell: the writes themselves fail when it is full
    // Only the blocks available to unprivileged users are counted.
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    const uint64_t needed = total > written ? total - written : 0;
    // A fixed reserve must stay free. Testing free below the reserve first keeps free minus the
    // reserve from underflowing.
    if (free < kLDownloadFreeSpaceReserve || free - kLDownloadFreeSpaceReserve < needed) {
        result = LKeptResult(LFailF("There is not enough free space for the download into %s (%llu bytes free).",
                                    writer.TargetPath().c_str(), free));
        return false;
    }
    checkedUpTo = total;
    return true;
}

// Keeps the first failure: a result already set is not replaced by the writer's.
bool LDownloadFile::Check(bool ok) {
    if (!ok && !result.Failed()) result = writer.Result();
    return ok;
}

// Removes only entries owned by the effective user and unchanged for more than 60 seconds. Returns
// how many were removed.
int LRemoveStaleTemporaries(const char* folder, unsigned names) {
    if (!folder || !folder[0]) return 0;
    const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    const time_t now = time(nullptr);
    std::vector<std::string> stale, staleFolders;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        const bool workFolderName = (names & kLWorkFolders) && IsWorkFolderName(name);
        if (!workFolderName && !IsTemporaryName(name, names)) continue;
        struct stat st = {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid() ||
            now - st.st_mtime <= kStaleTemporarySeconds)
            continue;
        // A regular file must carry a temporary name and a folder a work-folder name; anything
        // else that matched is left.
        if (S_ISREG(st.st_mode) && IsTemporaryName(name, names))
            stale.emplace_back(name);
        else if (S_ISDIR(st.st_mode) && workFolderName)
            staleFolders.emplace_back(name);
    }
    int removed = 0;
    for (const std::string& name : staleFolders) {
        char path[kLPathSize];
        if (LPathJoin(path, folder, name.c_str()) && LDeleteFolderTree(path)) ++removed;
    }
    for (const std::string& name : stale) {
        // A live writer holds a lock on its temporary file.
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A live writer holds an flock on its temporary file. When the lock is granted, no such
        // writer remains, and the file is removed while this descriptor holds the lock.
        const bool unused = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unused && unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

// ---- names from outside ------------------------------------------------------------

namespace {

// Uses lstat, so a dangling link still counts as taken.
bool NameTaken(const char* path) {
    struct stat st = {};
    return lstat(path, &st) == 0;
}

// title + suffix + extension within room bytes, the title shortened (never
// inside a UTF-8 character) when it must be.
bool ComposeName(char* out, const char* title, size_t titleLength, const char* suffix, const char* extension,
                 size_t room) {
    // The title is cut to room minus the suffix and extension bytes. The cut then moves back while
    // it falls on a UTF-8 continuation byte, so it always lands before a lead byte.
    const size_t fixed = std::strlen(suffix) + std::strlen(extension);
    if (fixed >= room) return false;
    size_t keep = std::min(titleLength, room - fixed);
    while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80)
        --keep;
    // No title left, or suffix and extension alone fill the room: the name cannot be made.
    if (keep == 0) return false;
    std::memcpy(out, title, keep);
    std::snprintf(out + keep, kLPathSize - keep, "%s%s", suffix, extension);
    return true;
}

}  // namespace

bool LMakeReceivedFileName(const char* folder, const char* received, size_t maxPath, char* out) {
    out[0] = 0;
    // Keeps only what follows the last '/' or '\'. An invalid name, ".", or ".." becomes
    // "Attachment".
    const char* base = received ? received : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    char clean[kLPathSize];
    if (!LMakeValidFileName(base, clean) || std::strcmp(clean, ".") == 0 || std::strcmp(clean, "..") == 0)
        std::snprintf(clean, sizeof clean, "%s", "Attachment");
    const size_t folderLength = std::strlen(folder);
    const size_t limit = std::min<size_t>(maxPath, kLPathSize - 1);
    // The folder, a separator and at least one byte must fit. With a limit of 100 and a 40-byte
    // folder, the name gets 59 bytes.
    if (folderLength + 2 > limit) return false;
    const size_t room = limit - folderLength - 1;

    // Leading dots are gone, so every name has a title before its extension.
    char extension[kLPathSize];
    LPathGetExtension(extension, clean);
    // A dot followed by more than 31 bytes is treated as part of the title, not as an extension.
    if (std::strlen(extension) > 32) extension[0] = 0;  // a long "extension" is part of the name
    const size_t titleLength = std::strlen(clean) - std::strlen(extension);
    char path[kLPathSize];
    // "report.pdf" is tried first, then "report (2).pdf", and so on up to "report (9999).pdf",
    // until a name is not taken.
    for (int n = 1; n < 10000; ++n) {
        char suffix[32] = {};
        if (n > 1) std::snprintf(suffix, sizeof suffix, " (%d)", n);
        if (!ComposeName(out, clean, titleLength, suffix, extension, room)) return false;
        if (!LPathJoin(path, folder, out)) return false;
        if (!NameTaken(path)) return true;
    }
    // Every name was taken: out is left empty and false is returned.
    out[0] = 0;
    return false;
}
