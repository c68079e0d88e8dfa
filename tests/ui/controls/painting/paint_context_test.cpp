// The paint context: fills into pixel buffers byte by byte, gradients and
// patterns against Qt's own gradient and texture brushes, the coordinate
// mapping of a paint surface, and painting over a widget at scale 1 and 2.
#include "ui/controls/painting/paint_context.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

#include "tests/ui/controls/paint_test_support.h"
#include "tests/support/child_test.h"

namespace {

using vd::test::ImageOfBuffer;
using vd::test::LargestDifference;

class PaintContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
};

LGuiColorAlpha Colour(int r, int g, int b, int a = 255) {
    return LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(r, g, b), static_cast<std::uint8_t>(a));
}

// Qt's own picture: the rectangle filled with brush over transparent pixels.
QImage QtFilled(int width, int height, const QRectF& rect, const QBrush& brush) {
    // Builds the reference picture: a transparent premultiplied image filled by Qt with
    // antialiasing and smooth pixmap transforms on. It uses the same format ImageOfBuffer gives,
    // so LargestDifference compares like with like.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect, brush);
    return image;
}

// The same rectangle filled through a bitmap paint context.
QImage OursFilled(int width, int height, const QRectF& rect, const LGuiBrush& brush) {
    LPixelBuffer buffer;
    EXPECT_TRUE(buffer.Create(0, width, height));
    {
        // The context exists only inside this block. The buffer is read after the block ends,
        // which is when the tests below expect the pixels to be in it.
        LBitmapPaintContext bitmap(&buffer);
        bitmap.Context().FillRect(&brush, rect.x(), rect.y(), rect.width(), rect.height());
    }
    return ImageOfBuffer(buffer);
}

// A bitmap paint context over a fresh buffer.
struct Canvas {
    // buffer is declared before bitmap, and members are destroyed in reverse order, so the context
    // ends before the buffer it draws into.
    Canvas(int width, int height) {
        EXPECT_TRUE(buffer.Create(0, width, height));
        bitmap = std::make_unique<LBitmapPaintContext>(&buffer);
    }
    LPaintContext& Context() { return bitmap->Context(); }
    LPixelBuffer buffer;
    std::unique_ptr<LBitmapPaintContext> bitmap;
};

// ---- pixel buffers --------------------------------------------------------------------------

