/*
 * Builds and runs the modal Preferences sheet. LShowPreferences asks MakePrefsPage for one page
 * per tab index and pairs each with a layout record. That record is the default size with a no-op
 * layout callback, or the page's own template for Hot-Keys and a live Control page. All pages go
 * into an LPreferencesSheet, which runs modally. The Audio and Tones pages defined here read
 * settings into their controls in Build, grey or hide controls in UpdateControls once m_loaded is
 * set, and write everything back in CanOK. The sheet's CanOK runs Validate on every tab before
 * handing over to LPropertySheet::CanOK.
 */
#include "app/dialogs/preferences/preferences_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/dialogs/controllers/controller_options_page.h"
#include "app/dialogs/controllers/controller_wizard.h"
#include "app/dialogs/preferences/hot_key_options_page.h"
#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/preferences/preferences_pages.h"
#include "app/dialogs/preferences/preferences_settings.h"
#include "audio/engine/audio_devices.h"
#include "foundation/program_launcher.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/choices/device_pull_downs.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/cocoa_window.h"

namespace {

constexpr const char* kPrefsSheetTitle = "Vantrel Dictate Preferences";
constexpr int kPrefsPageWidth = kLPrefsPageWidth;
constexpr int kPrefsGroupX = kLPrefsGroupX;
constexpr int kPrefsGroupWidth = kLPrefsGroupWidth;
// Left edge of every input on the Audio page, just right of the 190-point labels that start at 36
// (36 + 190 = 226).
constexpr int kPrefsFieldX = 230;
// Command id given to the recording device pull-down; OnPageCommand answers it by refilling the
// channel list.
constexpr std::uint32_t kPrefsRecordDeviceChanged = 1001;

// The dB values of the audio page are signed bytes.
int PrefsReadDb(const LIntSetting& level) {
    // A stored 200 becomes 127 and -300 becomes -127 before it seeds a dB edit.
    return std::clamp(level.Read(), -127, 127);
}

// ---- page "Audio" ----------------------------------------------------------------------------

class LAudioOptionsPage final : public LPreferencesPage {
public:
    LAudioOptionsPage()
        : LPreferencesPage("optaudio") {}

