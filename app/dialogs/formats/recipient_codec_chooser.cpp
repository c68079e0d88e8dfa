/*
 * Implements the recipient audio format chooser as an LOptionsDialog with two linked pull-downs.
 * The format list's item data are WAVE format tags; the attributes list's item data pack rate,
 * channels and sample size into one integer. Changing the format refills the attributes list from
 * kChooserCodecs and kChooserRates and selects the row closest to the previous choice. The
 * incoming record is kept as m_original and offered as an extra kAsItStands row when no listed row
 * equals it exactly. On OK the chooser either copies m_original back or builds a new record
 * through LBuildWriterCodecFormat, which fills in block align, byte rate and the codec's extra
 * bytes.
 */
#include "app/dialogs/formats/recipient_codec_chooser.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs/preferences/options_dialog.h"
#include "audio/formats/wav_reader.h"
#include "audio/formats/wave_format_tag.h"
#include "dictation/sending/recipient_record.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"

namespace {

// A format the program writes, with what its writer takes.
struct LChooserCodec {
    std::uint16_t tag;
    const char* text;
    // Entry 0 is listed even when it is 0, so GSM still gets one attributes row per rate, with
    // bits 0.
    std::uint16_t bits[4];  // sample sizes offered, 0-ended (GSM: none)
    bool stereo;            // the writer takes two channels
};

constexpr LChooserCodec kChooserCodecs[] = {
    {LWaveFormatTag::kPcm, "PCM", {8, 16, 24, 32}, true}, {LWaveFormatTag::kIeeeFloat, "IEEE Float", {32}, true},
    {LWaveFormatTag::kALaw, "A-Law", {8}, true},          {LWaveFormatTag::kMuLaw, "mu-Law", {8}, true},
    {LWaveFormatTag::kDviAdpcm, "IMA ADPCM", {4}, true},  {LWaveFormatTag::kGsm610, "GSM 6.10", {0}, false},
};
// Every writable codec is offered at each of these rates.
constexpr std::uint32_t kChooserRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
// A GSM 6.10 block holds 320 samples in 65 bytes per channel; both values go into the built
// record.
constexpr std::uint16_t kGsmSamplesPerBlock = 320;
constexpr std::uint16_t kGsmBlockBytes = 65;
// The attributes item that stands for the record as it came in (beyond
// every packed value; the list's own "no data" is all ones).
constexpr std::int64_t kAsItStands = std::int64_t{1} << 62;

// A linear search. nullptr means the program does not write this tag, and callers then keep the
// record as it came in.
const LChooserCodec* FindChooserCodec(std::uint16_t tag) {
    for (const LChooserCodec& codec : kChooserCodecs)
        if (codec.tag == tag) return &codec;
    return nullptr;
}

struct LChooserAttributes {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
};

// Rate goes in bits 0-31, channels from bit 32 and the sample size from bit 40. Example: 22050 Hz
// mono 16 bits packs to 22050 | 1<<32 | 16<<40. Every packed value stays below kAsItStands.
std::int64_t PackAttributes(const LChooserAttributes& a) {
    return static_cast<std::int64_t>(a.rate) | static_cast<std::int64_t>(a.channels) << 32 |
           static_cast<std::int64_t>(a.bits) << 40;
}

// Channels are read back from 8 bits only. That is why the constructor narrows the record's
// channel count the same way.
LChooserAttributes UnpackAttributes(std::int64_t data) {
    return {static_cast<std::uint32_t>(data & 0xFFFFFFFF), static_cast<std::uint16_t>((data >> 32) & 0xFF),
            static_cast<std::uint16_t>((data >> 40) & 0xFFFF)};
}

LCodecFormat BuildChooserFormat(std::uint16_t tag, const LChooserAttributes& a) {
    return LBuildWriterCodecFormat(tag, a.channels, a.rate, a.bits);
}

// Returns a literal for one or two channels; otherwise it formats into the caller's buffer, so the
// result is valid only while that buffer is.
const char* ChannelsText(std::uint16_t channels, char* buffer, std::size_t size) {
    if (channels == 1) return "Mono";
    if (channels == 2) return "Stereo";
    std::snprintf(buffer, size, "%u channels", static_cast<unsigned>(channels));
    return buffer;
}

// "22050 Hz, Mono, 16 bits, 44100 bytes/s"; compressed formats (fewer than
// 8 bits a sample) leave out the sample size.
void AttributesText(const LCodecFormat& f, char* out, std::size_t size) {
    char channels[32];
    const LWaveFormatHeader& h = f.header;
    const unsigned rate = h.sampleRate, bits = h.bitsPerSample, byteRate = h.byteRate;
    const char* channelText = ChannelsText(h.channels, channels, sizeof channels);
    // IMA ADPCM (4 bits) and GSM (0 bits) take the second form.
    if (bits >= 8)
        std::snprintf(out, size, "%u Hz, %s, %u bits, %u bytes/s", rate, channelText, bits, byteRate);
    else
        std::snprintf(out, size, "%u Hz, %s, %u bytes/s", rate, channelText, byteRate);
}

class LAudioFormatChooser : public LOptionsDialog {
public:
    LAudioFormatChooser(LCodecFormat* format, const char* title)
        : LOptionsDialog(title, 560, 135, 76, "recipient"),
          m_format(format),
          m_original(*format) {
        // Narrowed to the low byte so that Attributes(m_original) can equal unpacked list data,
        // which hold channels in 8 bits.
        m_original.header.channels &= 0xFF;
    }

protected:
    void BuildPage() override {
        LCreateStaticText(this, 101, "Format:", nullptr, 20, 16, 110, 21);
        LCreatePullDownList(this, kCodecChooserFormatId, 140, 12, 400, 24);
        LCreateStaticText(this, 103, "Attributes:", nullptr, 20, 46, 110, 21);
        LCreatePullDownList(this, kCodecChooserAttributesId, 140, 42, 400, 24);
        const std::uint16_t originalTag = m_original.header.formatTag;
        if (!FindChooserCodec(originalTag)) {
            // A tag this program does not write is still offered, so the
            // recipient's choice stands until the user makes another.
            char text[96];
            const char* name = LWaveFormatTagName(originalTag);
            if (name)
                std::snprintf(text, sizeof text, "%s (format tag %u)", name, static_cast<unsigned>(originalTag));
            else
                std::snprintf(text, sizeof text, "Format tag %u", static_cast<unsigned>(originalTag));
            // The item's data is the tag itself, as for the listed codecs, so SelectedTag reads it
            // back the same way.
            LPullDownListAddItemWithData(this, kCodecChooserFormatId, text, originalTag);
        }
        for (const LChooserCodec& codec : kChooserCodecs)
            LPullDownListAddItemWithData(this, kCodecChooserFormatId, codec.text, codec.tag);
    }

