// The main window's side of the controller manager, for tests: every report
// becomes one text ("new", "ready", "not detected", "error", and a command
// as "<id>@<held ms>"), and a test can wait for one on the main event loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/input_device_manager.h"
#include "foundation/run_loop_wait.h"

namespace vd::test {

class RecordingListener : public LInpDevManagerListener {
public:
    void OnNewController() override { events.push_back("new"); }
    void OnDeviceReady() override { events.push_back("ready"); }
    void OnDeviceNotDetected() override { events.push_back("not detected"); }
    void OnDeviceError() override { events.push_back("error"); }
    void OnCommand(uint32_t command, uint32_t ms) override {
        events.push_back(std::to_string(command) + "@" + std::to_string(ms));
    }

    // Reports equal to event; for a command id alone ("9"), the command's
    // reports whatever their held time.
    int Count(const std::string& event) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e == event || e.rfind(event + "@", 0) == 0;
        }));
    }
    // Waits until event came times times (true) or a generous time passed.
    bool WaitFor(const std::string& event, int times = 1) {
        return LWaitForCondition([&] { return Count(event) >= times; }, 5000) == kRunLoopWaitCondition;
    }

    std::vector<std::string> events;
};

}  // namespace vd::test
