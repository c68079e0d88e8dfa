// The raw options dialog answering "open by type" for a headerless file made
// by sox: the open then decodes what sox decodes; the choice is saved, so a
// new process opens the next file with it; a rate out of range keeps the
// dialog open; Restore Defaults picks each file type's codec.
#include "app/dialogs/formats/raw_options_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/support/child_test.h"

namespace {

using namespace vd::test;
using Page = LRawEncoderOptionsDialog;

// One second of speech-like sound as a headerless G.711 mu-law file.
std::string MakeMuLawFile() {
    // sox writes 8000 one-byte mu-law samples at 8000 Hz mono with no header: a sweep from 200 to
    // 900 Hz with tremolo.
    const std::string path = MakeTempDir("raw") + "/call.raw";
    const ToolResult r = RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-t", "ul", path, "synth", "1", "sine",
                                  "200-900", "tremolo", "3", "60", "vol", "0.6"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// sox's decode of the file, in the program's sample scale (16 bits << 4).
std::vector<int32_t> SoxDecode(const std::string& path) {
    // sox decodes the same bytes as 8000 Hz mono mu-law to signed 16-bit little-endian on standard
    // output, which matches the low-byte-first read below.
    const ToolResult r =
        RunTool({"sox", "-t", "ul", "-r", "8000", "-c", "1", path, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int32_t> samples(r.out.size() / 2);
    // Each sample is made signed and multiplied by 16, because the open's samples are compared
    // with these value by value.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(r.out[2 * i]) | static_cast<uint8_t>(r.out[2 * i + 1]) << 8) * 16;
    return samples;
}

struct Opened {
    // -1 until the open runs; the other fields stay empty when it fails.
    int result = -1;
    int rate = 0;
    int channels = 0;
    std::vector<int32_t> samples;
};

// Opens the file as the user does: the ask-once flag is set.
Opened OpenAsked(const std::string& path) {
    // The ask flag is 1, so opening by type brings up the raw options dialog for this file.
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    LSoundSource source;
    Opened opened;
    // Decoded output goes to a new temporary folder on each call.
    opened.result = LOpenSoundFileByType(source, path.c_str(), context, true, MakeTempDir("dec").c_str());
    if (opened.result != kOpenSoundFileOk) return opened;
    opened.rate = source->SampleRate();
    opened.channels = source->Channels();
    // The buffer holds GetLength() times Channels() values, 8000 for the one-second mono file, and
    // Read is asked for GetLength().
    opened.samples.resize(static_cast<size_t>(source->GetLength() * source->Channels()));
    source->Read(opened.samples.data(), source->GetLength());
    return opened;
}

class RawOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        // The dialog is installed so the open can show it; BubbleText then reads its refusals.
        LInstallRawOptionsDialog();
        // A child started with VD_TEST_CHILD keeps the settings, because it must open with the
        // choice its parent saved.
        if (!std::getenv("VD_TEST_CHILD")) {
            LSettingsDeleteTree(kLSettingsCurrentUser, "RawAudio");
            LSettingsDeleteTree(kLSettingsCurrentUser, "VoxAudio");
        }
    }
    void TearDown() override { LSetRawOptionsDialog(nullptr); }
};

TEST_F(RawOptionsTest, answered_options_decode_the_file_as_sox_does_and_reach_a_new_process) {
    VD_REQUIRE_TOOLS("sox");
    const std::string path = MakeMuLawFile();
    bool answered = false;
    // answered is set just before the final OK, so the test can tell the dialog was reached and
    // finished.
    WhenDialogShows([&](LWindow* w) {
        // A headerless ".raw" file starts from 16-bit PCM at the saved 44100 Hz.
        EXPECT_EQ(Selected(w, Page::kFormat), "16 bit PCM (Intel Endian)");
        EXPECT_EQ(Selected(w, Page::kSampleRate), "44100 Hz");
        Choose(w, Page::kFormat, "G711 uLaw");
        // 5000 Hz is below the allowed range, so OK is refused, the dialog stays open and focus
        // lands on the rate control or a widget inside it.
        Type(w, Page::kSampleRate, "5000");
        Click(w, kCommandOK);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_TRUE(HasFocus(w, Page::kSampleRate) ||
                    Control(w, Page::kSampleRate)->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(BubbleText(w), "Please select a sample rate between 6000 and 196000.");
        Choose(w, Page::kSampleRate, "8000 Hz");
        Choose(w, Page::kChannels, "Mono");
        KeepPicture(w->NativeWindow()->grab().toImage(), "raw_options");
        answered = true;
        Click(w, kCommandOK);
    });
    const Opened opened = OpenAsked(path);
    ASSERT_TRUE(answered);
    ASSERT_EQ(opened.result, kOpenSoundFileOk);
    EXPECT_EQ(opened.rate, 8000);
    EXPECT_EQ(opened.channels, 1);
    // The samples must equal sox's decode one for one.
    EXPECT_EQ(opened.samples, SoxDecode(path));
    char value[kLSettingsTextSize];
    LSettingsRead("RawAudio", "Codec", "", value);
    // G711 uLaw is stored as codec 1, and an explicit 8000 Hz rate stores MatchSourceSampleRate 0.
    EXPECT_STREQ(value, "1");
    LSettingsRead("RawAudio", "SampleRate", "", value);
    EXPECT_STREQ(value, "8000");
    LSettingsRead("RawAudio", "MatchSourceSampleRate", "", value);
    EXPECT_STREQ(value, "0");

    // A new process asks with the saved choice and opens the next file with it.
    EXPECT_EQ(RunChildOnOurSettings("raw", "RawOptionsTest.child_opens_with_the_saved_choice"),
              (std::vector<int>{1, 8000, 1, 0, 8000, 1}));
}

VD_CHILD_TEST_F(RawOptionsTest, child_opens_with_the_saved_choice, IsChild("raw")) {
    // The child runs only when IsChild("raw") holds, and it reads the settings its parent wrote.
    ASSERT_TRUE(StartChildOnParentSettings("raw"));
    int format = -1, rate = 0, channels = -1;
    WhenDialogShows([&](LWindow* w) {
        auto* list = qobject_cast<QComboBox*>(Control(w, Page::kFormat));
        // -1 stays if the format control is not a combo box.
        format = list ? list->currentIndex() : -1;
        rate = std::atoi(Selected(w, Page::kSampleRate).c_str());
        channels = qobject_cast<QComboBox*>(Control(w, Page::kChannels))->currentIndex();
        Click(w, kCommandOK);
    });
    const Opened opened = OpenAsked(MakeMuLawFile());
    // The six values come in the order of the parent's expected list: format index 1, rate 8000
    // and channels index 1 from the child's dialog, then the open's result 0, rate 8000 and one
    // channel.
    std::printf("RESULT %d %d %d %d %d %d\n", format, rate, channels, opened.result, opened.rate, opened.channels);
}

TEST_F(RawOptionsTest, an_open_on_a_worker_thread_waits_for_the_answer_on_the_main_thread) {
    VD_REQUIRE_TOOLS("sox");
    const std::string path = MakeMuLawFile();
    WhenDialogShows([&](LWindow* w) {
        Choose(w, Page::kFormat, "G711 uLaw");
        Choose(w, Page::kSampleRate, "8000 Hz");
        Click(w, kCommandOK);
    });
    // Shared with the worker, which outlives the test when its answer never comes.
    struct Run {
        Opened opened;
        std::atomic<bool> done{false};
    };
    // The state is shared, so a worker detached after a timeout still writes to live memory; done
    // is atomic because the main thread reads it while the worker sets it.
    auto run = std::make_shared<Run>();
    // The open runs on the worker while the main thread waits with LWaitForCondition, for up to
    // 20000 ms, for done.
    std::thread worker([run, path] {
        run->opened = OpenAsked(path);
        run->done = true;
    });
    if (LWaitForCondition([&] { return run->done.load(); }, 20000) != kRunLoopWaitCondition) {
        // On timeout the worker is detached rather than joined, because join would block for an
        // answer that never comes.
        worker.detach();
        FAIL() << "waited 20 s for the open on the worker thread to get its answer";
    }
    worker.join();
    const Opened& opened = run->opened;
    ASSERT_EQ(opened.result, kOpenSoundFileOk);
    EXPECT_EQ(opened.samples, SoxDecode(path));
}

TEST_F(RawOptionsTest, restore_defaults_picks_each_file_types_codec) {
    // Each file type is tried in turn, vox first, and the handler is set again for each pass.
    for (const bool vox : {true, false}) {
        std::string format, rate, channels;
        WhenDialogShows([&](LWindow* w) {
            // Other choices are made first, so Restore Defaults must change them.
            Choose(w, Page::kFormat, "8 bit signed");
            Choose(w, Page::kChannels, "Stereo");
            Click(w, kCommandRestoreDefaults);
            format = Selected(w, Page::kFormat);
            rate = Selected(w, Page::kSampleRate);
            channels = Selected(w, Page::kChannels);
            Click(w, kCommandCancel);
        });
        // With the settings trees deleted in SetUp, the loaded codec index is 0 for vox and 3 for
        // raw.
        LRawOpenParams params = LLoadRawOpenParams(vox);
        EXPECT_FALSE(LShowRawEncoderOptions(nullptr, vox, &params));
        EXPECT_EQ(format, vox ? "Dialogic ADPCM" : "16 bit PCM (Intel Endian)");
        EXPECT_EQ(rate, "Match Source");
        EXPECT_EQ(channels, "Match Source");
        // Cancel changes neither the record nor the settings.
        EXPECT_EQ(params.codecIndex, vox ? 0 : 3);
        EXPECT_FALSE(LSettingsExists(vox ? "VoxAudio" : "RawAudio", "Codec"));
    }
}

TEST_F(RawOptionsTest, a_typed_0_matches_the_source_rate) {
    WhenDialogShows([&](LWindow* w) {
        // A typed 0 is accepted where 5000 was refused: it is taken as Match Source rather than as
        // a rate.
        Type(w, Page::kSampleRate, "0");
        Click(w, kCommandOK);
    });
    // The vox settings are used here, so the result is stored under VoxAudio.
    LRawOpenParams params = LLoadRawOpenParams(true);
    ASSERT_TRUE(LShowRawEncoderOptions(nullptr, true, &params));
    EXPECT_EQ(params.matchSourceSampleRate, 1);
    char value[kLSettingsTextSize];
    LSettingsRead("VoxAudio", "MatchSourceSampleRate", "", value);
    EXPECT_STREQ(value, "1");
}

}  // namespace
