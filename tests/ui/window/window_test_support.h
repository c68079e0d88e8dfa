// Shared by the window tests: one QApplication per test program (where a
// failed test closes its boxes, failure_closes_boxes.h) and a window that
// counts the input and commands it gets.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/support/child_test.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/failure_closes_boxes.h"
#include "ui/window/view_base.h"
#include "ui/window/window.h"

// Fontconfig keeps a cache for the life of the process that LeakSanitizer
// reports at exit (text measuring loads it); it is the library's, not ours.
// Not inline: the sanitizer looks for this symbol, and every test program is
// one translation unit that includes this header once.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace vd::test {

inline QApplication& GuiApp() {
    static int argc = 1;
    static char name[] = "vd-window-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        FailureClosesBoxes::Install();
        return made;
    }();
    return *app;
}

// Runs the main loop a little and deletes what was left for deletion (the
// tests run no exec() loop, which would do that).
inline void SettleAndSweep() {
    LWaitForCondition([] { return false; }, 30);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A test program runs itself as "the other process": its child tests do their
// work only when VD_TEST_CHILD names their role (a new process reads the real
// settings file, or starts under QT_SCALE_FACTOR, which must be set before
// the QApplication is made).
inline bool IsChild(const char* role) {
    const char* value = std::getenv("VD_TEST_CHILD");
    return value && std::strcmp(value, role) == 0;
}

inline std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = 0;
    return path;
}

// Runs one child test with extra environment; the numbers of its "RESULT" lines.
inline std::vector<int> RunChild(const char* role, const std::string& test, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {"env", std::string("VD_TEST_CHILD=") + role};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(SelfPath());
    const ChildTestRun run(test);
    for (const std::string& argument : run.Arguments())
        argv.push_back(argument);
    ToolResult result = RunTool(argv);
    EXPECT_TRUE(run.RanItsTest(result.exitCode)) << result.out << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::vector<int> numbers;
    while (std::getline(lines, line)) {
        if (line.rfind("RESULT", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        int n;
        while (fields >> n)
            numbers.push_back(n);
    }
    return numbers;
}

class ClickCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class CountingWindow : public LWindow {
public:
    ~CountingWindow() override { Destroy(); }
    void OnCreate() override {
        auto* layout = new QVBoxLayout(RootView());
        layout->setContentsMargins(0, 0, 0, 0);
        counter = new ClickCounter(RootView());
        layout->addWidget(counter);
        ++creates;
    }
    void OnWindowReady() override { ++readies; }
    void OnDestroy() override { ++destroys; }
    bool CanClose() override { return allowClose; }
    void UpdateControls() override { ++updates; }
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        commands.push_back(command);
        LWindow::OnCommand(command, detail);
    }

    ClickCounter* counter = nullptr;
    bool allowClose = true;
    int creates = 0, readies = 0, destroys = 0, updates = 0;
    std::vector<std::uint32_t> commands;
};

// Shows window (resizable, width x height pixels) and adds a view of the
// window layer at rect inside its root view; null when the window could not
// be made or shown (the failure says which).
inline LCocoaViewBase* ShowWindowWithView(LWindow& window, int width, int height, const QRect& rect) {
    if (!window.CreateNativeWindowResizable(width, height, nullptr)) {
        ADD_FAILURE() << "the window could not be made";
        return nullptr;
    }
    window.FinishCreate(kPlacementCenterOnScreen, true);
    if (!QTest::qWaitForWindowExposed(window.NativeWindow())) {
        ADD_FAILURE() << "waited for the window to be exposed";
        return nullptr;
    }
    auto* view = new LCocoaViewBase(&window, window.RootView());
    view->setGeometry(rect);
    view->show();
    return view;
}

}  // namespace vd::test