    // Controls are created first and filled from settings afterwards, because the fill and select
    // calls need the pull-downs to exist. The three dB edits get their stored values directly
    // through DbEdit.
    void Build() override {
        LCreateGroupBox(this, 15600, "Playback", kPrefsGroupX, 8, kPrefsGroupWidth, 88);
        Label(15602, "Sound Play Device:", 36, 34, 190);
        LCreatePullDownList(this, kPrefsPlayDeviceId, kPrefsFieldX, 31, 410, 24);
        Label(15605, "Play Volume Level:", 36, 64, 190);
        DbEdit(kPrefsPlayVolumeId, kPrefsFieldX, 61, 300, -127, 127, PrefsReadDb(kLPlayVolume));

        LCreateGroupBox(this, 15607, "Recording", kPrefsGroupX, 104, kPrefsGroupWidth, 120);
        Label(15609, "Sound Recording Device:", 36, 130, 190);
        LCreatePullDownList(this, kPrefsRecordDeviceId, kPrefsFieldX, 127, 410, 24);
        Label(15612, "Audio Input Channel:", 36, 160, 190);
        LCreatePullDownList(this, kPrefsRecordChannelId, kPrefsFieldX, 157, 200, 24);
        Label(kPrefsRecordVolumeLabelId, "Record Volume Level:", 36, 190, 190);
        DbEdit(kPrefsRecordVolumeId, kPrefsFieldX, 187, 300, -127, 127, PrefsReadDb(kLRecordVolume));
        // Sits where the record volume edit sits; UpdateControls shows at most one of the two,
        // depending on the channel selection.
        LCreatePushButton(this, kPrefsSoundSettingsId, "Open System Sound Preferences", nullptr, 36, 186, 260, 26);

        LCreateGroupBox(this, 15620, "Voice Activation", kPrefsGroupX, 232, kPrefsGroupWidth, 84);
        LCreateCheckBox(this, kPrefsVoiceEnableId, "Enable", 36, 256, 400, 21);
        Label(kPrefsVoiceLevelLabelId, "Activation Level:", 36, 284, 190);
        // The edit keeps the activation level within -40..-6 dB, far narrower than the -127..127
        // the stored value is clamped to. The noise cutoff below is likewise held to -36..-18.
        DbEdit(kPrefsVoiceLevelId, kPrefsFieldX, 281, 300, -40, -6, PrefsReadDb(kLVoiceActivateLevel));

        LCreateGroupBox(this, 15625, "Background Noise Reduction", kPrefsGroupX, 324, kPrefsGroupWidth, 84);
        LCreateCheckBox(this, kPrefsNoiseEnableId, "Enable", 36, 348, 400, 21);
        Label(kPrefsNoiseLevelLabelId, "Noise Reduction Cutoff:", 36, 376, 190);
        DbEdit(kPrefsNoiseLevelId, kPrefsFieldX, 373, 300, -36, -18, PrefsReadDb(kLNoiseReductionLevel));

        LPullDownListFillPlaybackDevices(this, kPrefsPlayDeviceId);
        char play[kLSettingsTextSize];
        kLPlayDevice.Read(play);
        // A stored play device equal to the literal "[Default Sound Out]" selects row 0; any other
        // name is looked up by LGetPlayDeviceIndexByName.
        LPullDownListSelectIndex(this, kPrefsPlayDeviceId,
                                 std::string(play) == "[Default Sound Out]" ? 0 : LGetPlayDeviceIndexByName(play));
        // Device and channel lists are both filled from the stored record device in one call.
        // Registering the selection command afterwards means later user choices refill the
        // channels.
        LFillRecordDevicePullDowns(this, kPrefsRecordDeviceId, kPrefsRecordChannelId, LReadRecordDeviceSetting());
        LPullDownListSetSelectionCommand(this, kPrefsRecordDeviceId, kPrefsRecordDeviceChanged);
        LSetCheck(this, kPrefsVoiceEnableId, kLVoiceActivateOn.On());
        LSetCheck(this, kPrefsNoiseEnableId, kLNoiseReductionOn.On());
    }

    void UpdateControls() override {
        // m_loaded turns true only after Build has run, so before that no control is shown, hidden
        // or greyed.
        if (!m_loaded) return;
        // Channel row 0 keeps the record volume hidden and offers the system sound button instead;
        // any later row (index 1 or above) shows the volume edit and hides the button.
        const bool channel = LPullDownListGetSelectedIndex(this, kPrefsRecordChannelId) >= 1;
        LShowControl(this, kPrefsRecordVolumeLabelId, channel);
        LShowControl(this, kPrefsRecordVolumeId, channel);
        // The button opens the first mixer program found; with none it stays hidden.
        LShowControl(this, kPrefsSoundSettingsId, !channel && LHasSoundPreferences());
        // Level edits and their labels stay visible but are disabled while their feature's box is
        // unchecked.
        const bool voice = LIsButtonChecked(this, kPrefsVoiceEnableId);
        LEnableControl(this, kPrefsVoiceLevelLabelId, voice);
        LEnableControl(this, kPrefsVoiceLevelId, voice);
        const bool noise = LIsButtonChecked(this, kPrefsNoiseEnableId);
        LEnableControl(this, kPrefsNoiseLevelLabelId, noise);
        LEnableControl(this, kPrefsNoiseLevelId, noise);
    }