TEST_F(PaintContext, a_filled_buffer_reads_blue_green_red_alpha_after_the_context_ends) {
    LPixelBuffer buffer;
    ASSERT_TRUE(buffer.Create(0, 4, 4));
    {
        LBitmapPaintContext bitmap(&buffer);
        LGuiBrush brush = LGuiBrush::Solid(Colour(200, 100, 50));
        bitmap.Context().FillRect(&brush, 0, 0, 4, 4);
    }
    // Layout 0 stores each pixel as blue, green, red, alpha, row after row at stride bytes; colour
    // (200, 100, 50) reads back as 50, 100, 200, 255.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = buffer.Data() + y * buffer.stride + x * 4;
            EXPECT_EQ(p[0], 50);
            EXPECT_EQ(p[1], 100);
            EXPECT_EQ(p[2], 200);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(PaintContext, a_one_pixel_fill_at_the_origin_changes_only_the_first_four_bytes) {
    LPixelBuffer buffer;
    ASSERT_TRUE(buffer.Create(0, 4, 4));
    {
        LBitmapPaintContext bitmap(&buffer);
        LGuiBrush brush = LGuiBrush::Solid(Colour(1, 2, 3));
        bitmap.Context().FillRect(&brush, 0, 0, 1, 1);
    }
    const std::uint8_t* bytes = buffer.Data();
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 255);
    // A new buffer starts all zero, and the fill of the first pixel must touch nothing else, down
    // to the last byte.
    for (std::uint64_t i = 4; i < buffer.GetByteSize64(); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(PaintContext, a_bottom_up_buffer_gets_the_top_row_last_in_memory) {
    LPixelBuffer buffer;
    ASSERT_TRUE(buffer.Create(0, 4, 3));
    // Row 0 is stored last: with 3 rows the top-left pixel sits at offset 2 × stride, while the
    // first stored row keeps alpha 0.
    buffer.bottomUp = true;
    {
        LBitmapPaintContext bitmap(&buffer);
        LGuiBrush brush = LGuiBrush::Solid(Colour(1, 2, 3));
        bitmap.Context().FillRect(&brush, 0, 0, 1, 1);
    }
    const std::uint8_t* last = buffer.Data() + 2 * buffer.stride;
    EXPECT_EQ(last[0], 3);
    EXPECT_EQ(last[3], 255);
    EXPECT_EQ(buffer.Data()[3], 0);
    // The image made of it has the pixel at the top left.
    LGuiImage image;
    ASSERT_TRUE(image.SetFromPixelBuffer(&buffer, false));
    EXPECT_EQ(image.Image().pixelColor(0, 0), QColor(1, 2, 3));
}

TEST_F(PaintContext, buffers_of_other_layouts_get_no_drawing) {
    LPixelBuffer buffer;
    // Layout 1 gets no painter, so the fill and the text below must be no-ops and every byte stays
    // zero.
    ASSERT_TRUE(buffer.Create(1, 4, 4));
    LBitmapPaintContext bitmap(&buffer);
    EXPECT_EQ(bitmap.Context().Painter(), nullptr);
    LGuiBrush brush = LGuiBrush::Solid(Colour(9, 9, 9));
    bitmap.Context().FillRect(&brush, 0, 0, 4, 4);
    bitmap.Context().DrawText("text", 0, 0, 4, 4, 0, 0, 0, 0);
    for (std::uint64_t i = 0; i < buffer.GetByteSize64(); ++i)
        ASSERT_EQ(buffer.Data()[i], 0);
}

TEST_F(PaintContext, an_unknown_brush_kind_fills_nothing) {
    LGuiBrush brush = LGuiBrush::Solid(Colour(9, 9, 9));
    // Sets a kind that no brush uses. The result must equal Qt's fill of an empty rectangle with
    // an empty brush, that is, all transparent.
    brush.kind = 7;
    QImage ours = OursFilled(8, 8, QRectF(0, 0, 8, 8), brush);
    EXPECT_EQ(LargestDifference(ours, QtFilled(8, 8, QRectF(), QBrush())), 0);
}

// ---- gradients and patterns against Qt --------------------------------------------------------

TEST_F(PaintContext, linear_gradients_match_qts_own_within_two_levels) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        QRectF rect;
    };
    // The third case fills only (20, 5, 50, 30), with a gradient running upward from y 40 to y 0.
    // The gradient's points are in buffer coordinates, not relative to the filled rectangle, just
    // as in Qt.
    const Case cases[] = {
        {"horizontal", 10, 0, 90, 0, QRectF(0, 0, 100, 40)},
        {"diagonal", 5, 5, 60, 35, QRectF(0, 0, 100, 40)},
        {"inside_a_part", 0, 40, 0, 0, QRectF(20, 5, 50, 30)},
    };
    for (const Case& c : cases) {
        LGuiBrush ours = LGuiBrush::Linear(c.x0, c.y0, c.x1, c.y1);
        // Given out of order: the fill sorts them.
        ours.linearStops.Add(1.0f, Colour(0, 0, 255));
        ours.linearStops.Add(0.0f, Colour(255, 0, 0));
        ours.linearStops.Add(0.4f, Colour(0, 200, 0, 128));
        QLinearGradient theirs(c.x0, c.y0, c.x1, c.y1);
        theirs.setColorAt(0.0, QColor(255, 0, 0));
        theirs.setColorAt(0.4, QColor(0, 200, 0, 128));
        theirs.setColorAt(1.0, QColor(0, 0, 255));
        QImage mine = OursFilled(100, 40, c.rect, ours);
        vd::test::KeepPicture(mine, std::string("linear_") + c.name);
        // Two levels per byte allow for rounding differences between the two ways of drawing.
        EXPECT_LE(LargestDifference(mine, QtFilled(100, 40, c.rect, theirs)), 2) << c.name;
    }
}

