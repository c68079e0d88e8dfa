// The progress bar as a progress window shows it: a fraction set through
// the control API fills that share of the bar's groove (looked at in a
// grab), the indeterminate mode runs Qt's busy bar and gives the value back
// when it ends, and a press on the bar only ends the text field's editing.
#include "ui/controls/levels/progress_bar.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <memory>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kBarId = 5400;
constexpr std::int64_t kFieldId = 5401;

class ProgressBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(420, 160);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    LCocoaProgressBarImpl* MakeBar() {
        LCocoaProgressBarImpl* bar = LCreateProgressBar(m_window.get(), kBarId);
        if (!bar) return nullptr;
        double scale = LGetBackingScaleFactor(bar);
        LMoveControl(m_window.get(), kBarId, int(10 * scale), int(40 * scale), int(400 * scale), int(20 * scale));
        return bar;
    }
    // The share of the bar's middle row painted in the highlight colour.
    static double FilledShare(LCocoaProgressBarImpl* bar, const char* picture) {
        QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        vd::test::KeepPicture(image, picture);
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        const int y = image.height() / 2;
        int filled = 0;
        for (int x = 0; x < image.width(); ++x) {
            QColor c = QColor::fromRgb(image.pixel(x, y));
            if (std::abs(c.hue() - highlight.hue()) <= 12 && c.saturation() > 60) ++filled;
        }
        return double(filled) / image.width();
    }
    std::unique_ptr<CountingWindow> m_window;
};

TEST_F(ProgressBar, is_made_unplaced_found_by_its_id_and_sends_nothing) {
    LCocoaProgressBarImpl* bar = LCreateProgressBar(m_window.get(), kBarId);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->geometry(), QRect(0, -300, 500, 30));
    EXPECT_EQ(LGetControl(m_window->RootView(), kBarId), bar);
    EXPECT_EQ(bar->tag(), kBarId);
    EXPECT_FALSE(bar->isIndeterminate());
    EXPECT_EQ(bar->doubleValue(), 0.0);
    // Calls on a missing id do nothing.
    LSetProgress(m_window.get(), 999, 0.5);
    LSetProgressIndeterminate(m_window.get(), 999);
    EXPECT_EQ(LCreateProgressBar(nullptr, kBarId), nullptr);
    EXPECT_EQ(bar->doubleValue(), 0.0);
}

TEST_F(ProgressBar, a_fraction_fills_that_share_of_the_groove) {
    LCocoaProgressBarImpl* bar = MakeBar();
    ASSERT_TRUE(bar);
    struct Case {
        double fraction;
        double shown;
    };
    for (const Case& c : {Case{0.37, 37}, Case{0.0, 0}, Case{1.0, 100}, Case{1.7, 100}, Case{-0.2, 0}, Case{NAN, 0},
                          Case{0.005, 0.5}}) {
        LSetProgress(m_window.get(), kBarId, c.fraction);
        EXPECT_DOUBLE_EQ(bar->doubleValue(), c.shown) << c.fraction;
    }
    LSetProgress(m_window.get(), kBarId, 0.37);
    EXPECT_EQ(bar->value() * 100 / bar->maximum(), 37);
    // The painted fill covers 37 % of the bar, give or take its frame.
    EXPECT_NEAR(FilledShare(bar, "progress_bar_37"), 0.37, 0.03);
    LSetProgress(m_window.get(), kBarId, 0.8);
    EXPECT_NEAR(FilledShare(bar, "progress_bar_80"), 0.80, 0.03);
}

TEST_F(ProgressBar, indeterminate_mode_moves_and_gives_the_value_back_when_it_ends) {
    LCocoaProgressBarImpl* bar = MakeBar();
    ASSERT_TRUE(bar);
    LSetProgress(m_window.get(), kBarId, 0.25);
    LSetProgressIndeterminate(m_window.get(), kBarId);
    EXPECT_TRUE(bar->isIndeterminate());
    EXPECT_EQ(bar->maximum(), 0);  // Qt's busy bar
    QImage first = bar->grab().toImage();
    QTest::qWait(300);
    QImage later = bar->grab().toImage();
    vd::test::KeepPicture(later, "progress_bar_busy");
    EXPECT_NE(first, later) << "the busy bar does not move";
    // A value set meanwhile is kept for the end of the busy phase.
    LSetProgress(m_window.get(), kBarId, 0.6);
    LSetProgressDeterminate(m_window.get(), kBarId);
    EXPECT_FALSE(bar->isIndeterminate());
    EXPECT_NEAR(FilledShare(bar, "progress_bar_60"), 0.60, 0.03);
}

TEST_F(ProgressBar, a_press_ends_the_text_field_editing_and_sends_no_command) {
    LCocoaProgressBarImpl* bar = MakeBar();
    ASSERT_TRUE(bar);
    auto* field = qobject_cast<QLineEdit*>(LCreateTextInput(m_window.get(), kFieldId, nullptr, 10, 90, 200));
    ASSERT_TRUE(field);
    field->show();
    m_window->NativeWindow()->activateWindow();
    field->setFocus();
    VD_WAIT_UNTIL(field->hasFocus());
    m_window->commands.clear();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    EXPECT_FALSE(field->hasFocus());
    // Only the field speaks, for the end of its editing.
    for (std::uint32_t command : m_window->commands)
        EXPECT_EQ(command, std::uint32_t(kFieldId));
}

}  // namespace
