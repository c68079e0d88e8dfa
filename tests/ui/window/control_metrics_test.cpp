// The control API in pixels: placing and sizing controls, reading their texts,
// and measuring text with Qt's font metrics; at QT_SCALE_FACTOR 2 (a second
// process) every pixel figure doubles.
#include "ui/window/control_metrics.h"

#include <gtest/gtest.h>

#include <QCommandLinkButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/run_loop_wait.h"
#include "tests/ui/window/window_test_support.h"
#include "tests/support/child_test.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

using vd::test::CountingWindow;
using vd::test::IsChild;
using vd::test::RunChild;

// Tags the test controls are found by; no view gets kMissing, so each call given it takes the
// not-found path.
constexpr std::int64_t kLabel = 10;
constexpr std::int64_t kButton = 11;
constexpr std::int64_t kCommandLink = 12;
constexpr std::int64_t kTwelvePoint = 13;
constexpr std::int64_t kMissing = 99;

// The label shows this same text, so LGetTextWidth on the string and LGetControlTextWidth on the
// label (figures 4 and 5) measure one text two ways.
const char kMeasured[] = "Dictations waiting to be sent";
const char kLong[] =
    "A long sentence that the layout has to wrap over several lines, so the height counts every line and the gaps "
    "above, between and below them.";

// A fixed family at 12 points, so expected heights can be written from the number 12; the
// kTwelvePoint label and the wrap test's own metrics use this same font.
QFont TwelvePoint() {
    QFont font("DejaVu Sans");
    font.setPointSizeF(12);
    return font;
}

// The window of the measuring tests: a label, a push button, a command-link
// button and a 12-point label.
class MeasuredWindow : public CountingWindow {
public:
    void OnCreate() override {
        CountingWindow::OnCreate();
        // Each view is tagged so the L* calls can find it by id in the root view, then shown.
        auto add = [this](QWidget* view, std::int64_t id) {
            LSetViewTag(view, id);
            view->show();
        };
        auto* label = new QLabel(QString::fromUtf8(kMeasured), RootView());
        add(label, kLabel);
        add(new QPushButton("Send", RootView()), kButton);
        add(new QCommandLinkButton("Send now", "All dictations of the outbox", RootView()), kCommandLink);
        auto* twelve = new QLabel("Hi", RootView());
        twelve->setFont(TwelvePoint());
        add(twelve, kTwelvePoint);
    }
};

// Gives direct access to the kLabel QLabel so a test can set its text itself; qobject_cast yields
// null if the tagged view is not a QLabel.
QLabel* RootLabel(LWindow& window) {
    return qobject_cast<QLabel*>(LGetControl(window.RootView(), kLabel));
}

class ControlMetrics : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void Open(MeasuredWindow& window) {
        ASSERT_TRUE(window.CreateNativeWindowResizable(600, 400, nullptr));
        window.FinishCreate(kPlacementNone, true);
        // The condition never holds, so this wait always runs to its full limit, giving the new
        // window time to show before anything is measured.
        LWaitForCondition([] { return false; }, 30);
    }
};

// The figures both processes report, in this order.
std::vector<int> Figures(MeasuredWindow& window) {
    // Rect figures are set first and then read back, so figures 0 to 3 must come out 30, 40, 300,
    // 50 at either scale.
    LSetControlPosition(&window, kLabel, 30, 40);
    LSetControlWidth(&window, kLabel, 300);
    LSetControlHeight(&window, kLabel, 50);
    int x = 0, y = 0, w = 0, h = 0;
    LGetControlRect(&window, kLabel, x, y, w, h);
    // Fixed order: 0 to 3 the rect, 4 and 5 text widths, 6 and 7 text heights, 8 the scale factor;
    // the parent compares the child's list by index.
    return {x,
            y,
            w,
            h,
            LGetTextWidth(&window, kMeasured),
            LGetControlTextWidth(&window, kLabel),
            LGetTextHeightForControl(&window, kTwelvePoint, "Hi", 1000),
            LGetTextHeight(&window, kMeasured, 2000),
            static_cast<int>(window.GetScaleFactor())};
}

// Runs only when IsChild("figures") holds, and prints the figures after "RESULT" on one line for
// the parent test.
VD_CHILD_TEST_F(ControlMetrics, child_reports_figures, IsChild("figures")) {
    MeasuredWindow window;
    Open(window);
    std::printf("RESULT");
    for (int figure : Figures(window))
        std::printf(" %d", figure);
    std::printf("\n");
}

