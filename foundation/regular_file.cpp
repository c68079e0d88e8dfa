// Opening a file in place, without blocking and only as a regular file
// (regular_file.h).
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "foundation/result.h"

bool LLinkMayBeFollowed(const char* path, const struct stat& linkInfo) {
    if (!S_ISLNK(linkInfo.st_mode) || linkInfo.st_uid != geteuid()) return false;
    struct stat folder = {};
    const std::string text(path);
    const size_t slash = text.rfind('/');
    const std::string holder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    if (stat(holder.c_str(), &folder) != 0) return false;
    return folder.st_uid == geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

std::atomic<LRefusedFileHook> g_refusedFileHook{nullptr};

const char* KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// The open is made without blocking, so nothing under the name can hold it
// up, and the descriptor itself is examined: what was opened is what is
// used. Only system calls a signal handler may make. *refusedMode gets the
// mode of what stood at the path when that was no regular file.
int OpenRegularFile(const char* path, int flags, mode_t* refusedMode) {
    *refusedMode = 0;
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do
        fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    struct stat st = {};
    if (fd < 0) {
        // A write-only open of a FIFO without a reader and any open of a
        // socket fail (ENXIO), a write of a folder too (EISDIR): they are
        // refused as what they are.
        const int err = errno;
        const bool examined = (flags & O_NOFOLLOW) ? lstat(path, &st) == 0 : stat(path, &st) == 0;
        if ((err == ENXIO || err == EISDIR || err == ENODEV) && examined && !S_ISREG(st.st_mode)) {
            *refusedMode = st.st_mode;
            errno = err == EISDIR ? EISDIR : EINVAL;  // a folder keeps the system's own reason
        } else {
            errno = err;
        }
        return -1;
    }
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        *refusedMode = st.st_mode;
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a folder keeps the system's own reason
    } else {
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

void LSetRefusedFileHook(LRefusedFileHook hook) {
    g_refusedFileHook.store(hook);
}

int LOpenRegularFileQuietly(const char* path, int flags) {
    mode_t refused = 0;
    return OpenRegularFile(path, flags, &refused);
}

int LOpenRegularFile(const char* path, int flags) {
    mode_t refused = 0;
    const int fd = OpenRegularFile(path, flags, &refused);
    if (fd >= 0) return fd;
    const int err = errno;
    if (!path || !path[0]) {
        LFail("Cannot open a file without a name", nullptr);
    } else if (refused != 0) {
        if (S_ISDIR(refused))
            LFail("Cannot open", path, err);
        else
            LFailF("Cannot open \"%s\": it is %s, not a regular file", path, KindOfFile(refused));
        if (const LRefusedFileHook hook = g_refusedFileHook.load()) hook(LFailureText());
    } else {
        LFail("Cannot open", path, err);
    }
    errno = err;
    return -1;
}

int LOpenFileForWriting(const char* path, int flags) {
    struct stat st = {};
    if (!path || lstat(path, &st) != 0 || !LLinkMayBeFollowed(path, st)) flags |= O_NOFOLLOW;
    return LOpenRegularFile(path, flags);
}

int LOpenRegularFileForReading(const char* path) {
    return LOpenRegularFile(path, O_RDONLY);
}

int LOpenSharedFileForReading(const char* path) {
    return LOpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
}
