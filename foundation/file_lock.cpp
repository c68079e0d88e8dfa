#include "foundation/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/file_paths.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/regular_file.h"

bool LFlockWithTimeout(int fd, int operation, uint32_t timeoutMs) {
    if (!(operation & LOCK_UN)) operation |= LOCK_NB;
    uint32_t wait = timeoutMs / 32 + 1;
    for (;;) {
        if (flock(fd, operation) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        LSleepMs(wait);
        // The last sleep is not followed by another attempt.
        if (static_cast<uint64_t>(wait) * 2 >= timeoutMs) return false;
        wait *= 2;
    }
}

bool LIsFileLocked(const char* path) {
    int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    bool locked = false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) locked = errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

LLockFile::~LLockFile() {
    Release();
}

void LLockFile::Release() {
    if (fd < 0) return;
    // Unlink while still holding the lock, so nobody can lock the old file
    // after we let go of it and believe it guards the data.
    unlink(path);
    close(fd);
    fd = -1;
}

int LLockFile::Acquire(const char* dataPath) {
    Release();
    heldByOther = false;
    result = LKeptResult();
    if (!LPathFits(dataPath)) {
        result = LKeptResult(LFailF("The path is too long for a lock file: %s", dataPath));
        return 0;
    }
    char lockPath[260];
    LPathReplaceExtension(lockPath, dataPath, ".lck");
    if (!LPathFits(lockPath) || std::strlen(lockPath) < std::strlen(dataPath)) {
        result = LKeptResult(LFailF("The path is too long for a lock file: %s", dataPath));
        return 0;
    }
    std::strcpy(path, lockPath);

    // A holder may unlink the file between our open and our lock; then we hold
    // a lock on a file nobody else will find. Open again until the locked file
    // is the one the path names.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int f = LOpenFileForWriting(path, O_RDWR | O_CREAT);
        if (f < 0) {
            result = LKeptResult(LFailF("Cannot create the lock file %s: %s", path, std::strerror(errno)));
            return 0;
        }
        if (flock(f, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(f);
            if (err == EWOULDBLOCK) {
                heldByOther = true;
                result = LKeptResult(LFailF("The file is in use by another process: %s", dataPath));
            } else {
                result = LKeptResult(LFailF("Cannot lock %s: %s", path, std::strerror(err)));
            }
            return 0;
        }
        struct stat held = {}, named = {};
        if (fstat(f, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            if (ftruncate(f, 0) != 0) {
                // An old lock file with content is harmless; the lock is what counts.
            }
            fd = f;
            return 1;
        }
        close(f);
    }
    result = LKeptResult(LFailF("Cannot lock %s: the lock file keeps changing", path));
    return 0;
}
