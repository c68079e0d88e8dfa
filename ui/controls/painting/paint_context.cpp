/*
 * Binds a QPainter to the library's pixel coordinates, fills rectangles with the window layer's
 * brushes, maps logical units onto a surface's pixels, and wraps a pixel buffer as a drawing
 * target. Attach scales the painter so user space is pixels and records that as the base
 * transform; PixelTransform, SetPixelTransform and the pattern fill all measure the painter's
 * current transform against that base. The surface mappings read the pixel transform, optionally
 * reduce it to its translation, put a scale in front and write it back. The bitmap context starts
 * its own painter on a QImage over the buffer's memory, flips it for bottom-up rows, then attaches
 * its context with no view.
 */
#include "ui/controls/painting/paint_context.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "ui/window/window_geometry.h"

// Premultiplied ARGB32 is a 32-bit word per pixel, so its bytes lie as B, G, R, A only on a
// little-endian host; a big-endian build stops here rather than drawing with swapped channels.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "layout 0 (B, G, R, A in memory) is Qt's premultiplied ARGB32 only on a little-endian host");

namespace {

// Truncates toward zero: 2.9 gives 2, -2.9 gives -2.
int Trunc(double value) {
    return static_cast<int>(value);
}

// 1 / the length of a transformed unit axis; 0 for a collapsed axis.
float InverseLength(double x, double y) {
    // A transform scaling by 2 maps the unit x axis to (2, 0), length 2, so one pixel is 0.5 user
    // units.
    double length = std::hypot(x, y);
    return length > 0 ? static_cast<float>(1.0 / length) : 0.0f;
}

}  // namespace

// ---- LPaintContext ---------------------------------------------------------------------

LPaintContext::LPaintContext() {
    // Every context starts with the system-size default font, and savedFont starts out equal to
    // it.
    font.Create(nullptr, false, false, 0, LSystemFontSize());
    savedFont = font;
}

void LPaintContext::Attach(QPainter* painter, QWidget* view) {
    m_painter = painter;
    m_view = view;
    // A null painter clears both bindings, and every drawing operation then returns early on
    // m_painter.
    if (!painter) return;
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The painter of a widget works in points: its user space becomes pixels.
    double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At a ratio of 2 the painter is scaled by 0.5, so a 200-unit rectangle covers 100 points,
    // which is 200 device pixels.
    if (ratio > 0 && ratio != 1.0) painter->scale(1.0 / ratio, 1.0 / ratio);
    // Taken after the scaling and after anything the painter already had, such as the bitmap
    // context's bottom-up flip, so every later "pixel" measurement includes both.
    m_baseTransform = painter->worldTransform();
}

void LPaintContext::GetSize(int* width, int* height) const {
    int w = 0, h = 0;
    if (m_view) {
        // The view's size is in points; it becomes pixels only for a backing scale above 1.0, so
        // 101 points at 1.5 gives 151 (151.5 truncated), while below 1.0 the size stays in points.
        double backing = LGetBackingScaleFactor(m_view);
        w = Trunc(m_view->width());
        h = Trunc(m_view->height());
        if (backing > 1.0) {
            w = Trunc(w * backing);
            h = Trunc(h * backing);
        }
    } else {
        w = Trunc(area.width());
        h = Trunc(area.height());
    }
    // Either output may be null; only the requested values are written.
    if (width) *width = w;
    if (height) *height = h;
}

void LPaintContext::FillRect(const LGuiBrush* brush, float x, float y, float width, float height) {
    if (!brush) return;
    // Unknown kinds fall through to default and draw nothing.
    switch (brush->kind) {
    case kLBrushSolid: FillSolidRect(brush, x, y, width, height); break;
    case kLBrushLinearGradient: FillLinearGradientRect(brush, x, y, width, height); break;
    case kLBrushRadialGradient: FillRadialGradientRect(brush, x, y, width, height); break;
    case kLBrushPattern: FillPatternRect(brush, x, y, width, height); break;
    default: break;
    }
}

void LPaintContext::FillSolidRect(const LGuiBrush* brush, float x, float y, float width, float height) {
    if (!m_painter || !brush) return;
    m_painter->fillRect(QRectF(x, y, width, height), brush->colour.ToQColor());
}

