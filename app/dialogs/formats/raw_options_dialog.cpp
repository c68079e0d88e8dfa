/*
 * Implements the raw-audio options dialog as an LOptionsDialog page with three controls: a codec
 * pull-down, an editable sample-rate combo box and a channel pull-down. The overrides build the
 * page, show the caller's LRawOpenParams, apply the defaults and check OK. CanOK checks a working
 * copy, writes it to the vox or raw settings, and copies it into the caller's record only when
 * every write succeeded. LInstallRawOptionsDialog registers a hook that runs the dialog on the
 * application's thread, whichever thread asks.
 */
#include "app/dialogs/formats/raw_options_dialog.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/formats/raw_audio_settings.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/choices/control_api_combos.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"

namespace {

// The pull-down index is stored as codecIndex, so the order matters: index 0 is the vox default
// and index 3 the raw default used below.
constexpr const char* kRawCodecs[] = {"Dialogic ADPCM",
                                      "G711 uLaw",
                                      "G711 aLaw",
                                      "16 bit PCM (Intel Endian)",
                                      "8 bit unsigned",
                                      "8 bit signed",
                                      "16 bit PCM (Big Endian)",
                                      "32 bit float (Intel Endian)",
                                      "32 bit float (Big Endian)",
                                      nullptr};
// The combo box also takes typed text, which CanOK parses, so these entries are suggestions rather
// than the only rates allowed.
constexpr const char* kRawRates[] = {"Match Source", "6000 Hz",  "8000 Hz",   "11025 Hz", "16000 Hz",
                                     "22050 Hz",     "32000 Hz", "44100 Hz",  "48000 Hz", "64000 Hz",
                                     "88200 Hz",     "96000 Hz", "192000 Hz", nullptr};
// Indices 0, 1 and 2 stand for match source, one channel and two channels in LoadPage and CanOK.
constexpr const char* kRawChannelItems[] = {"Match Source", "Mono", "Stereo", nullptr};

// Copies the combo box's text into a std::string before the local buffer goes out of scope.
std::string RateBoxText(LWindow* window) {
    char text[260];
    return LComboBoxGetText(window, LRawEncoderOptionsDialog::kSampleRate, text);
}

}  // namespace

LRawEncoderOptionsDialog::LRawEncoderOptionsDialog(bool vox, LRawOpenParams* params)
    : LOptionsDialog("Raw Encoder Options", 560, 165, 106, "raw-encoder-options"),
      m_vox(vox),
      m_params(params) {}

void LRawEncoderOptionsDialog::BuildPage() {
    LCreateStaticText(this, 101, "Format:", nullptr, 20, 16, 130, 21);
    LCreatePullDownList(this, kFormat, 160, 12, 380, 24);
    LPullDownListAddItems(this, kFormat, kRawCodecs);
    LCreateStaticText(this, 103, "Sample rate:", nullptr, 20, 46, 130, 21);
    LCreateComboBox(this, kSampleRate, 160, 42, 380);
    LComboBoxAddItems(this, kSampleRate, kRawRates);
    LCreateStaticText(this, 105, "Channels:", nullptr, 20, 76, 130, 21);
    LCreatePullDownList(this, kChannels, 160, 72, 380, 24);
    LPullDownListAddItems(this, kChannels, kRawChannelItems);
}

void LRawEncoderOptionsDialog::LoadPage() {
    LPullDownListSelectIndex(this, kFormat, m_params->codecIndex);
    // A stored rate of 0 is also shown as match source, because there is no rate to show. Example:
    // 8000 is shown as "8000 Hz", which CanOK's strtol reads back as 8000.
    if (!m_params->matchSourceSampleRate && m_params->sampleRate != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%d%s", m_params->sampleRate, " Hz");
        LComboBoxSetText(this, kSampleRate, text);
    } else {
        LComboBoxSetText(this, kSampleRate, kLMatchSource);
    }
    // Any channel count other than 1 is shown as Stereo.
    LPullDownListSelectIndex(this, kChannels, m_params->matchSourceChannels ? 0 : m_params->channels == 1 ? 1 : 2);
}

void LRawEncoderOptionsDialog::RestoreDefaults() {
    LPullDownListSelectIndex(this, kFormat, m_vox ? 0 : 3);
    LComboBoxSetText(this, kSampleRate, kLMatchSource);
    LPullDownListSelectIndex(this, kChannels, 0);
}

bool LRawEncoderOptionsDialog::CanOK() {
    LRawOpenParams params = *m_params;
    params.codecIndex = LPullDownListGetSelectedIndex(this, kFormat);
    // When no codec is selected, the file type's default index is used.
    if (params.codecIndex < 0) params.codecIndex = m_vox ? 0 : 3;
    const std::string rate = RateBoxText(this);
    params.matchSourceSampleRate = rate == kLMatchSource;
    if (!params.matchSourceSampleRate) {
        // strtol stops at the first non-digit, so "22050 Hz" gives 22050. Text with no leading
        // number gives 0, which is taken as match source rather than refused.
        const long typed = std::strtol(rate.c_str(), nullptr, 10);
        if (typed == 0) {
            params.matchSourceSampleRate = 1;
        } else if (typed < 6000 || typed > 196000) {
            return LRefuseAtControl(this, kSampleRate, "Please select a sample rate between 6000 and 196000.");
        } else {
            params.sampleRate = static_cast<int32_t>(typed);
        }
    }
    const int channels = LPullDownListGetSelectedIndex(this, kChannels);
    // Index 0 and no selection (-1) both mean match source; any other index is the channel count
    // itself.
    params.matchSourceChannels = channels <= 0;
    if (channels > 0) params.channels = channels;

    const LRawAudioSettings& settings = m_vox ? kLVoxAudioSettings : kLRawAudioSettings;
    // Every write runs even after one fails, because &= does not short-circuit. A channel count of
    // 0 is stored as 1.
    bool saved = settings.sampleRate.Write(params.sampleRate);
    saved &= settings.channels.Write(params.channels == 0 ? 1 : params.channels);
    saved &= settings.codec.Write(params.codecIndex);
    saved &= settings.matchSourceChannels.Write(params.matchSourceChannels);
    saved &= settings.matchSourceSampleRate.Write(params.matchSourceSampleRate);
    if (!saved) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The raw options could not be saved");
    *m_params = params;
    return true;
}

bool LShowRawEncoderOptions(LWindow* parent, bool vox, LRawOpenParams* params) {
    LRawEncoderOptionsDialog dialog(vox, params);
    return dialog.Run(parent);
}

void LInstallRawOptionsDialog() {
    LSetRawOptionsDialog([](void* parentWindow, bool vox, LRawOpenParams* params) {
        auto* parent = static_cast<LWindow*>(parentWindow);
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no main thread to run the dialog on, so the hook
        // answers as if cancelled.
        if (!app) return false;
        if (QThread::currentThread() == app->thread()) return LShowRawEncoderOptions(parent, vox, params);
        // A worker's open waits while the main thread asks.
        bool accepted = false;
        // BlockingQueuedConnection makes the calling thread wait until the lambda has run on the
        // application's thread, so the captured references to accepted and the arguments remain in
        // scope.
        QMetaObject::invokeMethod(
            app, [&] { accepted = LShowRawEncoderOptions(parent, vox, params); }, Qt::BlockingQueuedConnection);
        return accepted;
    });
}
