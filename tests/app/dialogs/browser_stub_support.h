// Shared by the tests of windows that open web pages: a recording xdg-open
// put first on PATH for the whole test program (start_test_support.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/app/main/start_test_support.h"
#include "tests/ui/controls/paint_test_support.h"

namespace vd::test {

// Installs the stub (with the recording systemctl) once and returns its log
// file (one line per address).
inline const std::string& RecordingBrowserFirstOnPath() {
    return DesktopStubsFirstOnPath();
}

// The stub's log once it reads expected: xdg-open runs on its own, so the
// log is waited for (10 s); an expected empty log is looked at after half a
// second, time enough for a stray start to show.
inline std::string BrowserLogOnceSettled(const std::string& expected) {
    const std::string& log = RecordingBrowserFirstOnPath();
    if (expected.empty())
        WaitWhileRunning([] { return false; }, 500);
    else
        WaitWhileRunning([&] { return ReadFileBytes(log) == expected; }, 10000);
    return ReadFileBytes(log);
}

// A test of a window shown over an owner window, with the stub's log empty
// at its start.
class OwnerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        RecordingBrowserFirstOnPath();
    }
    void SetUp() override {
        m_owner = ShowCountingWindow(640, 480);
        ASSERT_TRUE(m_owner);
        WriteFileBytes(RecordingBrowserFirstOnPath(), "");
    }
    void TearDown() override {
        m_owner.reset();
        SettleAndSweep();
    }

    std::unique_ptr<CountingWindow> m_owner;
};

}  // namespace vd::test