    // Selecting by tag finds either the listed codec or the extra item that BuildPage added for an
    // unwritable tag.
    void LoadPage() override { Select(m_original.header.formatTag, Attributes(m_original)); }

    void RestoreDefaults() override {
        const LCodecFormat def = LDefaultRecipientCodecFormat();
        Select(def.header.formatTag, Attributes(def));
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command == kCodecChooserFormatId) {
            // A new format keeps the rate and channels where it can.
            const std::int64_t data = SelectedData(kCodecChooserAttributesId);
            // When the record's own row is selected, or nothing is, the record's attributes are
            // the target. Example: going from PCM 44100 Hz stereo 16 bits to GSM 6.10 scores 44100
            // Hz mono highest (5 of 7) and selects that row.
            const LChooserAttributes wanted = data == kAsItStands ? Attributes(m_original) : UnpackAttributes(data);
            FillAttributes(SelectedTag(), wanted);
        }
        LOptionsDialog::OnCommand(command, detail);
    }

    bool CanOK() override {
        const std::uint16_t tag = SelectedTag();
        const std::int64_t data = SelectedData(kCodecChooserAttributesId);
        // The record's row, an empty attributes selection, or a tag the program does not write all
        // return the record as it came in, with its channel byte narrowed.
        if (data == kAsItStands || !FindChooserCodec(tag)) {
            *m_format = m_original;
            return true;
        }
        const LChooserAttributes a = UnpackAttributes(data);
        const LChooserAttributes was = Attributes(m_original);
        // An unchanged choice keeps the record's own bytes.
        if (tag == m_original.header.formatTag && a.rate == was.rate && a.channels == was.channels &&
            a.bits == was.bits)
            *m_format = m_original;
        else
            *m_format = BuildChooserFormat(tag, a);
        return true;
    }

private:
    static LChooserAttributes Attributes(const LCodecFormat& f) {
        return {f.header.sampleRate, f.header.channels, f.header.bitsPerSample};
    }

    std::uint16_t SelectedTag() { return static_cast<std::uint16_t>(SelectedData(kCodecChooserFormatId)); }

    std::int64_t SelectedData(std::int64_t id) {
        const int index = LPullDownListGetSelectedIndex(this, id);
        // No selection yields kAsItStands, so the callers treat it like the record's own row.
        return index < 0 ? kAsItStands : LPullDownListGetItemData(this, id, index);
    }

    void Select(std::uint16_t tag, const LChooserAttributes& wanted) {
        LPullDownListSelectIndex(this, kCodecChooserFormatId, LPullDownListFindData(this, kCodecChooserFormatId, tag));
        FillAttributes(tag, wanted);
    }

