// Thread priorities: what Start applies, checked against what the kernel
// reports through chrt, and the silent fall-back to normal scheduling when
// real-time scheduling is refused.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "foundation/thread.h"
#include "tests/support/test_support.h"

namespace {

// Notes its own priority as LQueryThreadPriority sees it, then waits.
class PriorityThread : public LThread {
public:
    ~PriorityThread() override { StopAndWait(); }

    std::atomic<int> queried{-1};
    std::atomic<pid_t> id{0};
    std::atomic<int> requeryAt{0};  // when set, the thread sets this priority on itself

protected:
    void Run() override {
        // Start applies the priority after the thread has begun; give it a
        // moment to be applied before the thread reads it back.
        LSignalObject never;
        WaitSignal(never, 50);
        if (const int p = requeryAt.load()) SetPriority(p);
        queried = LQueryThreadPriority(pthread_self());
        id = LCurrentThreadId();
        SleepForever();
    }
};

struct KernelPriority {
    std::string policy;  // "SCHED_FIFO", "SCHED_OTHER", ...
    int priority = -1;
};

// What chrt reports for a thread id.
bool AskChrt(pid_t id, KernelPriority* out) {
    const auto result = vd::test::RunTool({"chrt", "-p", std::to_string(id)});
    if (result.exitCode != 0) return false;
    const auto policyAt = result.out.find("policy: ");
    const auto priorityAt = result.out.find("priority: ");
    if (policyAt == std::string::npos || priorityAt == std::string::npos) return false;
    const auto policyEnd = result.out.find_first_of(" \n|", policyAt + 8);
    out->policy = result.out.substr(policyAt + 8, policyEnd - policyAt - 8);
    out->priority = std::stoi(result.out.substr(priorityAt + 10));
    return true;
}

// The program's number for what the kernel applied.
int ExpectedQuery(const KernelPriority& k) {
    if (k.policy == "SCHED_FIFO" || k.policy == "SCHED_RR") return k.priority;
    return kLThreadPriorityNormal;
}

bool WaitForQuery(PriorityThread& t) {
    for (int i = 0; i < 10000 && t.queried.load() < 0; ++i)
        usleep(1000);
    return t.queried.load() >= 0;
}

TEST(ThreadPriority, query_reports_what_the_kernel_applied) {
    VD_REQUIRE_TOOLS("chrt");
    struct Case {
        int priority;
        const char* realTimePolicy;  // when the system grants real-time scheduling
    };
    const Case cases[] = {
        {kLThreadPriorityTimeCritical, "SCHED_FIFO"},
        {40, "SCHED_RR"},
        {kLThreadPriorityNormal, nullptr},
        {kLThreadPriorityWorker, nullptr},
        {kLThreadPriorityBackground, nullptr},
    };
    for (const Case& c : cases) {
        PriorityThread thread;
        ASSERT_EQ(thread.Start(c.priority), 0);
        ASSERT_TRUE(WaitForQuery(thread));
        KernelPriority kernel;
        ASSERT_TRUE(AskChrt(thread.id, &kernel));
        EXPECT_EQ(thread.queried.load(), ExpectedQuery(kernel)) << c.priority << " " << kernel.policy;
        if (c.realTimePolicy && kernel.policy != "SCHED_OTHER") {
            EXPECT_EQ(kernel.policy, c.realTimePolicy);
            EXPECT_EQ(kernel.priority, c.priority);
        }
        if (!c.realTimePolicy) {
            EXPECT_EQ(kernel.policy, "SCHED_OTHER");
            EXPECT_EQ(thread.queried.load(), kLThreadPriorityNormal);
        }
        EXPECT_EQ(thread.Priority(), c.priority);
    }
}

TEST(ThreadPriority, thread_switches_itself_between_time_critical_and_worker) {
    PriorityThread thread;
    thread.requeryAt = kLThreadPriorityWorker;
    ASSERT_EQ(thread.Start(kLThreadPriorityTimeCritical), 0);
    ASSERT_TRUE(WaitForQuery(thread));
    EXPECT_EQ(thread.queried.load(), kLThreadPriorityNormal);
}

// Takes CAP_SYS_NICE away and forbids real-time priorities, as for an
// ordinary user: the request for 91 must fall back to normal scheduling.
void DropRealTimeRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &header, data);
    }
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
}

TEST(ThreadPriorityDeathTest, refused_real_time_falls_back_silently_to_normal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DropRealTimeRights();
            PriorityThread thread;
            if (thread.Start(kLThreadPriorityTimeCritical) != 0) _exit(3);
            if (!WaitForQuery(thread)) _exit(4);
            _exit(thread.queried.load() == kLThreadPriorityNormal ? 0 : 10);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
