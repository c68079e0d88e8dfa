// The pictures of the toolbars, menus, buttons and status bar: every one the
// windows name is there, at its size at 1x and 2x, drawn as librsvg draws
// the same file; a desktop theme's picture comes first and ours stands in
// without one; the record pictures keep the mode's letter as a badge over
// whichever record picture is shown; disabled pictures are greyed.
#include "ui/window/pictures.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/gui_image.h"

namespace {

namespace fs = std::filesystem;

// The pictures the windows name: main toolbar, small toolbar, the other
// windows' toolbars, the share and help menus, transport and record buttons
// (main window and play dialog), the volume control and the status bar.
const char* const kNamedPictures[] = {
    "379", "380", "381", "301", "302", "308", "321", "303", "383", "304",    "384", "382", "376", "377", "373",
    "378", "385", "386", "387", "305", "306", "317", "318", "319", "320",    "307", "363", "365", "358", "359",
    "360", "361", "349", "350", "351", "352", "353", "354", "355", "record", "390", "391", "392", "393", "394",
    "395", "396", "397", "398", "366", "367", "374", "375", "322", "323",    "324", "325",
};

// The share of pixels that are not (nearly) transparent.
double Covered(const QImage& image) {
    // Converting first lets qAlpha read straight alpha whatever the source format. A pixel counts
    // only when its alpha is above 32 of 255, so faint antialiased fringes do not count.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            covered += qAlpha(argb.pixel(x, y)) > 32;
    // Example: 82 covered pixels in a 32x32 image give 82/1024, about 0.080, just above the 0.08
    // floor that the size test asks for.
    return double(covered) / (argb.width() * argb.height());
}

// Mean saturation (0..255) of the pixels, weighted by their alpha.
double Saturation(const QImage& image) {
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0, weight = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = QColor::fromRgba(argb.pixel(x, y));
            // Each pixel adds its saturation scaled by its alpha, but the weight grows by 255 for
            // every pixel. Transparent pixels therefore pull the mean down instead of being left
            // out. An opaque pure red pixel counts 255, and one with alpha 128 counts 128.
            sum += c.hsvSaturation() * c.alpha();
            weight += 255;
        }
    // The weight is zero only for an image with no pixels, which then reads as 0.
    return weight > 0 ? sum / weight : 0;
}

// Alpha is not compared; each colour channel must lie within the tolerance. Near(qRgb(250,5,250),
// qRgb(255,0,255), 8) holds because every channel is 5 off.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The program's own pictures (the source tree's), with no desktop theme.
class Pictures : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so every test in the suite shares whatever
    // vd::test::GuiApp sets up.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Each test starts from the source tree's pictures and an empty theme name, so
    // LPictureIsThemed has no theme to find unless the test installs one itself.
    void SetUp() override {
        LSetImageResourceFolder(nullptr);
        QIcon::setThemeName(QString());
    }
    // The theme test also points the search paths at its temporary folder; clearing both names and
    // paths here keeps later tests from finding that theme, even after that test stops at a failed
    // ASSERT.
    void TearDown() override {
        QIcon::setThemeName(QString());
        QIcon::setThemeSearchPaths({});
    }

    // Asks the picture code for its resource folder and builds the SVG path under it, so librsvg
    // reads the very file that LPictureImage draws. For example, "379" gives <folder>/svg/379.svg.
    static std::string DrawingPath(const char* name) {
        char folder[4096];
        LGetImageResourceFolder(folder, sizeof folder);
        return std::string(folder) + "/svg/" + name + ".svg";
    }
};

// Covers every name in kNamedPictures at both device pixel ratios, then loads each name through
// the window layer as well.
TEST_F(Pictures, every_named_picture_is_drawn_at_its_size_at_1x_and_2x) {
    for (const char* name : kNamedPictures) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LPictureIsThemed(name)) << "no theme here: our own drawing";
        const QSize size = LPictureSize(name);
        // Only the three toolbar sizes are accepted; on failure only the width is printed.
        EXPECT_TRUE(size == QSize(16, 16) || size == QSize(24, 24) || size == QSize(32, 32)) << size.width();
        for (double ratio : {1.0, 2.0}) {
            const QImage image = LPictureImage(name, ratio);
            ASSERT_FALSE(image.isNull());
            // At ratio 2 a 24x24 picture must hold 48x48 device pixels yet still report 24x24
            // device-independent pixels, so its device pixel ratio must be set.
            EXPECT_EQ(image.size(), size * ratio);
            EXPECT_EQ(image.deviceIndependentSize().toSize(), size);
            EXPECT_GT(Covered(image), 0.08) << "a picture, not an empty square";
        }
        // The window layer's loader gives the same picture.
        LGuiIcon icon;
        // All accepted sizes are square, so comparing the icon's Size with the width is enough.
        ASSERT_TRUE(icon.LoadNamed(name));
        EXPECT_EQ(icon.Size(), size.width());
    }
}

