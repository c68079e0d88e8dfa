/*
 * Implements the wave encoder options dialog as an LOptionsDialog with five pull-downs: preset,
 * codec, and then channels, sample rate and sample size, whose contents depend on the codec.
 * FillForCodec rebuilds the three dependent lists, ApplyPreset selects the items a preset stands
 * for, and MatchingPreset works back from the selected items to the preset to show. Through
 * OnCommand, choosing a preset and choosing items keep each other in step. m_lastCodec and
 * m_lastPreset hold what was last applied, so a repeated command does nothing. CanOK turns the
 * selection into record fields and settings flags, and changes the caller's record only when every
 * settings write succeeded.
 */
#include "app/dialogs/formats/wave_options_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/dialogs/formats/wave_settings.h"
#include "foundation/result.h"
#include "ui/controls/choices/control_api_choices.h"
#include "audio/formats/wave_format_tag.h"
#include "foundation/settings_store.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"

namespace {

// Indices follow the Preset enum: 0 Auto, 1 Custom, 2 High, 3 Medium, 4 Low.
constexpr const char* kWavePresets[] = {"Auto (Preserves Original Format)", "Custom",
                                        "High Quality (CD/DVD Quality)",    "Medium Quality (AM Radio Quality)",
                                        "Low Quality (Telephone Quality)",  nullptr};
// Same order as the Codec enum and kWaveTags, so a list index is a codec number and also indexes
// kWaveTags.
constexpr const char* kWaveCodecs[] = {"PCM", "GSM", "A-LAW", "MU-LAW", nullptr};
constexpr unsigned kWaveRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000};
// 16 bits comes first, so a fresh PCM fill selects it and Auto's index 0 means 16 bits.
constexpr unsigned kWaveSizes[] = {16, 8, 24, 32};
constexpr std::int16_t kWaveTags[] = {LWaveFormatTag::kPcm, LWaveFormatTag::kGsm610, LWaveFormatTag::kALaw,
                                      LWaveFormatTag::kMuLaw};

// The texts must equal the channel list items for LPullDownListSelectByText. Any count other than
// 1, 6 or 8 is shown as Stereo.
const char* ChannelText(int channels) {
    switch (channels) {
    case 1: return "Mono";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return "Stereo";
    }
}

// Example: 22050 gives "22050 Hz", the same text as the list item, so selecting by text finds it.
std::string WaveRateText(unsigned rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%u%s", rate, " Hz");
    return text;
}

std::string SizeText(unsigned bits) {
    char text[32];
    std::snprintf(text, sizeof text, "%u%s", bits, " bits Integer");
    return text;
}

// A tag that is not in kWaveTags falls back to PCM.
int CodecOfTag(int tag) {
    for (int codec = 0; codec < 4; ++codec)
        if (kWaveTags[codec] == tag) return codec;
    return LWaveEncoderOptionsDialog::kPcm;
}

// Compares the selected text, because the Match Source items carry ordinary values as data (2
// channels, 44100 Hz).
bool IsMatchSource(LWindow* window, std::int64_t id) {
    char text[260];
    return std::strcmp(LPullDownListGetSelectedText(window, id, text), kLMatchSource) == 0;
}

std::int64_t SelectedValue(LWindow* window, std::int64_t id) {
    return LPullDownListGetItemData(window, id, LPullDownListGetSelectedIndex(window, id));
}

}  // namespace

LWaveEncoderOptionsDialog::LWaveEncoderOptionsDialog(LWaveFormatRecord* record, std::uint8_t channelRestriction,
                                                     std::int32_t highestRate, bool autoMatches)
    : LOptionsDialog("Wave Encoder Options", 560, 213, 164, "wave-encoder-options"),
      m_record(record),
      m_channelRestriction(channelRestriction),
      m_highestRate(highestRate),
      m_autoMatches(autoMatches) {}

void LWaveEncoderOptionsDialog::BuildPage() {
    const char* labels[] = {"Settings:", "Encoding:", "Channels:", "Sample rate:", "Sample size:"};
    for (int row = 0; row < 5; ++row) {
        // Labels get odd ids and lists even ids from 101 to 110, which the class constants name
        // (for example kSampleSizeLabel 109, kSampleSize 110).
        LCreateStaticText(this, 101 + 2 * row, labels[row], nullptr, 20, 16 + 30 * row, 130, 21);
        LCreatePullDownList(this, 102 + 2 * row, 160, 12 + 30 * row, 380, 24);
    }
    LPullDownListAddItems(this, kPreset, kWavePresets);
    LPullDownListAddItems(this, kCodec, kWaveCodecs);
}

