// Fonts of the window layer: families, traits and weights, sizes, the
// tri-state derived fonts, a control's font read back and a font put on a view.
#include "ui/window/gui_font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>

#include "tests/ui/window/window_test_support.h"

namespace {

class GuiFont : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
};

// Each case creates a 14-point font and reads back its Qt weight, italic flag and whether it is
// the system font. An empty or null family gives the system font, whose weight comes from the bold
// flag alone: bold with weight 300 gives Bold, and not bold with weight 900 gives Normal.
TEST_F(GuiFont, family_traits_and_weights_are_qt_font_weights) {
    struct Case {
        const char* family;
        bool bold, italic;
        int weight;
        int expectedWeight;
        bool expectedSystem;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, false, 0, QFont::Normal, false},
        {"DejaVu Sans", true, false, 0, QFont::Bold, false},
        {"DejaVu Sans", false, false, 100, QFont::Thin, false},
        {"DejaVu Sans", false, true, 500, QFont::Medium, false},
        {"DejaVu Sans", true, false, 900, QFont::Black, false},
        {"", true, true, 300, QFont::Bold, true},  // the weight is ignored for the system font
        {nullptr, false, false, 900, QFont::Normal, true},
    };
    for (const Case& c : cases) {
        LGuiFont font;
        font.Create(c.family, c.bold, c.italic, c.weight, 14);
        EXPECT_TRUE(font.IsValid());
        EXPECT_EQ(font.Font().weight(), c.expectedWeight) << (c.family ? c.family : "null") << " " << c.weight;
        EXPECT_EQ(font.IsItalic(), c.italic);
        EXPECT_EQ(font.IsSystemFont(), c.expectedSystem);
        EXPECT_FLOAT_EQ(font.Size(), 14);
        // Only named families are checked, because QFontInfo reports the family that was actually
        // matched, and the system font's family depends on the desktop.
        if (c.family && *c.family) {
            EXPECT_EQ(QFontInfo(font.Font()).family(), QString::fromUtf8(c.family));
        }
    }
}

// A negative size is taken as its magnitude (-12 gives 12), and a zero size leaves the size as it
// was. Creating with size 0 gives the system size, and Destroy leaves an invalid font of size 0.
TEST_F(GuiFont, sizes_are_absolute_and_zero_is_the_system_size) {
    LGuiFont font;
    font.Create("DejaVu Serif", false, false, 0, 20);
    font.SetSize(-12);
    EXPECT_FLOAT_EQ(font.Size(), 12);
    font.SetSize(0);
    EXPECT_FLOAT_EQ(font.Size(), 12);
    font.Create("DejaVu Serif", false, false, 0, 0);
    EXPECT_FLOAT_EQ(font.Size(), LSystemFontSize());
    font.Destroy();
    EXPECT_FALSE(font.IsValid());
    EXPECT_FLOAT_EQ(font.Size(), 0);
}

TEST_F(GuiFont, the_constructor_keeps_underline_and_strike_through_on_the_qt_font) {
    LGuiFont font(24, true, true, false, "DejaVu Sans", true);
    EXPECT_TRUE(font.IsValid());
    EXPECT_TRUE(font.Underline());
    EXPECT_TRUE(font.Strikethrough());
    EXPECT_TRUE(font.Font().underline());
    EXPECT_TRUE(font.Font().strikeOut());
    EXPECT_TRUE(font.IsBold());
    LGuiFont copy;
    // The assigned copy must carry the underline flag and an equal Qt font, not just the size.
    copy = font;
    EXPECT_TRUE(copy.Underline());
    EXPECT_EQ(copy.Font(), font.Font());
    // FontForScale halves the point size at scale 2 (24 gives 12), but at scale 0.5 it stays 24
    // rather than 48.
    EXPECT_FLOAT_EQ(copy.FontForScale(2).pointSizeF(), 12);
    EXPECT_FLOAT_EQ(copy.FontForScale(0.5).pointSizeF(), 24);
}

