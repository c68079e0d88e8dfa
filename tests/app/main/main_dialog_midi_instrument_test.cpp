// A MIDI file loaded from the main window's "Load Audio File..." menu item
// while the settings name an instrument plug-in (mda-lv2's MDA Piano, a
// real LV2 instrument from Debian), then played from the start with the
// transport buttons on the test sound card: the card hears each note at its
// own pitch, one after the other.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/plugin_effect.h"
#include "audio/engine/plugin_instrument.h"
#include "foundation/task_context.h"
#include "app/main/startup.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/app/main/test_sound_card.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/engine/instrument_fixtures.h"
#include "tests/audio/engine/lv2_fixtures.h"
#include "tests/audio/midi_fixtures.h"
#include "ui/window/menus.h"

namespace {

using namespace vd::test;

class MidiInstrumentPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        // Start-up sets MIDI files to play through the named instrument.
        LInitStaticTables();
        s_device = &UseTestSoundCard();
    }
    void SetUp() override {
        UseLv2Path(kSwhPath);
        VD_REQUIRE_PRESENT(MissingMdaPiano());
        UseFreshDataFolder();
        LSettingsWrite("Settings", "PlaySpeed", "1");
        folder = MakeTempDir("midi");
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
    }
    void TearDown() override {
        for (const SeenMessageBox& box : boxes.seen)
            ADD_FAILURE() << "message box: " << box.title << " / " << box.text;
        CloseMainDialog(dialog);
        LWriteMidiInstrumentSetting(LPluginRef());
        SettleAndSweep();
    }

    static const AlsaTestDevice* s_device;
    std::string folder;
    MessageBoxAnswers boxes;
    std::unique_ptr<MainDialog> dialog;
};
const AlsaTestDevice* MidiInstrumentPlayback::s_device = nullptr;

}  // namespace

TEST_F(MidiInstrumentPlayback, a_midi_file_loaded_from_the_menu_plays_on_the_named_instrument) {
    ASSERT_TRUE(LWriteMidiInstrumentSetting(LPluginRef::ForLv2Uri(kMdaPiano)));
    // Half a second of nothing, then A4 and E5 for half a second each
    // (division 96 at 120 beats a minute).
    const std::string body = Ev(0, {0xC0, 0}) + Ev(96, {0x90, 69, 100}) + Ev(96, {0x80, 69, 0}) +
                             Ev(0, {0x90, 76, 100}) + Ev(96, {0x80, 76, 0}) + EndOfTrack();
    ASSERT_TRUE(WriteFileBytes(folder + "/tune.mid", MidiHeader(0, 1, 96) + MidiTrack(body)));

    FilePanelAnswers panels({{folder, "tune.mid"}});
    QAction* load = LCocoaMenuImpl::findFirstItem(LGetMainMenu(), MainDialog::kVDCommandLoadFiles);
    ASSERT_NE(load, nullptr);
    load->trigger();
    EXPECT_EQ(panels.titles, std::vector<std::string>{"Load File(s)"});
    const int row = RowNamed(dialog.get(), "tune");
    ASSERT_GE(row, 0);
    ClickRow(dialog.get(), row);
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->GetSelectedDictation() != nullptr; }, 5000));
    const int rate = static_cast<int>(dialog->GetSelectedDictation()->header.sampleRate);
    const int channels = dialog->GetSelectedDictation()->header.channels;  // the instrument's two

    Click(dialog.get(), MainDialog::kVDCommandGoToStart);
    EXPECT_EQ(dialog->Position(), 0);
    WriteFileBytes(s_device->outRaw, "");
    Click(dialog.get(), MainDialog::kVDCommandPlay);
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportPlaying; }, 10000));
    ASSERT_TRUE(WaitWhileRunning([&] { return dialog->TransportState() == MainDialog::kVDTransportStopped; }, 30000));

    // 32-bit samples at the dictation's rate and channels; the first sound
    // is A4, half a second later E5.
    const std::vector<int32_t> heard = BytesToS32(ReadFileBytes(s_device->outRaw));
    size_t start = 0;
    while (start < heard.size() && heard[start] == 0)
        ++start;
    start /= size_t(channels);
    ASSERT_LT((start + size_t(rate)) * size_t(channels), heard.size() + 1);
    const size_t settle = size_t(rate) / 50, span = size_t(rate) * 2 / 5;
    double ratio = 0;
    EXPECT_EQ(HeardKey(heard, channels, start + settle, span, 69, rate, &ratio), 69);
    EXPECT_GT(ratio, 10.0);
    EXPECT_EQ(HeardKey(heard, channels, start + size_t(rate) / 2 + settle, span, 76, rate, &ratio), 76);
    EXPECT_GT(ratio, 10.0);

    // It is the piano's own sound: what the instrument renders of the file
    // when asked directly, to the 16 bits a dictation keeps.
    LAudioUnitEffect piano(LPluginRef::ForLv2Uri(kMdaPiano));
    auto sequence = std::make_unique<LMidiSequence>();
    LDefaultTaskContext task;
    ASSERT_EQ(sequence->ReadFile(task, (folder + "/tune.mid").c_str()), kLDone);
    const std::vector<int32_t> direct = ReadAll(piano.MakeMidiSource(std::move(sequence)));
    size_t directStart = 0;
    while (directStart < direct.size() && direct[directStart] == 0)
        ++directStart;
    directStart /= size_t(channels);
    double dot = 0, heardPower = 0, directPower = 0;
    for (size_t i = 0; i < size_t(rate) * size_t(channels); ++i) {
        const double h = heard[start * channels + i], d = direct[directStart * channels + i];
        dot += h * d, heardPower += h * h, directPower += d * d;
    }
    EXPECT_GT(dot / std::sqrt(heardPower * directPower), 0.99);
}
