// Text measuring and drawing through a paint context: wrapping heights from
// Qt's font metrics, truncation with "..." checked on the drawn pixels and
// on whole characters, alignment, the lines that fit, and widths at scale 2.
#include "ui/controls/text/text_layout.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/painting/paint_context.h"

namespace {

// The only shared setup is the GUI application, made once for the suite.
class TextLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
};

// Qt's own metrics of the context's font as the context measures it: on a
// 96-dpi device.
QFontMetricsF MetricsOf(const LPaintContext& context) {
    // The 1-pixel image is made once and serves only as the paint device that fixes the metrics'
    // resolution.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return QFontMetricsF(context.font.Font(), &device);
}

// Draws into a white buffer of width x height and returns the picture.
template <class Draw> QImage DrawnInBuffer(int width, int height, Draw draw) {
    // The pixel buffer is width by height, filled white before draw runs.
    LPixelBuffer buffer;
    EXPECT_TRUE(buffer.Create(0, width, height));
    {
        // The bitmap context lives in the inner block, so it goes out of scope before
        // ImageOfBuffer reads the buffer.
        LBitmapPaintContext bitmap(&buffer);
        LGuiBrush white = LGuiBrush::Solid(LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(255, 255, 255)));
        bitmap.Context().FillRect(&white, 0, 0, width, height);
        draw(bitmap.Context());
    }
    return vd::test::ImageOfBuffer(buffer);
}

// The text a tail-truncating manager ends up with in a width x height box.
QString Truncated(const LPaintContext& context, const QString& text, double width, double height) {
    // The manager takes the text, a box at the origin and a tail-truncation format. Text() returns
    // what remains after fitting, with "..." at the end when it was cut.
    LCocoaTextManagerImpl manager(&context);
    manager.SetText(text);
    manager.SetBoundingRect(0, 0, width, height);
    LTextFormat format;
    format.truncation = kLTruncateTail;
    manager.SetFormat(format);
    return manager.Text();
}

// The 27-character phrase repeats eight times to make 216 characters, then is cut to exactly 200.
std::string LongText() {
    std::string text;
    while (text.size() < 200)
        text += "lorem ipsum dolor sit amet ";
    return text.substr(0, 200);
}

// ---- measuring --------------------------------------------------------------------------------

TEST_F(TextLayout, wrapped_heights_are_whole_lines_of_qts_line_spacing) {
    LPaintContext context;
    QFontMetricsF metrics = MetricsOf(context);
    const char* text = "one two three four five six seven eight nine ten eleven twelve";
    // Widths 60, 90 and 150 force wrapping, while 0 means no width limit.
    for (int width : {60, 90, 150, 0}) {
        float w = 0, h = 0;
        context.MeasureTextExact(text, width, &w, &h);
        // Qt's boundingRect is given 100000 as its width when there is no limit, so it lays out
        // one unwrapped line.
        QRectF qt = metrics.boundingRect(QRectF(0, 0, width > 0 ? width : 100000, 1e6), Qt::TextWordWrap,
                                         QString::fromUtf8(text));
        // The line count comes from Qt's own layout. For example, a Qt height of three times
        // height() gives 3 lines.
        double lines = std::round(qt.height() / metrics.height());
        // The context's height must be lines times Qt's lineSpacing, for example 3 × 16 = 48,
        // within 0.02.
        EXPECT_NEAR(h, lines * metrics.lineSpacing(), 0.02) << width;
        if (width > 0) {
            EXPECT_GE(lines, 2) << width;
            EXPECT_LE(w, width) << width;
        } else {
            EXPECT_EQ(lines, 1);  // no width: one line
            EXPECT_NEAR(w, metrics.horizontalAdvance(QString::fromUtf8(text)), 1.0);
        }
    }
}

TEST_F(TextLayout, a_text_of_spaces_measures_one_line_by_the_font_size) {
    LPaintContext context;
    float w = 0, h = 0;
    // A text made only of spaces still measures as one line.
    context.MeasureTextExact("     ", 0, &w, &h);
    double size = context.font.Size();
    EXPECT_LT(w, 1.0f);
    // The height is the size plus twice a third of it, rounded down. For a size of 13 that is 13 +
    // 2 × 4 = 21.
    EXPECT_FLOAT_EQ(h, static_cast<float>(size + 2 * std::floor(size / 3)));
}

