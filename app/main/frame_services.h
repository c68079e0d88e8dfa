// The main window's services of the parts not built yet: the About box, the
// usage counters, the prompts at exit, the start-up version check, the
// other-programs dialog, the share commands and the interactive update
// check. Each does nothing and succeeds, so the frame's calls stay in place
// for the day the real service arrives; their menu items stay hidden.
//
// Main thread only.
#pragma once

#include <cstdint>

class LWindow;

// The About box over the window: kLDone.
int LShowAboutBox(LWindow* owner);
// Closes the About box when it is open.
void LCloseAboutBox();
// The usage counters, loaded when the frame is made and saved when it
// closes: kLDone.
int LLoadUsageCounters();
int LSaveUsageCounters();
// The feedback prompts at exit (not when the system shuts down): kLDone.
int LRunExitPrompts(LWindow* owner);
// The start-up version check: kLDone.
int LStartupVersionCheck();
// The dialog of the maker's other programs: kLDone.
int LShowOtherPrograms(LWindow* owner);
// A share or follow command (9303, 9310, 9311, 9316, 9320): true when the
// command is one of them.
bool LHandleShareCommand(LWindow* owner, std::uint32_t command);
// The update check the user asked for: kLDone.
int LCheckForUpdateInteractive(LWindow* owner);
