// The sleep watch against python3-dbusmock's logind on a private bus: the
// watch holds a delay inhibitor, PrepareForSleep(true) runs the handler while
// it is still held and then lets it go, and PrepareForSleep(false) takes a
// new one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device_notify/sleep_watch.h"
#include "tests/platform/device_notify/logind_mock.h"

namespace {

using vd::devnotify::SleepWatch;
using vd::test::PumpEventsUntil;

// Each test gets a fresh logind mock and private bus. The application is created only once per
// process and never deleted, which is why argc and argv are static: Qt keeps them for the
// application's life.
class SleepWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("dbus-daemon");
        VD_REQUIRE_PYTHON_MODULES("dbusmock");
        static int argc = 1;
        static char name[] = "vd-sleep-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        m_logind = std::make_unique<vd::test::LogindMock>();
        ASSERT_EQ(m_logind->Start(), "");
    }
    // Resetting here stops the mock and daemon before the next test starts its own.
    void TearDown() override { m_logind.reset(); }

    std::unique_ptr<vd::test::LogindMock> m_logind;
};

TEST_F(SleepWatchTest, sleep_runs_the_handler_before_the_inhibitor_goes_and_resume_takes_a_new_one) {
    const std::vector<std::string> one = {"sleep/Vantrel Dictate/delay"};
    std::vector<std::vector<std::string>> heldDuringHandler;
    // The handler records the inhibitors as they stand while it runs. If the watch let go of its
    // inhibitor before calling the handler, the record would be empty instead of one.
    SleepWatch watch([&] { heldDuringHandler.push_back(m_logind->Inhibitors()); }, m_logind->Bus());
    std::string message;
    ASSERT_TRUE(watch.Start(&message)) << message;
    EXPECT_EQ(m_logind->Inhibitors(), one);

    ASSERT_EQ(m_logind->AnnounceSleep(true), "");
    // Both conditions are awaited because the handler call and the release of the inhibitor may
    // land in separate event turns.
    ASSERT_TRUE(PumpEventsUntil([&] { return !heldDuringHandler.empty() && m_logind->Inhibitors().empty(); }));
    EXPECT_EQ(heldDuringHandler, (std::vector<std::vector<std::string>>{one}));
    EXPECT_FALSE(watch.HoldsInhibitor());

    ASSERT_EQ(m_logind->AnnounceSleep(false), "");
    // On resume, a new delay inhibitor appears. The handler count staying at 1 shows that
    // PrepareForSleep(false) does not call it.
    ASSERT_TRUE(PumpEventsUntil([&] { return m_logind->Inhibitors() == one; }));
    EXPECT_TRUE(watch.HoldsInhibitor());
    EXPECT_EQ(heldDuringHandler.size(), 1u);
}

TEST_F(SleepWatchTest, without_logind_the_watch_says_why) {
    m_logind->StopLogind();
    // Waits until the name is gone from the bus, so that Start cannot still find logind there.
    ASSERT_TRUE(PumpEventsUntil([&] { return !m_logind->Running(); }));
    SleepWatch watch([] {}, m_logind->Bus());
    std::string message;
    EXPECT_FALSE(watch.Start(&message));
    EXPECT_NE(message.find("sleep delay"), std::string::npos) << message;
}

}  // namespace