    // Reads the record device from both pull-downs together, then writes every Audio setting. Each
    // write sits left of && ok, so a failed write never skips the writes after it. Any failure
    // refuses at the play device pull-down with LFailureText.
    bool CanOK() override {
        const LSoundRecordDevice device = LReadRecordDevicePullDowns(this, kPrefsRecordDeviceId, kPrefsRecordChannelId);
        char play[260];
        LPullDownListGetSelectedText(this, kPrefsPlayDeviceId, play);
        bool ok = LWriteRecordDeviceSetting(device);
        ok = kLRecordVolume.Write(LGetDBEditValue(this, kPrefsRecordVolumeId)) && ok;
        ok = kLPlayDevice.Write(play) && ok;
        ok = kLVoiceActivateOn.Write(LIsButtonChecked(this, kPrefsVoiceEnableId)) && ok;
        ok = kLVoiceActivateLevel.Write(LGetDBEditValue(this, kPrefsVoiceLevelId)) && ok;
        ok = kLPlayVolume.Write(LGetDBEditValue(this, kPrefsPlayVolumeId)) && ok;
        ok = kLNoiseReductionOn.Write(LIsButtonChecked(this, kPrefsNoiseEnableId)) && ok;
        ok = kLNoiseReductionLevel.Write(LGetDBEditValue(this, kPrefsNoiseLevelId)) && ok;
        if (!ok) return LRefuseAtControl(this, kPrefsPlayDeviceId, LFailureText(), "The settings could not be saved");
        return true;
    }

protected:
    // Returning true keeps the base LPropertyPage::OnCommand from also handling the command. Any
    // other command returns false and reaches the base through LPreferencesPage::OnCommand.
    bool OnPageCommand(std::uint32_t command) override {
        if (command == kPrefsRecordDeviceChanged) {
            // Channels belong to a device, so a new device choice rebuilds the channel list.
            LPullDownListFillInputChannels(this, kPrefsRecordDeviceId, kPrefsRecordChannelId);
            return true;
        }
        if (command == kPrefsSoundSettingsId) {
            LOpenSoundPreferences();
            return true;
        }
        return false;
    }
};

// ---- page "Control" without a device manager (before the controllers start) -----------------

class LInertControllerPage final : public LPreferencesPage {
public:
    LInertControllerPage()
        : LPreferencesPage("optcontrol") {}

