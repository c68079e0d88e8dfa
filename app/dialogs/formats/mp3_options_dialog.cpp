/*
 * The "MP3 Encoder Options" page of an options dialog working on the caller's settings record.
 * BuildPage creates the controls and fills the lists; Show copies a record into the controls for
 * both LoadPage and RestoreDefaults; UpdateControls keeps the enabled states and the forced mono
 * mode in step with the chosen rate mode; CanOK reads the controls back, checks the VBR range and
 * saves. The caller's record changes only when the save succeeds.
 */
#include "app/dialogs/formats/mp3_options_dialog.h"

#include <cstdlib>
#include <string>

#include "foundation/result.h"
#include "ui/controls/choices/control_api_choices.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"

namespace {

// Shared by the CBR, VBR minimum and VBR maximum lists; the list API takes the nullptr as the end.
constexpr const char* kMp3BitRates[] = {"8",  "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",
                                        "96", "112", "128", "160", "192", "224", "256", "320", nullptr};
constexpr const char* kMp3Qualities[] = {"0 (Highest)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (Lowest)", nullptr};
// Added one by one with its index as item data, so the data 3 (kMp3ModeMono) is "Mono"; the saved
// channel mode is this index.
constexpr const char* kMp3Modes[] = {"Stereo", "Joint", "Force", "Mono"};
constexpr std::int64_t kMp3ModeMono = 3;

void SelectMp3Rate(LWindow* window, std::int64_t id, unsigned rate) {
    // Rates are selected by their text, so a rate must match one of kMp3BitRates exactly to be
    // found.
    LPullDownListSelectByText(window, id, std::to_string(rate).c_str());
}

unsigned SelectedMp3Rate(LWindow* window, std::int64_t id) {
    char text[260];
    // Parses the leading number of the selected text, so a list item such as "128" gives 128.
    return static_cast<unsigned>(std::strtoul(LPullDownListGetSelectedText(window, id, text), nullptr, 10));
}

}  // namespace

LMp3EncoderOptionsDialog::LMp3EncoderOptionsDialog(LMp3EncoderSettings* settings)
    : LOptionsDialog("MP3 Encoder Options", 560, 427, 348, "mp3-encoder-options"),
      m_settings(settings) {}

void LMp3EncoderOptionsDialog::BuildPage() {
    LCreateGroupBox(this, 101, "Bitrate", 20, 12, 520, 222);
    LCreateRadioButton(this, kConstant, "Constant Bitrate (CBR)", 36, 36, 480, 21);
    LCreateStaticText(this, 103, "Bitrate (kbps):", nullptr, 60, 66, 200, 21);
    LCreatePullDownList(this, kBitRate, 270, 62, 250, 24);
    LCreateCheckBox(this, kHighQuality, "High Quality Encoding (Slower):", 60, 94, 456, 21);
    LCreateRadioButton(this, kVariable, "Variable Bitrate (VBR)", 36, 122, 480, 21);
    LCreateStaticText(this, 107, "Minimum Bitrate (kbps):", nullptr, 60, 150, 200, 21);
    LCreatePullDownList(this, kMinimum, 270, 146, 250, 24);
    LCreateStaticText(this, 109, "Maximum Bitrate (kbps):", nullptr, 60, 178, 200, 21);
    LCreatePullDownList(this, kMaximum, 270, 174, 250, 24);
    LCreateStaticText(this, 111, "Quality:", nullptr, 60, 206, 200, 21);
    LCreatePullDownList(this, kQuality, 270, 202, 250, 24);
    LCreateGroupBox(this, 113, "Other", 20, 246, 520, 92);
    LCreateStaticText(this, 114, "Channel Encoding Mode:", nullptr, 36, 272, 224, 21);
    LCreatePullDownList(this, kChannelMode, 270, 268, 250, 24);
    LCreateCheckBox(this, kCrc, "Include CRC to Detect Errors", 36, 304, 480, 21);
    for (std::int64_t id : {kBitRate, kMinimum, kMaximum})
        LPullDownListAddItems(this, id, kMp3BitRates);
    LPullDownListAddItems(this, kQuality, kMp3Qualities);
    for (std::int64_t mode = 0; mode < 4; ++mode)
        LPullDownListAddItemWithData(this, kChannelMode, kMp3Modes[mode], mode);
}

