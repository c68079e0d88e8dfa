// The time display in a shown window: it starts at "0:00:00.000" centred
// over a white-to-grey gradient inside a grey frame; a length follows the
// position as " / length" without moving it.
#include "ui/controls/levels/time_display.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kDisplayId = 840;
constexpr int kWidth = 300;
constexpr int kHeight = 60;

// The box around the dark pixels (text) inside the frame; empty when none.
QRect Ink(const QImage& picture) {
    QRect box;
    for (int y = 2; y < picture.height() - 2; ++y)
        for (int x = 2; x < picture.width() - 2; ++x)
            if (qGray(picture.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
    return box;
}

class TimeDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 200);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(m_display.Create(m_window.get(), kDisplayId));
        LMoveControl(m_window.get(), kDisplayId, 20, 20, kWidth, kHeight);
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    QImage Picture() {
        vd::test::SettleAndSweep();
        return m_display.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<CountingWindow> m_window;
    LTimeDisplay m_display;
};

TEST_F(TimeDisplay, starts_at_zero_centred_over_its_gradient_inside_its_frame) {
    EXPECT_STREQ(m_display.PositionText(), "0:00:00.000");
    EXPECT_STREQ(m_display.LengthText(), "");
    QImage picture = Picture();
    vd::test::KeepPicture(picture, "time_display_start");
    ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
    // The frame: every edge pixel is grey 150.
    for (QPoint edge : {QPoint(0, 0), QPoint(kWidth / 2, 0), QPoint(0, kHeight / 2), QPoint(kWidth - 1, kHeight / 2),
                        QPoint(kWidth / 2, kHeight - 1), QPoint(kWidth - 1, kHeight - 1)})
        EXPECT_EQ(QColor(picture.pixel(edge)), QColor(150, 150, 150)) << edge.x() << "," << edge.y();
    // The ground: from 255 at the top to 210 at the bottom, pixel centres
    // along the way, the same across a row.
    for (int y : {1, 15, 30, 45, kHeight - 2}) {
        const double expected = 255 - 45 * (y + 0.5) / kHeight;
        EXPECT_NEAR(qRed(picture.pixel(4, y)), expected, 1.5) << "row " << y;
        EXPECT_EQ(picture.pixel(4, y), picture.pixel(kWidth - 5, y)) << "row " << y;
    }
    QRect ink = Ink(picture);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), kWidth / 2.0, 3);
    EXPECT_NEAR(ink.center().y(), kHeight / 2.0, 4);
    // Bold at 1.5 times the system size: taller than a plain label's digits.
    QFontMetrics plain(QApplication::font());
    EXPECT_GT(ink.height(), plain.tightBoundingRect("0").height());
}

TEST_F(TimeDisplay, a_length_follows_the_position_which_stays_where_it_was) {
    m_display.SetPositionText("0:01:02.500");
    QRect alone = Ink(Picture());
    m_display.SetLengthText("0:05:12.250");
    QImage picture = Picture();
    vd::test::KeepPicture(picture, "time_display_length");
    QRect both = Ink(picture);
    EXPECT_NEAR(both.left(), alone.left(), 1) << "the position does not move";
    EXPECT_GT(both.right(), alone.right() + alone.width() / 2) << "the length follows";
    // The gap after the position holds the slash: ink right after it.
    bool slash = false;
    for (int x = alone.right() + 2; x < alone.right() + 30 && x < kWidth; ++x)
        for (int y = both.top(); y <= both.bottom(); ++y)
            slash = slash || qGray(picture.pixel(x, y)) < 100;
    EXPECT_TRUE(slash);
    // Back to no length: the picture of the position alone.
    m_display.SetLengthText("");
    EXPECT_EQ(Ink(Picture()), alone);
}

}  // namespace
