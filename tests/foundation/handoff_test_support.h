// Shared by the hand-over and run-loop wait tests: one Qt application per
// test program and a window stand-in that the tests open and close.
#pragma once

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/main_thread_handoff.h"

namespace vd::test {

inline QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "vd-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

class FakeWindow : public LWindowHandle {
public:
    FakeWindow() { Open(); }
    ~FakeWindow() override = default;

    void Open() {
        SetRootViewId(LNewViewId());
        closing = false;
    }
    void Close() { closing = true; }
    void DropView() { SetRootViewId(0); }

    bool IsOpen() const override { return !closing && RootViewId() != 0; }
    bool IsVisible() const override { return visible; }
    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        commands.emplace_back(command, detail);
        if (onCommand) onCommand();
    }
    void UpdateControls() override { ++updates; }

    bool closing = false;
    bool visible = true;
    int updates = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commands;
    std::function<void()> onCommand;
};

}  // namespace vd::test