TEST_F(Pictures, our_drawings_look_as_librsvg_draws_them) {
    // The reference drawing comes from the rsvg-convert command-line tool. When the helper returns
    // false, the test is skipped.
    if (!vd::test::ToolsPresentOrFailInCi({"rsvg-convert"})) GTEST_SKIP() << "rsvg-convert is missing";
    // The same drawn.png is rewritten on each pass before it is read back.
    const std::string out = vd::test::MakeTempDir("pictures") + "/drawn.png";
    for (const char* name : {"379", "304", "363", "382", "374"}) {
        SCOPED_TRACE(name);
        // Both sides are drawn at twice the picture size, to match LPictureImage(name, 2) below.
        const QSize size = LPictureSize(name) * 2;
        vd::test::ToolResult drawn = vd::test::RunTool({"rsvg-convert", "-w", std::to_string(size.width()), "-h",
                                                        std::to_string(size.height()), "-o", out, DrawingPath(name)});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        const QImage reference = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_ARGB32);
        const QImage ours = LPictureImage(name, 2).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(ours.size(), reference.size());
        // Alpha differences count at every pixel. Grey differences count only where both images
        // are over half opaque, so colour under a near-transparent edge is ignored. For a 48x48
        // image (2304 pixels), the sum must stay under 27648 to pass the mean of 12.
        double difference = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
                difference += std::abs(qAlpha(a) - qAlpha(b)) +
                              (qAlpha(a) > 128 && qAlpha(b) > 128 ? std::abs(qGray(a) - qGray(b)) : 0);
            }
        EXPECT_LT(difference / (ours.width() * ours.height()), 12.0) << "edges may differ, shapes may not";
    }
}

