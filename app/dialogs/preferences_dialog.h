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

#include "app/dialogs/preferences_settings.h"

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

// Control ids, as the pages' tests and help name them.
enum : std::int64_t {
    // "Audio"
    kPrefsPlayDeviceId = 15603,
    kPrefsPlayVolumeId = 15606,
    kPrefsRecordDeviceId = 15610,
    kPrefsRecordChannelId = 15613,
    kPrefsRecordVolumeLabelId = 15615,
    kPrefsSoundSettingsId = 15618,
    kPrefsRecordVolumeId = 15619,
    kPrefsVoiceEnableId = 15621,
    kPrefsVoiceLevelLabelId = 15623,
    kPrefsVoiceLevelId = 15624,
    kPrefsNoiseEnableId = 15626,
    kPrefsNoiseLevelLabelId = 15628,
    kPrefsNoiseLevelId = 15629,
    // "Hot-Keys"
    kPrefsHotKeysListId = 16602,
    // "Creation"
    kPrefsNameFormatId = 17601,
    kPrefsPromptId = 17605,
    kPrefsPrompt2Id = 17606,
    kPrefsPrompt1TextId = 17611,
    kPrefsPrompt1XmlRadioId = 17613,
    kPrefsPrompt1XmlTagId = 17614,
    kPrefsPrompt1NameRadioId = 17615,
    kPrefsPrompt1ValidateId = 17616,
    kPrefsPrompt2TextId = 17620,
    kPrefsPrompt2XmlTagId = 17623,
    kPrefsPrompt2ValidateId = 17625,
    kPrefsDefaultNoteId = 17628,
    kPrefsEditTemplateId = 17629,
    kPrefsPriorityId = 17631,
    // "Data Validation"
    kPrefsValidateCharsId = 101,
    kPrefsMinCharsId = 103,
    kPrefsMaxCharsId = 106,
    kPrefsNumberOnlyId = 109,
    // "Audio Confirmation Tones"
    kPrefsNewToneId = 18601,
    kPrefsRecordToneId = 18602,
    kPrefsStoppedToneId = 18603,
    kPrefsStoppedRepeatId = 18604,
    kPrefsSendToneId = 18605,
    kPrefsErrorToneId = 18606,
    // "Sending"
    kPrefsRecipientListId = 20601,
    kPrefsCreateRecipientId = 20603,
    kPrefsDeleteRecipientId = 20604,
    kPrefsSetDefaultId = 20605,
    kPrefsRecipientPropertiesId = 20606,
    kPrefsTypingServicesId = 20609,
    // "Disk Usage"
    kPrefsDeleteDaysId = 19601,
    kPrefsWarnBelowId = 19604,
    kPrefsDataFolderId = 19609,
    kPrefsBrowseFolderId = 19610,
    kPrefsDefaultFolderId = 19611,
    // "User"
    kPrefsUserNameId = 21603,
    kPrefsUserIdId = 21605,
    kPrefsCompanyId = 21607,
    kPrefsEmailId = 21611,
    kPrefsPhoneId = 21613,
    kPrefsCellId = 21615,
    kPrefsFaxId = 21617,
    kPrefsAddress1Id = 21620,
};
