// The main window's services of installation and updates: the pre-launch
// install checks (the install bookkeeping of a version's first run and the
// language edition offer), the About box, the start-up version check and the
// update check from the menu, the usage counters, the feedback prompts at
// exit and the scheduled survey, the share and follow commands, and the
// dialog of the maker's other programs (the toolbar's "Korvane Suite").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"

class LToolBar;
class LWindow;

// A window that serves the share and follow commands (the main window): the
// toolbar that holds the share menu and the page the links name.
class LShareCommandWindow {
public:
    virtual LToolBar& ToolBar() = 0;
    virtual const char* HomePageUrl() const = 0;

protected:
    ~LShareCommandWindow() = default;
};

// The pre-launch checks of the program at programPath: with the installer
// switch, or on the first run of this version, the install bookkeeping runs
// on its own thread while the language edition offer may show; then the
// user's desktop entry is written. false when this start is to end (the user
// went to get another language's edition).
bool LRunPreLaunchInstallChecks(bool installerSwitch, const char* programPath);
// The About box over the window (one for the program; a second call brings
// it forward): kLDone, or kLFailed when it could not be shown.
LResult LShowAboutBox(LWindow* owner);
// Closes the About box when it is open.
void LCloseAboutBox();
// The usage counters, loaded when the frame is made (a missing file is
// fine) and saved, merged with other copies' counts, when it closes:
// kLDone, or kLFailed when the file could not be written.
LResult LLoadUsageCounters();
LResult LSaveUsageCounters();
// The feedback prompts at exit (not when the system shuts down): kLDone.
LResult LRunExitPrompts(LWindow* owner);
// The start-up step of a launch for the survey ("-surveysched" on the
// command line, program path first): false when this start is to end; the
// switch is removed when the program is to start as usual.
bool LRunSurveyStartupStep(std::vector<std::string>& args);
// The survey a second start asked for: over the frame now when no modal
// window is up, else its launch is scheduled again 120 seconds later.
void LRunHandedOverSurvey(LWindow* frame);
// The start-up version check, with "Settings"/"OSCheckRequired" as its
// request flag: kLDone to go on, kLCancelled when the start-up is to end.
LResult LStartupVersionCheck();
// The dialog of the maker's other programs: kLDone.
LResult LShowOtherPrograms(LWindow* owner);
// A share or follow command: 9303 opens the toolbar's share menu; 9310,
// 9311, 9316 and 9320 open their pages with the frame's own web page (the
// owner's, when it is an LShareCommandWindow). true when the command is one
// of them.
bool LHandleShareCommand(LWindow* owner, std::uint32_t command);
// The update check the user asked for: kLDone.
LResult LCheckForUpdateInteractive(LWindow* owner);