TEST_F(Pictures, a_themes_picture_comes_first_and_ours_stands_in_without_one) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    // Qt reads index.theme to learn the theme's directories and the size of each, so the PNGs
    // written below are found only through this listing.
    const std::string themes = vd::test::MakeTempDir("themes");
    const std::string folder = themes + "/vdtest/32x32/actions";
    fs::create_directories(folder);
    std::ofstream(themes + "/vdtest/index.theme") << "[Icon Theme]\nName=vdtest\nDirectories=32x32/actions\n\n"
                                                     "[32x32/actions]\nSize=32\nType=Fixed\n";
    // The checks below show that "379" takes the magenta document-new picture and record pictures
    // "392" and "397" take the green media-record one. The colours are chosen so that a single
    // pixel tells whose picture is shown.
    for (const auto& [file, colour] : {std::pair{"document-new", "#ff00ff"}, std::pair{"media-record", "#00c000"}}) {
        vd::test::ToolResult made =
            vd::test::RunTool({"convert", "-size", "32x32", std::string("xc:") + colour, folder + "/" + file + ".png"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // The search path is set before the theme name, so the name can resolve against the temporary
    // folder.
    QIcon::setThemeSearchPaths({QString::fromStdString(themes)});
    QIcon::setThemeName(QStringLiteral("vdtest"));

    EXPECT_TRUE(LPictureIsThemed("379"));
    QImage themed = LPictureImage("379", 1);
    EXPECT_EQ(themed.size(), QSize(32, 32)) << "shown at the size of our own";
    // The centre pixel must be within 8 of magenta in every channel, that is, the theme's file and
    // not our drawing.
    EXPECT_TRUE(Near(themed.pixel(16, 16), qRgb(255, 0, 255), 8));
    // A name the theme lacks falls back to the program's own drawing instead of coming back null.
    EXPECT_FALSE(LPictureIsThemed("380")) << "a name the theme lacks";
    EXPECT_FALSE(LPictureImage("380", 1).isNull());

    // Record: the theme's picture with the mode's letter on its badge, in
    // the colour of the recorder's state.
    const QImage recording = LPictureImage("392", 1).convertToFormat(QImage::Format_ARGB32);
    const QImage stopped = LPictureImage("397", 1).convertToFormat(QImage::Format_ARGB32);
    // At 1x, pixel (3,3) lies outside the badge and shows the theme's green record picture. Pixel
    // (12,12) lies on the badge, whose colour tells recording from stopped; the tolerance of 40
    // allows for antialiasing and the letter.
    EXPECT_TRUE(Near(recording.pixel(3, 3), qRgb(0, 192, 0), 8)) << "the theme's record picture";
    EXPECT_TRUE(Near(stopped.pixel(3, 3), qRgb(0, 192, 0), 8));
    EXPECT_TRUE(Near(recording.pixel(12, 12), qRgb(0xd5, 0, 0), 40)) << "recording: a red badge";
    EXPECT_TRUE(Near(stopped.pixel(12, 12), qRgb(0x37, 0x47, 0x4f), 40)) << "stopped: a slate badge";

    // Only the name is cleared; the search paths stay set. With a tolerance of 60, only a centre
    // that is still clearly magenta would fail.
    QIcon::setThemeName(QString());
    EXPECT_FALSE(LPictureIsThemed("379"));
    EXPECT_FALSE(Near(LPictureImage("379", 1).pixel(16, 16), qRgb(255, 0, 255), 60)) << "our drawing again";
}

TEST_F(Pictures, each_record_mode_keeps_its_letter_on_the_same_record_picture) {
    // All four pictures are compared at 2x, in ARGB32, so pixel() reads them alike.
    const QImage atEnd = LPictureImage("397", 2).convertToFormat(QImage::Format_ARGB32);
    const QImage insert = LPictureImage("396", 2).convertToFormat(QImage::Format_ARGB32);
    const QImage overwrite = LPictureImage("398", 2).convertToFormat(QImage::Format_ARGB32);
    const QImage plain = LPictureImage("record", 2).convertToFormat(QImage::Format_ARGB32);
    // Kept for a person to look at (VD_TEST_PICTURES names the folder).
    if (const char* folder = std::getenv("VD_TEST_PICTURES"))
        for (const char* name : {"397", "396", "398", "392", "393", "record"})
            for (double ratio : {1.0, 2.0, 4.0})
                LPictureImage(name, ratio)
                    .save(QString("%1/record_%2_at_%3x.png").arg(folder, name).arg(static_cast<int>(ratio)));
    // Counts the pixels in the area, bounds included, where any colour channel or the alpha
    // differs by more than 24.
    auto differing = [](const QImage& a, const QImage& b, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += !Near(a.pixel(x, y), b.pixel(x, y), 24) ||
                         std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 24;
        return count;
    };
    // At 2x, upperLeft spans x and y 0 through 17, and badge spans 20 through 47.
    const QRect upperLeft(0, 0, 18, 18), badge(20, 20, 28, 28);
    EXPECT_EQ(differing(atEnd, plain, upperLeft), 0) << "the record picture itself is the same";
    EXPECT_EQ(differing(insert, plain, upperLeft), 0);
    // More than 100 changed pixels in the badge area shows that a badge was drawn over the plain
    // record picture. The two comparisons after it need only 20, enough to show that the letters
    // differ.
    EXPECT_GT(differing(atEnd, plain, badge), 100) << "the badge covers the corner";
    EXPECT_GT(differing(atEnd, insert, badge), 20) << "E and I differ";
    EXPECT_GT(differing(insert, overwrite, badge), 20) << "I and O differ";
}

TEST_F(Pictures, a_disabled_picture_is_greyed) {
    for (const char* name : {"380", "363", "382"}) {
        SCOPED_TRACE(name);
        // Each icon is asked for a 32x32 pixmap at ratio 1 in both modes, so the two saturations
        // come from the same pixels.
        const QIcon icon = LPictureIcon(name);
        const QImage normal = icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
        ASSERT_EQ(normal.size(), QSize(32, 32));
        ASSERT_EQ(disabled.size(), QSize(32, 32));
        // The greyed pixmap must keep less than half of the normal one's mean saturation.
        EXPECT_LT(Saturation(disabled), Saturation(normal) / 2);
    }
}

// "999" names no picture. Empty and null names also give a null icon, and "300" exists only as a
// 128x128 bitmap with no drawing.
TEST_F(Pictures, a_name_without_a_picture_gives_nothing_and_a_bitmap_only_name_its_bitmap) {
    EXPECT_TRUE(LPictureIcon("999").isNull());
    EXPECT_TRUE(LPictureImage("999").isNull());
    EXPECT_TRUE(LPictureSize("999").isEmpty());
    EXPECT_TRUE(LPictureIcon("").isNull());
    EXPECT_TRUE(LPictureIcon(nullptr).isNull());
    EXPECT_FALSE(LPictureIsDrawn("300"));
    EXPECT_EQ(LPictureSize("300"), QSize(128, 128)) << "the program's tile, a bitmap";
}

}  // namespace
