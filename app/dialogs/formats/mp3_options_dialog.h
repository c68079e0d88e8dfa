// The "MP3 Encoder Options" dialog: constant or variable bit rate, the
// rates and quality, the channel mode and CRC of the MP3 encoder
// (audio/formats/mp3_encoder_sink.h). OK checks the VBR range (a refused
// range keeps the dialog open with the message beside the maximum), then
// copies the controls into the caller's record and saves it (section
// "MP3Encoder"). Opened from the program's options. Main thread only.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/options_dialog.h"
#include "audio/formats/mp3_encoder_sink.h"

class LMp3EncoderOptionsDialog : public LOptionsDialog {
public:
    // Control ids of the page.
    static constexpr std::int64_t kConstant = 102;
    static constexpr std::int64_t kBitRate = 104;
    static constexpr std::int64_t kHighQuality = 105;
    static constexpr std::int64_t kVariable = 106;
    static constexpr std::int64_t kMinimum = 108;
    static constexpr std::int64_t kMaximum = 110;
    static constexpr std::int64_t kQuality = 112;
    static constexpr std::int64_t kChannelMode = 115;
    static constexpr std::int64_t kCrc = 116;

    explicit LMp3EncoderOptionsDialog(LMp3EncoderSettings* settings);

protected:
    void BuildPage() override;
    void LoadPage() override;
    void RestoreDefaults() override;
    bool CanOK() override;
    void UpdateControls() override;

private:
    void Show(const LMp3EncoderSettings& settings);

    LMp3EncoderSettings* m_settings;
};

// Runs the dialog over the parent (may be null); true when it was closed
// with OK (the settings are then saved).
bool LShowMp3EncoderOptions(LMp3EncoderSettings* settings, LWindow* parent);