void LPaintContext::FillLinearGradientRect(const LGuiBrush* brush, float x, float y, float width, float height) {
    if (!m_painter || !brush) return;
    // The brush builders may hand back NoBrush, in which case nothing is filled.
    QBrush fill = LMakeLinearGradientBrush(*brush);
    if (fill.style() != Qt::NoBrush) m_painter->fillRect(QRectF(x, y, width, height), fill);
}

void LPaintContext::FillRadialGradientRect(const LGuiBrush* brush, float x, float y, float width, float height) {
    if (!m_painter || !brush) return;
    QBrush fill = LMakeRadialGradientBrush(*brush);
    if (fill.style() != Qt::NoBrush) m_painter->fillRect(QRectF(x, y, width, height), fill);
}

void LPaintContext::FillPatternRect(const LGuiBrush* brush, float x, float y, float width, float height) {
    if (!m_painter || !brush) return;
    // The pattern sits in the context's pixel space, whatever transform the
    // painter has meanwhile: Qt applies a brush's transform in user space.
    QBrush fill = LMakePatternBrush(*brush, m_baseTransform * m_painter->worldTransform().inverted());
    if (fill.style() != Qt::NoBrush) m_painter->fillRect(QRectF(x, y, width, height), fill);
}

void LPaintContext::PushTransform() {
    // Without a painter nothing is pushed, so a later PopTransform returns false.
    if (m_painter) m_transformStack.push_back(m_painter->worldTransform());
}

bool LPaintContext::PopTransform() {
    // An empty stack leaves the painter's transform as it is.
    if (!m_painter || m_transformStack.empty()) return false;
    m_painter->setWorldTransform(m_transformStack.back());
    m_transformStack.pop_back();
    return true;
}

QTransform LPaintContext::PixelTransform() const {
    if (!m_painter) return QTransform();
    // The world transform is the pixel transform followed by the base, so removing the base gives
    // the pixel part; straight after Attach this is the identity.
    return m_painter->worldTransform() * m_baseTransform.inverted();
}

void LPaintContext::SetPixelTransform(const QTransform& transform) {
    // The inverse of PixelTransform: setting a transform and reading it back gives the same
    // transform.
    if (m_painter) m_painter->setWorldTransform(transform * m_baseTransform);
}

// ---- LPaintSurface ----------------------------------------------------------------------

namespace {

// Reports the pixel position of user point (1, 1); for modes 0 and 2 keeps
// only the transform's origin.
bool BeginMapping(LPaintContext* context, float* deviceX, float* deviceY, int mode, QTransform& pixels) {
    // Fails without a context or a painter, leaving the outputs untouched and the transform
    // unchanged.
    if (!context || !context->Painter()) return false;
    pixels = context->PixelTransform();
    // Measured on the transform as it stands, before modes 0 and 2 reduce it.
    QPointF one = pixels.map(QPointF(1, 1));
    if (deviceX) *deviceX = static_cast<float>(one.x());
    if (deviceY) *deviceY = static_cast<float>(one.y());
    // Keeps only dx and dy, dropping scale, rotation and shear.
    if (mode == 0 || mode == 2) pixels = QTransform::fromTranslate(pixels.dx(), pixels.dy());
    return true;
}

void EndMapping(LPaintContext* context, QTransform pixels, int mode, double scaleX, double scaleY) {
    // The scale comes first in Qt's order, so it acts in user space before the kept transform. A
    // mode outside 0 to 3 neither reduces nor scales, and the transform is written back unchanged.
    if (mode == 0 || mode == 1)
        pixels = QTransform::fromScale(scaleX, scaleY) * pixels;
    else if (mode == 2 || mode == 3)
        pixels = QTransform::fromScale(std::min(scaleX, scaleY), std::min(scaleX, scaleY)) * pixels;
    context->SetPixelTransform(pixels);
}

}  // namespace

