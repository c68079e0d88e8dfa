// Images of the window layer: resources found by name and type in a folder of
// files made by ImageMagick, pixel buffers made into images, drawing parts of
// an image, icons and the arrow cursor.
#include "ui/window/gui_image.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/pixel_buffer.h"

namespace {

namespace fs = std::filesystem;

// qRgb sets alpha to 255, so this matches the pixels of files written with the alpha channel off.
QRgb Opaque(int r, int g, int b) {
    return qRgb(r, g, b);
}

// Each test gets a fresh temporary folder as the resource folder and clears it afterwards, so no
// resource found by name leaks into the next test.
class GuiImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }

    void SetUp() override {
        m_folder = vd::test::MakeTempDir("images");
        LSetImageResourceFolder(m_folder.c_str());
    }
    void TearDown() override { LSetImageResourceFolder(nullptr); }

    // R/<type>/<name>.<type>, a plain picture of the colour made by ImageMagick.
    std::string Make(const char* type, const char* name, const char* colour, int width, int height) {
        fs::create_directories(m_folder + "/" + type);
        std::string path = m_folder + "/" + type + "/" + name + "." + type;
        // Writing 8-bit depth with alpha off keeps every pixel exactly the requested colour, so
        // tests can compare with Opaque().
        vd::test::ToolResult made =
            vd::test::RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                               std::string("xc:") + colour, "-depth", "8", "-alpha", "off", path});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }

    std::string m_folder;
};

// With a TIFF and a PNG both named 300, the 4 x 3 TIFF loads. Once the TIFF is removed, the same
// name gives the 5 x 5 PNG. A name with no file fails and keeps the loaded image.
TEST_F(GuiImage, a_tiff_and_a_png_of_one_name_load_the_tiff_then_the_png_and_a_missing_name_keeps_the_image) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    std::string tiff = Make("tiff", "300", "#ff0000", 4, 3);
    Make("png", "300", "#0000ff", 5, 5);

    LGuiCocoaImage image;
    ASSERT_TRUE(image.LoadResource("300"));
    int width = 0, height = 0;
    image.GetSize(&width, &height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(image.Image().pixel(0, 0), Opaque(255, 0, 0));

    fs::remove(tiff);
    ASSERT_TRUE(image.LoadResource("300"));
    EXPECT_EQ(image.Image().size(), QSize(5, 5));
    EXPECT_EQ(image.Image().pixel(4, 4), Opaque(0, 0, 255));

    EXPECT_FALSE(image.LoadResource("301"));
    EXPECT_FALSE(image.LoadNamedIcon("301"));
    EXPECT_EQ(image.Image().pixel(4, 4), Opaque(0, 0, 255)) << "the old image stays";
}

// JPEG is lossy, so the green is checked within a margin rather than exactly. Adding a PNG and
// then a cursor of the same name shows that each one wins over the JPEG, and the cursor wins over
// both.
TEST_F(GuiImage, a_resource_of_type_cur_wins_and_jpg_comes_last) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    Make("jpg", "7", "#00ff00", 8, 8);
    LGuiCocoaImage image;
    ASSERT_TRUE(image.LoadResource("7"));
    QColor jpg = image.Image().pixelColor(4, 4);
    EXPECT_LT(jpg.red(), 8);
    EXPECT_GT(jpg.green(), 247);
    Make("png", "7", "#0000ff", 8, 8);
    fs::create_directories(m_folder + "/cur");
    // A cursor file (the ICO layout with hot spots) made by ImageMagick as an icon, renamed.
    std::string ico = m_folder + "/x.ico";
    ASSERT_EQ(vd::test::RunTool({"convert", "-size", "16x16", "xc:#ffff00", ico}).exitCode, 0);
    std::string bytes = vd::test::ReadFileBytes(ico);
    ASSERT_GT(bytes.size(), 4u);
    // Only this field changes, so the file still holds the icon's 16 x 16 yellow picture that is
    // checked below.
    bytes[2] = 2;  // type 2: cursor
    ASSERT_TRUE(vd::test::WriteFileBytes(m_folder + "/cur/7.cur", bytes));
    ASSERT_TRUE(image.LoadResource("7"));
    EXPECT_EQ(image.Image().size(), QSize(16, 16));
    EXPECT_EQ(image.Image().pixel(8, 8), Opaque(255, 255, 0));
}

