// Images of the window layer: LGuiCocoaImage holds one Qt image (the
// program's NSImage), LGuiIcon and LGuiImage are built on it, and the
// program's pixel buffers become images here. Images of the user interface are
// files in the image folder R of image_resources.h, found by a number or a
// word: R/tiff/<name>.tiff, R/icns/<name>.icns, R/png/... .
// Also the arrow cursor, which every wait and hover ends with.
//
// Drawing takes a QPainter (over a widget or a QImage) in the painter's own
// coordinates, source-over, respecting the painter's transform.
//
// A failed load keeps the old image; a successful one replaces it. Main
// thread only (Qt's image readers are fine elsewhere, but icons and cursors
// are not).
#pragma once

#include <cstddef>
#include <string>

#include <QImage>
#include <QRectF>

#include "ui/window/image_resources.h"

struct LPixelBuffer;
class QPainter;

// An image of a pixel buffer: layout 0 (B, G, R, A; alpha ignored when
// asked), 1 (B, G, R) and 4 (5 bits per component, first bit unused) are
// read; other layouts, an empty buffer or one without pixels give a null
// image. The Ex form first converts a buffer flagged as needing conversion
// (no conversion exists yet: such a buffer gives a null image).
QImage LCreateCGImageFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha);
QImage LCreateCGImageFromPixelBufferEx(const LPixelBuffer* buffer, bool ignoreAlpha);

class LGuiCocoaImage {
public:
    // Any format Qt reads (TIFF and ICNS through Qt's image-format plugins).
    bool LoadFile(const char* path);
    // The picture of pictures.h when the theme or our drawings have it (at
    // the application's pixel ratio), else R/tiff/<name>.tiff, else
    // R/icns/<name>.icns.
    bool LoadNamedIcon(const char* name);
    // The first of R/<type>/<name>.<type> for the types cur, tiff, png, jpg.
    bool LoadResource(const char* name);
    // The file's own image when it is one, else the desktop theme's icon of
    // its extension's file type.
    bool LoadFileTypeIcon(const char* path);
    // image (nothing when null). With second, a larger form of the same
    // picture, the image is second at its pixel ratio to image: it draws at
    // image's size with second's detail.
    void SetFromCGImages(const QImage& image, const QImage& second = QImage());
    bool SetFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha);
    // Width and height in points (0 x 0 without an image).
    void GetSize(int* width, int* height) const;
    bool IsEmpty() const { return m_image.isNull(); }
    const QImage& Image() const { return m_image; }
    void SetImage(const QImage& image) { m_image = image; }
    void Release() { m_image = QImage(); }

    // The source rect of the image (in image points) into the destination
    // rect with the alpha (0..1).
    static void DrawInRect(const LGuiCocoaImage& image, QPainter& painter, const QRectF& destination,
                           const QRectF& source, double alpha);
    // The whole image at (x, y) in its own size.
    static void DrawImage(const LGuiCocoaImage& image, QPainter& painter, double x, double y);
    // The whole image into the rect (nothing for an empty image).
    static void DrawImageScaled(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w, double h);
    static void DrawImageStretched(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w,
                                   double h);
    static void DrawImagePart(const LGuiCocoaImage& image, QPainter& painter, double x, double y, double w, double h,
                              double sx, double sy, double sw, double sh);

protected:
    QImage m_image;
};

// An icon: the image and its width in points (0 without one).
class LGuiIcon : public LGuiCocoaImage {
public:
    LGuiIcon() = default;
    // The icon named by the decimal id.
    explicit LGuiIcon(int resourceId) { LGuiIconFromResourceId(resourceId); }
    void Init();
    bool LGuiIconFromResourceId(int resourceId);
    bool LoadNamed(const char* name);
    // LoadNamed of the decimal id.
    bool LoadResource(int resourceId);
    void Destroy();
    int Size() const { return m_size; }

private:
    int m_size = 0;
};

// An image with an optional stored size in pixels.
class LGuiImage : public LGuiCocoaImage {
public:
    // The stored size when both are at least 1, else the image's own; false
    // with 0, 0 for an empty image.
    bool GetSize(int& width, int& height) const;
    void SetSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    // A bottom-up buffer is flipped first.
    bool SetFromPixelBuffer(const LPixelBuffer* buffer, bool ignoreAlpha);
    void DrawPart(QPainter& painter, double x, double y, double w, double h, double sx, double sy, double sw,
                  double sh) const;
    int StoredWidth() const { return m_width; }
    int StoredHeight() const { return m_height; }

private:
    int m_width = 0;
    int m_height = 0;
};

class LGuiJPG : public LGuiImage {};

// An image with its size in pixels taken when it was made.
class LGuiSizedImage {
public:
    LGuiSizedImage() = default;
    explicit LGuiSizedImage(const LGuiImage& image);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const LGuiImage& Image() const { return m_image; }

private:
    int m_width = 0;
    int m_height = 0;
    LGuiImage m_image;
};

// LoadNamedIcon: the picture, else R/tiff/<name>.tiff, else
// R/icns/<name>.icns; false (image kept) when none exists or loads.
bool LLoadResourceImage(LGuiCocoaImage& image, const char* name);

// The cursor: the program may hide it; RestoreArrow shows it again and
// drops every override cursor, so the arrow is back.
class LGuiCursor {
public:
    static void Hide();
    static void RestoreArrow();
};

// A wait-cursor scope: beginning does nothing here, the end restores the arrow.
class LGuiHourGlass {
public:
    LGuiHourGlass() = default;
    ~LGuiHourGlass() { LGuiCursor::RestoreArrow(); }
    LGuiHourGlass(const LGuiHourGlass&) = delete;
    LGuiHourGlass& operator=(const LGuiHourGlass&) = delete;
};
