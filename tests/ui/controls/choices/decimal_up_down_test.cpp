// The decimal up-down bound to a real up-down input, driven with keys as a
// user does: 0 places shows 3, the value read back never leaves the range
// (typed or stepped past either end), and an unbound one answers its
// minimum. The volume slider set-up takes its icons and level range.
#include "ui/controls/choices/decimal_up_down.h"

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/locale_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/text_input.h"
#include "ui/controls/choices/up_down.h"
#include "ui/controls/levels/volume_slider.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_image.h"

namespace {

using vd::test::CountingWindow;

constexpr std::uint32_t kUpDownId = 6100;
constexpr std::uint32_t kOtherId = 6200;
constexpr std::uint32_t kSliderId = 6300;

class DecimalUpDown : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Each test gets a fresh 400 by 200 window holding the up-down at (20, 20), 90 wide, and a
    // text input below it. That text input is the control the unbound test binds to and the place
    // Tab takes the focus when Type leaves the up-down field.
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 200);
        ASSERT_TRUE(m_window);
        m_upDown = LCreateUpDown(m_window.get(), kUpDownId, nullptr, 20, 20, 90);
        ASSERT_TRUE(m_upDown);
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kOtherId, nullptr, 20, 80, 120));
    }
    void TearDown() override {
        // The window is destroyed before the sweep, so the up-down goes with it.
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    QLineEdit* Field() const { return m_upDown->textField(); }
    // The window is activated first, and keys are sent only once the field really has the focus.
    void Focus() {
        m_window->NativeWindow()->activateWindow();
        Field()->setFocus();
        VD_WAIT_UNTIL(Field()->hasFocus());
    }
    // Types over the field and leaves it with Tab, as a user does.
    void Type(const char* text) {
        Focus();
        // Selecting everything makes the typed text replace the field's value instead of being
        // inserted into it.
        Field()->selectAll();
        QTest::keyClicks(Field(), text);
        QTest::keyClick(Field(), Qt::Key_Tab);
    }

    // The "C" numeric locale makes the decimal point ".", which every expected text such as "3.14"
    // relies on.
    vd::test::NumericLocale m_c{"C"};
    std::unique_ptr<CountingWindow> m_window;
    // Because this is a QPointer, it becomes null when the control is deleted, as
    // a_destroyed_control_unbinds does.
    QPointer<LCocoaInputUpDownImpl> m_upDown;
    LDecimalUpDown m_decimal;
};

TEST_F(DecimalUpDown, bind_hands_places_range_and_step_to_the_control) {
    // Places, range and step are set before Bind, which hands them over to the control.
    m_decimal.SetDecimalPlaces(2);
    m_decimal.SetMin(-1.5);
    m_decimal.SetMax(4.25);
    m_decimal.SetStep(0.25);
    m_decimal.Bind(m_window.get(), kUpDownId);
    ASSERT_TRUE(m_decimal.IsBound());
    EXPECT_EQ(m_upDown->min(), -1.5);
    EXPECT_EQ(m_upDown->max(), 4.25);
    EXPECT_EQ(m_upDown->step(), 0.25);
    // With 2 places, 3.14159 is shown as "3.14", and GetValue reads the shown 3.14 back.
    m_decimal.SetValue(3.14159);
    EXPECT_EQ(Field()->text(), "3.14");
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 3.14);
    // The arrows step by the step.
    Focus();
    QTest::keyClick(Field(), Qt::Key_Up);
    // Up adds the 0.25 step: 3.14 + 0.25 = 3.39.
    EXPECT_EQ(Field()->text(), "3.39");
}

TEST_F(DecimalUpDown, zero_places_shows_three) {
    m_decimal.Bind(m_window.get(), kUpDownId);
    // Here places are set after binding, and 0 is taken as 3, so 1.5 shows as "1.500".
    m_decimal.SetDecimalPlaces(0);
    EXPECT_EQ(m_decimal.DecimalPlaces(), 3);
    m_decimal.SetValue(1.5);
    EXPECT_EQ(Field()->text(), "1.500");
    m_upDown->grab().save("/tmp/l-more-decimal-updown.png");
}

