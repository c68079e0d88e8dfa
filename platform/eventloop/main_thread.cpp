#include "platform/eventloop/main_thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace vd::eventloop {

namespace {

// Asked on every hand-over to the main thread, so the answer is kept: the
// process id once per process and each thread's id once per thread. A
// forked child asks again.
std::atomic<pid_t> g_process{0};
thread_local pid_t t_thread = 0;

void ForgetAfterFork() {
    g_process.store(0, std::memory_order_relaxed);
    t_thread = 0;
}

}  // namespace

bool IsMainThread() {
    static const int forkHandler = pthread_atfork(nullptr, nullptr, ForgetAfterFork);
    (void)forkHandler;
    pid_t process = g_process.load(std::memory_order_relaxed);
    if (process == 0) {
        process = getpid();
        g_process.store(process, std::memory_order_relaxed);
    }
    if (t_thread == 0) t_thread = static_cast<pid_t>(syscall(SYS_gettid));
    // The first thread of a process has the process id as its thread id.
    return t_thread == process;
}

}  // namespace vd::eventloop
