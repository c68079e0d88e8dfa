// The recorder's state on the program's icon: the badge image read from the
// resource files covers the icon's lower-right quarter, a missing image
// changes nothing, and 300 brings the icon from before back.
#include <QDir>
#include <QIcon>
#include <QPixmap>

#include "tests/ui/window/window_test_support.h"
#include "ui/window/dock_tile.h"
#include "ui/window/gui_image.h"

namespace {

QImage IconImage(int side) {
    return QGuiApplication::windowIcon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// ImageMagick draws the two pictures; the program reads them as TIFF files.
bool MakeTiff(const std::string& path, const std::string& size, const std::string& pattern) {
    return vd::test::RunTool({"convert", "-size", size, pattern, "-alpha", "opaque", "-depth", "8", path}).exitCode ==
           0;
}

TEST(DockTile, the_state_picture_covers_the_lower_right_quarter_of_the_icon) {
    VD_REQUIRE_TOOLS("convert");
    vd::test::GuiApp();
    const std::string folder = vd::test::MakeTempDir("tiles");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/tiff")));
    ASSERT_TRUE(MakeTiff(folder + "/tiff/300.tiff", "64x64", "gradient:red-blue"));
    ASSERT_TRUE(MakeTiff(folder + "/tiff/388.tiff", "32x32", "pattern:checkerboard"));
    LSetImageResourceFolder(folder.c_str());

    QImage before(64, 64, QImage::Format_ARGB32);
    before.fill(qRgb(10, 200, 30));
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(before)));

    LSetDockTileImage(nullptr, 388);
    const QImage plain =
        QImage(QString::fromStdString(folder + "/tiff/300.tiff")).convertToFormat(QImage::Format_ARGB32);
    const QImage badge =
        QImage(QString::fromStdString(folder + "/tiff/388.tiff")).convertToFormat(QImage::Format_ARGB32);
    const QImage icon = IconImage(64);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            wrong += icon.pixel(x, y) != (x >= 32 && y >= 32 ? badge.pixel(x - 32, y - 32) : plain.pixel(x, y));
    EXPECT_EQ(wrong, 0);

    // No file for 389: the badge stays.
    LSetDockTileImage(nullptr, 389);
    EXPECT_EQ(IconImage(64), icon);

    // 300 puts the icon from before back, with or without image files.
    LSetImageResourceFolder((folder + "/none").c_str());
    LSetDockTileImage(nullptr, 300);
    EXPECT_EQ(IconImage(64), before);
    LSetImageResourceFolder(nullptr);
}

}  // namespace
