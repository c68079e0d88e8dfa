// LCocoaTextManagerImpl: lays a text out in a bounding rectangle with an
// alignment, a wrapping mode and a truncation mode, measures it and draws it
// through a paint context, in the context's font, text colour and outline.
//
// The paint context's text operations (LPaintContext::MeasureText,
// DrawTextInRect, DrawText) make one for every measure or draw. Pixels, top
// left origin, as the paint context. Lines of the text that do not fit the
// rectangle's height are neither measured as shown nor drawn; lines wrap at
// the rectangle's width. A text cut with "..." is cut between whole
// characters (grapheme clusters: an accented letter or an emoji stays
// whole). Main thread only.
#pragma once

#include <memory>

#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

class LPaintContext;

enum LTextAlign : int {
    kLTextAlignLeft = 0,
    kLTextAlignCentre = 1,
    kLTextAlignRight = 2,
    kLTextAlignNatural = 3,
};
enum LTextVAlign : int {
    kLTextVAlignTop = 0,
    kLTextVAlignCentre = 1,
    kLTextVAlignBottom = 2,
};
enum LTextTruncation : int {
    kLTruncateNone = 0,
    kLWrapAtCharacters = 1,
    kLWrapAtWords = 2,
    kLTruncateTail = 3,
};

struct LTextFormat {
    int hAlign = kLTextAlignLeft;
    int vAlign = kLTextVAlignTop;
    int wrap = 0;  // 1: wrap at words
    int truncation = kLTruncateNone;
    bool flag = true;  // kept for callers; not read
    int extra = 0;     // kept for callers; not read
};

class LCocoaTextManagerImpl {
public:
    // paintData may be null: Qt's default font and colours then, and no drawing.
    explicit LCocoaTextManagerImpl(const LPaintContext* paintData = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // The container's size and the drawing origin (its top left).
    void SetBoundingRect(double x, double y, double width, double height);
    // Alignment, wrapping and truncation; measures the text for the vertical
    // alignment and cuts it with "..." for tail truncation.
    void SetFormat(const LTextFormat& format);
    void SetPaintData(const LPaintContext* paintData) { m_paint = paintData; }
    void SetTransparentBackground(bool transparent) { m_transparent = transparent; }

    // Width and height of the laid-out text.
    QSizeF Measure();
    QSizeF MeasureText(const QString& text);
    void Draw();
    void DrawText(const QString& text);

    // The vertical offset the alignment added (pixels).
    double OriginOffset() const { return m_originOffset; }

private:
    // The context's font as the paint device must draw it to come out in
    // the context's pixels; the font's own point size.
    QFont PixelFont() const;
    double FontPointSize() const;
    QList<QTextLayout::FormatRange> Formats(int length) const;
    // Lays text out in the container; fitting = lines within its height.
    std::unique_ptr<QTextLayout> Layout(const QString& text, int* fitting) const;
    bool Fits(const QString& text) const;
    void TruncateTail();

    const LPaintContext* m_paint = nullptr;
    QString m_text;
    QPointF m_origin;
    double m_originOffset = 0;
    double m_width = 0;
    double m_height = 0;
    int m_alignment = 0;  // Qt::Alignment of the lines
    bool m_wrapAnywhere = false;
    bool m_transparent = false;
};
