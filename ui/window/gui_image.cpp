/*
 * Turns pixel buffers, resource files, theme icons and file-type icons into Qt images held by
 * LGuiCocoaImage, and draws them with a QPainter. Files are read only through LoadFile, which
 * reports a read failure through LFailF. Each loader here assigns m_image only on success. Drawing
 * funnels into DrawInRect, which maps a source rect given in image points to pixels through the
 * image's device pixel ratio. LGuiIcon and LGuiImage add a remembered size, and the two cursor
 * functions share one hidden flag.
 */
#include "ui/window/gui_image.h"

#include <cstring>
#include <string>

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>

#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "ui/window/image_resources.h"
#include "ui/window/pictures.h"
#include "ui/window/pixel_buffer.h"

namespace {

// Set by Hide so that repeated hides push only one blank override cursor; RestoreArrow clears it.
bool g_cursorHidden = false;

// A QImage of the buffer's rows in a format whose bytes match the buffer's.
QImage ImageOfRows(const LPixelBuffer& buffer, QImage::Format format) {
    QImage image(static_cast<int>(buffer.width), static_cast<int>(buffer.height), format);
    if (image.isNull()) return image;
    const std::uint64_t rowBytes = buffer.RowBytes();
    const std::uint8_t* source = buffer.Data();
    for (std::uint32_t y = 0; y < buffer.height; ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), source + y * buffer.stride, rowBytes);
    return image;
}

}  // namespace

// ---- pixel buffers to images ----------------------------------------------------

QImage LCreateCGImageFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha) {
    if (!buffer || buffer->width < 1 || buffer->height < 1 || !buffer->HoldsRows()) return QImage();
    // Width and height are cast to int in ImageOfRows, so larger values are refused here.
    if (buffer->width > INT32_MAX || buffer->height > INT32_MAX) return QImage();
    switch (buffer->layout) {
    // B, G, R, A in memory is Qt's 32-bit ARGB on a little-endian host. The
    // program's bitmaps are drawn premultiplied, so they are read that way.
    case 0: return ImageOfRows(*buffer, ignoreAlpha ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // Layout 1 is read as three bytes per pixel in Qt's BGR888 order.
    case 1: return ImageOfRows(*buffer, QImage::Format_BGR888);
    // 16-bit words, 5 bits each for red, green and blue below an unused bit.
    case 4: return ImageOfRows(*buffer, QImage::Format_RGB555);
    // Any other layout gives a null image, as does a QImage that could not be allocated.
    default: return QImage();
    }
}

QImage LCreateCGImageFromPixelBufferEx(const LPixelBuffer* buffer, bool ignoreAlpha) {
    if (buffer && buffer->needsConversion) {
        // The flag is checked before any pixel is read; the failure text is reported and the
        // result is null.
        LFailText("The bitmap needs a conversion that this program cannot make");
        return QImage();
    }
    return LCreateCGImageFromPixelBuffer(buffer, ignoreAlpha);
}

// ---- LGuiCocoaImage -----------------------------------------------------------

bool LGuiCocoaImage::LoadFile(const char* path) {
    if (!path || !*path) return false;
    QImageReader reader(QString::fromUtf8(path));
    QImage image = reader.read();
    if (image.isNull()) {
        LFailF("Cannot read the image \"%s\": %s", path, reader.errorString().toUtf8().constData());
        return false;
    }
    m_image = image;
    return true;
}

bool LGuiCocoaImage::LoadNamedIcon(const char* name) {
    if (!name || !*name) return false;
    // The theme's picture or our drawing, made for the screen's pixel ratio.
    if (LPictureIsDrawn(name)) {
        QImage image = LPictureImage(name);
        if (!image.isNull()) {
            m_image = image;
            return true;
        }
    }
    for (const char* type : {"tiff", "icns"}) {
        std::string path = LImageResourcePath(type, name);
        // The first existing file decides: a TIFF that fails to read returns false without trying
        // the ICNS file.
        if (LFileExists(path.c_str())) return LoadFile(path.c_str());
    }
    return false;
}

bool LGuiCocoaImage::LoadResource(const char* name) {
    if (!name || !*name) return false;
    // The first existing file in the order cur, tiff, png, jpg is the only one read, even when
    // reading it fails.
    for (const char* type : {"cur", "tiff", "png", "jpg"}) {
        std::string path = LImageResourcePath(type, name);
        if (LFileExists(path.c_str())) return LoadFile(path.c_str());
    }
    return false;
}

bool LGuiCocoaImage::LoadFileTypeIcon(const char* path) {
    if (!path || !*path) return false;
    QString file = QString::fromUtf8(path);
    // The file's own pixels are used only when the file exists, Qt recognises its format and it
    // reads; otherwise its extension decides.
    if (LFileExists(path) && !QImageReader::imageFormat(file).isEmpty() && LoadFile(path)) return true;
    QString suffix = file.section('/', -1);
    int dot = suffix.lastIndexOf('.');
    suffix = dot >= 0 ? suffix.mid(dot + 1) : QString();
    // Matching a made-up name by extension alone keeps the MIME lookup away from the file's
    // contents: "/a/b/report.pdf" is looked up as "file.pdf".
    QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
    // The type's specific icon name is tried first and its generic icon name is the fallback; the
    // result is a 32 by 32 pixmap.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) return false;
    QImage image = icon.pixmap(32, 32).toImage();
    if (image.isNull()) return false;
    m_image = image;
    return true;
}

void LGuiCocoaImage::SetFromCGImages(const QImage& image, const QImage& second) {
    if (image.isNull()) return;
    // Example: an image 32 wide with a second image 64 wide keeps the second at pixel ratio 2, so
    // it measures 32 points. A second image no wider than the first is ignored.
    if (!second.isNull() && second.width() > image.width() && image.width() > 0) {
        QImage detailed = second;
        detailed.setDevicePixelRatio(static_cast<double>(second.width()) / image.width());
        m_image = detailed;
        return;
    }
    m_image = image;
}

bool LGuiCocoaImage::SetFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha) {
    QImage image = LCreateCGImageFromPixelBufferEx(buffer, ignoreAlpha);
    if (image.isNull()) return false;
    m_image = image;
    return true;
}

