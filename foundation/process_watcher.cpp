/*
 * Attaches to a process when built: it prefers a process descriptor and falls back to a signal-0
 * existence check. When the process is gone, it reports through the task context and marks the
 * watcher failed. Wait then blocks on the descriptor through the context, or checks every 100 ms;
 * either way the context can cancel it. The descriptor is closed when another process is attached
 * and on destruction.
 */
#include "foundation/process_watcher.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

bool ProcessExists(pid_t pid) {
    // Signal 0 sends nothing and only checks the process; EPERM means the process exists but
    // belongs to someone else.
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

LProcessExitWatcher::LProcessExitWatcher(LTaskContext* task, const char* applicationPath, pid_t pid)
    : m_task(task) {
    LPathGetTitle(m_title, applicationPath ? applicationPath : "");
    Attach(pid);
}

LProcessExitWatcher::~LProcessExitWatcher() {
    Release();
    m_failed = false;
}

void LProcessExitWatcher::Release() {
    if (m_pidFd >= 0) close(m_pidFd);
    m_pidFd = -1;
}

void LProcessExitWatcher::Attach(pid_t pid) {
    // Ids 0 and below name process groups, never one process.
    int fd = -1;
    bool running = false;
    if (pid > 0) {
        fd = LOpenProcessFd(pid);
        // A descriptor counts as running. Only when the kernel lacks process descriptors (ENOSYS)
        // is existence checked, and fd then stays -1 so Wait polls.
        running = fd >= 0 || (errno == ENOSYS && ProcessExists(pid));
    }
    if (!running) {
        LDefaultTaskContext plain;
        (m_task ? *m_task : plain).ReportFailureF("%s is not running.", static_cast<const char*>(m_title));
        m_failed = true;
        return;
    }
    // The old descriptor is closed only after the new process is known to run; a failed attach
    // keeps it.
    Release();
    m_failed = false;
    m_pid = pid;
    m_pidFd = fd;
}

LResult LProcessExitWatcher::Wait() {
    if (m_failed) return kLFailed;
    LDefaultTaskContext plain;
    LTaskContext& context = m_task ? *m_task : plain;
    if (m_pidFd >= 0) {
        LPollSet set;
        set.Add(m_pidFd);
        return context.WaitPollSetForever(set);
    }
    // No process descriptors on this kernel.
    while (ProcessExists(m_pid)) {
        if (context.Sleep(100) == kLCancelled) return kLCancelled;
    }
    return kLDone;
}
