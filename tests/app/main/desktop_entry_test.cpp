// The desktop's menu entry and icon installed with the program, checked by
// the desktop's own validator and an independent SVG renderer.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <string>

#include "tests/support/test_support.h"

namespace {

const std::string kFolder = VD_TEST_SOURCE_ROOT "/../resources/desktop/";

TEST(DesktopEntry, the_entry_is_valid_and_starts_the_installed_program_with_files) {
    VD_REQUIRE_TOOLS("desktop-file-validate");
    const std::string entry = kFolder + "vantrel-dictate.desktop";
    const vd::test::ToolResult check = vd::test::RunTool({"desktop-file-validate", entry});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
    // Python's reader of such files sees what a desktop sees.
    const vd::test::ToolResult keys =
        vd::test::RunTool({vd::test::SystemPython(), "-c",
                           "import configparser,sys\n"
                           "p=configparser.RawConfigParser(); p.optionxform=str; p.read(sys.argv[1])\n"
                           "e=p['Desktop Entry']\n"
                           "print(e['Name']); print(e['Exec']); print(e['Icon']); print(e['Type'])",
                           entry});
    EXPECT_EQ(keys.out, "Vantrel Dictate\nvantrel-dictate %F\nvantrel-dictate\nApplication\n") << keys.err;
}

TEST(DesktopEntry, the_icon_renders_as_a_square_with_its_blue_ground) {
    VD_REQUIRE_TOOLS("rsvg-convert");
    const std::string png = vd::test::MakeTempDir("icon") + "/icon.png";
    const vd::test::ToolResult render = vd::test::RunTool({"rsvg-convert", "-o", png, kFolder + "vantrel-dictate.svg"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(128, 128));
    // Corners stay clear; the ground left of the microphone is blue.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QColor ground = image.pixelColor(20, 64);
    EXPECT_GT(ground.blue(), ground.red() + 60);
    EXPECT_EQ(ground.alpha(), 255);
}

}  // namespace
