// The opening rules beneath every reader and writer (file_opening.h).
#include "platform/private_files/file_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vd::files {
namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Flags that change or make what stands at the name.
bool Writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

WritePlace Refused(WritePlace place, const char* path, mode_t mode) {
    place.how = WritePlace::kRefused;
    place.refusedMode = mode;
    place.error = S_ISDIR(mode) ? EISDIR : EINVAL;
    place.refusal = std::string("Cannot write \"") + path + "\": it is " + KindOfFile(mode) + ", not a regular file";
    return place;
}

WritePlace RefusedFor(WritePlace place, const char* path, const std::string& why, int error) {
    place.how = WritePlace::kRefused;
    place.refusedMode = 0;
    place.error = error;
    place.refusal = std::string("Cannot write \"") + path + "\": " + why;
    return place;
}

// Where a link that leads to nothing would have its file made: the link's
// text read against the folder holding it, that folder's real path joined
// with the name. "" with errno when the folder cannot be found.
std::string TargetOfDanglingLink(const char* path) {
    char text[PATH_MAX];
    const ssize_t n = readlink(path, text, sizeof text - 1);
    if (n <= 0) return {};
    text[n] = 0;
    const std::string named = text[0] == '/' ? std::string(text) : FolderOf(path) + "/" + text;
    char folder[PATH_MAX];
    if (!realpath(FolderOf(named).c_str(), folder)) return {};
    const std::size_t slash = named.rfind('/');
    return std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + named.substr(slash + 1);
}

}  // namespace

const char* KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

bool FolderIsPrivate(const std::string& folder) {
    struct stat st = {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool LinkMayBeFollowed(const char* path, const struct stat& linkInfo) {
    if (!S_ISLNK(linkInfo.st_mode) || linkInfo.st_uid != geteuid()) return false;
    return FolderIsPrivate(FolderOf(path));
}

int OpenRegular(const char* path, int flags, mode_t* refusedMode) {
    *refusedMode = 0;
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    struct stat st = {};
    // A writer never opens what is no regular file: even an open without a
    // write can change a device, and O_CREAT or O_TRUNC must not reach one.
    if (Writes(flags) && ((flags & O_NOFOLLOW) ? lstat(path, &st) : stat(path, &st)) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode)) {
        *refusedMode = st.st_mode;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    int fd;
    do
        fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A write-only open of a FIFO without a reader and any open of a
        // socket fail (ENXIO), a write of a folder too (EISDIR): they are
        // refused as what they are.
        const int err = errno;
        const bool examined = ((flags & O_NOFOLLOW) ? lstat(path, &st) : stat(path, &st)) == 0;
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

WritePlace PlaceToWrite(const char* path, bool followOwnLinks) {
    WritePlace place;
    place.target = path ? path : "";
    struct stat st = {};
    if (!path || lstat(path, &st) != 0 || S_ISREG(st.st_mode)) return place;
    if (!S_ISLNK(st.st_mode)) return Refused(place, path, st.st_mode);
    if (!followOwnLinks || !LinkMayBeFollowed(path, st)) {
        place.how = WritePlace::kOverLink;
        return place;
    }
    std::string target;
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) {
        target = resolved;
        struct stat there = {};
        if (stat(resolved, &there) != 0) return RefusedFor(place, path, std::strerror(errno), errno);
        if (!S_ISREG(there.st_mode)) return Refused(place, path, there.st_mode);
    } else if (errno == ENOENT) {
        target = TargetOfDanglingLink(path);
        struct stat there = {};
        if (target.empty())
            return RefusedFor(place, path,
                              std::string("the folder its link leads to cannot be used: ") +
                                  std::strerror(errno ? errno : ENOENT),
                              errno ? errno : ENOENT);
        // Still a link there: the chain ends nowhere the writer may make a file.
        if (lstat(target.c_str(), &there) == 0)
            return RefusedFor(place, path, "its link leads to another link that leads nowhere", ELOOP);
    } else {
        return RefusedFor(place, path, std::strerror(errno), errno);
    }
    if (!FolderIsPrivate(FolderOf(target)))
        return RefusedFor(place, path,
                          "its link leads to \"" + target + "\", in a folder others can write, and is not followed",
                          EACCES);
    place.how = WritePlace::kThroughLink;
    place.target = target;
    return place;
}

bool ReadBoundedFile(const std::string& path, std::size_t limit, std::string& text, std::string& error, bool* missing) {
    if (missing) *missing = false;
    text.clear();
    mode_t refused = 0;
    const int fd = OpenRegular(path.c_str(), O_RDONLY, &refused);
    if (fd < 0) {
        const int err = errno;
        if (missing) *missing = err == ENOENT;
        error =
            "Cannot read \"" + path + "\": " +
            (refused != 0 && !S_ISDIR(refused) ? std::string("it is ") + KindOfFile(refused) + ", not a regular file"
                                               : std::string(std::strerror(err)));
        return false;
    }
    // One byte more than allowed tells a file that is too large (or grew).
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    int err = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (err != 0) {
        error = "Cannot read \"" + path + "\": " + std::strerror(err);
        return false;
    }
    if (got > limit) {
        error = "Cannot read \"" + path + "\": it is larger than the " + std::to_string(limit) + " bytes it may hold";
        return false;
    }
    bytes.resize(got);
    text = std::move(bytes);
    return true;
}

}  // namespace vd::files