    // Shows the controller controls with fixed texts ("None", "Not configured"). It reads no
    // setting and has no CanOK here, so this page stores nothing.
    void Build() override {
        LCreateStaticText(this, 7600, "Hand-held and foot pedal controllers are not yet supported on this system.",
                          nullptr, kPrefsGroupX, 10, kPrefsGroupWidth, 38);
        LCreateCheckBox(this, 7603, "Enable hand-held or foot pedal controller", kPrefsGroupX, 54, 400, 21);
        LCreatePushButton(this, 7605, "Controller setup wizard...", nullptr, 446, 51, 220, 26);
        LCreateGroupBox(this, 7607, "Active controller", kPrefsGroupX, 88, kPrefsGroupWidth, 130);
        Label(7609, "Controller:", 36, 114, 120);
        LCreateStaticText(this, 7610, "None", nullptr, 160, 114, 480, 21);
        Label(7612, "Status:", 36, 140, 120);
        LCreateStaticText(this, 7613, "Not configured", nullptr, 160, 140, 480, 21);
        LCreatePushButton(this, 7616, "Properties...", nullptr, 36, 176, 160, 26);
        LCreatePushButton(this, 7617, "Command map / test...", nullptr, 206, 176, 200, 26);
        LCreateGroupBox(this, 7618, "Tap lock", kPrefsGroupX, 228, kPrefsGroupWidth, 90);
        LCreateCheckBox(this, 7619, "Enable tap lock (i.e. commands can continue after button / pedal release)", 36,
                        254, 620, 21);
        LCreateCheckBox(this, 7621, "Enable unlock time-out (i.e. tap lock setting is ignored for long presses)", 36,
                        282, 620, 21);
        // The controller page's help link has nothing to lead to here: kept
        // for its id, never shown.
        LCreateHyperLinkDefaultRect(this, 7623, "");
        LShowControl(this, 7623, false);
        // Every control created above is disabled here except the explanatory text and the already
        // hidden link, so the layout can be seen but not used.
        for (std::int64_t id : {7603, 7605, 7607, 7609, 7610, 7612, 7613, 7616, 7617, 7618, 7619, 7621})
            LEnableControl(this, id, false);
    }

protected:
    // Claims no command and leaves every one to LPropertyPage::OnCommand.
    bool OnPageCommand(std::uint32_t) override { return false; }
};

// ---- page "Audio Confirmation Tones" ---------------------------------------------------------

struct LPrefsToneBox {
    // Check box id; UpdateControls and CanOK read the box's state through it.
    std::int64_t id;
    const char* text;
    LFlagSetting setting;
};

// Table order is screen order: Build stacks the boxes 26 points apart from y 34, so the sixth
// lands at 34 + 5 * 26 = 164, inside the 190-high group box. The repeat entry must follow the
// stopped tone it is indented under.
constexpr LPrefsToneBox kPrefsToneBoxes[] = {
    {kPrefsNewToneId, "Create tone when creating dictation", kLNewTone},
    {kPrefsRecordToneId, "Record tone when recording starts", kLRecordTone},
    {kPrefsStoppedToneId, "Stopped tone when recording stops", kLStoppedTone},
    {kPrefsStoppedRepeatId, "Repeat stopped tone while not recording", kLStoppedToneRepeat},
    {kPrefsSendToneId, "Send tone when sending dictation", kLSendTone},
    {kPrefsErrorToneId, "Error tone when sending and recording fails", kLErrorTone},
};

class LTonesOptionsPage final : public LPreferencesPage {
public:
    LTonesOptionsPage()
        : LPreferencesPage("tones") {}

    void Build() override {
        LCreateGroupBox(this, 18600, "Play these Audio Confirmation Tones", kPrefsGroupX, 8, kPrefsGroupWidth, 190);
        int y = 34;
        for (const LPrefsToneBox& box : kPrefsToneBoxes) {
            // The repeat belongs to the stopped tone: it stands in under it.
            const int x = box.id == kPrefsStoppedRepeatId ? 60 : 36;
            LCreateCheckBox(this, box.id, box.text, x, y, 560, 21);
            LSetCheck(this, box.id, box.setting.On());
            y += 26;
        }
    }

    void UpdateControls() override {
        // The repeat option applies only with the stopped tone on, so it is greyed while that box
        // is unchecked.
        if (m_loaded) LEnableControl(this, kPrefsStoppedRepeatId, LIsButtonChecked(this, kPrefsStoppedToneId));
    }

