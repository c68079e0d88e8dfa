// The status bar in a shown window: part widths from right edges, texts and
// their indexes, a click on a part sending its command, a part's tooltip
// showing over it, the embedded control's place and the bar's picture.
#include "ui/controls/containers/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolTip>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// A 500 x 200 window with a 30-pixel bar placed along its bottom, so the bar's top is at y 170.
constexpr int kWidth = 500;
constexpr int kHeight = 200;
constexpr int kBarHeight = 30;

class StatusBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(kWidth, kHeight);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(m_bar.Create(m_window->RootView()));
        LMoveControl(m_window.get(), kStatusBarControlId, 0, kHeight - kBarHeight, kWidth, kBarHeight);
    }
    void TearDown() override {
        // Hides any tip still up before its window is destroyed.
        QToolTip::hideText();
        m_window.reset();
        vd::test::SettleAndSweep();
    }

    std::vector<int> Widths() const {
        std::vector<int> widths;
        for (int i = 0; i < m_bar.PartCount(); ++i)
            widths.push_back(static_cast<int>(m_bar.Part(i).width));
        return widths;
    }
    // A point of the bar (points) in the native window, as the window system
    // reports it.
    QPoint InWindow(QPoint point) { return m_bar.View()->mapTo(m_window->NativeWindow(), point); }
    // Sends the events to the native window's QWindow at the mapped point, so they go through the
    // window system's hit testing rather than straight to the bar's widget.
    void ClickAt(QPoint point) {
        QWindow* handle = m_window->NativeWindow()->windowHandle();
        QTest::mouseMove(handle, InWindow(point));
        QTest::mousePress(handle, Qt::LeftButton, {}, InWindow(point));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, InWindow(point));
    }

    std::unique_ptr<CountingWindow> m_window;
    LStatusBar m_bar;
};

TEST_F(StatusBar, starts_with_one_part_as_wide_as_the_window) {
    EXPECT_EQ(m_bar.PartCount(), 1);
    EXPECT_EQ(Widths(), std::vector<int>{kWidth});
    EXPECT_EQ(LViewTag(m_bar.View()), kStatusBarControlId);
    EXPECT_EQ(m_window->StatusBarHeight(), kBarHeight);
}

TEST_F(StatusBar, right_edges_become_part_widths) {
    struct Case {
        const char* name;
        std::vector<int> edges;
        int count;
        std::vector<int> widths;
    };
    // -1 stands for the window's right edge (500), and a part's width is its edge minus the
    // furthest edge before it, never below 0. So {50, -1, 480} gives 50, 500 - 50 = 450, and 0 for
    // an edge already passed; {300, 200, -1} gives 300, 0, 500 - 300 = 200. Ten edges keep only
    // the first eight parts, and a count of 0 leaves no parts at all.
    const Case cases[] = {
        {"edges 100, -1", {100, -1}, 2, {100, 400}},
        {"three fixed", {120, 200, 350}, 3, {120, 80, 150}},
        {"rest in the middle", {50, -1, 480}, 3, {50, 450, 0}},
        {"an edge left of the one before is empty", {300, 200, -1}, 3, {300, 0, 200}},
        {"ten parts keep eight", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 10, {10, 10, 10, 10, 10, 10, 10, 10}},
        {"none", {}, 0, {}},
    };
    for (const Case& c : cases) {
        m_bar.SetParts(c.count, c.edges.data());
        EXPECT_EQ(Widths(), c.widths) << c.name;
    }
}

TEST_F(StatusBar, text_indexes_raise_the_count_and_out_of_range_ones_change_nothing) {
    // Index 5 raises the count from 1 to 6. Index 8, index -1 and a null text are all ignored, and
    // part 0 keeps its empty text.
    m_bar.SetText("five", 5);
    EXPECT_EQ(m_bar.PartCount(), 6);
    EXPECT_STREQ(m_bar.Part(5).text, "five");
    m_bar.SetText("eight", 8);
    m_bar.SetText("minus", -1);
    m_bar.SetText(nullptr, 0);
    EXPECT_EQ(m_bar.PartCount(), 6);
    EXPECT_STREQ(m_bar.Part(0).text, "");
    // 259 bytes at most, never half a character: 200 two-byte characters keep 129.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    // 200 two-byte characters are 400 bytes; the cut at 259 would split a character, so it falls
    // back to 258 bytes, which is 129 whole characters.
    m_bar.SetText(accents.c_str(), 0);
    EXPECT_EQ(std::string(m_bar.Part(0).text), accents.substr(0, 258));
    // An image only for a part that exists.
    LGuiImage image;
    image.SetImage(QImage(16, 16, QImage::Format_ARGB32));
    // Part 7 is past the six parts, so the image is dropped.
    m_bar.SetPartImage(image, 7);
    EXPECT_TRUE(m_bar.Part(7).image.IsEmpty());
    m_bar.SetPartImage(image, 5);
    EXPECT_FALSE(m_bar.Part(5).image.IsEmpty());
    m_bar.ClearPartImage(5);
    EXPECT_TRUE(m_bar.Part(5).image.IsEmpty());
}

