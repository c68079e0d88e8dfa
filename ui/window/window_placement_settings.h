// A window's placement in its own settings section (the window names it):
// "Maximized" ("1"/"0"; empty or missing means the window's default), the
// top-left corner "X", "Y" and the size "Width", "Height" without the status
// bar. Read through At(section).
//
// Main thread (the windows read and write them).
#pragma once

#include "foundation/setting_value.h"

inline constexpr LTextSetting kLWindowMaximized{"", "Maximized"};
inline constexpr LIntSetting kLWindowX{"", "X", 200};
inline constexpr LIntSetting kLWindowY{"", "Y", 200};
// The defaults are the window's own, given at the read.
inline constexpr LIntSetting kLWindowWidth{"", "Width"};
inline constexpr LIntSetting kLWindowHeight{"", "Height"};
