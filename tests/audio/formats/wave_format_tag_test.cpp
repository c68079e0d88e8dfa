// The named WAVE format tags against the tags sox and ffmpeg write, and the
// tags the WAV reader and the codec writer keep for themselves.
#include "audio/formats/wave_format_tag.h"

#include <gtest/gtest.h>

#include "audio/formats/codec_sink.h"
#include "audio/formats/wav_reader.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// The sox prefix reads no input file ("-n") and writes at 8000 Hz; the tone itself is the synth
// effect that MakeFile appends after the output path.
const std::vector<std::string> kSoxTone = {"sox", "-n", "-r", "8000"};
// ffmpeg takes its 0.2 s, 8 kHz sine from the lavfi source in this prefix, so MakeFile adds only
// the row's codec options and the output path; "-y" lets a rerun overwrite the file.
const std::vector<std::string> kFfmpegTone = {
    "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=8000"};

// Runs the tool with its format options and the output path; sox gets its
// tone after the path.
std::string MakeFile(const std::string& dir, const char* name, const std::vector<std::string>& tool,
                     const std::vector<std::string>& options) {
    // Each row's name becomes its file name, so all rows can share one directory without clashing.
    const std::string path = dir + "/" + name + ".wav";
    std::vector<std::string> argv = tool;
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    // sox reads effects after the output file, so the 0.1 s 440 Hz tone must follow the path;
    // ffmpeg rows get nothing after it.
    if (tool[0] == "sox")
        for (const char* a : {"synth", "0.1", "sine", "440"})
            argv.push_back(a);
    // A failed run is recorded but the path is still returned, so the row then fails at the format
    // parse with its name attached.
    EXPECT_TRUE(RunOk(argv)) << name;
    return path;
}

}  // namespace

TEST(WaveFormatTag, names_are_the_tags_sox_and_ffmpeg_write_and_each_opens_as_its_reader_says) {
    // tool refers to one of the namespace-scope prefixes, which outlive the table; tag is the
    // formatTag the parse must report and status the reader's Status for that file.
    struct Row {
        const char* name;
        const std::vector<std::string>& tool;
        std::vector<std::string> options;
        uint16_t tag;
        uint8_t status;
    } rows[] = {
        {"pcm", kSoxTone, {"-c", "1", "-e", "signed", "-b", "16"}, LWaveFormatTag::kPcm, kSourceOk},
        {"ms_adpcm", kSoxTone, {"-c", "1", "-e", "ms-adpcm"}, LWaveFormatTag::kAdpcm, kSourceUnsupported},
        {"float", kSoxTone, {"-c", "1", "-e", "floating-point", "-b", "32"}, LWaveFormatTag::kIeeeFloat, kSourceOk},
        {"alaw", kSoxTone, {"-c", "1", "-e", "a-law"}, LWaveFormatTag::kALaw, kSourceOk},
        {"ulaw", kSoxTone, {"-c", "1", "-e", "u-law"}, LWaveFormatTag::kMuLaw, kSourceOk},
        {"ima_adpcm", kSoxTone, {"-c", "1", "-e", "ima-adpcm"}, LWaveFormatTag::kDviAdpcm, kSourceOk},
        {"gsm", kSoxTone, {"-c", "1", "-e", "gsm-full-rate"}, LWaveFormatTag::kGsm610, kSourceOk},
        {"g726",
         kFfmpegTone,
         {"-c:a", "adpcm_g726", "-f", "wav"},
         LWaveFormatTag::kG726Adpcm,
         kSourceVariantUnsupported},
        {"mp3", kFfmpegTone, {"-c:a", "libmp3lame", "-f", "wav"}, LWaveFormatTag::kMpegLayer3, kSourceOk},
        {"extensible", kSoxTone, {"-c", "2", "-e", "signed", "-b", "24"}, LWaveFormatTag::kExtensible, kSourceOk},
    };
    // One temporary directory holds the files of all ten rows.
    const std::string dir = MakeTempDir("tags");
    for (const Row& row : rows) {
        const std::string path = MakeFile(dir, row.name, row.tool, row.options);
        LWaveFormatHeader fmt;
        // ASSERT ends the whole test at the first file whose format chunk cannot be parsed, since
        // the later checks would mean nothing for it.
        ASSERT_TRUE(LParseWaveFormat(path.c_str(), &fmt)) << row.name;
        EXPECT_EQ(fmt.formatTag, row.tag) << row.name;
        LSoundSource source = LOpenWavSource(path.c_str());
        // StatusDetail is streamed only to explain a mismatch, for example when the ms_adpcm row
        // opens with a status other than kSourceUnsupported.
        EXPECT_EQ(source->Status(), row.status) << row.name << ": " << source->StatusDetail();
    }
}

TEST(WaveFormatTag, built_in_tags_cannot_be_taken_over_by_a_registered_codec) {
    // The opener's status kSourceOk + 9 differs from kSourceOk, so if any registration had been
    // accepted the final check would see it instead of the built-in reader's status.
    const LWavCodecOpener opener = [](const LWavCodecParams&) { return LMakeNullSource(kSourceOk + 9); };
    const LCodecSinkFactory factory = [](const char*, const LWaveFormatRecord&) { return LMakeNullSink("plugged"); };
    for (uint16_t tag : {LWaveFormatTag::kPcm, LWaveFormatTag::kIeeeFloat, LWaveFormatTag::kALaw,
                         LWaveFormatTag::kMuLaw, LWaveFormatTag::kDviAdpcm}) {
        // Every tag in the list is one the reader handles itself, so each opener registration must
        // be refused.
        EXPECT_FALSE(LRegisterWavCodecOpener(tag, opener)) << tag;
        if (tag != LWaveFormatTag::kDviAdpcm) {  // IMA ADPCM is written by a registered factory
            // Sink factories are keyed by a signed 16-bit tag, hence the cast; every tag listed
            // here fits in it unchanged.
            EXPECT_FALSE(LRegisterCodecSinkFactory(static_cast<int16_t>(tag), factory)) << tag;
        }
    }
    // The refused registrations left the built-in reader in place.
    const std::string path = MakeFile(MakeTempDir("builtin"), "ima", kSoxTone, {"-c", "1", "-e", "ima-adpcm"});
    // A DVI ADPCM file still opens with kSourceOk rather than kSourceOk + 9, showing the refused
    // opener was not installed.
    EXPECT_EQ(LOpenWavSource(path.c_str())->Status(), kSourceOk);
}
