// LProcessExitWatcher: lets a long operation wait until another process has
// ended, for example the launcher waiting for a program it started ("%s will
// resume when %s has exited.").
//
// The watcher holds a process descriptor (pidfd) of the watched process; the
// descriptor becomes readable when the process ends, so the wait costs
// nothing while it lasts and is cancelled through the caller's task context.
// A process that has already ended (or never existed) is reported at attach
// time as "%s is not running." and the wait then fails at once. On a kernel
// without process descriptors the wait looks every 100 ms instead.
//
// Made, waited on and destroyed by one thread (usually a worker behind a
// progress task).
#pragma once

#include <sys/types.h>

#include "foundation/result.h"

class LTaskContext;

class LProcessExitWatcher {
public:
    // Takes the title (file name without folder and extension) from the
    // application path, then attaches to the process.
    LProcessExitWatcher(LTaskContext* task, const char* applicationPath, pid_t pid);
    ~LProcessExitWatcher();
    LProcessExitWatcher(const LProcessExitWatcher&) = delete;
    LProcessExitWatcher& operator=(const LProcessExitWatcher&) = delete;

    // Watches the process with this id instead. When it is not running,
    // reports "%s is not running." with the title and sets the failed flag.
    void Attach(pid_t pid);

    // 0 when the process ended, 1 when the task was cancelled, 2 at once when
    // the process was not running at attach time.
    LResult Wait();

    bool Failed() const { return m_failed; }
    const char* Title() const { return m_title; }

private:
    void Release();

    LTaskContext* m_task;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    bool m_failed = false;
    char m_title[260] = {};
};
