// The up-down input driven with keys as a user does: a value typed beyond the
// range is clamped when the focus leaves and sends one command, a value in
// range sends none, the Up and Down keys step the value and send id + 1.
#include "ui/controls/choices/up_down.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/locale_test_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/text_input.h"

namespace {

using vd::test::CountingWindow;

// The up-down's control id. Every command these tests expect from it arrives as this id plus one,
// never as the id itself.
constexpr std::int64_t kUpDownId = 5200;
// Id of a second text input made only to take the focus, so that Tab really leaves the up-down's
// field.
constexpr std::int64_t kOtherId = 5300;

// Each test starts with an up-down of range 0 to 100 holding 10, its text field focused and the
// command log empty.
class UpDown : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 200);
        ASSERT_TRUE(m_window);
        // The up-down is made with new and owned by the window's view tree; m_upDown is a
        // QPointer, so it reads null if the window has destroyed the control.
        m_upDown = new LCocoaInputUpDownImpl(m_window.get(), m_window->RootView(), QRect(20, 20, 80, 22));
        m_upDown->setID(kUpDownId);
        m_upDown->setMin(0);
        m_upDown->setMax(100);
        m_upDown->setValue(10);
        // Placed below the up-down at y 60; Tab moves the focus here.
        ASSERT_TRUE(LCreateTextInput(m_window.get(), kOtherId, nullptr, 20, 60, 120));
        m_upDown->raise();
        // The window is activated first because a field in an inactive window does not get the
        // focus that the next two lines ask for and wait on.
        m_window->NativeWindow()->activateWindow();
        m_upDown->textField()->setFocus();
        // The tests need a real focus-out on Tab, so setup waits until the field holds the focus
        // rather than assuming it.
        VD_WAIT_UNTIL(m_upDown->textField()->hasFocus());
        // Cleared so that commands from the set-up calls are not counted by any test.
        m_window->commands.clear();
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // Selecting all first makes the typed text replace the current value instead of being added to
    // it. keyClicks sends one key event per character, so the field's filtering sees each key as a
    // user would type it.
    void TypeOver(const char* text) {
        m_upDown->textField()->selectAll();
        QTest::keyClicks(m_upDown->textField(), text);
    }

    std::unique_ptr<CountingWindow> m_window;
    QPointer<LCocoaInputUpDownImpl> m_upDown;
};

// 500 lies above the maximum of 100: it is clamped to 100 only when the focus leaves, and the
// field and the arrows agree on 100.
TEST_F(UpDown, typing_500_and_tab_shows_100_and_sends_one_command) {
    TypeOver("500");
    // Cleared after the typing so that only what the Tab causes is counted.
    m_window->commands.clear();
    QTest::keyClick(m_upDown->textField(), Qt::Key_Tab);
    EXPECT_FALSE(m_upDown->textField()->hasFocus());
    EXPECT_EQ(m_upDown->textField()->text(), "100");
    EXPECT_EQ(m_upDown->stepper()->value(), 100);
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kUpDownId + 1});
    m_upDown->grab().save("/tmp/f-inputs-updown.png");
}

// 50 lies within 0 to 100, so leaving the field keeps the text and sends no command.
TEST_F(UpDown, typing_50_and_tab_sends_nothing) {
    TypeOver("50");
    EXPECT_EQ(m_upDown->stepper()->value(), 50);  // the arrows follow the typing
    m_window->commands.clear();
    QTest::keyClick(m_upDown->textField(), Qt::Key_Tab);
    EXPECT_EQ(m_upDown->textField()->text(), "50");
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(UpDown, up_and_down_keys_step_and_send_id_plus_one) {
    // With a step of 5 the value goes 10 → 15 on Up, then 15 → 10 → 5 on the two Downs, and each
    // key press sends one command: three in all.
    m_upDown->setStep(5);
    QTest::keyClick(m_upDown->textField(), Qt::Key_Up);
    EXPECT_EQ(m_upDown->textField()->text(), "15");
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kUpDownId + 1});
    QTest::keyClick(m_upDown->textField(), Qt::Key_Down);
    QTest::keyClick(m_upDown->textField(), Qt::Key_Down);
    EXPECT_EQ(m_upDown->value(), 5);
    EXPECT_EQ(m_window->commands.size(), 3u);
}

// The x key is refused, so "4x" leaves "4". Switching to a two-digit decimal format redraws the
// current value at once, and later values use the same format.
TEST_F(UpDown, letters_are_refused_and_a_decimal_format_shows_fraction_digits) {
    TypeOver("4x");
    EXPECT_EQ(m_upDown->textField()->text(), "4");
    m_upDown->setFormatDouble(2);
    EXPECT_EQ(m_upDown->textField()->text(), "4.00");
    m_upDown->setValue(2.5);
    EXPECT_EQ(m_upDown->textField()->text(), "2.50");
}

// Typed into the field key by key, under the C and the de_DE numeric locales:
// what each text ends as and the value it reads back as.
TEST_F(UpDown, decimal_inputs_take_the_locale_separator_and_refuse_the_other) {
    // The German cases need the de_DE.UTF-8 locale to be installed; without it the test stops
    // here.
    ASSERT_TRUE(vd::test::EnsureGermanLocale());
    // One key-by-key typing: the numeric locale it runs under, the keys typed, the text the field
    // then shows, and the value read back.
    struct Case {
        const char* locale;
        const char* typed;
        const char* shown;
        double value;
    } cases[] = {
        {"C", "2.75", "2.75", 2.75},         {"C", "2,75", "275", 275},
        {"C", "2.756", "2.75", 2.75},        {"de_DE.UTF-8", "2,75", "2,75", 2.75},
        {"de_DE.UTF-8", "2.75", "275", 275}, {"de_DE.UTF-8", "-1,5", "-1,5", -1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " typing " + c.typed);
        // Sets the numeric locale for this case only; ok() reports whether the switch succeeded.
        vd::test::NumericLocale locale(c.locale);
        ASSERT_TRUE(locale.ok());
        // Widened each time so 275 and -1.5 stay in range and are not clamped. For example, C
        // typing "2,75" refuses the comma and yields 275; "2.756" refuses the third fraction
        // digit.
        m_upDown->setMin(-10);
        m_upDown->setMax(1000);
        m_upDown->setFormatDouble(2);  // the separator is the locale's at this moment
        TypeOver(c.typed);
        EXPECT_EQ(m_upDown->textField()->text(), c.shown);
        EXPECT_DOUBLE_EQ(m_upDown->value(), c.value);
        // Setting a value afterwards shows the separator chosen when the format was set, as in
        // "2.00" under C and "2,00" under de_DE.
        m_upDown->setValue(2);
        EXPECT_EQ(m_upDown->textField()->text(), std::string(c.locale) == "C" ? "2.00" : "2,00");
    }
}

// In the 80-pixel-wide control the arrows are 13 wide at x 67 (80 − 13). The field gets the rest
// less a 3-pixel gap: 80 − 13 − 3 = 64.
TEST_F(UpDown, the_field_fills_the_width_left_of_the_arrows) {
    EXPECT_EQ(m_upDown->stepper()->width(), 13);
    EXPECT_EQ(m_upDown->textField()->width(), 80 - 13 - 3);
    EXPECT_EQ(m_upDown->stepper()->x(), 80 - 13);
}

}  // namespace