TEST_F(GuiImage, named_icons_are_tiff_first_then_icns_and_an_icon_knows_its_width) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    // ImageMagick writes no ICNS; Qt's own plugin does.
    fs::create_directories(m_folder + "/icns");
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(QImageWriter(QString::fromStdString(m_folder + "/icns/300.icns"), "icns").write(red));

    // With only an ICNS file present, the icon takes its 32-pixel picture, and Size reports that
    // width.
    LGuiIcon icon(300);
    EXPECT_EQ(icon.Size(), 32);
    EXPECT_EQ(icon.Image().pixel(1, 1), Opaque(255, 0, 0));

    Make("tiff", "300", "#0000ff", 24, 24);
    // Once a TIFF of the same name exists, it is loaded instead of the ICNS file, and the size
    // becomes 24.
    ASSERT_TRUE(icon.LoadResource(300));
    EXPECT_EQ(icon.Size(), 24);
    EXPECT_EQ(icon.Image().pixel(1, 1), Opaque(0, 0, 255));

    LGuiImage image;
    EXPECT_TRUE(LLoadResourceImage(image, "300"));
    // The failed load leaves the 24-pixel image from the successful one before it.
    EXPECT_FALSE(LLoadResourceImage(image, "nothing"));
    EXPECT_EQ(image.Image().width(), 24);
    icon.Destroy();
    EXPECT_TRUE(icon.IsEmpty());
    EXPECT_EQ(icon.Size(), 0);
}

// Neither a text file named .png nor a missing file replaces the image already set.
TEST_F(GuiImage, a_file_that_is_no_image_fails_and_keeps_the_old_one) {
    std::string path = m_folder + "/not.png";
    ASSERT_TRUE(vd::test::WriteFileBytes(path, "this is text"));
    LGuiCocoaImage image;
    QImage old(2, 2, QImage::Format_RGB32);
    old.fill(Qt::green);
    image.SetImage(old);
    EXPECT_FALSE(image.LoadFile(path.c_str()));
    EXPECT_FALSE(image.LoadFile((m_folder + "/missing.png").c_str()));
    EXPECT_EQ(image.Image(), old);
    // Not an image: the icon of its type, when the desktop theme has one; else the old image.
    if (!image.LoadFileTypeIcon(path.c_str())) {
        EXPECT_EQ(image.Image(), old);
    }
}

// For a file that is itself an image, the type icon is that picture at its own 6 x 4 size.
TEST_F(GuiImage, the_file_type_icon_of_an_image_is_the_image) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    std::string path = Make("png", "picture", "#00ffff", 6, 4);
    LGuiCocoaImage image;
    ASSERT_TRUE(image.LoadFileTypeIcon(path.c_str()));
    EXPECT_EQ(image.Image().size(), QSize(6, 4));
    EXPECT_EQ(image.Image().pixel(0, 0), Opaque(0, 255, 255));
}

// ---- pixel buffers ----------------------------------------------------------------------

LPixelBuffer OnePixelRows(std::uint32_t layout, std::initializer_list<std::initializer_list<std::uint8_t>> rows) {
    // The buffer is one pixel wide with one row per list. The bytes go in at y times stride, so
    // any row padding past the pixel's bytes stays untouched.
    LPixelBuffer buffer;
    buffer.Create(layout, 1, static_cast<std::uint32_t>(rows.size()));
    std::uint32_t y = 0;
    for (const auto& row : rows) {
        std::uint32_t i = 0;
        for (std::uint8_t byte : row)
            buffer.Data()[y * buffer.stride + i++] = byte;
        ++y;
    }
    return buffer;
}

