#include "platform/eventloop/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vd::eventloop {

bool IsMainThread()
{
    // The first thread of a process has the process id as its thread id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

}  // namespace vd::eventloop
