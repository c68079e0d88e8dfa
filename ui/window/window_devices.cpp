/*
 * Gives each window that asks its own USB watch, kept in a process-wide map keyed by the window,
 * plus a single process-wide sleep watch. EnableDeviceNotifications starts a window's watch once,
 * and its callback runs through DeliverWindowDevices, which sends the window's command and then
 * calls the OnDevices hook. DisableDeviceNotifications drops the window's entry. The sleep watch
 * reaches its window only through the window's anchor, so once that anchor is gone it calls
 * nothing.
 */
#include "ui/window/window_devices.h"

#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/growable_string.h"
#include "platform/device_notify/sleep_watch.h"
#include "platform/device_notify/usb_watch.h"
#include "ui/window/window.h"

namespace {

struct WindowDeviceWatch {
    std::unique_ptr<vd::devnotify::UsbDeviceWatch> watch;
    std::uint32_t arrivalCommand = 0;
    std::uint32_t removalCommand = 0;
};

// The watches of the windows that asked for one.
std::map<LWindow*, WindowDeviceWatch>& WindowDeviceWatches() {
    static auto* watches = new std::map<LWindow*, WindowDeviceWatch>;
    return *watches;
}

void DeliverWindowDevices(LWindow* window, bool added, const std::vector<std::string>& names) {
    auto found = WindowDeviceWatches().find(window);
    if (found == WindowDeviceWatches().end()) return;
    if (!window->IsOpen() || window->IsClosing()) return;
    LStringList list;
    for (const std::string& name : names)
        list.Add(name);
    const std::uint32_t command = added ? found->second.arrivalCommand : found->second.removalCommand;
    // A command of 0 stops delivery here, so the OnDevices hooks are not called either.
    if (command == 0) return;
    // The command may close the window and end its watch.
    window->SendCommand(command);
    // Checked again because SendCommand may have closed the window or ended its watch through
    // DisableDeviceNotifications.
    if (!WindowDeviceWatches().count(window) || !window->IsOpen() || window->IsClosing()) return;
    if (added)
        window->OnDevicesChanged(list);
    else
        window->OnDevicesRemoved(list);
}

struct WindowPowerWatch {
    std::unique_ptr<vd::devnotify::SleepWatch> watch;
    QPointer<LWindowAnchor> window;
    std::uint32_t willSleepCommand = 0;
};

WindowPowerWatch& TheWindowPowerWatch() {
    static auto* power = new WindowPowerWatch;
    return *power;
}

}  // namespace

bool LWindow::EnableDeviceNotifications(std::uint32_t command) {
    if (!RootView()) return false;
    // operator[] makes an empty entry on the first call; a later call keeps the running watch and
    // only replaces the commands.
    WindowDeviceWatch& entry = WindowDeviceWatches()[this];
    if (!entry.watch) {
        entry.watch = std::make_unique<vd::devnotify::UsbDeviceWatch>(
            [this](bool added, const std::vector<std::string>& names) { DeliverWindowDevices(this, added, names); });
        std::string message;
        if (!entry.watch->Start(&message)) {
            LDebugLog::Program().WriteJoined("Device notifications are off:", message.c_str());
            // Removes the entry operator[] just made, so a failed start leaves no record and a
            // later call tries again.
            WindowDeviceWatches().erase(this);
            return false;
        }
    }
    // Arrivals and removals get the same command, so DeliverWindowDevices sends it for both and
    // only the hook called afterwards differs.
    entry.arrivalCommand = command;
    entry.removalCommand = command;
    return true;
}

void LWindow::DisableDeviceNotifications() {
    auto found = WindowDeviceWatches().find(this);
    if (found == WindowDeviceWatches().end()) return;
    // Moved out first: the watch may be the one calling (a command that
    // closed the window), and it returns through a guard once it is gone.
    std::unique_ptr<vd::devnotify::UsbDeviceWatch> watch = std::move(found->second.watch);
    WindowDeviceWatches().erase(found);
    watch.reset();
}

void LWatchSystemPower(LWindow* window, std::uint32_t willSleepCommand) {
    TheWindowPowerWatch().willSleepCommand = willSleepCommand;
    LRegisterSystemPower(window);
}

void LRegisterSystemPower(LWindow* window) {
    WindowPowerWatch& power = TheWindowPowerWatch();
    // Only the first window registered is kept; a null window does nothing.
    if (power.watch || !window) return;
    power.window = window->Anchor();
    power.watch = std::make_unique<vd::devnotify::SleepWatch>([] {
        WindowPowerWatch& current = TheWindowPowerWatch();
        LWindowAnchor* anchor = current.window.data();
        // OnCommand is called directly rather than through SendCommand, so no UpdateControls
        // follows it.
        if (anchor && current.willSleepCommand != 0) anchor->Window()->OnCommand(current.willSleepCommand, 0);
    });
    std::string message;
    if (!power.watch->Start(&message))
        LDebugLog::Program().WriteJoined("The program will not hear of sleep:", message.c_str());
}