TEST_F(GuiImage, pixel_buffers_become_images_by_layout) {
    struct Case {
        const char* what;
        std::uint32_t layout;
        std::initializer_list<std::uint8_t> bytes;
        bool ignoreAlpha;
        QRgb expected;
    };
    // Traced from the rows: layout 1 stores three bytes as blue, green, red. Layout 0 adds alpha
    // as a fourth byte, premultiplied, so 128 of red at alpha 128 reads back as 255. Layout 4 is a
    // little-endian 16-bit word with five bits per colour, so the bytes 0x00 0x7C set all five red
    // bits.
    const Case cases[] = {
        {"24-bit pure blue", 1, {255, 0, 0}, false, qRgb(0, 0, 255)},
        {"24-bit mixed", 1, {50, 100, 200}, false, qRgb(200, 100, 50)},
        {"32-bit opaque", 0, {50, 100, 200, 255}, false, qRgb(200, 100, 50)},
        {"32-bit half transparent, premultiplied", 0, {0, 0, 128, 128}, false, qRgba(255, 0, 0, 128)},
        {"32-bit alpha ignored", 0, {50, 100, 200, 0}, true, qRgb(200, 100, 50)},
        {"16-bit red", 4, {0x00, 0x7C}, false, qRgb(255, 0, 0)},
        {"16-bit blue", 4, {0x1F, 0x00}, false, qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        LPixelBuffer buffer = OnePixelRows(c.layout, {c.bytes});
        QImage image = LCreateCGImageFromPixelBuffer(&buffer, c.ignoreAlpha);
        ASSERT_FALSE(image.isNull()) << c.what;
        EXPECT_EQ(image.pixelColor(0, 0).rgba(), c.expected) << c.what << " got " << std::hex << image.pixel(0, 0);
    }
    // These layouts have no conversion and give a null image even for a well-formed 2 x 2 buffer.
    for (std::uint32_t layout : {2u, 3u, 5u, 6u, 7u, 8u}) {
        LPixelBuffer buffer;
        ASSERT_TRUE(buffer.Create(layout, 2, 2));
        EXPECT_TRUE(LCreateCGImageFromPixelBuffer(&buffer, false).isNull()) << layout;
    }
    LPixelBuffer empty;
    // An empty buffer and a null pointer both give a null image rather than failing some other
    // way.
    EXPECT_TRUE(LCreateCGImageFromPixelBuffer(&empty, false).isNull());
    EXPECT_TRUE(LCreateCGImageFromPixelBuffer(nullptr, false).isNull());
    LPixelBuffer converted = OnePixelRows(1, {{1, 2, 3}});
    // A buffer marked as needing conversion makes the Ex variant give a null image even in an
    // otherwise readable layout.
    converted.needsConversion = true;
    EXPECT_TRUE(LCreateCGImageFromPixelBufferEx(&converted, false).isNull());
}

TEST_F(GuiImage, a_bottom_up_buffer_is_flipped_and_a_failed_one_keeps_the_image) {
    // The rows in memory are red, green, blue. With bottomUp set they come out in that order from
    // top to bottom, while with it clear the top pixel is blue, the last row in memory.
    LPixelBuffer buffer = OnePixelRows(1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    buffer.bottomUp = true;
    LGuiImage image;
    ASSERT_TRUE(image.SetFromPixelBuffer(&buffer, false));
    EXPECT_EQ(image.Image().pixel(0, 0), qRgb(255, 0, 0)) << "the last row is the top";
    EXPECT_EQ(image.Image().pixel(0, 2), qRgb(0, 0, 255));
    buffer.bottomUp = false;
    LGuiImage upright;
    ASSERT_TRUE(upright.SetFromPixelBuffer(&buffer, false));
    EXPECT_EQ(upright.Image().pixel(0, 0), qRgb(0, 0, 255));

    LPixelBuffer unreadable;
    ASSERT_TRUE(unreadable.Create(7, 4, 4));
    unreadable.bottomUp = true;
    // Layout 7 cannot be read, so the call fails and the red-topped image from before stays.
    EXPECT_FALSE(image.SetFromPixelBuffer(&unreadable, false));
    EXPECT_EQ(image.Image().pixel(0, 0), qRgb(255, 0, 0));
    int w = 0, h = 0;
    EXPECT_TRUE(image.GetSize(w, h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 3);
    // SetSize changes the size GetSize reports (10 wide), but LGuiSizedImage still reads the
    // picture's own 1 x 3 pixels.
    image.SetSize(10, 30);
    EXPECT_TRUE(image.GetSize(w, h));
    EXPECT_EQ(w, 10);
    LGuiSizedImage sized(image);
    EXPECT_EQ(sized.Width(), 1);
    EXPECT_EQ(sized.Height(), 3);
    LGuiImage none;
    // An image with nothing set returns false and also zeroes the outputs: w was 10 just before.
    EXPECT_FALSE(none.GetSize(w, h));
    EXPECT_EQ(w, 0);
}

// ---- drawing ------------------------------------------------------------------------------

TEST_F(GuiImage, draws_a_part_scaled_into_a_rect) {
    // Left half red, right half blue, 4 x 2.
    QImage picture(4, 2, QImage::Format_ARGB32);
    // The picture is 4 x 2, with its left half red and its right half blue.
    picture.fill(Qt::red);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    LGuiImage image;
    image.SetImage(picture);

    QImage canvas(20, 10, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        // The first four numbers are the target rectangle and the last four the source rectangle,
        // so the 2 x 2 blue half fills the 10 x 10 square.
        image.DrawPart(painter, 0, 0, 10, 10, 2, 0, 2, 2);                    // the blue half, stretched
        LGuiCocoaImage::DrawImage(image, painter, 12, 0);                     // whole, own size
        LGuiCocoaImage::DrawImageScaled(LGuiImage(), painter, 0, 0, 20, 10);  // nothing
    }
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 255));
    // Column 10 lies between the stretched square (0 to 9) and the whole image drawn at 12, so it
    // stays white.
    EXPECT_EQ(canvas.pixel(10, 5), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(12, 0), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(15, 1), qRgb(0, 0, 255));
    // The whole image spans columns 12 to 15 and rows 0 to 1, so column 16 and row 2 are outside
    // it.
    EXPECT_EQ(canvas.pixel(16, 0), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(12, 2), qRgb(255, 255, 255));

    QImage half(10, 10, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::white);
    {
        QPainter painter(&half);
        // The red half is drawn at opacity 0.5 over white. Red stays 255, while green falls to
        // about half of 255, near 128.
        LGuiCocoaImage::DrawInRect(image, painter, QRectF(0, 0, 10, 10), QRectF(0, 0, 2, 2), 0.5);
    }
    QColor mixed = half.pixelColor(5, 5);
    EXPECT_NEAR(mixed.red(), 255, 2);
    EXPECT_NEAR(mixed.green(), 128, 2);
}

// A widget that paints an image part-stretched and whole, as painted controls do.
class ImageView : public QWidget {
public:
    // Only a reference is kept, so the image must outlive the view.
    explicit ImageView(const LGuiImage& image)
        : m_image(image) {
        resize(60, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The source is the 2 x 4 red half, stretched into the 30 x 30 square at the top left.
        m_image.DrawPart(painter, 0, 0, 30, 30, 0, 0, 2, 4);
        LGuiCocoaImage::DrawImage(m_image, painter, 40, 10);
    }

private:
    const LGuiImage& m_image;
};

TEST_F(GuiImage, a_painted_widget_shows_the_image_on_grab) {
    if (!vd::test::ToolsPresentOrFailInCi({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    // 4 x 4: left half red, right half blue, made by ImageMagick.
    fs::create_directories(m_folder + "/png");
    // Appending the two 2 x 4 pictures side by side with +append gives a 4 x 4 picture.
    ASSERT_EQ(vd::test::RunTool({"convert", "-size", "2x4", "xc:#ff0000", "-size", "2x4", "xc:#0000ff", "+append",
                                 m_folder + "/png/halves.png"})
                  .exitCode,
              0);
    LGuiImage image;
    ASSERT_TRUE(image.LoadResource("halves"));
    ImageView view(image);
    QImage shot = view.grab().toImage();
    // Setting VD_KEEP_GRABS to a folder saves each grab there as image_view.png.
    if (const char* keep = std::getenv("VD_KEEP_GRABS")) shot.save(QString::fromUtf8(keep) + "/image_view.png");
    // The centre of the point (x, y) in the grab's device pixels.
    const double ratio = shot.devicePixelRatio();
    auto at = [&](double x, double y) {
        return shot.pixel(static_cast<int>((x + 0.5) * ratio), static_cast<int>((y + 0.5) * ratio));
    };
    EXPECT_EQ(at(15, 15), Opaque(255, 0, 0));  // the red half, stretched to 30 x 30
    EXPECT_EQ(at(29, 29), Opaque(255, 0, 0));
    EXPECT_EQ(at(35, 15), Opaque(255, 255, 255));
    EXPECT_EQ(at(40, 10), Opaque(255, 0, 0));  // whole, 4 x 4 at (40, 10)
    EXPECT_EQ(at(43, 13), Opaque(0, 0, 255));
    EXPECT_EQ(at(44, 10), Opaque(255, 255, 255));
}

TEST_F(GuiImage, a_painted_widget_shows_the_image_on_grab_at_scale_2) {
    // Inside the child this test skips, so the child runs the plain grab test again at scale 2
    // instead of starting another child.
    if (vd::test::IsChild("grab2")) GTEST_SKIP() << "the parent of the scale-2 run";
    vd::test::RunChild("grab2", "GuiImage.a_painted_widget_shows_the_image_on_grab", {"QT_SCALE_FACTOR=2"});
}

TEST_F(GuiImage, a_second_larger_image_gives_detail_at_the_first_ones_size) {
    QImage small(10, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage large(20, 16, QImage::Format_RGB32);
    large.fill(Qt::blue);
    LGuiCocoaImage image;
    // With a null first image the result stays empty, even though a larger second image is given.
    image.SetFromCGImages(QImage(), large);
    EXPECT_TRUE(image.IsEmpty());
    // The size reported is the first image's 10 x 8, but the pixel read is blue, from the larger
    // second image.
    image.SetFromCGImages(small, large);
    int w = 0, h = 0;
    image.GetSize(&w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(image.Image().pixel(0, 0), qRgb(0, 0, 255));
}

TEST_F(GuiImage, restoring_the_arrow_drops_every_override_cursor) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    // Hiding pushes a blank cursor over the two override cursors already set.
    LGuiCursor::Hide();
    ASSERT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    { LGuiHourGlass wait; }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    LGuiCursor::Hide();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    // RestoreArrow likewise removes the blank cursor that the second Hide pushed, leaving no
    // override.
    LGuiCursor::RestoreArrow();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