    // Lists the attributes of the codec and selects the one matching wanted
    // (rate and channels first, then the size): the record's own when it is
    // not listed and the codec is the record's.
    void FillAttributes(std::uint16_t tag, const LChooserAttributes& wanted) {
        const std::int64_t id = kCodecChooserAttributesId;
        // Clearing first keeps every row tied to the current codec.
        LPullDownListDeleteAll(this, id);
        const LChooserCodec* codec = FindChooserCodec(tag);
        char text[128];
        // best starts at -1, so with no writable codec and no record row the list ends up with
        // nothing selected.
        int best = -1, bestScore = -1;
        if (codec)
            for (std::uint32_t rate : kChooserRates)
                for (std::uint16_t channels = 1; channels <= (codec->stereo ? 2 : 1); ++channels)
                    for (int size = 0; size < 4 && (size == 0 || codec->bits[size] != 0); ++size) {
                        const std::uint16_t bits = codec->bits[size];
                        const LChooserAttributes a{rate, channels, bits};
                        AttributesText(BuildChooserFormat(tag, a), text, sizeof text);
                        const int row = LPullDownListAddItemWithData(this, id, text, PackAttributes(a));
                        // Rate weighs 4, channels 2 and size 1, so a matching rate beats matching
                        // channels and size together; 7 is an exact match. Ties keep the earlier
                        // row because the test is strictly greater.
                        const int score =
                            (rate == wanted.rate) * 4 + (channels == wanted.channels) * 2 + (bits == wanted.bits);
                        if (score > bestScore) {
                            best = row;
                            bestScore = score;
                        }
                    }
        // The record's row is added only under the record's own format and only when no row equals
        // it exactly; it then takes the selection.
        if (tag == m_original.header.formatTag && bestScore < 7) {
            AttributesText(m_original, text, sizeof text);
            LPullDownListAddItemWithData(this, id, text, kAsItStands);
            best = LPullDownListFindData(this, id, kAsItStands);
        }
        LPullDownListSelectIndex(this, id, best);
    }

    LCodecFormat* m_format;
    LCodecFormat m_original;
};

}  // namespace

bool LRunAudioFormatChooser(LWindow* parent, LCodecFormat* format, const char* title) {
    // A null record is refused before any dialog is built.
    if (!format) return false;
    LAudioFormatChooser chooser(format, title);
    return chooser.Run(parent);
}

LCodecFormat LBuildWriterCodecFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                     std::uint16_t bits) {
    const LChooserAttributes a{rate, channels, bits};
    LCodecFormat f;
    LWaveFormatHeader& h = f.header;
    h.formatTag = tag;
    h.channels = a.channels;
    h.sampleRate = a.rate;
    h.bitsPerSample = a.bits;
    auto putExtra16 = [&f](std::uint16_t value) {
        // extraSize 2 means only the first two extra bytes carry data; the value is stored low
        // byte first.
        f.header.extraSize = 2;
        f.extra[0] = value & 0xFF;
        f.extra[1] = value >> 8;
    };
    if (tag == LWaveFormatTag::kGsm610) {
        // Example: 22050 Hz mono gives block align 65 and byte rate 22050*65/320 = 4478 after
        // integer division.
        h.blockAlign = static_cast<std::uint16_t>(kGsmBlockBytes * a.channels);
        h.byteRate = a.rate * h.blockAlign / kGsmSamplesPerBlock;
        putExtra16(kGsmSamplesPerBlock);
    } else if (tag == LWaveFormatTag::kDviAdpcm) {
        // Blocks grow with the rate; each starts with a 4-byte header per
        // channel holding one sample, then two samples per byte.
        const std::uint32_t perChannel = a.rate <= 11025 ? 256 : a.rate <= 22050 ? 512 : 1024;
        h.blockAlign = static_cast<std::uint16_t>(perChannel * a.channels);
        // Example: 8000 Hz mono has block align 256, so (256-4)*8/4+1 = 505 samples per block and
        // a byte rate of 8000*256/505 = 4055. 22050 Hz stereo gives 1024, 1017 and 22201.
        const std::uint32_t samplesPerBlock = (h.blockAlign - 4u * a.channels) * 8 / (4u * a.channels) + 1;
        h.byteRate = a.rate * h.blockAlign / samplesPerBlock;
        putExtra16(static_cast<std::uint16_t>(samplesPerBlock));
    } else {
        // Example: 16-bit stereo gives block align 4 and, at 44100 Hz, 176400 bytes/s. A-law and
        // mu-law at 8 bits give one byte per channel.
        h.blockAlign = static_cast<std::uint16_t>(a.channels * (a.bits / 8));
        h.byteRate = a.rate * h.blockAlign;
    }
    return f;
}