TEST_F(TextLayout, empty_texts_measure_nothing_and_whole_pixels_round_up) {
    LPaintContext context;
    // w and h start at 7, so the zeros below show that the call really writes them.
    int w = 7, h = 7;
    context.MeasureText("", 100, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    context.MeasureText(nullptr, 100, &w, &h);
    EXPECT_EQ(w, 0);
    float fw = 0, fh = 0;
    context.MeasureTextExact("Measure me", 0, &fw, &fh);
    context.MeasureText("Measure me", 0, &w, &h);
    // The whole-pixel measures are the exact ones rounded up. For example, 57.3 becomes 58.
    EXPECT_EQ(w, static_cast<int>(std::ceil(fw)));
    EXPECT_EQ(h, static_cast<int>(std::ceil(fh)));
}

// ---- truncation ---------------------------------------------------------------------------------

TEST_F(TextLayout, a_long_text_cut_into_60_pixels_ends_in_dots_and_leaves_no_ink_beyond) {
    LPaintContext measuring;
    int lineHeight = 0;
    // The width pointer may be null. This call only reads the height of one line.
    measuring.MeasureText("X", 0, nullptr, &lineHeight);
    const std::string text = LongText();
    QString cut = Truncated(measuring, QString::fromStdString(text), 60, lineHeight);
    EXPECT_TRUE(cut.endsWith("...")) << cut.toStdString();
    // What stays before the "..." must be a prefix of the original text.
    EXPECT_TRUE(QString::fromStdString(text).startsWith(cut.chopped(3))) << cut.toStdString();
    QImage picture = DrawnInBuffer(120, lineHeight + 4, [&](LPaintContext& context) {
        // The same text is drawn tail-truncated into a 60-pixel box inside a 120-pixel picture, so
        // ink past column 60 would show.
        context.DrawText(text.c_str(), 0, 0, 60, lineHeight, 0, 0, 0, kLTruncateTail);
    });
    vd::test::KeepPicture(picture, "truncated_60");
    int right = vd::test::RightmostInk(picture);
    EXPECT_GE(right, 30);  // something was drawn
    // The right-most ink column must lie at or beyond 30 and below 60.
    EXPECT_LT(right, 60);
}

TEST_F(TextLayout, truncation_never_cuts_an_accented_letter_or_an_emoji_in_half) {
    LPaintContext context;
    int lineHeight = 0;
    context.MeasureText("X", 0, nullptr, &lineHeight);
    // e + combining acute, a thumb with a skin tone, a family joined by ZWJ, é.
    const QString text = QString::fromUtf8(
        "e\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
        "\xF0\x9F\x91\xA7 \xC3\xA9"
        "e\xCC\x81"
        "e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
        "e\xCC\x81\xC3\xA9\xC3\xA9\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    int cuts = 0;
    // Widths go from 12 to 200 in steps of 3, which is 63 trials.
    for (int width = 12; width <= 200; width += 3) {
        // The text is repeated three times so that even the widest box cuts it.
        QString cut = Truncated(context, text.repeated(3), width, lineHeight);
        // Widths whose result was not cut are skipped and not counted.
        if (!cut.endsWith("...")) continue;
        ++cuts;
        QString kept = cut.chopped(3);
        ASSERT_TRUE(text.repeated(3).startsWith(kept)) << width;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.repeated(3));
        // The position is the kept part's length in UTF-16 units, which is the same unit
        // QTextBoundaryFinder works in.
        graphemes.setPosition(kept.size());
        EXPECT_TRUE(graphemes.isAtBoundary()) << "cut inside a character at width " << width;
    }
    // More than ten widths must actually cut the text, so the boundary check is not passed
    // vacuously.
    EXPECT_GT(cuts, 10);
}

TEST_F(TextLayout, a_text_that_fits_is_not_cut) {
    LPaintContext context;
    EXPECT_EQ(Truncated(context, "short", 200, 100), "short");
    // A first line at the top is no overflow.
    int lineHeight = 0;
    context.MeasureText("X", 0, nullptr, &lineHeight);
    // A box exactly one line high must still show a one-line text whole.
    EXPECT_EQ(Truncated(context, "short", 200, lineHeight), "short");
}

// ---- drawing -------------------------------------------------------------------------------------

TEST_F(TextLayout, lines_below_the_rectangle_are_not_drawn) {
    LPaintContext measuring;
    int lineHeight = 0;
    measuring.MeasureText("X", 0, nullptr, &lineHeight);
    QImage picture = DrawnInBuffer(80, 6 * lineHeight, [&](LPaintContext& context) {
        // The box is one and a half lines high, so only the first full line may be drawn.
        context.DrawText("wrapping words go on and on over several lines", 0, 0, 80, lineHeight * 3 / 2, 0, 0, 0, 0);
    });
    vd::test::KeepPicture(picture, "one_line_shown");
    // This region starts one pixel below the first line and runs to the bottom of the picture.
    QImage below = picture.copy(0, lineHeight + 1, 80, 5 * lineHeight - 1);
    // RightmostInk returns -1 when no ink is found.
    EXPECT_EQ(vd::test::RightmostInk(below), -1);
    // The first line shows ink past column 20.
    EXPECT_GT(vd::test::RightmostInk(picture.copy(0, 0, 80, lineHeight)), 20);
}

TEST_F(TextLayout, alignment_places_the_text_in_the_rectangle) {
    struct Case {
        int hAlign;
        int vAlign;
    };
    LPaintContext measuring;
    int textWidth = 0, textHeight = 0;
    measuring.MeasureText("Wide", 0, &textWidth, &textHeight);
    // Alignment values 0, 1 and 2 are paired so that each case covers both directions at once.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
        QImage picture = DrawnInBuffer(200, 100, [&](LPaintContext& context) {
            context.DrawTextInRect("Wide", c.hAlign, c.vAlign, 0, 0, true, 0, 0, 200, 100);
        });
        vd::test::KeepPicture(picture, "aligned_" + std::to_string(c.hAlign));
        int left = 200, right = -1, top = 100, bottom = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (qGray(picture.pixel(x, y)) < 200) {
                    // The ink's bounding box is gathered from every pixel darker than 200 grey.
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        double centreX = (left + right) / 2.0, centreY = (top + bottom) / 2.0;
        // For a text 40 pixels wide, the expected centre is 20 at the left, 100 in the middle and
        // 180 at the right.
        double expectX = c.hAlign == 0 ? textWidth / 2.0 : c.hAlign == 1 ? 100 : 200 - textWidth / 2.0;
        double expectY = c.vAlign == 0 ? textHeight / 2.0 : c.vAlign == 1 ? 50 : 100 - textHeight / 2.0;
        EXPECT_NEAR(centreX, expectX, 4) << c.hAlign;
        // The vertical tolerance is a third of the text height, because the ink box is smaller
        // than the measured line box.
        EXPECT_NEAR(centreY, expectY, textHeight / 3.0) << c.vAlign;
    }
}

TEST_F(TextLayout, text_is_drawn_opaque_whatever_the_text_colours_alpha) {
    QImage picture = DrawnInBuffer(100, 40, [&](LPaintContext& context) {
        context.textColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(0, 0, 0), 0);
        context.DrawText("MMMM", 0, 0, 100, 40, 0, 0, 0, 0);
    });
    int darkest = 255;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            darkest = std::min(darkest, qGray(picture.pixel(x, y)));
    EXPECT_LT(darkest, 60);
}