TEST_F(DecimalUpDown, the_value_read_back_stays_within_the_range) {
    m_decimal.SetDecimalPlaces(1);
    m_decimal.SetMin(2);
    m_decimal.SetMax(10);
    m_decimal.Bind(m_window.get(), kUpDownId);
    struct Case {
        double shown;
        double read;
    };
    // The view keeps what the program sets; the reading clamps it.
    for (const Case& c : {Case{12.5, 10}, Case{10, 10}, Case{2, 2}, Case{-3, 2}, Case{7.5, 7.5}}) {
        m_upDown->setTextFieldValue(c.shown);
        EXPECT_DOUBLE_EQ(m_decimal.GetValue(), c.read) << c.shown;
    }
    // Typed beyond either end and stepped past it.
    Type("12.5");
    // Leaving the field corrects the typed 12.5 to the maximum, shown with one place as "10.0".
    EXPECT_EQ(Field()->text(), "10.0");
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 10);
    Focus();
    // Up at the maximum leaves the value at 10.
    QTest::keyClick(Field(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 10);
    // A typed 1 is below the minimum of 2 and reads as 2.
    Type("1");
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 2);
}

TEST_F(DecimalUpDown, unbound_or_bound_to_another_control_answers_the_minimum) {
    m_decimal.SetMin(1.25);
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 1.25);
    // Without a bound control, SetValue changes nothing and GetValue still answers the minimum.
    m_decimal.SetValue(5);  // nothing to show it
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 1.25);
    // The id is kept even though a text input is not taken as a binding.
    m_decimal.Bind(m_window.get(), kOtherId);
    EXPECT_FALSE(m_decimal.IsBound());
    EXPECT_EQ(m_decimal.ControlId(), kOtherId);
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 1.25);
    m_decimal.Bind(nullptr, kUpDownId);
    EXPECT_FALSE(m_decimal.IsBound());
}

TEST_F(DecimalUpDown, a_destroyed_control_unbinds) {
    m_decimal.SetMin(0.5);
    m_decimal.Bind(m_window.get(), kUpDownId);
    ASSERT_TRUE(m_decimal.IsBound());
    // Deleting the control unbinds the decimal. The calls after that only need to run without
    // touching the deleted control.
    delete m_upDown.data();
    EXPECT_FALSE(m_decimal.IsBound());
    EXPECT_DOUBLE_EQ(m_decimal.GetValue(), 0.5);
    m_decimal.SetValue(3);
    m_decimal.SetMax(4);
}

TEST_F(DecimalUpDown, volume_slider_gets_its_icons_and_level_range) {
    const std::string icons = vd::test::MakeTempDir("volume_icons");
    std::filesystem::create_directories(icons + "/tiff");
    ASSERT_TRUE(vd::test::ToolsPresentOrFailInCi({"convert"}));
    // Two 17x17 icons are made, red as 366 and blue as 367, in the folder's tiff subfolder before
    // the slider is set up.
    vd::test::RunTool({"convert", "-size", "17x17", "xc:#ff0000", icons + "/tiff/366.tiff"});
    vd::test::RunTool({"convert", "-size", "17x17", "xc:#0000ff", icons + "/tiff/367.tiff"});
    LSetImageResourceFolder(icons.c_str());
    ASSERT_TRUE(LCreateVolumeSlider(m_window.get(), kSliderId));
    auto* slider = dynamic_cast<LCocoaVolumeSliderImpl*>(LGetControl(m_window->RootView(), kSliderId));
    ASSERT_TRUE(slider);
    slider->setGeometry(10, 120, 260, 17);
    // The levels read back show the binding's first field is the maximum (6) and its second the
    // minimum (-30).
    LInitVolumeSlider(LVolumeSliderBinding{6, -30}, m_window.get(), kSliderId);
    LSetImageResourceFolder("");
    EXPECT_EQ(slider->MinLevel(), -30);
    EXPECT_EQ(slider->MaxLevel(), 6);
    const QImage picture = slider->grab().toImage();
    picture.save("/tmp/l-more-volume.png");
    // Points 8 widget pixels in from each end are scaled to picture pixels. For example, a
    // 260-wide slider grabbed at 520 pixels samples x = 16 (red) and x = 504 (blue).
    EXPECT_EQ(picture.pixelColor(8 * picture.width() / slider->width(), picture.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(picture.width() - 8 * picture.width() / slider->width(), picture.height() / 2),
              QColor(0, 0, 255));
    // Another control is left alone.
    LInitVolumeSlider(LVolumeSliderBinding{}, m_window.get(), kUpDownId);
}

}  // namespace
