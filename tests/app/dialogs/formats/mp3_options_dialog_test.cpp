// The MP3 encoder options dialog driven as a user does: a VBR range the
// encoder cannot take is refused beside the maximum; a saved choice is what
// the next MP3 save of a dictation gives the encoder (seen through a logging
// stand-in for lame, then in the real lame's output read by ffprobe).
#include "app/dialogs/formats/mp3_options_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dictation/dictation_record.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;
using Page = LMp3EncoderOptionsDialog;

// A mono dictation at 22050 Hz holding two seconds of a sox tone.
std::unique_ptr<LDictation> MakeDictation() {
    UseFreshDataFolder();
    auto d = std::make_unique<LDictation>();
    // The header is set to 22050 Hz mono to match the sox command below, which makes 2 s × 22050 =
    // 44100 samples, or 88200 bytes.
    d->header.sampleRate = 22050;
    d->header.channels = 1;
    d->SetName("Letter to the bank");
    const std::string raw = MakeTempDir("audio") + "/a.raw";
    // sox writes the tone as headerless signed 16-bit samples at the header's rate and channel
    // count; a failure is reported with sox's error text, but the build goes on.
    const ToolResult r = RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", raw,
                                  "synth", "2", "sine", "200-700", "vol", "0.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = ReadFileBytes(raw);
    // Two bytes make one sample, so an odd trailing byte would be dropped.
    std::vector<int32_t> samples(bytes.size() / 2);
    // Each pair is read low byte first, made signed through int16_t and multiplied by 16 into the
    // program's sample scale; bytes 0x00 0x80 give -32768, then -524288.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8) * 16;
    LSoundSink sink;
    // The recording is inserted at the start of the empty dictation and hands back the sink the
    // samples go to; a null result prints the dictation's result text.
    EXPECT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr) << d->Result().Text();
    sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    // The sink is reset only after the whole buffer is written, and UpdateDuration then Save come
    // after it, in that order.
    sink.ResetToNull();
    d->UpdateDuration();
    EXPECT_TRUE(d->Save());
    return d;
}

// Fills a save request for the dictation; snprintf cuts a path too long for outputPath and always
// ends it with a NUL. The tests take a return of 0 as success.
int SaveAsMp3(LDictation& d, const std::string& path, RecordingTask& task) {
    LAudioSaveRequest request;
    request.dictation = &d;
    std::snprintf(request.outputPath, sizeof request.outputPath, "%s", path.c_str());
    return LSaveDictationAsMp3(task, request);
}

// Runs body with PATH led by a folder holding a "lame" that logs its
// arguments (one a line) and writes an empty MP3 file.
std::vector<std::string> RunWithLoggingLame(const std::function<void()>& body) {
    // The script writes each argument on its own line to the log, reads its standard input to the
    // end and drops it, finds its last argument with the empty for loop and creates an empty file
    // there, so the save finds an output file.
    const std::string folder = MakeTempDir("stub");
    const std::string log = folder + "/arguments";
    WriteFileBytes(folder + "/lame", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log +
                                         "'\ncat > /dev/null\nfor last; do :; done\n: > \"$last\"\n");
    // Owner-only execute permission; without it the shell would not run the script found through
    // PATH.
    chmod((folder + "/lame").c_str(), 0700);
    const std::string oldPath = std::getenv("PATH");
    // The folder goes first so this script is found before any installed lame; PATH is put back
    // once body returns.
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    body();
    setenv("PATH", oldPath.c_str(), 1);
    std::vector<std::string> arguments;
    std::string text = ReadFileBytes(log);
    // Splits the log at newlines; a final newline adds no empty entry, e.g. "a\nb\n" gives "a" and
    // "b" and then stops with at equal to the size.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(at, end - at));
    }
    return arguments;
}

