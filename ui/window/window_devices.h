// The system's device and power events for windows: the power watch that
// tells the main window the computer is about to sleep, and the USB watch of
// LWindow::EnableDeviceNotifications (declared with LWindow).
//
// The power watch is registered once per process and lasts as long as it;
// on logind's sleep announcement it calls the registered window's OnCommand
// with the will-sleep command (detail 0) directly, before the system may
// sleep. Main thread only.
#pragma once

#include <cstdint>

class LWindow;

// Stores the will-sleep command (every call replaces it), then
// LRegisterSystemPower(window).
void LWatchSystemPower(LWindow* window, std::uint32_t willSleepCommand);
// Registers the window with the power watch unless the process already did
// (a later window does not replace the first). Without logind the program
// simply hears nothing; the reason goes to the debug log.
void LRegisterSystemPower(LWindow* window);
