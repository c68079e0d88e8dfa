// The volume slider driven as a user does: one drag of its knob sends its id
// at least three times (while moving, not only on release); levels, minimum
// and maximum set by the program send nothing; icons flank the slider.
#include "ui/controls/levels/volume_slider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/ui/controls/paint_test_support.h"
#include "tests/ui/controls/slider_test_support.h"
#include "ui/window/gui_image.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kVolumeId = 5300;

class VolumeSlider : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        // The two icons as resources: red for the minimum, blue for the maximum.
        m_icons = vd::test::MakeTempDir("volume_icons");
        std::filesystem::create_directories(m_icons + "/tiff");
        // Icons are made only when convert is present; ToolsPresentOrFailInCi decides that.
        if (vd::test::ToolsPresentOrFailInCi({"convert"})) {
            for (auto [name, colour] : {std::pair{"401", "#ff0000"}, std::pair{"402", "#0000ff"}})
                vd::test::RunTool(
                    {"convert", "-size", "17x17", std::string("xc:") + colour, m_icons + "/tiff/" + name + ".tiff"});
        }
        // Set before InitializeControl loads icons 401 and 402, and reset in TearDown so later
        // tests do not see this folder.
        LSetImageResourceFolder(m_icons.c_str());
        m_window = vd::test::ShowCountingWindow(320, 80);
        ASSERT_TRUE(m_window);
        // Parented to the root view, so the window's widget tree owns it.
        m_slider = new LCocoaVolumeSliderImpl(m_window->RootView(), QRect(10, 20, 260, 17));
        m_slider->SetID(kVolumeId);
        m_slider->InitializeControl(m_window.get(), 401, 402);
        m_slider->show();
        vd::test::SettleAndSweep();
        // Drops any commands sent while the slider was built.
        m_window->commands.clear();
    }
    void TearDown() override {
        LSetImageResourceFolder("");
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    std::string m_icons;
    std::unique_ptr<CountingWindow> m_window;
    LCocoaVolumeSliderImpl* m_slider = nullptr;
};

TEST_F(VolumeSlider, is_built_with_levels_minus_48_to_0_between_its_icons) {
    EXPECT_EQ(m_slider->MinLevel(), -48);
    EXPECT_EQ(m_slider->MaxLevel(), 0);
    // Each 17-pixel icon takes its own side, leaving 260 - 34 = 226 for the inner slider; resizing
    // recomputes the split.
    EXPECT_EQ(m_slider->Slider()->geometry(), QRect(17, 0, 260 - 34, 17));
    m_slider->resize(300, 17);
    EXPECT_EQ(m_slider->Slider()->geometry(), QRect(17, 0, 300 - 34, 17));
    QImage picture = m_slider->grab().toImage();
    vd::test::KeepPicture(picture, "volume_slider");
    // Scaled by the device pixel ratio so that logical (8, 8), the middle of a 17-pixel icon, is
    // sampled.
    double s = picture.devicePixelRatio();
    EXPECT_EQ(picture.pixelColor(int(8 * s), int(8 * s)), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(int((300 - 8) * s), int(8 * s)), QColor(0, 0, 255));
}

TEST_F(VolumeSlider, one_drag_sends_its_id_at_least_three_times) {
    // The knob starts at the minimum, so any drag to the right raises the level.
    m_slider->SetLevel(-48);
    vd::test::DragKnob(m_slider->Slider(), 180, 6);
    ASSERT_GE(m_window->commands.size(), 3u);
    for (std::uint32_t command : m_window->commands)
        EXPECT_EQ(command, kVolumeId);
    EXPECT_GT(m_slider->Level(), -48);
}

TEST_F(VolumeSlider, levels_set_by_the_program_send_nothing) {
    for (int level : {-30, 0, -48, -12}) {
        m_slider->SetLevel(level);
        EXPECT_EQ(m_slider->Level(), level);
    }
    m_slider->SetMinLevel(-20);  // -12 stays inside
    // The maximum drops below the level of -12, which is pulled down to -24.
    m_slider->SetMaxLevel(-24);  // clamps the level to -24
    EXPECT_EQ(m_slider->Level(), -24);
    vd::test::SettleAndSweep();
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(VolumeSlider, a_disabled_slider_does_not_move) {
    // Disabled before SetLevel, so the program can still set a level while the mouse cannot move
    // it.
    m_slider->SetEnabled(false);
    m_slider->SetLevel(-48);
    vd::test::DragKnob(m_slider->Slider(), 180, 4);
    EXPECT_EQ(m_slider->Level(), -48);
    EXPECT_TRUE(m_window->commands.empty());
}

}  // namespace