void LMp3EncoderOptionsDialog::Show(const LMp3EncoderSettings& s) {
    LSelectRadioButton(this, s.constantBitRate ? kConstant : kVariable, true);
    SelectMp3Rate(this, kBitRate, s.cbrBitRate);
    LSetCheck(this, kHighQuality, s.highQuality);
    SelectMp3Rate(this, kMinimum, s.vbrMinBitRate);
    SelectMp3Rate(this, kMaximum, s.vbrMaxBitRate);
    // A quality above 9 falls back to list index 4.
    LPullDownListSelectIndex(this, kQuality, s.vbrQuality <= 9 ? s.vbrQuality : 4);
    const int mode = LPullDownListFindData(this, kChannelMode, s.channelMode);
    // A channel mode with no matching item data selects the first item, "Stereo".
    LPullDownListSelectIndex(this, kChannelMode, mode >= 0 ? mode : 0);
    LSetCheck(this, kCrc, s.errorProtection);
    // Run last so the enabled states and any forced mono follow the values just shown.
    UpdateControls();
}

void LMp3EncoderOptionsDialog::LoadPage() {
    Show(*m_settings);
}

void LMp3EncoderOptionsDialog::RestoreDefaults() {
    // Starts from the current record so fields this page does not show keep their values; only the
    // page's fields take the defaults of a fresh record. Nothing is saved until OK.
    LMp3EncoderSettings defaults = *m_settings;
    const LMp3EncoderSettings fresh;
    defaults.constantBitRate = fresh.constantBitRate;
    defaults.cbrBitRate = fresh.cbrBitRate;
    defaults.highQuality = fresh.highQuality;
    defaults.vbrMinBitRate = fresh.vbrMinBitRate;
    defaults.vbrMaxBitRate = fresh.vbrMaxBitRate;
    defaults.vbrQuality = fresh.vbrQuality;
    defaults.errorProtection = fresh.errorProtection;
    defaults.channelMode = fresh.channelMode;
    Show(defaults);
}

void LMp3EncoderOptionsDialog::UpdateControls() {
    const bool constant = LIsButtonChecked(this, kConstant);
    LEnableControl(this, kBitRate, constant);
    LEnableControl(this, kHighQuality, constant);
    for (std::int64_t id : {kMinimum, kMaximum, kQuality})
        LEnableControl(this, id, !constant);
    // Below 24 kbit/s the encoder gets one channel whatever the mode.
    const unsigned effective = SelectedMp3Rate(this, constant ? kBitRate : kMinimum);
    if (effective < 24)
        LPullDownListSelectIndex(this, kChannelMode, LPullDownListFindData(this, kChannelMode, kMp3ModeMono));
    LEnableControl(this, kChannelMode, effective >= 24);
}

bool LMp3EncoderOptionsDialog::CanOK() {
    // Copied from the caller's record so fields not on the page survive the save.
    LMp3EncoderSettings s = *m_settings;
    s.constantBitRate = LIsButtonChecked(this, kConstant);
    s.cbrBitRate = static_cast<std::uint16_t>(SelectedMp3Rate(this, kBitRate));
    s.highQuality = LGetButtonCheck(this, kHighQuality);
    s.vbrMinBitRate = static_cast<std::uint16_t>(SelectedMp3Rate(this, kMinimum));
    s.vbrMaxBitRate = static_cast<std::uint16_t>(SelectedMp3Rate(this, kMaximum));
    const int quality = LPullDownListGetSelectedIndex(this, kQuality);
    // No selected quality (index below 0) saves 4.
    s.vbrQuality = static_cast<std::uint8_t>(quality >= 0 ? quality : 4);
    s.errorProtection = LGetButtonCheck(this, kCrc);
    s.channelMode = static_cast<std::uint8_t>(
        LPullDownListGetItemData(this, kChannelMode, LPullDownListGetSelectedIndex(this, kChannelMode)));
    if (!s.constantBitRate) {
        // Checked before the order test, so a wide range is reported first. Example: VBR minimum
        // 24 with maximum 192 is refused here; minimum 32 with maximum 192 passes this test.
        if (s.vbrMaxBitRate >= 161 && s.vbrMinBitRate < 32)
            return LRefuseAtControl(this, kMaximum,
                                    "Your VBR minimum and maximum bitrates are too far apart, which will cause "
                                    "problems with the encoder. The minimum rate must be above 32 or the maximum "
                                    "rate below 160.");
        // Example: minimum 96 with maximum 64 is refused here.
        if (s.vbrMaxBitRate < s.vbrMinBitRate)
            return LRefuseAtControl(this, kMaximum,
                                    "Your VBR maximum bitrate cannot be smaller than the minimum bitrate.");
    }
    // A failed save keeps the dialog open at OK and leaves the caller's record untouched; the
    // record is replaced only after the save succeeds.
    if (!s.Save()) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The MP3 options could not be saved");
    *m_settings = s;
    return true;
}

bool LShowMp3EncoderOptions(LMp3EncoderSettings* settings, LWindow* parent) {
    LMp3EncoderOptionsDialog dialog(settings);
    return dialog.Run(parent);
}
