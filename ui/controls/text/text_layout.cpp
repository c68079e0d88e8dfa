/*
 * Lays out, measures, cuts and draws text for the paint context with QTextLayout. Every operation
 * goes through Layout, which builds a fresh layout in the pixel-scaled font, wraps lines at the
 * container width and counts how many lines fit its height. Measure, Fits, TruncateTail and Draw
 * use only those fitting lines. SetFormat reads both the text and the bounds, so it follows
 * SetText and SetBoundingRect and comes before Measure or Draw. The paint-context functions at the
 * end create one manager per call.
 */
#include "ui/controls/text/text_layout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "ui/controls/painting/paint_context.h"
#include "ui/window/cocoa_string.h"

namespace {

// Qt lays lines out in 26.6 fixed point: wider containers are this wide.
constexpr double kWidestLine = 1.0e6;
// The container of a zero-size, left-aligned text.
constexpr double kOpenContainer = 10000;
// Lines and widths within this of the container's edge still fit.
constexpr double kFitSlack = 0.01;
// Three full stops, not a single ellipsis character, so the cut text grows by three characters.
const QString kEllipsis = QStringLiteral("...");

// The resolution the context's pixels are measured in: Qt's logical screen.
constexpr double kReferenceDpi = 96;

// The device fonts are measured on without a painter (96 dots per inch).
const QPaintDevice* MeasuringDevice() {
    // A 1x1 image gives font metrics a device when the context has no painter; it is created once
    // and shared.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

// Line breaks as Qt's layout breaks lines: every CR, LF and CR LF.
QString WithLineSeparators(QString text) {
    // CR LF is folded first, so the pair becomes one separator rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

LCocoaTextManagerImpl::LCocoaTextManagerImpl(const LPaintContext* paintData)
    : m_paint(paintData),
      m_alignment(Qt::AlignLeading) {}

void LCocoaTextManagerImpl::SetText(const QString& text) {
    m_text = WithLineSeparators(text);
}

void LCocoaTextManagerImpl::SetBoundingRect(double x, double y, double width, double height) {
    m_width = width;
    m_height = height;
    m_origin = QPointF(x, y);
}

double LCocoaTextManagerImpl::FontPointSize() const {
    // Without a valid context font, this falls back to the point size of Qt's default font.
    if (m_paint && m_paint->font.IsValid()) return m_paint->font.Size();
    return QFont().pointSizeF();
}

QFont LCocoaTextManagerImpl::PixelFont() const {
    QFont font = m_paint && m_paint->font.IsValid() ? m_paint->font.Font() : QFont();
    if (m_paint && m_paint->font.IsValid()) {
        // The context's pixels are the logical pixels of a 96-dpi screen
        // (a font's point is 4/3 of them) on every device.
        const QPaintDevice* device = m_paint->Painter() ? m_paint->Painter()->device() : MeasuringDevice();
        double size = m_paint->font.Size();
        // For example, a size-12 font on a device reporting 72 logical dpi becomes 12*96/72 = 16
        // points, while on a 96-dpi device it stays 12. A zero size or zero dpi keeps the font's
        // own size.
        if (size > 0 && device->logicalDpiY() > 0) font.setPointSizeF(size * kReferenceDpi / device->logicalDpiY());
        font.setUnderline(m_paint->font.Underline());
        font.setStrikeOut(m_paint->font.Strikethrough());
    }
    return font;
}

QList<QTextLayout::FormatRange> LCocoaTextManagerImpl::Formats(int length) const {
    if (!m_paint) return {};
    QTextCharFormat format;
    // The text colour's alpha is not applied: text is drawn opaque.
    const LGuiColorAlpha& text = m_paint->textColour;
    // Each channel is shifted right by eight bits, so a channel value of 0xFF00 becomes 255.
    format.setForeground(QColor(text.red >> 8, text.green >> 8, text.blue >> 8));
    if (m_paint->outlineText) {
        // The outline's width is a percentage of the font size.
        QPen outline(m_paint->outlineColour.ToQColor());
        // For example, an outline width of 10 with a 12-point font gives a 1.2-pixel pen; negative
        // widths clamp to 0.
        outline.setWidthF(std::max(0.0, m_paint->outlineWidth * FontPointSize() / 100.0));
        format.setTextOutline(outline);
    }
    // A single range spans the whole text, so every character gets the same colour and outline.
    return {QTextLayout::FormatRange{0, length, format}};
}

std::unique_ptr<QTextLayout> LCocoaTextManagerImpl::Layout(const QString& text, int* fitting) const {
    // The painter's device is used when there is one, so the metrics match the drawing; otherwise
    // the shared image is used.
    const QPaintDevice* device = m_paint && m_paint->Painter() ? m_paint->Painter()->device() : MeasuringDevice();
    auto owned = std::make_unique<QTextLayout>(text, PixelFont(), device);
    QTextLayout& layout = *owned;
    layout.setFormats(Formats(static_cast<int>(text.size())));
    // A zero or negative width means no wrapping; lines are then given the 1e6 width.
    bool wraps = m_width > 0;
    double lineWidth = wraps ? std::min(m_width, kWidestLine) : kWidestLine;
    QTextOption option(static_cast<Qt::Alignment>(m_alignment));
    option.setWrapMode(!wraps           ? QTextOption::NoWrap
                       : m_wrapAnywhere ? QTextOption::WrapAnywhere
                                        : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int fits = 0;
    bool overflowed = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        // The font's own line spacing, not Qt's whole-pixel line height.
        y += line.ascent() + line.descent() + line.leading();
        // For example, with a height of 30 and 14-pixel lines, the bottoms at 14 and 28 fit and
        // the line ending at 42 overflows, so fits is 2. Once one line overflows, no later line is
        // counted.
        if (!overflowed && y <= m_height + kFitSlack)
            ++fits;
        else
            overflowed = true;
    }
    layout.endLayout();
    if (fitting) *fitting = fits;
    return owned;
}

bool LCocoaTextManagerImpl::Fits(const QString& text) const {
    int fitting = 0;
    std::unique_ptr<QTextLayout> layout = Layout(text, &fitting);
    // Any line beyond the height means the text does not fit. After that, line widths are checked,
    // which catches unwrapped lines longer than the container.
    if (fitting < layout->lineCount()) return false;
    double limit = m_width > 0 ? m_width + kFitSlack : kWidestLine;
    for (int i = 0; i < layout->lineCount(); ++i)
        if (layout->lineAt(i).naturalTextWidth() > limit) return false;
    return true;
}

QSizeF LCocoaTextManagerImpl::Measure() {
    // Empty text measures 0 by 0 without building a layout.
    if (m_text.isEmpty()) return QSizeF(0, 0);
    int fitting = 0;
    std::unique_ptr<QTextLayout> layout = Layout(m_text, &fitting);
    double width = 0, height = 0;
    bool blank = true;
    for (int i = 0; i < fitting; ++i) {
        QTextLine line = layout->lineAt(i);
        width = std::max(width, line.naturalTextWidth());
        height += line.ascent() + line.descent() + line.leading();
        // The scan stops at the first character that is neither whitespace nor a line separator,
        // and only lines that fit are examined.
        for (qsizetype k = line.textStart(); blank && k < line.textStart() + line.textLength(); ++k)
            blank = m_text.at(k).isSpace() || m_text.at(k) == QChar::LineSeparator;
    }
    // Text of spaces only uses no room across and takes its lines' height by
    // the font's size.
    if (blank) width = 0;
    if (m_paint && m_paint->font.IsValid() && blank && fitting > 0) {
        double size = FontPointSize();
        // For example, a 12-point font with two blank fitting lines gives 12*2 + 3*floor(12/3) =
        // 36.
        height = size * fitting + (fitting + 1) * std::floor(size / 3);
    }
    return QSizeF(width, height);
}

QSizeF LCocoaTextManagerImpl::MeasureText(const QString& text) {
    SetText(text);
    return Measure();
}

void LCocoaTextManagerImpl::SetFormat(const LTextFormat& format) {
    switch (format.hAlign) {
    // AlignAbsolute keeps left and right from being mirrored in right-to-left text. Centre follows
    // the text direction, and natural or any other value gets AlignLeading.
    case kLTextAlignLeft: m_alignment = Qt::AlignLeft | Qt::AlignAbsolute; break;
    case kLTextAlignCentre: m_alignment = Qt::AlignHCenter; break;
    case kLTextAlignRight: m_alignment = Qt::AlignRight | Qt::AlignAbsolute; break;
    default: m_alignment = Qt::AlignLeading; break;
    }
    // This measure uses the width, height and wrap mode current at this point, before the
    // open-container widening and the wrap mode set below.
    double measured = Measure().height();
    m_originOffset = 0;
    // When the font's line height is under one pixel, the offset starts at the full measured
    // height, and the alignment offsets are added to it.
    if (QFontMetricsF(PixelFont(), MeasuringDevice()).height() < 1.0) m_originOffset = measured;
    if (format.vAlign == kLTextVAlignCentre)
        m_originOffset += (m_height - measured) * 0.5;
    else if (format.vAlign == kLTextVAlignBottom)
        m_originOffset += m_height - measured;
    // A zero-size, left-aligned box that does not wrap at words gets a 10000 by 10000 container.
    // Otherwise a height of 0 would let no line fit, so nothing would be measured or drawn.
    if (format.wrap != 1 && m_width <= 0 && m_height <= 0 && format.hAlign == kLTextAlignLeft) {
        m_width = kOpenContainer;
        m_height = kOpenContainer;
        m_alignment = Qt::AlignLeft | Qt::AlignAbsolute;
    }
    m_wrapAnywhere = format.truncation == kLWrapAtCharacters;
    // Truncation runs after the wrap mode is set, because TruncateTail's layouts depend on it.
    if (format.truncation == kLTruncateTail) TruncateTail();
}

void LCocoaTextManagerImpl::TruncateTail() {
    // Nothing is cut when the text is empty or already fits.
    if (m_text.isEmpty() || Fits(m_text)) return;
    // Start after the last character of the lines that fit, then give up
    // whole characters until the rest and "..." fit.
    int fitting = 0;
    std::unique_ptr<QTextLayout> layout = Layout(m_text, &fitting);
    qsizetype start = 0;
    if (fitting > 0) {
        QTextLine last = layout->lineAt(fitting - 1);
        start = last.textStart() + last.textLength();
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, m_text);
    graphemes.setPosition(start);
    // Starting on a grapheme boundary keeps a multi-unit character, such as an emoji, from being
    // split.
    qsizetype cut = graphemes.isAtBoundary() ? start : graphemes.toPreviousBoundary();
    while (cut > 0) {
        QString kept = m_text.left(cut);
        // Trailing spaces and line breaks are dropped so the ellipsis follows visible text.
        while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QChar::LineSeparator))
            kept.chop(1);
        if (!kept.isEmpty() && Fits(kept + kEllipsis)) {
            m_text = kept + kEllipsis;
            return;
        }
        // Each failed try steps back one whole grapheme. If the cut reaches 0, the text is left
        // uncut.
        graphemes.setPosition(cut);
        cut = graphemes.toPreviousBoundary();
    }
}

void LCocoaTextManagerImpl::Draw() {
    // Nothing is drawn without a painter, so a manager made without paint data only measures.
    if (!m_paint || !m_paint->Painter() || m_text.isEmpty()) return;
    QPainter* painter = m_paint->Painter();
    int fitting = 0;
    std::unique_ptr<QTextLayout> layout = Layout(m_text, &fitting);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    // The text carries no background colour of its own, so an opaque
    // background (m_transparent false) paints nothing either.
    QPointF at = m_origin + QPointF(0, m_originOffset);
    // Layout positioned the lines from y = 0, so drawing at the origin plus the offset places the
    // whole block; lines past the height are not drawn.
    for (int i = 0; i < fitting; ++i)
        layout->lineAt(i).draw(painter, at);
    painter->restore();
}

void LCocoaTextManagerImpl::DrawText(const QString& text) {
    SetText(text);
    Draw();
}

// ---- the paint context's text operations ------------------------------------------------

void LPaintContext::MeasureTextExact(const char* text, int maxWidth, float* width, float* height) const {
    QSizeF size(0, 0);
    // Null or empty text reports 0 by 0.
    if (text && *text) {
        LCocoaTextManagerImpl manager(this);
        manager.SetText(LCStringToNSString(text));
        // A height of FLT_MAX lets every line fit, so the measure covers the whole text; a
        // maxWidth of zero or less measures without wrapping.
        manager.SetBoundingRect(0, 0, maxWidth, FLT_MAX);
        size = manager.Measure();
    }
    if (width) *width = static_cast<float>(size.width());
    if (height) *height = static_cast<float>(size.height());
}

void LPaintContext::MeasureText(const char* text, int maxWidth, int* width, int* height) const {
    float w = 0, h = 0;
    MeasureTextExact(text, maxWidth, &w, &h);
    // Rounds up so the integer size holds the text; for example, 10.2 becomes 11.
    if (width) *width = static_cast<int>(std::ceil(w));
    if (height) *height = static_cast<int>(std::ceil(h));
}

void LPaintContext::DrawTextInRect(const char* text, int hAlign, int vAlign, int wrap, int truncation, bool transparent,
                                   float x, float y, float width, float height) {
    // Empty text, or a box with no area, draws nothing and builds no manager.
    if (!text || !*text || width <= 0 || height <= 0) return;
    LCocoaTextManagerImpl manager(this);
    manager.SetText(LCStringToNSString(text));
    manager.SetBoundingRect(x, y, width, height);
    LTextFormat format;
    format.hAlign = hAlign;
    format.vAlign = vAlign;
    format.wrap = wrap;
    format.truncation = truncation;
    // SetFormat must follow SetText and SetBoundingRect, since it measures and may cut the text.
    manager.SetFormat(format);
    manager.SetTransparentBackground(transparent);
    manager.Draw();
}

void LPaintContext::DrawText(const char* text, int x, int y, int width, int height, int hAlign, int vAlign, int wrap,
                             int truncation) {
    DrawTextInRect(text, hAlign, vAlign, wrap, truncation, false, static_cast<float>(x), static_cast<float>(y),
                   static_cast<float>(width), static_cast<float>(height));
}