TEST_F(ControlMetrics, pixel_figures_double_at_scale_2) {
    MeasuredWindow window;
    Open(window);
    std::vector<int> one = Figures(window);
    // The same window is built and measured in a second process started with QT_SCALE_FACTOR=2.
    std::vector<int> two = RunChild("figures", "ControlMetrics.child_reports_figures", {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(two.size(), one.size());
    // Figure 8 tells which scale each list was measured at.
    EXPECT_EQ(one[8], 1);
    EXPECT_EQ(two[8], 2);
    // Positions and sizes set in pixels read back the same at either scale.
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(one[i], two[i]) << i;
    }
    EXPECT_EQ(one[0], 30);
    EXPECT_EQ(one[1], 40);
    EXPECT_EQ(one[2], 300);
    EXPECT_EQ(one[3], 50);
    // Text widths double (each rounded up once).
    EXPECT_NEAR(two[4], 2 * one[4], 2);
    EXPECT_NEAR(two[5], 2 * one[5], 2);
    EXPECT_GT(one[4], 50);
    // One line of 12-point text: ceil(scale x (12 + 2 x 4)).
    EXPECT_EQ(one[6], 20);
    EXPECT_EQ(two[6], 40);
    EXPECT_NEAR(two[7], 2 * one[7], 1);
}

TEST_F(ControlMetrics, wrapped_heights_count_the_lines_qt_breaks_the_text_into) {
    MeasuredWindow window;
    Open(window);
    QFont font = TwelvePoint();
    QFontMetricsF metrics(font);
    for (int width : {120, 200, 350, 5000}) {
        // Qt's own wrapped bounding box gives the line count.
        QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, QString::fromUtf8(kLong));
        // Line count from Qt's box: a box 57.6 high with line spacing 19.2 rounds to 3 lines.
        int lines = static_cast<int>(std::lround(box.height() / metrics.lineSpacing()));
        // Each line adds 12 and each gap 4, with one gap more than lines: 3 lines give 36 + 16 =
        // 52, one line gives 20.
        int expected = static_cast<int>(std::ceil(lines * 12 + (lines + 1) * 4));
        EXPECT_EQ(LGetTextHeightForControl(&window, kTwelvePoint, kLong, width), expected) << width;
    }
    // Empty text and a control that is not found both answer 0.
    EXPECT_EQ(LGetTextHeightForControl(&window, kTwelvePoint, "", 100), 0);
    EXPECT_EQ(LGetTextHeightForControl(&window, kMissing, kLong, 100), 0);
    float p = LSystemFontSize();
    // With a system font size of 13, floor(13 / 3) = 4 above and below gives 13 + 8 = 21.
    EXPECT_EQ(LGetTextHeight(&window, "x", 500), static_cast<int>(std::ceil(p + 2 * std::floor(p / 3))));
}

TEST_F(ControlMetrics, texts_are_read_back_and_missing_controls_answer_nothing) {
    MeasuredWindow window;
    Open(window);
    // Starts as "junk" so a call that writes nothing would show; each not-found case below must
    // write an empty string.
    char text[260] = "junk";
    LGetButtonText(&window, kButton, text);
    EXPECT_STREQ(text, "Send");
    LGetButtonText(&window, kLabel, text);
    EXPECT_STREQ(text, "");
    LGetStaticText(&window, kLabel, text);
    EXPECT_STREQ(text, kMeasured);
    LGetStaticText(&window, kMissing, text);
    EXPECT_STREQ(text, "");
    // 200 two-byte characters: 259 bytes would end inside one.
    QString accents(200, QChar(0xE9));
    RootLabel(window)->setText(accents);
    LGetStaticText(&window, kLabel, text);
    // Only whole characters fit: 129 × 2 = 258 bytes, and the half character that byte 259 would
    // start is dropped.
    EXPECT_EQ(std::strlen(text), 258u);
    EXPECT_EQ(QString::fromUtf8(text), accents.left(129));

    // Starting at 1 shows that a control not found sets all four outputs to 0.
    int x = 1, y = 1, w = 1, h = 1;
    LGetControlRect(&window, kMissing, x, y, w, h);
    EXPECT_EQ(x + y + w + h, 0);
    // A missing control and a null window: these calls only have to return.
    LSetControlPosition(&window, kMissing, 5, 5);
    LSetControlWidth(nullptr, kLabel, 5);
    EXPECT_EQ(LGetControlTextWidth(&window, kMissing), 0);
    EXPECT_EQ(LGetControlTextHeight(&window, kMissing, 100), 0);
    // A wider box breaks kMeasured into fewer lines, so its height at 100 exceeds its height at
    // 1000.
    EXPECT_GT(LGetControlTextHeight(&window, kLabel, 100), LGetControlTextHeight(&window, kLabel, 1000));

    LGetCommandLinkButtonSize(&window, kCommandLink, w, h);
    EXPECT_GT(w, LGetTextWidth(&window, "Send now"));
    EXPECT_GT(h, 0);
    // A plain push button is no command link: both sizes come back 0.
    LGetCommandLinkButtonSize(&window, kButton, w, h);
    EXPECT_EQ(w + h, 0);

    int buttonWidth = LGetPushButtonWidth(&window, "Send all dictations");
    EXPECT_GT(buttonWidth, LGetTextWidth(&window, "Send all dictations"));
    // Bounds the push button's padding from above: under twice the text width plus 100.
    EXPECT_LT(buttonWidth, 2 * LGetTextWidth(&window, "Send all dictations") + 100);
}

}  // namespace