void LGuiCocoaImage::GetSize(int* width, int* height) const {
    // The device-independent size is pixels divided by the pixel ratio, truncated to int.
    QSizeF size = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    if (width) *width = static_cast<int>(size.width());
    if (height) *height = static_cast<int>(size.height());
}

void LGuiCocoaImage::DrawInRect(const LGuiCocoaImage& image, QPainter& painter, const QRectF& destination,
                                const QRectF& source, double alpha) {
    if (image.IsEmpty()) return;
    const double ratio = image.m_image.devicePixelRatio();
    // Example: at ratio 2, a source of (4, 4, 16, 16) points reads pixels (8, 8, 32, 32).
    QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
    // save and restore return the caller's opacity, composition mode and hints unchanged after the
    // draw.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(destination, image.m_image, pixels);
    painter.restore();
}

void LGuiCocoaImage::DrawImage(const LGuiCocoaImage& image, QPainter& painter, double x, double y) {
    const QImage& qimage = image.m_image;
    QSizeF size = qimage.deviceIndependentSize();
    DrawInRect(image, painter, QRectF(x, y, qimage.width(), qimage.height()), QRectF(0, 0, size.width(), size.height()),
               1.0);
}

void LGuiCocoaImage::DrawImageScaled(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w,
                                     double h) {
    if (image.IsEmpty()) return;
    DrawImageStretched(image, painter, x, y, w, h);
}