TEST_F(StatusBar, a_bar_without_a_view_does_nothing) {
    // A bar never created ignores texts and parts and keeps one part 2000 wide. Part(3) still
    // returns a part with empty text, and Create with no view fails.
    LStatusBar bare;
    bare.SetText("text", 3);
    const int edges[] = {100, -1};
    bare.SetParts(2, edges);
    EXPECT_EQ(bare.PartCount(), 1);
    EXPECT_EQ(bare.Part(0).width, 2000u);
    EXPECT_STREQ(bare.Part(3).text, "");
    EXPECT_FALSE(bare.Create(nullptr));
}

TEST_F(StatusBar, a_click_on_a_part_sends_its_command_and_one_without_sends_none) {
    const int edges[] = {100, -1};
    m_bar.SetParts(2, edges);
    // Edges {100, -1} put x 300 in part 1, which has command 4242, and x 50 in part 0, which has
    // none. The window's own ready command is filtered out, so only 4242 may remain.
    m_bar.SetPartCommand(1, 4242);
    ClickAt(QPoint(300, 15));
    ClickAt(QPoint(50, 15));
    std::vector<std::uint32_t> sent;
    for (std::uint32_t command : m_window->commands)
        if (command != kCommandWindowReady) sent.push_back(command);
    EXPECT_EQ(sent, std::vector<std::uint32_t>{4242u});
}

TEST_F(StatusBar, a_parts_tooltip_shows_over_it_and_goes_beyond_the_last_part) {
    // Part 1 spans x 100 to 300. The bar's tooltip is empty over part 0, takes part 1's text at x
    // 200, and is cleared at x 450, beyond the last edge at 300.
    const int edges[] = {100, 300};
    m_bar.SetParts(2, edges);
    m_bar.SetPartTooltip("Recording level", 1);
    QWindow* handle = m_window->NativeWindow()->windowHandle();
    QTest::mouseMove(handle, InWindow(QPoint(50, 15)));
    EXPECT_EQ(m_bar.View()->toolTip(), QString());
    QTest::mouseMove(handle, InWindow(QPoint(200, 15)));
    EXPECT_EQ(m_bar.View()->toolTip(), QString("Recording level"));
    // Qt shows the tip after the pointer rests: below and right of it.
    LWaitForCondition([] { return QToolTip::isVisible(); }, 5000);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString("Recording level"));
    QWidget* tip = nullptr;
    // The tip label is found among the visible top-level widgets by its class name.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
    ASSERT_TRUE(tip);
    QPoint pointer = m_bar.View()->mapToGlobal(QPoint(200, 15));
    QRect part(m_bar.View()->mapToGlobal(QPoint(100, 0)), QSize(200, kBarHeight));
    EXPECT_TRUE(tip->geometry().contains(pointer) || tip->geometry().left() >= part.left())
        << "tip at " << tip->geometry().x() << "," << tip->geometry().y();
    EXPECT_LT(tip->geometry().left(), part.right());
    EXPECT_LT(std::abs(tip->geometry().top() - pointer.y()), 40);
    vd::test::KeepPicture(tip->grab().toImage(), "status_bar_tooltip");
    // Beyond the last part the tooltip goes.
    QTest::mouseMove(handle, InWindow(QPoint(450, 15)));
    EXPECT_EQ(m_bar.View()->toolTip(), QString());
}

TEST_F(StatusBar, the_embedded_control_sits_ten_pixels_past_its_parts) {
    // A plain widget tagged with the embedded control id is the one the bar moves.
    auto* control = new QWidget(m_window->RootView());
    LSetViewTag(control, kStatusBarEmbeddedControlId);
    control->show();
    const int edges[] = {100, 160, -1};
    m_bar.SetParts(3, edges);
    // With two parts before it (edges 100 and 160) the control goes 10 pixels past 160, so at x
    // 170; 12 below the bar's top at 170, so at y 182. Wider parts ending at 200 move it to x 210.
    m_bar.SetEmbeddedControlPartCount(2);
    // Scale 1: pixels are points.
    EXPECT_EQ(control->geometry(), QRect(170, kHeight - kBarHeight + 12, 12, 12));
    const int wider[] = {120, 200, -1};
    m_bar.SetParts(3, wider);
    EXPECT_EQ(control->x(), 210);
}

