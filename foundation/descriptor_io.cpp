/*
 * Loops over write and read, retrying after EINTR, so the caller sees either a whole transfer or a
 * failure with errno set.
 */
#include "foundation/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

bool LWriteAll(int fd, const void* data, size_t n) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, bytes + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that moves no bytes would loop forever, so it is reported as EIO.
            if (put == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool LReadAll(int fd, std::string& out, size_t limit) {
    char buffer[8192];
    size_t taken = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        taken += static_cast<size_t>(got);
        // The cap is checked before appending. With limit 10 and a first read of 16 bytes, nothing
        // is appended and EFBIG is returned.
        if (taken > limit) {
            errno = EFBIG;
            return false;
        }
        out.append(buffer, static_cast<size_t>(got));
    }
}
