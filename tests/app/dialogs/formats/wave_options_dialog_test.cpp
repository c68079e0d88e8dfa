// The wave options dialog driven as a user does: the format chosen is the
// one the codec writer then writes (read back by ffprobe) and the one saved
// in "WavSettings"; hand-picked items show their preset; GSM and a channel
// restriction narrow the lists.
#include "app/dialogs/formats/wave_options_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"

namespace {

using namespace vd::test;
using Page = LWaveEncoderOptionsDialog;

// Reads one value saved under "WavSettings"; the default passed is empty text, so a missing name
// compares as "".
std::string WaveSetting(const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead("WavSettings", name, "", value);
    return value;
}

// Asks ffprobe for the first audio stream's codec, sample rate and channels as one comma-separated
// line, which ffprobe prints in its own field order, so "pcm_alaw,22050,2" puts the rate before
// the channels. A nonzero exit adds a failure but still returns the output.
std::string Probe(const std::string& path) {
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=codec_name,channels,sample_rate", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string out = r.out;
    // Trailing newlines are stripped so the result compares exactly with the expected text.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Format tag, channels, sample rate and bits of the record.
std::vector<int> Fields(const LWaveFormatRecord& record) {
    // The sample rate is cast so all four fields fit one vector of int and compare in one check.
    return {record.formatTag, record.channels, static_cast<int>(record.sampleRate), record.bitsPerSample};
}

class WaveOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        // Clearing the saved tree makes each test open the dialog with nothing remembered, which
        // is why the first check sees the Auto preset.
        LSettingsDeleteTree(kLSettingsCurrentUser, "WavSettings");
    }
};

TEST_F(WaveOptionsTest, a_law_stereo_22050_is_written_by_the_codec_writer_and_saved) {
    VD_REQUIRE_TOOLS("ffprobe");
    WhenDialogShows([&](LWindow* w) {
        EXPECT_EQ(Selected(w, Page::kPreset), "Auto (Preserves Original Format)");
        Choose(w, Page::kCodec, "A-LAW");
        // Choosing A-LAW leaves a single sample size to pick.
        EXPECT_EQ(Items(w, Page::kSampleSize), (std::vector<std::string>{"8 bits Integer"}));
        Choose(w, Page::kChannels, "Stereo");
        Choose(w, Page::kSampleRate, "22050 Hz");
        // Changing items by hand no longer matches any preset, so the preset shows Custom.
        EXPECT_EQ(Selected(w, Page::kPreset), "Custom");
        KeepPicture(w->NativeWindow()->grab().toImage(), "wave_options_alaw");
        Click(w, kCommandOK);
    });
    LWaveFormatRecord record;
    // The last argument is 0 here, while the GSM test passes 1 and gets only Mono in the channel
    // list.
    ASSERT_TRUE(LShowWaveEncoderOptions(nullptr, &record, 0));
    // The fields are compared in order: format tag, channels, sample rate, bits per sample.
    EXPECT_EQ(Fields(record), (std::vector<int>{6, 2, 22050, 8}));
    EXPECT_EQ(WaveSetting("Preset"), "1");
    EXPECT_EQ(WaveSetting("CodecIndex"), "2");
    EXPECT_EQ(WaveSetting("FormatAuto"), "0");
    EXPECT_EQ(WaveSetting("SampleRateAuto"), "0");
    EXPECT_EQ(WaveSetting("ChansAuto"), "0");

    const std::string path = MakeTempDir("wave") + "/out.wav";
    {
        // The sink lives only inside this block, so it is destroyed before Probe reads the file.
        LSoundSink sink = LCreateCodecSink(path.c_str(), record);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        // The buffer holds 2205 stereo frames, two values each, and 2205 frames at 22050 Hz is 0.1
        // s.
        std::vector<int32_t> samples(2 * 2205);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int32_t>((i % 100) * 2000) - 100000;
        sink->Write(samples.data(), 2205);
    }
    EXPECT_EQ(Probe(path), "pcm_alaw,22050,2");

    // Opened again, the custom choice shows as saved.
    WhenDialogShows([&](LWindow* w) {
        EXPECT_EQ(Selected(w, Page::kPreset), "Custom");
        EXPECT_EQ(Selected(w, Page::kCodec), "A-LAW");
        EXPECT_EQ(Selected(w, Page::kChannels), "Stereo");
        EXPECT_EQ(Selected(w, Page::kSampleRate), "22050 Hz");
        Click(w, kCommandCancel);
    });
    // Cancel makes the call return false.
    EXPECT_FALSE(LShowWaveEncoderOptions(nullptr, &record, 0));
}