    // Writes all six flags even after one fails, then refuses at the first box if any write
    // failed.
    bool CanOK() override {
        bool ok = true;
        for (const LPrefsToneBox& box : kPrefsToneBoxes)
            ok = box.setting.Write(LIsButtonChecked(this, box.id)) && ok;
        if (!ok) return LRefuseAtControl(this, kPrefsNewToneId, LFailureText(), "The settings could not be saved");
        return true;
    }

protected:
    bool OnPageCommand(std::uint32_t) override { return false; }
};

// Layout callback in every default page record; it does nothing, since these pages create their
// controls in Build.
void PrefsEmptyPage(LWindow*, int, int, int) {}

struct LPrefsPageEntry {
    const char* title;
    int height;  // points
};

// Indexed by LPreferencesPageIndex, so entries must stay in enum order. Each height is the page's
// content height, e.g. 210 for Tones, which holds a 190-high group box at y 8 (8 + 190 = 198).
constexpr LPrefsPageEntry kPrefsPages[kLPrefsPageCount] = {
    {"Audio", 444},      {"Control", 434}, {"Hot-Keys", 445},
    {"Creation", 410},   {"Sending", 451}, {"Audio Confirmation Tones", 210},
    {"Disk Usage", 222}, {"User", 382},
};

// Any index not matched, including kLPrefsUser, yields the User page. The Control tab gets the
// live controller page, the only one that sees openWizard, only when a device manager exists.
std::unique_ptr<LPropertyPage> MakePrefsPage(int index, LInpDevManager* controllers, bool openWizard) {
    switch (index) {
    case kLPrefsAudio: return std::make_unique<LAudioOptionsPage>();
    case kLPrefsControl:
        if (!controllers) return std::make_unique<LInertControllerPage>();
        return LMakeControllerOptionsPageWithWizard(*controllers, openWizard);
    case kLPrefsHotKeys: return std::make_unique<LHotKeyOptionsPage>();
    case kLPrefsCreation: return LMakeCreationOptionsPage();
    case kLPrefsSending: return LMakeSendingOptionsPage();
    case kLPrefsTones: return std::make_unique<LTonesOptionsPage>();
    case kLPrefsDiskUsage: return LMakeDiskUsageOptionsPage();
    default: return LMakeUserOptionsPage();
    }
}

// Every page checks its values before the first page writes, so a refused
// OK leaves the settings as they were.
class LPreferencesSheet final : public LPropertySheet {
public:
    // Stops at the first page whose Validate fails, so later pages go unchecked and only one
    // refusal appears; returning false keeps the sheet open.
    bool CanOK() override {
        LPropertyTabViewImpl* tabs = TabView();
        // With no tab view the loop does not run and only the base check applies.
        for (int i = 0; tabs && i < tabs->Count(); ++i) {
            // Pages of another type give null here and are not validated.
            auto* page = dynamic_cast<LPreferencesPage*>(tabs->GetPageOfIndex(i));
            if (page && !page->Validate()) {
                // Its bubble shows once the page is in front.
                tabs->SelectTab(i);
                // Repeats the text Refuse stored, because the first bubble may have been raised
                // while the page was hidden.
                page->ShowRefusal();
                return false;
            }
        }
        // Reached only after every preferences page has passed Validate.
        return LPropertySheet::CanOK();
    }
};

}  // namespace

// ---- the sheet -----------------------------------------------------------------------------------

bool LShowPreferences(LWindow* parent, int page, LInpDevManager* controllers, bool openWizard) {
    LPreferencesSheet sheet;
    // After the sheet, so the pages go first.
    std::unique_ptr<LPropertyPage> pages[kLPrefsPageCount];
    // Pages are created, given layout records, titled and added in index order, so tab i shows
    // page i.
    for (int i = 0; i < kLPrefsPageCount; ++i) {
        pages[i] = MakePrefsPage(i, controllers, openWizard);
        // The default record takes the shared page width and this page's height from kPrefsPages.
        OpenGenData data{kPrefsPageWidth, kPrefsPages[i].height, {}, false, PrefsEmptyPage};
        // The controller and hot-key pages are laid out by their own builders.
        if (i == kLPrefsHotKeys) data = LHotKeyOptionsPage::Template();
        if (i == kLPrefsControl && controllers) data = LControllerOptionsPage::Template();
        // The title is copied after any template has replaced the record, so every tab takes its
        // title from kPrefsPages; snprintf cuts a title longer than the field.
        std::snprintf(data.title, sizeof data.title, "%s", kPrefsPages[i].title);
        // The sheet gets a raw pointer while the array keeps ownership until this function
        // returns.
        sheet.AddPage(pages[i].get(), data, nullptr);
    }
    // An out-of-range start page, e.g. -1 or 8, opens the first tab instead.
    const int start = page >= 0 && page < kLPrefsPageCount ? page : 0;
    // Without a parent the sheet runs with no owner view; DoModal's result is returned as is.
    return sheet.DoModal(parent ? parent->RootView() : nullptr, kPrefsSheetTitle, start);
}
