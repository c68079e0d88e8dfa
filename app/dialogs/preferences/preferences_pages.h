// The pages of the Preferences dialog (preferences_dialog.h) as the sheet
// builds them: LPreferencesPage, the base every page derives from, the
// pages' control ids, and one maker per page, defined in the file of its
// page. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/containers/property_sheet.h"

// Every page of the sheet has this width (points); its frames (group boxes)
// stand kLPrefsGroupX in from the left and are all kLPrefsGroupWidth wide,
// so the frames line up from page to page.
inline constexpr int kLPrefsPageWidth = 684;
inline constexpr int kLPrefsGroupX = 18;
inline constexpr int kLPrefsGroupWidth = 648;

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

class LPreferencesPage : public LPropertyPage {
public:
    explicit LPreferencesPage(const char* helpTopic)
        : m_helpTopic(helpTopic) {}
    ~LPreferencesPage() override { Destroy(); }

    // Makes the controls and loads their values (once, when the sheet adds
    // the page).
    virtual void Build() = 0;
    // Checks the page's values before any page saves; a refusal focuses the
    // faulty control with the reason beside it. CanOK then saves.
    virtual bool Validate() { return true; }
    // Shows the last refusal of Validate again (once the page is in front).
    void ShowRefusal();
    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

protected:
    // Commands of the page's own controls; false passes the command on.
    virtual bool OnPageCommand(std::uint32_t command) = 0;
    // A label at (x, y) points, 21 high.
    void Label(std::int64_t id, const char* text, int x, int y, int width);
    // A dB slider at (x, y, width, 24) points with its range and value.
    void DbEdit(std::int64_t id, int x, int y, int width, int minimum, int maximum, int value);
    // Validate's refusal: remembered for ShowRefusal; always false.
    bool Refuse(std::int64_t id, const char* text);
    // Places a control at (x, y, width, height) points.
    void Place(std::int64_t id, int x, int y, int width, int height);

    bool m_loaded = false;

private:
    const char* m_helpTopic;
    std::int64_t m_refusedId = 0;
    const char* m_refusal = nullptr;
};

std::unique_ptr<LPreferencesPage> LMakeCreationOptionsPage();
std::unique_ptr<LPreferencesPage> LMakeSendingOptionsPage();
std::unique_ptr<LPreferencesPage> LMakeDiskUsageOptionsPage();
std::unique_ptr<LPreferencesPage> LMakeUserOptionsPage();