TEST_F(PaintContext, elliptical_radial_gradients_match_qts_own_within_two_levels) {
    LGuiBrush ours = LGuiBrush::Radial(50, 30, 40, 20);
    ours.radialStops.Add(0.0f, Colour(255, 255, 0));
    ours.radialStops.Add(0.7f, Colour(0, 128, 255));
    ours.radialStops.Add(1.0f, Colour(20, 20, 20, 200));
    QRadialGradient circle(QPointF(50, 60), 40);  // in a space squeezed by ry / rx = 0.5
    circle.setColorAt(0.0, QColor(255, 255, 0));
    circle.setColorAt(0.7, QColor(0, 128, 255));
    circle.setColorAt(1.0, QColor(20, 20, 20, 200));
    QBrush theirs(circle);
    // The y scale of 0.5 maps Qt's circle, centred at (50, 60) with radius 40, onto centre (50,
    // 30) with a vertical radius of 20. That is the ellipse Radial(50, 30, 40, 20) asks for.
    theirs.setTransform(QTransform::fromScale(1, 0.5));
    QImage mine = OursFilled(100, 60, QRectF(0, 0, 100, 60), ours);
    vd::test::KeepPicture(mine, "radial");
    EXPECT_LE(LargestDifference(mine, QtFilled(100, 60, QRectF(0, 0, 100, 60), theirs)), 2);
    // Near the centre the first stop's colour, far outside the last's.
    QColor centre = mine.pixelColor(50, 30);
    EXPECT_GE(centre.red(), 240);
    EXPECT_GE(centre.green(), 245);
    EXPECT_LE(centre.blue(), 15);
    // Pixel (99, 0) lies outside the ellipse, so it must carry the last stop's alpha of 200, give
    // or take one.
    EXPECT_LE(std::abs(mine.pixelColor(99, 0).alpha() - 200), 1);
}

TEST_F(PaintContext, a_radial_brush_without_a_radius_fills_with_its_last_colour) {
    // With either radius at zero, the whole rectangle must be exactly the last colour, blue, with
    // no gradient at all.
    for (auto [rx, ry] : {std::pair{0.0f, 10.0f}, std::pair{10.0f, 0.0f}}) {
        LGuiBrush brush = LGuiBrush::Radial(5, 5, rx, ry);
        brush.radialStops.Add(0.0f, Colour(255, 0, 0));
        brush.radialStops.Add(1.0f, Colour(0, 0, 255));
        QImage mine = OursFilled(10, 10, QRectF(0, 0, 10, 10), brush);
        EXPECT_EQ(LargestDifference(mine, QtFilled(10, 10, QRectF(0, 0, 10, 10), QColor(0, 0, 255))), 0);
    }
}