TEST_F(TextLayout, outlined_text_is_stroked_in_the_outline_colour) {
    QImage picture = DrawnInBuffer(120, 60, [&](LPaintContext& context) {
        context.font.Create(nullptr, true, false, 0, 30);
        // White fill on the white buffer leaves the outline as the only coloured ink.
        context.textColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(255, 255, 255));
        context.outlineColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(200, 0, 0));
        context.outlineText = true;
        context.outlineWidth = 8;  // percent of the size
        context.DrawText("HO", 0, 0, 120, 60, 0, 0, 0, 0);
    });
    vd::test::KeepPicture(picture, "outlined");
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            QColor c = picture.pixelColor(x, y);
            // A pixel counts as outline when it is strongly red with little green or blue.
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
        }
    EXPECT_GT(red, 30);
}

// ---- scale 2 ----------------------------------------------------------------------------------------

// Measures and draws a text in the window layer's system font of a widget's
// screen; reports the scale, the measured width and the drawn ink's extent.
VD_CHILD_TEST_F(TextLayout, child_measures_at_its_scale, vd::test::IsChild("text")) {
    vd::test::PaintedWidget widget;
    widget.resize(300, 90);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const char* text = "Measured at any scale";
    int measured = 0, height = 0;
    widget.paint = [&](LPaintContext& context) {
        // The font is made inside paint, because the system font is taken from the widget as it is
        // painted.
        context.font.CreateSystemFont(&widget, 0, false, false);
        context.MeasureText(text, 0, &measured, &height);
        // The 1000-pixel box keeps the measured text on one line.
        context.DrawText(text, 10, 4, 1000, 40, 0, 0, 0, 0);
        // A long text cut into 60 pixels from x = 10, below.
        context.DrawText(LongText().c_str(), 10, 50, 60, height, 0, 0, 0, kLTruncateTail);
    };
    QImage picture = widget.grab().toImage();
    vd::test::KeepPicture(picture, std::string("text_scale_") + std::getenv("QT_SCALE_FACTOR"));
    // The five printed values are the scale, the measured width, the line height, the right-most
    // ink in the top 48 rows and the right-most ink below them. The parent reads them back as
    // integers.
    std::printf("RESULT %g %d %d %d %d\n", picture.devicePixelRatio(), measured, height,
                vd::test::RightmostInk(picture.copy(0, 0, picture.width(), 48)),
                vd::test::RightmostInk(picture.copy(0, 48, picture.width(), picture.height() - 48)));
}

TEST_F(TextLayout, widths_double_at_scale_2) {
    // The same child runs twice, once at scale 1 and once at scale 2.
    std::vector<int> one = vd::test::RunChild("text", "TextLayout.child_measures_at_its_scale", {"QT_SCALE_FACTOR=1"});
    std::vector<int> two = vd::test::RunChild("text", "TextLayout.child_measures_at_its_scale", {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(one.size(), 5u);
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(two[0], 2);
    // The measured width at scale 2 must be twice the width at scale 1, within 3 pixels.
    EXPECT_NEAR(two[1], 2 * one[1], 3);
    EXPECT_NEAR(two[2], 2 * one[2], 2);
    // The ink ends where the measure says, in the picture's own pixels.
    EXPECT_NEAR(one[3], 10 + one[1], 3);
    EXPECT_NEAR(two[3], 10 + two[1], 4);
    // The cut text leaves no ink right of its 60 pixels at either scale.
    for (const auto& got : {one, two}) {
        EXPECT_GT(got[4], 40);
        EXPECT_LT(got[4], 70);
    }
}

}  // namespace