TEST_F(GuiFont, derived_fonts_keep_or_set_each_trait_and_scale_the_control_size) {
    QLabel label("text");
    QFont base("DejaVu Sans");
    base.setPointSizeF(10);
    base.setBold(true);
    base.setUnderline(true);
    label.setFont(base);

    LGuiFont read;
    // FromControl reads the label's bold, underlined 10-point font, so Keep below has these traits
    // to keep.
    LGuiFont::FromControl(&label, read);
    EXPECT_TRUE(read.IsValid());
    EXPECT_TRUE(read.IsBold());
    EXPECT_TRUE(read.Underline());
    EXPECT_FALSE(read.Strikethrough());
    EXPECT_FLOAT_EQ(read.Size(), 10);  // scale 1

    struct Case {
        int bold, italic, underline, strike;
        bool expectBold, expectItalic, expectUnderline, expectStrike;
    };
    // With Keep, each trait comes from the label (bold and underline on, italic and strike off).
    // With Off or On, the trait is set whatever the label has.
    const Case cases[] = {
        {kLFontKeep, kLFontKeep, kLFontKeep, kLFontKeep, true, false, true, false},
        {kLFontOff, kLFontOn, kLFontOff, kLFontOn, false, true, false, true},
    };
    for (const Case& c : cases) {
        LGuiFont derived;
        LGuiFont::CreateDerived(derived, &label, "DejaVu Serif", c.bold, c.italic, c.underline, c.strike, 1.25f);
        EXPECT_EQ(derived.IsBold(), c.expectBold);
        EXPECT_EQ(derived.IsItalic(), c.expectItalic);
        EXPECT_EQ(derived.Underline(), c.expectUnderline);
        EXPECT_EQ(derived.Strikethrough(), c.expectStrike);
        // The label's 10 points times 1.25 gives 12.5 in both rows, whatever family is asked for.
        EXPECT_FLOAT_EQ(derived.Size(), 12.5f);
        EXPECT_EQ(QFontInfo(derived.Font()).family(), QString("DejaVu Serif"));
    }

    LGuiFont plain;
    // With no control there is nothing to keep, so bold stays off while strike is set. The empty
    // family gives the system font, and the scale 2 doubles the system size.
    LGuiFont::CreateDerived(plain, nullptr, "", kLFontKeep, kLFontKeep, kLFontKeep, kLFontOn, 2);
    EXPECT_FALSE(plain.IsBold());
    EXPECT_TRUE(plain.Strikethrough());
    EXPECT_TRUE(plain.IsSystemFont());
    EXPECT_FLOAT_EQ(plain.Size(), 2 * LSystemFontSize());

    LGuiFont scaled;
    // Unlike CreateDerived, the 1.5 multiplies the system size rather than the label's 10 points.
    LGuiFont::CreateScaled(scaled, &label, "", kLFontOn, kLFontKeep, kLFontKeep, kLFontKeep, 1.5f);
    EXPECT_TRUE(scaled.IsBold());
    EXPECT_FLOAT_EQ(scaled.Size(), 1.5f * LSystemFontSize());  // scale 1

    LGuiFont system;
    // The 2 is added to the system size in points, and the two flags set bold and underline.
    system.CreateSystemFont(&label, 2, true, true);
    EXPECT_TRUE(system.IsBold());
    EXPECT_TRUE(system.Underline());
    EXPECT_FLOAT_EQ(system.Size(), LSystemFontSize() + 2);
}

TEST_F(GuiFont, a_font_put_on_a_view_shows_its_size_and_lines) {
    QLabel label("text");
    LGuiFont font(18, false, true, true, "DejaVu Sans", false);
    // At scale 1 the view gets the font's 18 points unchanged, along with its underline and italic
    // flags.
    LSetViewFont(nullptr, &label, font);
    EXPECT_FLOAT_EQ(label.font().pointSizeF(), 18);  // scale 1
    EXPECT_TRUE(label.font().underline());
    EXPECT_TRUE(label.font().italic());
    // An invalid font leaves the view's font as it was.
    LSetViewFont(nullptr, &label, LGuiFont());  // invalid: nothing
    EXPECT_FLOAT_EQ(label.font().pointSizeF(), 18);
    // A null view takes no font, and the call must simply return.
    LSetViewFont(nullptr, nullptr, font);
}

}  // namespace
