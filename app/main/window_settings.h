// The main window's layout as it is kept between runs: whether it shows at
// start-up, its toolbar, the notes pane's divider, the list's hidden columns
// and the toolbar buttons chosen. The window's placement itself (section
// "MainWindow") is kept by the window layer
// (ui/window/window_placement_settings.h); the main window writes the height
// of its content without the info bar there itself (kLWindowHeight).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"
#include "ui/window/window_placement_settings.h"

inline constexpr const char* kLMainWindowSection = "MainWindow";

inline constexpr LFlagSetting kLMainWindowShownAtStartup{"Settings", "MainWindowShownAtStartup",
                                                         LFlagSetting::kOnUnlessZero};

// A toolbar shown or hidden ("ToolBarState"/<toolbar name>): shown unless
// its value begins with '0'.
constexpr LFlagSetting LToolbarShownSetting(const char* toolbarName) {
    return {"ToolBarState", toolbarName, LFlagSetting::kOnUnlessZero};
}

// The notes pane: shown, and the divider's position in points.
inline constexpr LFlagSetting kLViewNotes{"Settings", "ViewNotes", LFlagSetting::kOnUnlessZero};
inline constexpr LIntSetting kLNotesDividerY{"MainWindow", "NotesDividerY", 240};

// The dictation list's hidden columns, one bit a column.
inline constexpr LIntSetting kLHiddenColumns{"MainDialogLV100", "HideCols", 0};

// The toolbar buttons shown, one bit a button set: the main toolbar's and the
// small one's.
inline constexpr LIntSetting kLMainToolbarButtons{"Settings", "MainTBButtons", 179};
inline constexpr LIntSetting kLSmallToolbarButtons{"Settings", "SmallTBButtons", 511};
