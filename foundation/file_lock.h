// Advisory file locks between processes: flock with a growing back-off, the
// "is somebody holding this file" probe, and lock files beside data files.
//
// Any thread may call these; nothing here keeps shared state. A lock that is
// not obtained within its time-out never stops the read or write that asked
// for it: callers go ahead unlocked, as the program always has, so a stuck
// peer can delay a file operation but never block it for good.
//
// The time-outs the program uses: 5000 ms for whole-file reads, 500 ms for
// whole-file text writes, 1000 ms for copies and INI writes, 2000 ms for INI
// reads.
#pragma once

#include <cstdint>

#include "foundation/result.h"

// Retries flock(fd, operation | LOCK_NB) while it fails with EWOULDBLOCK,
// sleeping timeoutMs / 32 + 1 ms first and doubling the wait while it stays
// below timeoutMs (5000 ms: waits of 157, 314, 628, 1256 and 2512 ms). Any
// other error ends at once. True when the lock was obtained; callers are free
// to ignore the answer.
bool LFlockWithTimeout(int fd, int operation, uint32_t timeoutMs);

// True when the file exists and another descriptor holds a lock on it that
// excludes an exclusive lock (open + flock(LOCK_EX | LOCK_NB) fails with
// EWOULDBLOCK).
bool LIsFileLocked(const char* path);

// A lock file beside a data file: "rec.dau" is guarded by "rec.lck". The lock
// is an exclusive flock on the open lock file, so the system drops it when the
// holder closes it or dies, even by kill -9.
class LLockFile {
public:
    LLockFile() = default;
    ~LLockFile();
    LLockFile(const LLockFile&) = delete;
    LLockFile& operator=(const LLockFile&) = delete;

    // Releases a lock this object still holds, then takes the lock for
    // dataPath. 1 when the lock is held now; 0 when it is not: either another
    // process holds it (HeldByOther() is true) or the lock file could not be
    // made (HeldByOther() is false); Result() says why.
    int Acquire(const char* dataPath);

    // Closes and deletes the lock file when this object holds it.
    void Release();

    bool IsHeld() const { return fd >= 0; }
    bool HeldByOther() const { return heldByOther; }
    const LKeptResult& Result() const { return result; }
    const char* Path() const { return path; }

    int fd = -1;          // open lock file, -1 when not held
    char path[260] = {};  // the lock file's path

private:
    bool heldByOther = false;
    LKeptResult result;
};