// Asks ffprobe for the first audio stream's codec name, channel count and bit rate as bare
// key=value lines with no section wrappers, so a test can compare the whole output as one string.
std::string Probe(const std::string& path) {
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=codec_name,channels,bit_rate", "-of", "default=nw=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Runs the dialog on the saved settings; what is saved afterwards (the
// dialog must have been closed with OK).
LMp3EncoderSettings ShowSavedAndReload() {
    // The dialog edits this object, and true means it was closed with OK.
    LMp3EncoderSettings settings;
    settings.Load();
    EXPECT_TRUE(LShowMp3EncoderOptions(&settings, nullptr));
    // A second object is loaded so the result is what was stored, not what the dialog left in
    // memory.
    LMp3EncoderSettings saved;
    saved.Load();
    return saved;
}

class Mp3OptionsTest : public ::testing::Test {
protected:
    // Bubble tips are installed so BubbleText can read refusals, and the MP3Encoder tree is
    // deleted so every test starts from the dialog's defaults.
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        LSettingsDeleteTree(kLSettingsCurrentUser, "MP3Encoder");
    }
};

TEST_F(Mp3OptionsTest, vbr_16_to_320_is_refused_beside_the_maximum) {
    // The handler runs when the dialog opened near the end of the test is shown; constant bit rate
    // is the starting mode, so only the CBR rate list is enabled.
    WhenDialogShows([&](LWindow* w) {
        EXPECT_TRUE(Control(w, Page::kBitRate)->isEnabled());
        EXPECT_FALSE(Control(w, Page::kMinimum)->isEnabled());
        Click(w, Page::kVariable);
        EXPECT_FALSE(Control(w, Page::kBitRate)->isEnabled());
        EXPECT_TRUE(Control(w, Page::kMinimum)->isEnabled());
        Choose(w, Page::kMinimum, "16");
        // Below 24 kbit/s the encoder can only make mono.
        EXPECT_EQ(Selected(w, Page::kChannelMode), "Mono");
        EXPECT_FALSE(Control(w, Page::kChannelMode)->isEnabled());
        Choose(w, Page::kMaximum, "320");
        // OK with a 16 to 320 range is refused: the dialog stays open and focus moves to the
        // maximum.
        Click(w, kCommandOK);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_TRUE(HasFocus(w, Page::kMaximum));
        EXPECT_EQ(BubbleText(w),
                  "Your VBR minimum and maximum bitrates are too far apart, which will cause problems with the "
                  "encoder. The minimum rate must be above 32 or the maximum rate below 160.");
        KeepPicture(w->NativeWindow()->grab().toImage(), "mp3_options_vbr");
        // A maximum below the minimum gets a refusal of its own.
        Choose(w, Page::kMinimum, "64");
        Choose(w, Page::kMaximum, "48");
        Click(w, kCommandOK);
        EXPECT_EQ(BubbleText(w), "Your VBR maximum bitrate cannot be smaller than the minimum bitrate.");
        Click(w, kCommandCancel);
    });
    LMp3EncoderSettings settings;
    // Cancel makes the call return false, and nothing is written to the settings.
    EXPECT_FALSE(LShowMp3EncoderOptions(&settings, nullptr));
    EXPECT_FALSE(LSettingsExists("MP3Encoder", "ConstantBitRate"));
}

TEST_F(Mp3OptionsTest, saved_cbr_128_mono_reaches_the_encoder_of_a_dictation_save) {
    VD_REQUIRE_TOOLS("sox", "lame", "ffprobe");
    WhenDialogShows([&](LWindow* w) {
        // Switches to VBR and back to constant before the CBR rate is chosen.
        Click(w, Page::kVariable);
        Click(w, Page::kConstant);
        Choose(w, Page::kBitRate, "128");
        Choose(w, Page::kChannelMode, "Mono");
        KeepPicture(w->NativeWindow()->grab().toImage(), "mp3_options_cbr");
        Click(w, kCommandOK);
    });
    // ShowSavedAndReload opens the dialog the handler above answers; the Mono choice is stored as
    // channel mode 3.
    const LMp3EncoderSettings saved = ShowSavedAndReload();
    EXPECT_TRUE(saved.constantBitRate);
    EXPECT_EQ(saved.cbrBitRate, 128);
    EXPECT_EQ(saved.channelMode, 3);

    auto d = MakeDictation();
    const std::string stubbed = MakeTempDir("out") + "/letter.mp3";
    RecordingTask stubTask;
    // With the logging script first in PATH, the save must still return 0 on its empty output.
    const std::vector<std::string> arguments =
        RunWithLoggingLame([&] { EXPECT_EQ(SaveAsMp3(*d, stubbed, stubTask), 0); });
    // std::search needs the items next to each other and in order, so "--cbr", "-b", "128" must be
    // passed as one run.
    auto has = [&](const std::vector<std::string>& run) {
        return std::search(arguments.begin(), arguments.end(), run.begin(), run.end()) != arguments.end();
    };
    EXPECT_TRUE(has({"--cbr", "-b", "128"})) << ::testing::PrintToString(arguments);
    EXPECT_TRUE(has({"-m", "m"})) << ::testing::PrintToString(arguments);

    // PATH is back to normal here, so the installed lame encodes into a new folder; a failure
    // shows the task's first message.
    const std::string real = MakeTempDir("out") + "/letter.mp3";
    RecordingTask task;
    ASSERT_EQ(SaveAsMp3(*d, real, task), 0) << (task.messages.empty() ? "" : task.messages[0]);
    // 128000 bit/s is the 128 kbit/s CBR rate chosen, and one channel is the Mono choice.
    EXPECT_EQ(Probe(real), "codec_name=mp3\nchannels=1\nbit_rate=128000\n");
}

TEST_F(Mp3OptionsTest, restore_defaults_gives_cbr_192_stereo) {
    // The stored VBR mode, quality 7 and error protection make the dialog start away from the
    // defaults that Restore Defaults must bring back.
    LSettingsWrite("MP3Encoder", "ConstantBitRate", "0");
    LSettingsWrite("MP3Encoder", "VBRQuality", "7");
    LSettingsWrite("MP3Encoder", "ErrorProtection", "1");
    WhenDialogShows([&](LWindow* w) {
        EXPECT_TRUE(LIsButtonChecked(w, Page::kVariable));
        EXPECT_EQ(Selected(w, Page::kQuality), "7");
        Click(w, kCommandRestoreDefaults);
        Click(w, kCommandOK);
    });
    const LMp3EncoderSettings saved = ShowSavedAndReload();
    EXPECT_TRUE(saved.constantBitRate);
    EXPECT_EQ(saved.cbrBitRate, 192);
    EXPECT_TRUE(saved.highQuality);
    EXPECT_EQ(saved.vbrMinBitRate, 32);
    EXPECT_EQ(saved.vbrMaxBitRate, 320);
    EXPECT_EQ(saved.vbrQuality, 4);
    EXPECT_FALSE(saved.errorProtection);
    EXPECT_EQ(saved.channelMode, 0);
}

}  // namespace
