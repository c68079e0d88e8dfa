#include "foundation/system_semaphore.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstring>

#include "foundation/result.h"

namespace {

// The caller's definition of the semctl argument, as sem.h asks.
union SemaphoreArgument {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

}  // namespace

key_t LSystemSemaphore::KeyForFile(const char* path, int project) {
    return ftok(path, project);
}

bool LSystemSemaphore::Open(key_t key, bool create) {
    if (create) {
        int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            // A new set starts at 0 (held); open it. Anyone who came between
            // semget and here simply waited for this release.
            SemaphoreArgument argument;
            argument.val = 1;
            if (semctl(id, 0, SETVAL, argument) != 0) {
                LFailErrno("Could not set up the system semaphore: ", nullptr);
                semctl(id, 0, IPC_RMID);
                return false;
            }
            m_setId = id;
            return true;
        }
        if (errno != EEXIST) {
            LFailErrno("Could not create the system semaphore: ", nullptr);
            return false;
        }
    }
    int id = semget(key, 1, 0600);
    if (id < 0) {
        LFailErrno("Could not open the system semaphore: ", nullptr);
        return false;
    }
    m_setId = id;
    return true;
}

bool LSystemSemaphore::Operate(short delta, short flags, const char* what) {
    if (m_setId < 0) {
        LFailText("The system semaphore is not open.");
        return false;
    }
    sembuf operation{};
    operation.sem_num = 0;
    operation.sem_op = delta;
    operation.sem_flg = flags;
    for (;;) {
        if (semop(m_setId, &operation, 1) == 0) return true;
        // A signal interrupting the wait is not a refusal; wait again.
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !(flags & IPC_NOWAIT)) continue;
        LFailF("Could not %s the system semaphore: %s", what, static_cast<const char*>(std::strerror(errno)));
        return false;
    }
}

bool LSystemSemaphore::Lock() {
    return Operate(-1, SEM_UNDO, "take");
}

bool LSystemSemaphore::TryLock() {
    return Operate(-1, SEM_UNDO | IPC_NOWAIT, "take");
}

bool LSystemSemaphore::Unlock() {
    // SEM_UNDO on the release too: it cancels the adjustment the take made,
    // so a process that ends after releasing does not release a second time.
    return Operate(1, SEM_UNDO, "release");
}

bool LSystemSemaphore::Remove() {
    if (m_setId < 0) return false;
    int id = m_setId;
    m_setId = -1;
    if (semctl(id, 0, IPC_RMID) != 0) {
        LFailErrno("Could not remove the system semaphore: ", nullptr);
        return false;
    }
    return true;
}