void LPaintSurface::MapUnits(LPaintContext* context, float* deviceX, float* deviceY, int mode, float sx, float sy) {
    // Guards the divisions below.
    if (sx == 0 || sy == 0) return;
    QTransform pixels;
    if (!BeginMapping(context, deviceX, deviceY, mode, pixels)) return;
    if (mode == 2 || mode == 3) {
        // Both axes use 1 / the smaller value: sx 2 and sy 4 give 0.5 on each axis, where modes 0
        // and 1 would give 0.5 and 0.25.
        double uniform = 1.0 / std::min(sx, sy);
        EndMapping(context, pixels, mode, uniform, uniform);
    } else {
        EndMapping(context, pixels, mode, 1.0 / sx, 1.0 / sy);
    }
}

void LPaintSurface::MapLogicalSize(LPaintContext* context, int width, int height, float* deviceX, float* deviceY,
                                   int mode) {
    // Guards the divisions below.
    if (width == 0 || height == 0) return;
    QTransform pixels;
    if (!BeginMapping(context, deviceX, deviceY, mode, pixels)) return;
    if (mode == 2 || mode == 3) {
        // A 800 x 600 surface with logical size 1000 x 500 gives 600 / 1000 = 0.6 on both axes
        // here; modes 0 and 1 give 0.8 and 1.2.
        double uniform = static_cast<double>(std::min(m_pixelWidth, m_pixelHeight)) / std::max(width, height);
        EndMapping(context, pixels, mode, uniform, uniform);
    } else {
        EndMapping(context, pixels, mode, static_cast<double>(m_pixelWidth) / width,
                   static_cast<double>(m_pixelHeight) / height);
    }
}

void LPaintSurface::GetUnitScale(LPaintContext* context, float* unitX, float* unitY) {
    if (!context) return;
    QTransform pixels = context->PixelTransform();
    // In Qt's row-vector layout the images of the unit axes are (m11, m12) and (m21, m22).
    if (unitX) *unitX = InverseLength(pixels.m11(), pixels.m12());
    if (unitY) *unitY = InverseLength(pixels.m21(), pixels.m22());
}

// ---- LBitmapPaintContext --------------------------------------------------------------

LBitmapPaintContext::LBitmapPaintContext(LPixelBuffer* buffer)
    : m_buffer(buffer) {
    // The pixel size is recorded even for a buffer that is refused below, so the surface still
    // reports its size; a side above INT32_MAX leaves both sides at 0.
    if (buffer && buffer->width <= static_cast<std::uint32_t>(INT32_MAX) &&
        buffer->height <= static_cast<std::uint32_t>(INT32_MAX)) {
        m_pixelWidth = static_cast<int>(buffer->width);
        m_pixelHeight = static_cast<int>(buffer->height);
    }
    // Any failed check leaves the image null and the painter inactive, and the context is never
    // attached, so every drawing call does nothing.
    if (!buffer || buffer->layout != 0 || !buffer->HoldsRows() || buffer->width == 0 || buffer->height == 0 ||
        buffer->width > static_cast<std::uint32_t>(INT32_MAX) ||
        buffer->height > static_cast<std::uint32_t>(INT32_MAX) ||
        buffer->stride > static_cast<std::uint64_t>(INT32_MAX))
        return;
    // Premultiplied ARGB32 is B, G, R, A in memory here: the image draws
    // straight into the buffer's bytes.
    m_image = QImage(buffer->Data(), static_cast<int>(buffer->width), static_cast<int>(buffer->height),
                     static_cast<qsizetype>(buffer->stride), QImage::Format_ARGB32_Premultiplied);
    // A failed begin also leaves the context without a painter.
    if (m_image.isNull() || !m_painter.begin(&m_image)) return;
    // Rows stored bottom-up are drawn upside down, so the picture stands
    // upright once the image code turns the buffer over.
    if (buffer->bottomUp) m_painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, buffer->height));
    // Attached after the flip so the base transform includes it; with no view, GetSize reports the
    // area.
    m_context.Attach(&m_painter, nullptr);
    // Gives GetSize the buffer's size in pixels.
    m_context.area = QRectF(0, 0, buffer->width, buffer->height);
}

LBitmapPaintContext::~LBitmapPaintContext() {
    // The context lets go of the painter first so it holds no pointer to a finished painter;
    // ending the painter completes its drawing in the buffer's memory.
    m_context.Attach(nullptr, nullptr);
    if (m_painter.isActive()) m_painter.end();
}