void LWaveEncoderOptionsDialog::FillForCodec(int codec) {
    // Skipping an unchanged codec keeps the user's selections when channel, rate or size commands
    // arrive through OnCommand.
    if (codec == m_lastCodec) return;
    m_lastCodec = codec;
    for (std::int64_t id : {kChannels, kSampleRate, kSampleSize})
        LPullDownListDeleteAll(this, id);
    const bool gsm = codec == kGsm;
    LEnableView(LGetControl(RootView(), kSampleSize), !gsm && codec >= 0);
    LEnableView(LGetControl(RootView(), kSampleSizeLabel), !gsm && codec >= 0);
    if (codec < 0) return;
    // GSM offers only mono at 8000 Hz and leaves the size list empty; CanOK writes 0 bits for it.
    if (gsm) {
        LPullDownListAddItemWithData(this, kChannels, "Mono", 1);
        LPullDownListAddItemWithData(this, kSampleRate, WaveRateText(8000).c_str(), 8000);
    } else {
        const struct {
            const char* text;
            int value;
        } channels[] = {{kLMatchSource, 2}, {"Mono", 1}, {"Stereo", 2}};
        for (const auto& item : channels)
            if (m_channelRestriction == 0 || m_channelRestriction == item.value)
                LPullDownListAddItemWithData(this, kChannels, item.text, item.value);
        // The Match Source rate carries 44100 as data, which CanOK writes into the record while
        // the auto flag says to match the source.
        LPullDownListAddItemWithData(this, kSampleRate, kLMatchSource, 44100);
        for (unsigned rate : kWaveRates)
            if (m_highestRate == 0 || rate <= static_cast<unsigned>(m_highestRate))
                LPullDownListAddItemWithData(this, kSampleRate, WaveRateText(rate).c_str(), rate);
        if (codec == kPcm)
            for (unsigned bits : kWaveSizes)
                LPullDownListAddItemWithData(this, kSampleSize, SizeText(bits).c_str(), bits);
        else
            LPullDownListAddItemWithData(this, kSampleSize, SizeText(8).c_str(), 8);
    }
    // Every fill selects the first item of each list: Match Source for channels and rate (GSM: its
    // only items), and 16 bits for PCM.
    for (std::int64_t id : {kChannels, kSampleRate, kSampleSize})
        LPullDownListSelectIndex(this, id, 0);
}

void LWaveEncoderOptionsDialog::SelectCodec(int codec) {
    LPullDownListSelectIndex(this, kCodec, codec);
    FillForCodec(codec);
}

void LWaveEncoderOptionsDialog::ApplyPreset(int preset, bool opening) {
    // m_lastPreset starts at -1, so the first call, from LoadPage, always applies.
    if (preset == m_lastPreset) return;
    m_lastPreset = preset;
    LPullDownListSelectIndex(this, kPreset, preset);
    struct Fixed {
        int channels;
        unsigned rate;
        unsigned bits;
    };
    // Indexed by preset - kHigh: High, Medium, Low.
    const Fixed fixed[] = {{2, 44100, 16}, {2, 22050, 16}, {1, 8000, 8}};
    switch (preset) {
    case kAuto:
        if (m_autoMatches) {
            SelectCodec(kPcm);
            LPullDownListSelectByText(this, kChannels, kLMatchSource);
            LPullDownListSelectByText(this, kSampleRate, kLMatchSource);
            LPullDownListSelectIndex(this, kSampleSize, 0);
        } else {
            // Deselects the codec and every value list; the lists keep their items.
            LPullDownListSelectIndex(this, kCodec, -1);
            for (std::int64_t id : {kChannels, kSampleRate, kSampleSize})
                LPullDownListSelectIndex(this, id, -1);
        }
        break;
    case kCustom:
        // When the user picks Custom by hand, the current items stay as they are.
        if (opening) {
            // The stored codec (none stored: the record's) with the record's values.
            const int stored = kLWaveCodecIndex.Read();
            // A stored codec outside 0..3 falls back to the codec of the record's tag.
            SelectCodec(stored >= 0 && stored < 4 ? stored : CodecOfTag(m_record->formatTag));
            // The record's channel count is read from its low byte.
            LPullDownListSelectByText(this, kChannels, ChannelText(m_record->channels & 0xFF));
            LPullDownListSelectByText(this, kSampleRate, WaveRateText(m_record->sampleRate).c_str());
            LPullDownListSelectByText(this, kSampleSize, SizeText(m_record->bitsPerSample).c_str());
        }
        break;
    default: {
        const Fixed& f = fixed[preset - kHigh];
        SelectCodec(kPcm);
        LPullDownListSelectByText(this, kChannels, ChannelText(f.channels));
        LPullDownListSelectByText(this, kSampleRate, WaveRateText(f.rate).c_str());
        LPullDownListSelectByText(this, kSampleSize, SizeText(f.bits).c_str());
        break;
    }
    }
}

