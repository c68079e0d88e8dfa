// The Preferences dialog: a property sheet titled "Vantrel Dictate
// Preferences" with eight pages: "Audio" (devices, levels, voice activation,
// noise reduction), "Control" (controller support, tap lock and the
// controller dialogs) and "Hot-Keys" (the system-wide key bindings), "Creation"
// (new-dictation name, prompts, default note and priority), "Sending" (the
// typist recipients), "Audio Confirmation Tones", "Disk Usage" (archive
// clean-up, low-disk warning, working data folder) and "User" (sender
// details).
//
// The main window's Preferences command runs it on the page asked for and
// re-applies the settings when it closes. Pages load their values when they
// are built and write them to the settings store (section "Settings" unless
// named) when the sheet closes with OK; a page that refuses focuses the
// faulty control, shows the reason beside it, writes nothing and keeps the
// sheet open. The "Sending" page writes each action at once instead. Main
// thread only.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/preferences_pages.h"
#include "app/dialogs/preferences/preferences_settings.h"

class LInpDevManager;
class LWindow;

// Page indexes, in tab order.
enum LPreferencesPageIndex : int {
    kLPrefsAudio = 0,
    kLPrefsControl = 1,
    kLPrefsHotKeys = 2,
    kLPrefsCreation = 3,
    kLPrefsSending = 4,
    kLPrefsTones = 5,
    kLPrefsDiskUsage = 6,
    kLPrefsUser = 7,
    kLPrefsPageCount = 8,
};

// Runs the sheet over parent (may be null) starting at page; true when it was
// closed with OK. controllers is the main window's device manager (null
// before the controllers start: the Control page then only shows its
// layout); openWizard makes the Control page start its setup wizard at once.
bool LShowPreferences(LWindow* parent, int page, LInpDevManager* controllers = nullptr, bool openWizard = false);

// Runs the "Data Validation" dialog of a creation prompt ("Prompt1" or
// "Prompt2") over parent; true when it was closed with OK (the section's
// values are then written).
bool LRunPromptValidationDialog(LWindow* parent, const char* section);
