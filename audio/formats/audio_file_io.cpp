/*
 * Thin POSIX wrappers that loop on read, pread and write until the count is done and retry after
 * EINTR. For read, pread, write, size, tell and seek, a negative descriptor gives a zero count, -1
 * or false without any system call.
 */
#include "audio/formats/audio_file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_ops.h"
#include "foundation/unique_fd.h"

int LAudioOpenRead(const char* path) {
    return LOpenRegularFileForReading(path);
}

size_t LAudioReadFull(int fd, void* buffer, size_t n) {
    if (fd < 0) return 0;
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        // EINTR retries the same call; any other error, or 0 at end of file, ends the loop with
        // what was read so far.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

size_t LAudioPReadFull(int fd, void* buffer, size_t n, uint64_t offset) {
    // Offsets above INT64_MAX cannot be passed as off_t, so nothing is read.
    if (fd < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        // pread leaves the descriptor's offset alone, so each retry asks for offset plus the bytes
        // already done.
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

size_t LAudioWriteFull(int fd, const void* buffer, size_t n) {
    if (fd < 0) return 0;
    size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < n) {
        const ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // A write that returns 0 also stops the loop, so it cannot spin.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

int64_t LAudioFileSize(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t LAudioTell(int fd) {
    if (fd < 0) return -1;
    // lseek by 0 from SEEK_CUR reports the offset without moving it; its -1 on failure passes
    // through.
    return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
}

bool LAudioSeek(int fd, int64_t offset) {
    if (fd < 0 || offset < 0) return false;
    // Compares the result with offset, so any seek that does not land there is false.
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool LAudioCutAt(int fd, int64_t offset) {
    // Seeking first leaves the offset at the new end of file, so the next write continues there.
    if (!LAudioSeek(fd, offset)) return false;
    int r;
    // ftruncate is retried for as long as a signal interrupts it.
    do
        r = ::ftruncate(fd, static_cast<off_t>(offset));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

void LAudioClose(int* fd) {
    if (fd) LCloseDescriptor(*fd);
}