int LWaveEncoderOptionsDialog::MatchingPreset() {
    // Any codec other than PCM, or none, fits only Custom.
    if (LPullDownListGetSelectedIndex(this, kCodec) != kPcm) return kCustom;
    const bool matchChannels = IsMatchSource(this, kChannels);
    const bool matchRate = IsMatchSource(this, kSampleRate);
    const std::int64_t bits = SelectedValue(this, kSampleSize);
    // Example: Match Source channels and rate with 16 bits is Auto; with 8 or 24 bits it is
    // Custom. Checking the text before the values stops a Match Source rate (data 44100) from
    // counting as High.
    if (matchChannels && matchRate) return bits == 16 ? kAuto : kCustom;
    if (matchChannels || matchRate) return kCustom;
    const std::int64_t channels = SelectedValue(this, kChannels);
    const std::int64_t rate = SelectedValue(this, kSampleRate);
    if (channels == 2 && bits == 16 && rate == 44100) return kHigh;
    if (channels == 2 && bits == 16 && rate == 22050) return kMedium;
    if (channels == 1 && bits == 8 && rate == 8000) return kLow;
    return kCustom;
}

void LWaveEncoderOptionsDialog::LoadPage() {
    int preset = kLWavePreset.Read();
    if (preset < kAuto || preset > kLow) preset = kAuto;
    ApplyPreset(preset, true);
}

void LWaveEncoderOptionsDialog::RestoreDefaults() {
    ApplyPreset(kAuto, false);
}

void LWaveEncoderOptionsDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kPreset: ApplyPreset(LPullDownListGetSelectedIndex(this, kPreset), false); break;
    case kCodec:
    case kChannels:
    case kSampleRate:
    case kSampleSize: {
        FillForCodec(LPullDownListGetSelectedIndex(this, kCodec));
        // Storing the matched preset in m_lastPreset turns a later ApplyPreset of the same preset
        // into a no-op, so items chosen by hand stay selected.
        m_lastPreset = MatchingPreset();
        LPullDownListSelectIndex(this, kPreset, m_lastPreset);
        break;
    }
    default: break;
    }
    LOptionsDialog::OnCommand(command, detail);
}

bool LWaveEncoderOptionsDialog::CanOK() {
    const int preset = LPullDownListGetSelectedIndex(this, kPreset);
    const int codec = LPullDownListGetSelectedIndex(this, kCodec);
    const bool isAuto = preset == kAuto;
    // No preset selection is stored as Auto. All writes run even after a failure, because &= does
    // not short-circuit.
    bool saved = kLWavePreset.Write(preset < 0 ? kAuto : preset);
    saved &= kLWaveFormatAuto.Write(isAuto);
    bool rateAuto = isAuto, channelsAuto = isAuto;
    LWaveFormatRecord record = *m_record;
    if (isAuto) {
        // Auto keeps the record's channels and rate, fixes PCM at 16 bits and sets both auto
        // flags.
        record.formatTag = LWaveFormatTag::kPcm;
        record.bitsPerSample = 16;
    } else if (codec >= 0) {
        // Only Custom PCM can match the source; fixed presets and the other codecs store both auto
        // flags as false.
        if (preset == kCustom && codec == kPcm) {
            channelsAuto = IsMatchSource(this, kChannels);
            rateAuto = IsMatchSource(this, kSampleRate);
        }
        record.formatTag = kWaveTags[codec];
        record.channels = static_cast<std::uint16_t>(SelectedValue(this, kChannels));
        record.sampleRate = static_cast<std::uint32_t>(SelectedValue(this, kSampleRate));
        record.bitsPerSample = codec == kGsm ? 0 : static_cast<std::uint16_t>(SelectedValue(this, kSampleSize));
        // The codec index is stored only when a codec was chosen outside Auto, which is what
        // LoadPage's Custom path reads back.
        saved &= kLWaveCodecIndex.Write(codec);
    }
    saved &= kLWaveSampleRateAuto.Write(rateAuto);
    saved &= kLWaveChannelsAuto.Write(channelsAuto);
    if (!saved) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The wave options could not be saved");
    *m_record = record;
    return true;
}

bool LShowWaveEncoderOptions(LWindow* parent, LWaveFormatRecord* record, std::uint8_t channelRestriction) {
    LWaveEncoderOptionsDialog dialog(record, channelRestriction, 0, true);
    return dialog.Run(parent);
}
