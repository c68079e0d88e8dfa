/*
 * Opens the file for appending and waits for an exclusive flock. It then writes the whole block
 * and keeps the write's errno across the close.
 */
#include "foundation/file_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/file_lock.h"
#include "foundation/file_ops.h"

bool LFileAppendLocked(const char* path, const void* bytes, size_t length, uint32_t timeoutMs) {
    if (!LPathFits(path) || !path[0]) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = LOpenFileForWriting(path, O_RDWR | O_CREAT | O_APPEND);
    if (fd < 0) return false;
    (void)LFlockWithTimeout(fd, LOCK_EX, timeoutMs);
    const bool ok = LWriteAll(fd, bytes, length);
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}
