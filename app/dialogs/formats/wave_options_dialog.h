// The "Wave Encoder Options" dialog: the WAVE format in which the program
// writes audio for a recipient (opened from the recipient settings): a
// preset (Auto, Custom, High, Medium, Low) or an encoding (PCM, GSM, A-LAW,
// MU-LAW) with channels, sample rate and sample size. Picking items by hand
// shows the preset they amount to. OK writes the format tag, channels, rate
// and bits into the caller's record (its other fields stay as they are) and
// the choice into section "WavSettings". Main thread only.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/options_dialog.h"
#include "audio/formats/codec_sink.h"

class LWaveEncoderOptionsDialog : public LOptionsDialog {
public:
    // Control ids of the page.
    static constexpr std::int64_t kPreset = 102;
    static constexpr std::int64_t kCodec = 104;
    static constexpr std::int64_t kChannels = 106;
    static constexpr std::int64_t kSampleRate = 108;
    static constexpr std::int64_t kSampleSizeLabel = 109;
    static constexpr std::int64_t kSampleSize = 110;

    enum Preset : int { kAuto = 0, kCustom = 1, kHigh = 2, kMedium = 3, kLow = 4 };
    enum Codec : int { kPcm = 0, kGsm = 1, kALaw = 2, kMuLaw = 3 };

    // channelRestriction: the only channel count offered (0: any);
    // highestRate: rates above it are not offered (0: any); autoMatches:
    // "Auto" selects PCM matching the source.
    LWaveEncoderOptionsDialog(LWaveFormatRecord* record, std::uint8_t channelRestriction, std::int32_t highestRate,
                              bool autoMatches);

protected:
    void BuildPage() override;
    void LoadPage() override;
    void RestoreDefaults() override;
    bool CanOK() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;

private:
    // Fills the channel, rate and size lists for the codec (when it differs
    // from the last one).
    void FillForCodec(int codec);
    // Selects the preset's items (when it differs from the last one);
    // opening: Custom takes the stored codec and the record's values.
    void ApplyPreset(int preset, bool opening);
    void SelectCodec(int codec);
    // The preset that the selected items amount to.
    int MatchingPreset();

    LWaveFormatRecord* m_record;
    std::uint8_t m_channelRestriction;
    std::int32_t m_highestRate;
    bool m_autoMatches;
    int m_lastPreset = -1;
    int m_lastCodec = -1;
};

// The recipient settings' entry: no highest rate, Auto matches the source.
bool LShowWaveEncoderOptions(LWindow* parent, LWaveFormatRecord* record, std::uint8_t channelRestriction);
