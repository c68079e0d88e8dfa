// LPaintContext: the one drawing context of every custom-painted control
// and of drawing into pixel buffers; LPaintSurface, the coordinate mapping
// every paintable surface shares; LBitmapPaintContext, a context over a
// pixel buffer.
//
// Coordinates are pixels with the origin at the top left and y growing
// downwards: over a widget the context scales the painter by 1 / the
// widget's backing scale, so a painter draws in the widget's pixels at any
// scale; over a pixel buffer a pixel is a pixel. Fonts are the window
// layer's LGuiFont, whose size is already scaled to the window's pixels: a
// point of it is 4/3 pixel, as on Qt's 96-dpi logical screen, on every
// device. Text measuring and drawing through the context are built in
// text_layout.cpp.
//
// A context lives for one paint pass, on the stack of the painter, on the
// main thread. It does not own the QPainter it draws with (the bitmap paint
// context owns its own); without a painter every drawing operation does
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

#include "ui/controls/painting/gui_brush.h"
#include "ui/window/gui_color.h"
#include "ui/window/gui_font.h"
#include "ui/window/pixel_buffer.h"

class LPaintContext {
public:
    LPaintContext();
    virtual ~LPaintContext() = default;
    LPaintContext(const LPaintContext&) = delete;
    LPaintContext& operator=(const LPaintContext&) = delete;

    // Binds the painter (and the view it paints, or null for off-screen
    // drawing): turns on anti-aliasing, makes the painter's user space the
    // view's pixels and keeps that as the base transform.
    void Attach(QPainter* painter, QWidget* view);

    // With a view: its size in pixels (points x the backing scale above 1.0,
    // truncated); without: the area's size, truncated.
    virtual void GetSize(int* width, int* height) const;

    // Fills the rectangle with the brush: solid, linear, radial or pattern by
    // its kind; any other kind fills nothing.
    void FillRect(const LGuiBrush* brush, float x, float y, float width, float height);
    void FillSolidRect(const LGuiBrush* brush, float x, float y, float width, float height);
    void FillLinearGradientRect(const LGuiBrush* brush, float x, float y, float width, float height);
    void FillRadialGradientRect(const LGuiBrush* brush, float x, float y, float width, float height);
    void FillPatternRect(const LGuiBrush* brush, float x, float y, float width, float height);

    // Saves the painter's transform on the stack / brings the newest back.
    void PushTransform();
    bool PopTransform();

    // ---- text (text_layout.cpp) --------------------------------------------------
    // The size the text takes in the context's font when wrapped at maxWidth
    // (0 or less: one line per paragraph); 0 x 0 for null or "".
    void MeasureTextExact(const char* text, int maxWidth, float* width, float* height) const;
    // The same, rounded up to whole pixels.
    void MeasureText(const char* text, int maxWidth, int* width, int* height) const;
    // Draws UTF-8 text in the rectangle: hAlign 0 left, 1 centre, 2 right,
    // other natural; vAlign 0 top, 1 centre, 2 bottom; wrap 1 at words;
    // truncation 0 none, 1 wrap at characters, 2 at words, 3 cut the end
    // with "...". Nothing for null or "" or an empty rectangle.
    void DrawTextInRect(const char* text, int hAlign, int vAlign, int wrap, int truncation, bool transparent, float x,
                        float y, float width, float height);
    void DrawText(const char* text, int x, int y, int width, int height, int hAlign, int vAlign, int wrap,
                  int truncation);

    // ---- state ---------------------------------------------------------------------
    QPainter* Painter() const { return m_painter; }
    QWidget* View() const { return m_view; }
    // The base transform: the painter's pixel space as Attach set it up.
    const QTransform& BaseTransform() const { return m_baseTransform; }
    // The current transform from user space to the context's pixels
    // (identity without a painter).
    QTransform PixelTransform() const;
    void SetPixelTransform(const QTransform& transform);

    // The drawing area without a view; in a paint control's paint pass, the
    // dirty rectangle in pixels less the control's origin.
    QRectF area;
    LGuiFont font;
    LGuiColorAlpha textColour;
    LGuiColorAlpha outlineColour;
    LGuiColorAlpha thirdColour;
    float outlineWidth = 1.5f;  // percent of the font size, as the text outline's stroke
    float extraFloat1 = 0;
    float extraFloat2 = 0;
    bool outlineText = false;  // stroke and fill text
    bool extraFlag1 = true;
    bool extraFlag2 = true;
    float scale = 1.0f;
    LGuiFont savedFont;  // the font before a painter installed its own

protected:
    QPainter* m_painter = nullptr;

private:
    QPointer<QWidget> m_view;
    std::vector<QTransform> m_transformStack;  // newest last
    QTransform m_baseTransform;
};

// Everything that can be painted: pixel size, an origin, and the mapping of
// logical units onto the pixels of a paint context.
class LPaintSurface {
public:
    virtual ~LPaintSurface() = default;
    virtual int GetOriginX() const { return m_originX; }
    virtual int GetOriginY() const { return m_originY; }

    // Reports the pixel position of user point (1, 1) and sets up units of
    // sx by sy per pixel: modes 0 and 2 first drop the current scaling and
    // rotation (keeping the origin); modes 0 and 1 scale each axis, 2 and 3
    // both by the smaller. Nothing when sx or sy is 0 or there is no painter.
    virtual void MapUnits(LPaintContext* context, float* deviceX, float* deviceY, int mode, float sx, float sy);
    // As MapUnits, with the logical size width x height mapped onto the
    // surface's pixel size (modes 2 and 3: the larger side onto the smaller
    // pixel side). Nothing when width or height is 0.
    virtual void MapLogicalSize(LPaintContext* context, int width, int height, float* deviceX, float* deviceY,
                                int mode);
    // User units per pixel along each axis of the current transform; 0 for
    // an axis the transform collapses.
    virtual void GetUnitScale(LPaintContext* context, float* unitX, float* unitY);

    int PixelWidth() const { return m_pixelWidth; }
    int PixelHeight() const { return m_pixelHeight; }

protected:
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    int m_originX = 0;
    int m_originY = 0;
};

// A paint context over a pixel buffer of layout 0 (B, G, R, A in memory:
// premultiplied ARGB32), drawing straight into the buffer's memory; the
// buffer holds the drawing once the context is gone. Row 0 is the top of
// the picture (the last row in memory for a bottom-up buffer). Buffers of other
// layouts (or without whole rows) get no painter: drawing does nothing. The
// buffer must outlive the context and keep its storage meanwhile.
class LBitmapPaintContext : public LPaintSurface {
public:
    explicit LBitmapPaintContext(LPixelBuffer* buffer);
    ~LBitmapPaintContext() override;
    LBitmapPaintContext(const LBitmapPaintContext&) = delete;
    LBitmapPaintContext& operator=(const LBitmapPaintContext&) = delete;

    LPaintContext& Context() { return m_context; }
    LPixelBuffer* Buffer() const { return m_buffer; }

private:
    LPixelBuffer* m_buffer;
    QImage m_image;
    QPainter m_painter;
    LPaintContext m_context;
};