void LGuiCocoaImage::DrawImageStretched(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w,
                                        double h) {
    QSizeF size = image.m_image.deviceIndependentSize();
    DrawInRect(image, painter, QRectF(x, y, w, h), QRectF(0, 0, size.width(), size.height()), 1.0);
}

void LGuiCocoaImage::DrawImagePart(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w,
                                   double h, double sx, double sy, double sw, double sh) {
    int width = 0;
    int height = 0;
    image.GetSize(&width, &height);
    // A source covering the whole image takes the scaled path; any other source rect is drawn as
    // given.
    if (sx == 0 && sy == 0 && sw == width && sh == height) {
        DrawImageScaled(image, painter, x, y, w, h);
        return;
    }
    DrawInRect(image, painter, QRectF(x, y, w, h), QRectF(sx, sy, sw, sh), 1.0);
}

// ---- icons and images -----------------------------------------------------------

void LGuiIcon::Init() {
    Release();
    // m_size is reset after Release, so an empty icon reports width 0.
    m_size = 0;
}

bool LGuiIcon::LGuiIconFromResourceId(int resourceId) {
    return LoadResource(resourceId);
}

bool LGuiIcon::LoadNamed(const char* name) {
    if (!LoadNamedIcon(name)) return false;
    int width = 0;
    GetSize(&width, nullptr);
    // m_size changes only on success; a failed load keeps both the image and the size.
    m_size = width;
    return true;
}

bool LGuiIcon::LoadResource(int resourceId) {
    char name[32];
    // Example: id 388 becomes the name "388".
    LFormatToBufferN(name, sizeof name, "%d", resourceId);
    return LoadNamed(name);
}

void LGuiIcon::Destroy() {
    Init();
}

bool LGuiImage::GetSize(int& width, int& height) const {
    if (IsEmpty()) {
        width = 0;
        height = 0;
        return false;
    }
    // Both stored values must be at least 1: after SetSize(0, 50) the image's own point size is
    // reported.
    if (m_width >= 1 && m_height >= 1) {
        width = m_width;
        height = m_height;
        return true;
    }
    LGuiCocoaImage::GetSize(&width, &height);
    return true;
}

bool LGuiImage::SetFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha) {
    if (!buffer || !buffer->bottomUp) return LGuiCocoaImage::SetFromPixelBuffer(buffer, ignoreAlpha);
    LPixelBuffer upright;
    // The flipped copy is a new buffer of the same layout and size; if allocating or flipping
    // fails, the call returns false and the old image stays.
    if (!upright.Create(buffer->layout, buffer->width, buffer->height)) return false;
    // Copying the flag keeps the Ex check refusing buffers that need conversion.
    upright.needsConversion = buffer->needsConversion;
    LDefaultTaskContext task;
    if (LOrientPixelBuffer(kLOrientFlip, task, upright, *buffer) != kLDone) return false;
    return LGuiCocoaImage::SetFromPixelBuffer(&upright, ignoreAlpha);
}

void LGuiImage::DrawPart(QPainter& painter, double x, double y, double w, double h, double sx, double sy, double sw,
                         double sh) const {
    DrawImagePart(*this, painter, x, y, w, h, sx, sy, sw, sh);
}

LGuiSizedImage::LGuiSizedImage(const LGuiImage& image)
    : m_image(image) {
    // The QImage's pixel width and height are stored, not its point size.
    m_width = image.Image().width();
    m_height = image.Image().height();
}

bool LLoadResourceImage(LGuiCocoaImage& image, const char* name) {
    return image.LoadNamedIcon(name);
}

// ---- cursor -------------------------------------------------------------------------

void LGuiCursor::Hide() {
    if (g_cursorHidden || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // The blank cursor is pushed as an application override cursor, so it hides the cursor over
    // every widget.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    g_cursorHidden = true;
}

void LGuiCursor::RestoreArrow() {
    g_cursorHidden = false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // Every override cursor is popped, including ones that other code pushed, not only the blank
    // one.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
