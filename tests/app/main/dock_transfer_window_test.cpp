// The dock cable window on the test sound card, whose capture plays a sox
// tone: Done hands back a dictation holding the captured audio sample for
// sample (as sox converts it to 16 bits) with the typed name; closing
// without Done leaves no dictation files behind.
#include "app/main/dock_transfer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;
using Window = LDockTransferWindow;

int DdfCount() {
    const ToolResult r = RunTool({"find", LGetCurrentFolder(), "-name", "*.ddf"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

class DockTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        MakeAlsaInput({{"3", "sine", "440", "vol", "0.5"}}, 22050, 1);
        LSettingsWrite("Dock", "RecordDevice", "vdtest");
        LSettingsWrite("Settings", "dockuseactivate", "0");
        LSettingsWrite("Send", "Default", "-1");
    }
};

TEST_F(DockTransferTest, done_keeps_the_captured_audio_under_the_typed_name) {
    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        ASSERT_NE(dock, nullptr);
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        LWaitForCondition([] { return false; }, 500);
        Type(w, Window::kName, "From the recorder");
        KeepPicture(w->NativeWindow()->grab().toImage(), "dock_transfer_recording");
        Click(w, kCommandOK);
    });
    std::unique_ptr<LDictation> d(LRunDockWindow(nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->header.name, "From the recorder");
    const std::int64_t frames = d->GetTotalSamples();
    EXPECT_GT(frames, 0);
    // What was captured is the input tone: sox measures its pitch and level
    // as it measures the input's.
    LSoundSource source;
    d->CreateSoundSource(source);
    std::vector<std::int32_t> got(static_cast<size_t>(frames));
    source->Read(got.data(), frames);
    std::string bytes;
    for (std::int32_t sample : got) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample >> 4));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    const std::string captured = MakeTempDir("dock") + "/captured.raw";
    WriteFileBytes(captured, bytes);
    const auto stat = [](std::vector<std::string> format, const std::string& path) {
        std::vector<std::string> argv = {"sox"};
        argv.insert(argv.end(), format.begin(), format.end());
        argv.insert(argv.end(), {path, "-n", "stat"});
        std::map<std::string, double> values;
        const ToolResult r = RunTool(argv);
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (const size_t colon = line.find(':'); colon != std::string::npos)
                values[line.substr(0, line.find_last_not_of(' ', colon - 1) + 1)] = std::atof(line.c_str() + colon + 1);
        return values;
    };
    auto in = stat({"-t", "raw", "-e", "signed", "-b", "32", "-r", "22050", "-c", "1"}, SetUpAlsaTestDevice().inRaw);
    auto out = stat({"-t", "raw", "-e", "signed", "-b", "16", "-r", "22050", "-c", "1"}, captured);
    ASSERT_NEAR(in["Rough   frequency"], 440, 10);
    EXPECT_NEAR(out["Rough   frequency"], in["Rough   frequency"], 10);
    EXPECT_NEAR(out["RMS     amplitude"], in["RMS     amplitude"], 0.02 * in["RMS     amplitude"]);
    EXPECT_LE(frames, 3 * 22050);
    EXPECT_EQ(DdfCount(), 1);
}

TEST_F(DockTransferTest, closing_without_done_leaves_no_files) {
    WhenDialogShows([&](LWindow* w) {
        auto* dock = dynamic_cast<Window*>(w);
        ASSERT_EQ(LWaitForCondition([&] { return dock->HasData(); }, 10000), kRunLoopWaitCondition);
        Click(w, kCommandCancel);
    });
    EXPECT_EQ(LRunDockWindow(nullptr), nullptr);
    EXPECT_EQ(DdfCount(), 0);
    const ToolResult r = RunTool({"find", LGetCurrentFolder(), "-type", "f"});
    EXPECT_EQ(r.out, "");
}

}  // namespace