// A tile with colours and a transparent half.
QImage ColouredTile() {
    // A 6 x 4 tile: columns 0 to 2 are opaque orange, columns 3 to 5 of rows 0 and 1 are
    // half-transparent blue, and the rest is fully transparent.
    QImage tile(6, 4, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.fillRect(0, 0, 3, 4, QColor(255, 200, 0));
    painter.fillRect(3, 0, 3, 2, QColor(0, 90, 200, 128));
    return tile;
}

// Qt's texture brush of the tile's shape in black.
QBrush BlackTexture(const QImage& tile, double angle) {
    // Converted to non-premultiplied ARGB32 so that qRgba(0, 0, 0, alpha) keeps each pixel's alpha
    // while making it black. The brush then rotates by angle radians about the origin.
    QImage mask = tile.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.setPixel(x, y, qRgba(0, 0, 0, qAlpha(mask.pixel(x, y))));
    QBrush brush(mask);
    QTransform rotation;
    rotation.rotateRadians(angle);
    brush.setTransform(rotation);
    return brush;
}

TEST_F(PaintContext, pattern_brushes_paint_the_tiles_shape_in_black_like_qts_texture_brush) {
    for (double angle : {0.0, 0.5, M_PI / 4}) {
        LGuiImage tile;
        tile.SetImage(ColouredTile());
        LGuiBrush ours = LGuiBrush::Pattern(tile, static_cast<float>(angle));
        QRectF rect(3, 2, 40, 30);
        QImage mine = OursFilled(48, 36, rect, ours);
        vd::test::KeepPicture(mine, "pattern_" + std::to_string(angle));
        EXPECT_LE(LargestDifference(mine, QtFilled(48, 36, rect, BlackTexture(ColouredTile(), angle))), 2) << angle;
        // The tile is anchored at the buffer's origin, not at the rectangle's corner (3, 2). So
        // (6, 2) is tile pixel (0, 2), opaque; (9, 5) is (3, 1), in the half-transparent part; and
        // (10, 3) is (4, 3), transparent.
        if (angle == 0.0) {
            // Opaque black where the tile is opaque, half black where it is half.
            EXPECT_EQ(mine.pixelColor(6, 2), QColor(0, 0, 0, 255));
            EXPECT_EQ(mine.pixelColor(9, 5).alpha(), 128);
            EXPECT_EQ(mine.pixelColor(9, 5).red(), 0);
            EXPECT_EQ(mine.pixelColor(10, 3).alpha(), 0);
        }
    }
}

TEST_F(PaintContext, a_pattern_stays_on_the_pixel_grid_under_a_moved_origin) {
    LGuiImage tile;
    tile.SetImage(ColouredTile());
    LGuiBrush brush = LGuiBrush::Pattern(tile, 0);
    LPixelBuffer buffer;
    ASSERT_TRUE(buffer.Create(0, 24, 16));
    {
        LBitmapPaintContext bitmap(&buffer);
        // With the origin moved by (2, 1), the fill at (-2, -1) covers the whole buffer. The tiles
        // must still start at pixel (0, 0), giving an exact match with zero difference.
        bitmap.Context().Painter()->translate(2, 1);
        bitmap.Context().FillRect(&brush, -2, -1, 24, 16);
    }
    EXPECT_EQ(LargestDifference(ImageOfBuffer(buffer),
                                QtFilled(24, 16, QRectF(0, 0, 24, 16), BlackTexture(ColouredTile(), 0))),
              0);
}

TEST_F(PaintContext, saved_transforms_come_back_newest_first) {
    Canvas canvas(8, 8);
    LPaintContext& context = canvas.Context();
    // Each PushTransform saves the current transform; PopTransform restores the newest saved one
    // and returns false once none is left.
    context.PushTransform();
    context.Painter()->translate(3, 0);
    context.PushTransform();
    context.Painter()->scale(2, 2);
    EXPECT_TRUE(context.PopTransform());
    // The first pop restores the transform saved by the second push, translate(3, 0), which drops
    // the scale.
    EXPECT_EQ(context.PixelTransform(), QTransform::fromTranslate(3, 0));
    EXPECT_TRUE(context.PopTransform());
    EXPECT_TRUE(context.PixelTransform().isIdentity());
    EXPECT_FALSE(context.PopTransform());
}

// ---- coordinate mapping ------------------------------------------------------------------------

class Surface : public LPaintSurface {
public:
    // Sets the surface's pixel size fields directly, so MapUnits runs on a surface of known size.
    Surface(int width, int height) {
        m_pixelWidth = width;
        m_pixelHeight = height;
    }
};

TEST_F(PaintContext, map_units_mode_0_drops_the_scaling_and_keeps_the_origin) {
    Canvas canvas(16, 16);
    LPaintContext& context = canvas.Context();
    context.Painter()->translate(4, 2);
    context.Painter()->scale(3, 3);
    float dx = 0, dy = 0;
    Surface surface(16, 16);
    surface.MapUnits(&context, &dx, &dy, 0, 2, 2);
    EXPECT_FLOAT_EQ(dx, 7);  // user point (1, 1) before: 4 + 3, 2 + 3
    EXPECT_FLOAT_EQ(dy, 5);
    // The new transform keeps the translation (4, 2) but maps 2 units to 1 pixel, so (2, 2) lands
    // at (4 + 1, 2 + 1).
    QPointF mapped = context.PixelTransform().map(QPointF(2, 2));
    EXPECT_DOUBLE_EQ(mapped.x(), 5);  // two units are one pixel now
    EXPECT_DOUBLE_EQ(mapped.y(), 3);
}

TEST_F(PaintContext, map_units_mode_1_keeps_the_transform_and_only_scales) {
    Canvas canvas(16, 16);
    LPaintContext& context = canvas.Context();
    context.Painter()->translate(4, 2);
    context.Painter()->scale(3, 3);
    Surface surface(16, 16);
    surface.MapUnits(&context, nullptr, nullptr, 1, 2, 4);
    // The existing scale of 3 is divided by the units, giving 3 / 2 across and 3 / 4 down, so (2,
    // 4) lands at (4 + 3, 2 + 3).
    QPointF mapped = context.PixelTransform().map(QPointF(2, 4));
    EXPECT_DOUBLE_EQ(mapped.x(), 7);
    EXPECT_DOUBLE_EQ(mapped.y(), 5);
    // A zero unit leaves everything alone.
    QTransform before = context.PixelTransform();
    surface.MapUnits(&context, nullptr, nullptr, 0, 0, 4);
    EXPECT_EQ(context.PixelTransform(), before);
}

TEST_F(PaintContext, map_logical_size_fits_the_logical_size_onto_the_pixels) {
    Canvas canvas(200, 100);
    LBitmapPaintContext& bitmap = *canvas.bitmap;
    LPaintContext& context = canvas.Context();
    // Mapping 1000 x 1000 logical units onto 200 x 100 pixels gives factors of 0.2 across and 0.1
    // down, so the far corner lands on (200, 100).
    bitmap.MapLogicalSize(&context, 1000, 1000, nullptr, nullptr, 0);
    QPointF corner = context.PixelTransform().map(QPointF(1000, 1000));
    EXPECT_DOUBLE_EQ(corner.x(), 200);
    EXPECT_DOUBLE_EQ(corner.y(), 100);
    // In mode 2 the test expects one factor on both axes: (1000, 500) lands on (100, 50), a factor
    // of 0.1 each way.
    bitmap.MapLogicalSize(&context, 1000, 500, nullptr, nullptr, 2);  // isotropic
    corner = context.PixelTransform().map(QPointF(1000, 500));
    EXPECT_DOUBLE_EQ(corner.x(), 100);
    EXPECT_DOUBLE_EQ(corner.y(), 50);
}

TEST_F(PaintContext, the_unit_scale_holds_under_rotation) {
    Canvas canvas(8, 8);
    LBitmapPaintContext& bitmap = *canvas.bitmap;
    LPaintContext& context = canvas.Context();
    float ux = 0, uy = 0;
    context.Painter()->scale(2, 4);
    // The unit scale is the inverse of the painter's scale: 1 / 2 and 1 / 4.
    bitmap.GetUnitScale(&context, &ux, &uy);
    EXPECT_FLOAT_EQ(ux, 0.5f);
    EXPECT_FLOAT_EQ(uy, 0.25f);
    context.Painter()->rotate(45);
    // After a 45 degree turn, the expected x value is the inverse of hypot(2 cos 45°, 4 sin 45°),
    // and both values must be finite.
    bitmap.GetUnitScale(&context, &ux, &uy);
    EXPECT_TRUE(std::isfinite(ux) && std::isfinite(uy));
    EXPECT_NEAR(ux, 1 / std::hypot(2 * std::cos(M_PI / 4), 4 * std::sin(M_PI / 4)), 1e-5);
    context.Painter()->scale(0, 1);
    // A zero scale makes the transform singular; the expected result is 0, not infinity.
    bitmap.GetUnitScale(&context, &ux, &uy);
    EXPECT_EQ(ux, 0.0f);
}

// ---- over a widget ------------------------------------------------------------------------------

// Paints a 10 x 10 pixel square at (4, 6) pixels and reports the backing
// scale, the context's size and the square's extent in the grabbed picture.
VD_CHILD_TEST_F(PaintContext, child_paints_in_pixels, vd::test::IsChild("pixels")) {
    vd::test::PaintedWidget widget;
    int contextWidth = 0, contextHeight = 0;
    widget.paint = [&](LPaintContext& context) {
        context.GetSize(&contextWidth, &contextHeight);
        LGuiBrush brush = LGuiBrush::Solid(Colour(0, 0, 0));
        // Coordinates are device pixels, so this square covers pixels 4 to 13 across and 6 to 15
        // down.
        context.FillRect(&brush, 4, 6, 10, 10);
        // The gradient spans the fill's own 20 x 20 pixels, so once shifted 20 to the left it
        // matches Qt's gradient from (0, 0) to (20, 20).
        LGuiBrush gradient = LGuiBrush::Linear(20, 0, 40, 20);
        gradient.linearStops.Add(0, Colour(255, 0, 0));
        gradient.linearStops.Add(1, Colour(0, 0, 255));
        context.FillRect(&gradient, 20, 0, 20, 20);
    };
    // At scale 2 this 40 x 30 widget has 80 x 60 pixels, which is the context size reported back.
    widget.resize(40, 30);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QImage picture = widget.grab().toImage();
    vd::test::KeepPicture(picture, std::string("widget_scale_") + std::getenv("QT_SCALE_FACTOR"));
    // Finds the bounding box of dark pixels in the left 20 columns, where only the black square is
    // drawn; if none are found it stays at picture size and -1.
    int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 20; ++x)
            if (qGray(picture.pixel(x, y)) < 128) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    // Qt's own gradient on the same pixels.
    QLinearGradient qt(0, 0, 20, 20);
    qt.setColorAt(0, QColor(255, 0, 0));
    qt.setColorAt(1, QColor(0, 0, 255));
    QImage expected = QtFilled(20, 20, QRectF(0, 0, 20, 20), qt);
    QImage got = picture.copy(20, 0, 20, 20);
    // The copy keeps the grab's device pixel ratio; setting it to 1 makes it plain pixels like the
    // reference image.
    got.setDevicePixelRatio(1);
    // Prints one line of eight numbers: the grab's pixel ratio, the context size, the box's left,
    // top, right and bottom, and the gradient's largest difference. RunChild hands them back as
    // integers.
    std::printf("RESULT %g %d %d %d %d %d %d %d\n", picture.devicePixelRatio(), contextWidth, contextHeight, left, top,
                right, bottom, LargestDifference(got, expected));
}

TEST_F(PaintContext, widget_painting_is_in_pixels_at_scale_1_and_2) {
    for (int scale : {1, 2}) {
        // Each scale runs in a new process whose environment sets QT_SCALE_FACTOR.
        std::vector<int> got = vd::test::RunChild("pixels", "PaintContext.child_paints_in_pixels",
                                                  {"QT_SCALE_FACTOR=" + std::to_string(scale)});
        ASSERT_EQ(got.size(), 8u) << scale;
        EXPECT_EQ(got[0], scale);
        EXPECT_EQ(got[1], 40 * scale);  // the context's size in pixels
        EXPECT_EQ(got[2], 30 * scale);
        EXPECT_EQ(got[3], 4);  // the square lands on the same pixels at any scale
        EXPECT_EQ(got[4], 6);
        // 4 + 10 - 1 = 13 and 6 + 10 - 1 = 15, the last pixels the square covers.
        EXPECT_EQ(got[5], 13);
        EXPECT_EQ(got[6], 15);
        EXPECT_LE(got[7], 2) << "gradient against Qt's at scale " << scale;
    }
}

}  // namespace
