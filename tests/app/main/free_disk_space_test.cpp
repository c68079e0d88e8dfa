// The low-disk-space monitor: one "low" post per fall below "WarnBelowMb"
// (a fall within the wait after the last one is not told again), one
// "sufficient" post per recovery, measured with the space free to the
// user as Python's os.statvfs reports it.
#include "app/main/free_disk_space.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/main_window_notify.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/retry_back_off.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"

namespace {

// One application object serves the whole process and is never deleted; argc and argv are static
// because QCoreApplication keeps using them for as long as it lives.
QCoreApplication& DiskApp() {
    static int argc = 1;
    static char name[] = "vd-free-disk-space-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Stands where the main window's handler stands: keeps the codes it receives.
struct CodeLog : LQueuedNotifyDataHandler {
    // Registration lasts as long as the object; the destructor unregisters before Destroy() so
    // that no further codes are routed to a handler being torn down.
    CodeLog() { LSetMainWindowNotifyHandler(this); }
    ~CodeLog() override {
        LSetMainWindowNotifyHandler(nullptr);
        Destroy();
    }
    void OnNotifyData(uint32_t code, const void*, uint64_t) override {
        codes.push_back(code);
        // This stays true only if every delivered code arrived on the main thread; a single
        // delivery from another thread makes it false for good.
        onMainThread = onMainThread && LIsMainThread();
    }
    std::vector<uint32_t> codes;
    bool onMainThread = true;
};

// The condition never holds, so this runs the loop for the whole 50 and lets codes queued by Check
// reach the handler before they are compared.
void Drain() {
    LRunLoopWait([] { return false; }, true, 50);
}

class FreeDiskSpace : public ::testing::Test {
protected:
    // The application must exist before the settings are used, and the data folder is pointed at a
    // fresh temporary one that the tests may move and measure.
    static void SetUpTestSuite() {
        DiskApp();
        LSettingsWrite("Settings", "WorkingDataFolder", (vd::test::MakeTempDir("data") + "/Vantrel").c_str());
        LSetUpWorkingFoldersAgainForTesting();
    }
    // Each test starts again from the default threshold.
    void TearDown() override { LSettingsDelete("Settings", "WarnBelowMb"); }
};

struct Crossing {
    const char* name;
    const char* threshold;  // "" leaves the default (200)
    // Seconds from the first check, and the megabytes free then.
    std::vector<std::pair<int, uint64_t>> checks;
    // These are the codes expected, in order: 103 when space falls below the threshold and 102
    // when it recovers after a told fall.
    std::vector<uint32_t> posted;
};

// Checks two seconds apart are the monitor's own pace. A warning waits 30 s
// at first, twice as long each time it comes back within its wait.
TEST_F(FreeDiskSpace, posts_one_code_per_crossing_and_warns_again_only_after_its_wait) {
    // Sets the timings these cases assume; the empty list at the end gives later tests the
    // defaults again.
    LSetRetryDelaysForTesting({30000, 240000, 2000});
    const std::vector<Crossing> cases = {
        {"falls_and_recovers", "100", {{0, 500}, {2, 99}, {4, 50}, {6, 0}, {8, 100}, {10, 150}}, {103, 102}},
        {"falls_again_within_the_wait_is_not_told", "100", {{0, 99}, {2, 100}, {4, 40}, {6, 150}, {8, 40}}, {103, 102}},
        {"falls_again_after_the_wait_is_told", "100", {{0, 99}, {2, 100}, {40, 40}}, {103, 102, 103}},
        {"still_low_when_the_wait_ends_is_told_then",
         "100",
         {{0, 99}, {2, 150}, {4, 40}, {28, 40}, {30, 40}, {32, 40}},
         {103, 102, 103}},
        {"back_up_when_the_wait_ends_is_not_told",
         "100",
         {{0, 99}, {2, 150}, {4, 40}, {20, 150}, {40, 150}},
         {103, 102}},
        {"the_wait_grows_while_it_keeps_coming_back",
         "100",
         {{0, 99}, {2, 150}, {30, 40}, {32, 150}, {34, 40}, {62, 40}, {64, 150}, {88, 40}, {90, 40}},
         {103, 102, 103, 102, 103}},
        {"default_threshold_is_200", "", {{0, 201}, {2, 200}, {4, 199}, {6, 199}}, {103}},
        {"always_plenty", "100", {{0, 101}, {2, 5000}}, {}},
        {"threshold_zero_never_warns", "0", {{0, 0}, {2, 0}, {4, 1}}, {}},
    };
    // Every check is stamped with this fixed start plus its offset, so the waits follow the listed
    // seconds, not real time.
    const LRetryBackOff::Clock::time_point start = LRetryBackOff::Clock::now();
    for (const Crossing& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.threshold)
            LSettingsWrite("Settings", "WarnBelowMb", c.threshold);
        else
            LSettingsDelete("Settings", "WarnBelowMb");
        // A fresh log and monitor for each case keep warnings and waits from carrying over between
        // cases.
        CodeLog log;
        VDThreadFreeDiskSpace monitor;
        size_t next = 0;
        // The reader returns the megabytes of the check being made, because the loop below
        // advances next before each Check call.
        monitor.SetSpaceReader([&](const char*) { return c.checks[next].second; });
        for (next = 0; next < c.checks.size(); ++next)
            monitor.Check(start + std::chrono::seconds(c.checks[next].first));
        Drain();
        EXPECT_EQ(log.codes, c.posted);
        EXPECT_TRUE(log.onMainThread);
    }
    LSetRetryDelaysForTesting({});
}

TEST_F(FreeDiskSpace, a_threshold_set_to_zero_withdraws_the_warning) {
    CodeLog log;
    // Ten megabytes is below 50, so the first check warns; a threshold of 0 then withdraws the
    // warning with one 102, and the third check adds nothing.
    VDThreadFreeDiskSpace monitor;
    monitor.SetSpaceReader([](const char*) { return uint64_t{10}; });
    LSettingsWrite("Settings", "WarnBelowMb", "50");
    monitor.Check();
    EXPECT_TRUE(monitor.Warned());
    LSettingsWrite("Settings", "WarnBelowMb", "0");
    monitor.Check();
    monitor.Check();
    Drain();
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{103, 102}));
    EXPECT_FALSE(monitor.Warned());
}

