// Which thread is the main thread: the answer is kept per thread, and a
// forked child, whose only thread is its first, asks again.
#include "platform/eventloop/main_thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

using vd::eventloop::IsMainThread;

// Forks from the calling thread; the child's exit status says whether its
// thread counted as the main thread (0 yes, 1 no).
int ChildSaysMain() {
    const pid_t child = fork();
    if (child == 0) _exit(IsMainThread() ? 0 : 1);
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(MainThread, a_forked_child_of_a_worker_is_its_own_main_thread) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(IsMainThread());  // asked again: the kept answer
    bool workerIsMain = true;
    int child = -1;
    std::thread worker([&] {
        workerIsMain = IsMainThread();
        child = ChildSaysMain();
        workerIsMain = workerIsMain || IsMainThread();  // the parent's worker is still not main
    });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(child, 0);
    EXPECT_EQ(ChildSaysMain(), 0);
    EXPECT_TRUE(IsMainThread());
}

}  // namespace