TEST_F(WaveOptionsTest, hand_picked_items_show_their_preset) {
    WhenDialogShows([&](LWindow* w) {
        Choose(w, Page::kCodec, "PCM");
        Choose(w, Page::kChannels, "Stereo");
        Choose(w, Page::kSampleRate, "22050 Hz");
        Choose(w, Page::kSampleSize, "16 bits Integer");
        // PCM, stereo, 22050 Hz and 16 bits together match the Medium preset, so the preset
        // follows the hand-picked items.
        EXPECT_EQ(Selected(w, Page::kPreset), "Medium Quality (AM Radio Quality)");
        Choose(w, Page::kSampleRate, "44100 Hz");
        EXPECT_EQ(Selected(w, Page::kPreset), "High Quality (CD/DVD Quality)");
        // Picking a preset sets the channel, rate and size lists to its values.
        Choose(w, Page::kPreset, "Low Quality (Telephone Quality)");
        EXPECT_EQ(Selected(w, Page::kChannels), "Mono");
        EXPECT_EQ(Selected(w, Page::kSampleRate), "8000 Hz");
        EXPECT_EQ(Selected(w, Page::kSampleSize), "8 bits Integer");
        Click(w, kCommandRestoreDefaults);
        EXPECT_EQ(Selected(w, Page::kPreset), "Auto (Preserves Original Format)");
        EXPECT_EQ(Selected(w, Page::kChannels), "Match Source");
        EXPECT_EQ(Selected(w, Page::kSampleRate), "Match Source");
        Click(w, kCommandOK);
    });
    LWaveFormatRecord record;
    // These fields are set beforehand so the checks below show that OK under Auto overwrote them
    // with 1 and 16.
    record.formatTag = 7;
    record.bitsPerSample = 8;
    ASSERT_TRUE(LShowWaveEncoderOptions(nullptr, &record, 0));
    EXPECT_EQ(record.formatTag, 1);
    EXPECT_EQ(record.bitsPerSample, 16);
    EXPECT_EQ(WaveSetting("FormatAuto"), "1");
    EXPECT_EQ(WaveSetting("ChansAuto"), "1");
    EXPECT_EQ(WaveSetting("SampleRateAuto"), "1");
}

TEST_F(WaveOptionsTest, gsm_and_a_channel_restriction_narrow_the_lists) {
    WhenDialogShows([&](LWindow* w) {
        // The channel restriction passed below (1) already limits this list before any codec is
        // chosen.
        EXPECT_EQ(Items(w, Page::kChannels), (std::vector<std::string>{"Mono"}));
        Choose(w, Page::kCodec, "GSM");
        EXPECT_EQ(Items(w, Page::kSampleRate), (std::vector<std::string>{"8000 Hz"}));
        // GSM offers no sample size, so the list is empty and both it and its label are disabled.
        EXPECT_TRUE(Items(w, Page::kSampleSize).empty());
        EXPECT_FALSE(Control(w, Page::kSampleSize)->isEnabled());
        EXPECT_FALSE(Control(w, Page::kSampleSizeLabel)->isEnabled());
        KeepPicture(w->NativeWindow()->grab().toImage(), "wave_options_gsm");
        Click(w, kCommandOK);
    });
    LWaveFormatRecord record;
    ASSERT_TRUE(LShowWaveEncoderOptions(nullptr, &record, 1));
    // Bits per sample comes back 0, matching the empty sample-size list.
    EXPECT_EQ(Fields(record), (std::vector<int>{49, 1, 8000, 0}));
}

}  // namespace