// The first check measures the data folder and, once that folder is moved away, the second
// measures "/". The folder is moved back before the comparison so later tests still find it.
TEST_F(FreeDiskSpace, measures_the_data_folder_or_the_root_when_it_is_gone) {
    std::vector<std::string> asked;
    VDThreadFreeDiskSpace monitor;
    monitor.SetSpaceReader([&](const char* path) {
        asked.push_back(path);
        return uint64_t{1} << 20;
    });
    monitor.Check();
    const std::string folder = LGetWorkingDataFolder();
    ASSERT_EQ(vd::test::RunTool({"mv", folder, folder + ".moved"}).exitCode, 0);
    monitor.Check();
    ASSERT_EQ(vd::test::RunTool({"mv", folder + ".moved", folder}).exitCode, 0);
    EXPECT_EQ(asked, (std::vector<std::string>{folder, "/"}));
}

// Python's floor division gives whole mebibytes of f_bavail times f_frsize, the space free to an
// unprivileged user, and a path that does not exist measures as 0.
TEST_F(FreeDiskSpace, counts_the_space_free_to_the_user_as_statvfs_does) {
    VD_REQUIRE_TOOLS("python3");
    const std::string folder = LGetWorkingDataFolder();
    const auto python =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize//1048576)", folder});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    const uint64_t expected = std::stoull(python.out);
    const uint64_t measured = VDFreeMegabytesAt(folder.c_str());
    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(expected), 256.0);
    EXPECT_EQ(VDFreeMegabytesAt((folder + "/no such folder").c_str()), 0u);
}

// The reader gives 1000 on the first check and 3 afterwards, so exactly one fall below 100 is
// told. LRunLoopWait runs the main loop, where the checks are expected to happen. After
// StopAndWait, a 2.5 s wait, longer than the two-second pace, must add no check.
TEST_F(FreeDiskSpace, the_running_thread_checks_on_the_main_thread_until_stopped) {
    LSettingsWrite("Settings", "WarnBelowMb", "100");
    CodeLog log;
    VDThreadFreeDiskSpace monitor;
    int checks = 0;
    bool checkedOnMain = true;
    monitor.SetSpaceReader([&](const char*) {
        ++checks;
        checkedOnMain = checkedOnMain && LIsMainThread();
        return checks < 2 ? uint64_t{1000} : uint64_t{3};
    });
    ASSERT_EQ(monitor.Start(kLThreadPriorityBackground), 0);
    EXPECT_EQ(LRunLoopWait([&] { return !log.codes.empty(); }, true, 20000), kRunLoopWaitCondition);
    monitor.StopAndWait();
    const int seen = checks;
    LRunLoopWait([] { return false; }, true, 2500);
    EXPECT_EQ(checks, seen);
    EXPECT_GE(seen, 2);
    EXPECT_TRUE(checkedOnMain);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{103}));
}

}  // namespace