// Runs in a child at a scale factor: the part widths of edges (100, -1) on
// the 500-pixel window and the embedded control's frame in points.
VD_CHILD_TEST_F(StatusBar, child_reports_widths_and_the_embedded_control, vd::test::IsChild("scaled")) {
    // The bar's height is read back from the window, since under a scale factor it may not be
    // kBarHeight.
    const int barHeight = m_window->StatusBarHeight();
    LMoveControl(m_window.get(), kStatusBarControlId, 0, kHeight - barHeight, kWidth, barHeight);
    auto* control = new QWidget(m_window->RootView());
    LSetViewTag(control, kStatusBarEmbeddedControlId);
    control->show();
    const int edges[] = {100, 160, -1};
    m_bar.SetParts(3, edges);
    m_bar.SetEmbeddedControlPartCount(2);
    QRect frame = control->geometry();
    // Prints nine numbers: the truncated scale, the three part widths, the bar's y, then the
    // control's frame.
    std::printf("RESULT %d %d %d %d %d %d %d %d %d\n", static_cast<int>(m_window->GetScaleFactor()),
                m_bar.Part(0).width, m_bar.Part(1).width, m_bar.Part(2).width, m_bar.View()->y(), frame.x(), frame.y(),
                frame.width(), frame.height());
}

// At scale 2 the part widths stay pixels (100, 60, 340), while the frame comes out in points: x
// 170 / 2 = 85, width 12 / 2 = 6, height 12 at either scale.
TEST_F(StatusBar, parts_are_pixels_at_scale_1_and_2) {
    for (int scale : {1, 2}) {
        std::vector<int> got = vd::test::RunChild("scaled", "StatusBar.child_reports_widths_and_the_embedded_control",
                                                  {"QT_SCALE_FACTOR=" + std::to_string(scale)});
        ASSERT_EQ(got.size(), 9u) << scale;
        EXPECT_EQ(got[0], scale);
        EXPECT_EQ(got[1], 100);
        EXPECT_EQ(got[2], 60);
        EXPECT_EQ(got[3], kWidth - 160) << "the rest of the 500 pixels at scale " << scale;
        // 10 pixels past the first two parts, 12 points below the bar's top,
        // 12 pixels wide and 12 points high.
        EXPECT_EQ(got[5], 170 / scale);
        EXPECT_EQ(got[6], got[4] + 12);
        EXPECT_EQ(got[7], 12 / scale);
        EXPECT_EQ(got[8], 12);
    }
}

TEST_F(StatusBar, draws_a_grey_bar_with_a_top_line_and_each_parts_text_inside_it) {
    const int edges[] = {100, -1};
    m_bar.SetParts(2, edges);
    m_bar.SetText("Ready", 0);
    m_bar.SetText(std::string(200, 'W').c_str(), 1);
    vd::test::SettleAndSweep();
    QImage picture = m_bar.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(picture, "status_bar");
    ASSERT_EQ(picture.width(), kWidth);
    // A red channel of 200 stands for the grey ground at a point with no text.
    EXPECT_EQ(qRed(picture.pixel(90, 25)), 200) << "the flat grey ground";
    EXPECT_NE(picture.pixel(60, 0), picture.pixel(60, 25)) << "a line along the top";
    // Text ink: part 1's in its first 100 pixels past the inset, part 2's
    // cut before the bar's end.
    int firstInk = -1, lastInk = -1;
    // Ink is any pixel darker than grey 120 from row 2 down, which skips the top line.
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 2; y < kBarHeight; ++y)
            if (qGray(picture.pixel(x, y)) < 120) {
                if (firstInk < 0) firstInk = x;
                lastInk = x;
            }
    // Text starts 1.25 character widths in; the checks allow one pixel before that and three
    // after, for glyph side bearings.
    const int inset = static_cast<int>(1.25f * m_window->CharWidthPixels());
    EXPECT_GE(firstInk, inset - 1);
    EXPECT_LE(firstInk, inset + 3);
    EXPECT_LT(lastInk, kWidth);
    // Two hundred W's run past x 400 but stop before 500, so the second part's text is cut at the
    // bar's end.
    EXPECT_GT(lastInk, 400);
}

TEST_F(StatusBar, a_parts_image_is_a_16_pixel_square_before_its_text) {
    const int edges[] = {200, -1};
    m_bar.SetParts(2, edges);
    // The 32-pixel red source is drawn at 16 x 16, at the text inset across and 0.42 character
    // heights down.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    LGuiImage image;
    image.SetImage(red);
    m_bar.SetPartImage(image, 0);
    m_bar.SetText("Recording", 0);
    vd::test::SettleAndSweep();
    QImage picture = m_bar.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vd::test::KeepPicture(picture, "status_bar_image");
    QRect redBox, ink;
    for (int y = 1; y < kBarHeight; ++y)
        for (int x = 0; x < 200; ++x) {
            QColor colour(picture.pixel(x, y));
            // Strong red with little green marks the image; darker pixels of any other colour
            // count as text.
            if (colour.red() > 200 && colour.green() < 60)
                redBox |= QRect(x, y, 1, 1);
            else if (qGray(picture.pixel(x, y)) < 120)
                ink |= QRect(x, y, 1, 1);
        }
    const int inset = static_cast<int>(1.25f * m_window->CharWidthPixels());
    EXPECT_EQ(redBox, QRect(inset, static_cast<int>(0.42f * m_window->CharHeightPixels()), 16, 16));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), redBox.right()) << "the text starts past the image";
}

}  // namespace
