/*
 * Draws a bottom status strip of up to eight parts and turns its mouse input into tooltips and
 * commands. LStatusBarPainter is the painted control itself: it forwards painting, mouse moves,
 * leaves, clicks and size changes to its owning LStatusBar, which keeps the part table (text,
 * tooltip, width, image, command) and lays the parts out left to right from their pixel widths.
 * Create must run first, because nearly every other call checks View() and does nothing until the
 * painter is bound. Each setter that changes what is shown ends with Redraw, so Paint always reads
 * the current table.
 */
#include "ui/controls/containers/status_bar.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "foundation/unicode.h"
#include "ui/controls/text/text_layout.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

// ---- LStatusBarPainter --------------------------------------------------------------

void LStatusBarPainter::Paint(LPaintContext& context) {
    // The owner draws, so the painter keeps only the font it is given in Create.
    m_owner->Paint(context);
}

void LStatusBarPainter::OnMouseMove(int x, int /*y*/) {
    m_owner->OnMouseMove(x);
}

void LStatusBarPainter::OnMouseLeave() {
    m_owner->OnMouseLeave();
}

void LStatusBarPainter::OnLButtonUp(int x, int y) {
    m_owner->OnClick(x, y);
}

void LStatusBarPainter::OnSizeChanged() {
    // Keeps the embedded control in place when the window's layout resizes the bar.
    m_owner->RelayoutEmbeddedControl();
}

// ---- LStatusBar ----------------------------------------------------------------------

LStatusBar::LStatusBar() = default;

bool LStatusBar::Create(QWidget* rootView) {
    LWindow* window = LGetWindowFromView(rootView);
    if (!window || window->RootView() != rootView) return false;
    // An existing control with the status bar's id is reused; a new paint-control view is made
    // only when there is none.
    if (!LGetControl(rootView, kStatusBarControlId) && !LCreatePaintControlView(window, kStatusBarControlId))
        return false;
    if (!m_painter.Attach(window, kStatusBarControlId)) return false;
    m_painter.font.CreateSystemFont(m_painter.View(), 0, false, false);
    m_painter.fontSize = m_painter.font.Size();
    m_rootView = rootView;
    m_partCount = 1;
    // The width is in pixels (points times the scale factor), the unit SetParts and PartAt use.
    m_parts[0].width = static_cast<std::uint32_t>(rootView->width() * window->GetScaleFactor());
    return true;
}

QWidget* LStatusBar::View() const {
    return m_painter.View();
}

void LStatusBar::SetParts(int count, const int* rightEdges) {
    if (!View() || !m_rootView) return;
    count = std::clamp(count, 0, kMaxParts);
    if (count > 0 && !rightEdges) return;
    // Pixels still free for a part whose edge is -1. Example: width 800 px and edges {100, 250,
    // -1} give widths 100, 150 and 800 - 250 = 550.
    int remaining = static_cast<int>(m_rootView->width() * m_painter.ScaleFactor());
    int before = 0;
    for (int i = 0; i < count; ++i) {
        // An edge left of the parts before it gives an empty part, never a
        // width that wraps round.
        int width = rightEdges[i] == -1 ? remaining : rightEdges[i] - before;
        // Example: edges {100, 50} give 100, then 50 - 100 = -50, stored as 0.
        width = std::max(width, 0);
        m_parts[i].width = static_cast<std::uint32_t>(width);
        before += width;
        remaining -= width;
    }
    m_partCount = count;
    // The embedded control follows the new part edges only when it sits after at least one part.
    if (m_embeddedParts > 0) PlaceEmbeddedControl();
    m_painter.Redraw();
}

void LStatusBar::SetText(const char* text, int index) {
    if (!View() || !text || !IsIndex(index)) return;
    LUtf8CopyBounded(m_parts[index].text, text, sizeof m_parts[index].text);
    // Unlike the image calls, which need an existing part, text may be set on any of the eight
    // slots and makes the part visible.
    m_partCount = std::max(m_partCount, index + 1);
    m_painter.Redraw();
}

void LStatusBar::SetPartTooltip(const char* text, int index) {
    if (!View() || !IsIndex(index)) return;
    // A null text clears the tooltip, so OnMouseMove shows none for that part.
    LUtf8CopyBounded(m_parts[index].tooltip, text ? text : "", sizeof m_parts[index].tooltip);
}

void LStatusBar::SetPartImage(const LGuiImage& image, int index) {
    if (!View() || !IsPart(index)) return;
    m_parts[index].image = image;
    m_painter.Redraw();
}

void LStatusBar::ClearPartImage(int index) {
    if (!View() || !IsPart(index)) return;
    m_parts[index].image.Release();
    m_painter.Redraw();
}

void LStatusBar::SetPartCommand(int index, int command) {
    if (!View() || !IsIndex(index)) return;
    m_parts[index].command = command;
}

void LStatusBar::SetPartIcon(int index, int command) {
    // Nothing happens until SetIcon has given a non-empty icon.
    if (!View() || !IsIndex(index) || m_icon.IsEmpty()) return;
    m_parts[index].image.SetImage(m_icon.Image());
    m_parts[index].command = command;
    m_painter.Redraw();
}

void LStatusBar::SetEmbeddedControlPartCount(int count) {
    // Any negative count means no embedded control; larger counts are capped at eight parts.
    m_embeddedParts = count < 0 ? -1 : std::min(count, kMaxParts);
    PlaceEmbeddedControl();
    m_painter.Redraw();
}

QWidget* LStatusBar::EmbeddedControl() const {
    return m_rootView ? LGetControl(m_rootView, kStatusBarEmbeddedControlId) : nullptr;
}

void LStatusBar::PlaceEmbeddedControl() {
    QWidget* control = EmbeddedControl();
    LWindow* window = m_painter.Window();
    if (!View() || m_embeddedParts == -1 || !control || !window) return;
    const double scale = m_painter.ScaleFactor();
    // The control is placed 10 px right of the left edge of the first part after the given count.
    const int x = PartLeft(m_embeddedParts) + 10;
    const int barTop = static_cast<int>(View()->y());
    LSetViewRect(window, control, x, static_cast<int>((barTop + 12) * scale), 12, static_cast<int>(12 * scale));
}

void LStatusBar::RelayoutEmbeddedControl() {
    if (m_embeddedParts >= 1) PlaceEmbeddedControl();
}

int LStatusBar::PartLeft(int index) const {
    int left = 0;
    // Sums the widths of all parts before index, including slots beyond the current part count.
    for (int i = 0; i < index && i < kMaxParts; ++i)
        left += static_cast<int>(m_parts[i].width);
    return left;
}

int LStatusBar::PartAt(int x) const {
    int left = 0;
    for (int i = 0; i < m_partCount; ++i) {
        int right = left + static_cast<int>(m_parts[i].width);
        // Half-open ranges: the pixel on a shared edge belongs to the part on its right, and parts
        // of width 0 never match.
        if (x >= left && x < right) return i;
        left = right;
    }
    return -1;
}

void LStatusBar::RemoveTooltip() {
    if (!m_tooltipSet) return;
    if (QWidget* view = View()) view->setToolTip(QString());
    m_tooltipSet = false;
}

void LStatusBar::OnMouseMove(int x) {
    QWidget* view = View();
    if (!view) return;
    int part = PartAt(x);
    if (part < 0) {
        RemoveTooltip();
        return;
    }
    // A part without a tooltip leaves the view's current tooltip as it is.
    if (m_parts[part].tooltip[0] == 0) return;
    view->setToolTip(QString::fromUtf8(m_parts[part].tooltip));
    m_tooltipSet = true;
}

void LStatusBar::OnMouseLeave() {
    RemoveTooltip();
}

void LStatusBar::OnClick(int x, int y) {
    // Only releases inside the bar's height count, so a press dragged out and released above or
    // below it sends nothing.
    if (y < 0 || y >= m_painter.PixelHeight()) return;
    int part = PartAt(x);
    // -1 marks a part that sends no command.
    if (part >= 0 && m_parts[part].command != -1)
        m_painter.SendCommand(static_cast<std::uint32_t>(m_parts[part].command));
}

void LStatusBar::Paint(LPaintContext& context) {
    QWidget* view = View();
    LWindow* window = m_painter.Window();
    QPainter* painter = context.Painter();
    if (!view || !window || !painter || !view->parentWidget() || view->isHidden()) return;
    const double scale = m_painter.ScaleFactor();
    const float cw = window->CharWidthPixels(), ch = window->CharHeightPixels();
    const QRectF area = context.area;

    const LGuiBrush ground = LGuiBrush::Solid(LGuiColorAlpha{0xC800, 0xC800, 0xC800, 255});
    context.FillRect(&ground, static_cast<float>(area.x()), static_cast<float>(area.y()),
                     static_cast<float>(area.width()), static_cast<float>(area.height()));
    // The top separator line is drawn only when the dirty area reaches the bar's top edge; it is
    // darker while the window is active.
    if (area.y() <= 0) {
        QColor line =
            window->IsActive() ? view->palette().color(QPalette::Active, QPalette::Dark) : QColor(170, 170, 170);
        painter->fillRect(QRectF(area.x(), 0, area.width(), 1), line);
    }

    // The context's font and colour are restored at the end, so other controls drawn with the same
    // context keep their own.
    LGuiFont savedFont = context.font;
    LGuiColorAlpha savedColour = context.textColour;
    context.font = m_painter.font;
    QColor text = view->palette().color(QPalette::WindowText);
    context.textColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(text.red(), text.green(), text.blue()));

    // Example: a 8 px character width gives an inset of 10 px from each part's left edge.
    const int inset = static_cast<int>(1.25f * cw);
    // With an embedded control every part's content moves right by 12 points, whichever part the
    // control follows.
    const int embedShift = EmbeddedControl() ? static_cast<int>(12 * scale) : 0;
    const int top = static_cast<int>(0.42f * ch);
    const int imageSide = static_cast<int>(16 * scale);
    int left = 0;
    for (int i = 0; i < m_partCount; ++i) {
        const LStatusBarPart& part = m_parts[i];
        // Parts to the right of the dirty area are skipped; the walk stops at the first one that
        // starts past it.
        if (left > area.right()) break;
        int x = left + inset + embedShift;
        int width = static_cast<int>(part.width) - inset;
        if (!part.image.IsEmpty()) {
            LGuiCocoaImage::DrawImageScaled(part.image, *painter, x, top, imageSide, imageSide);
            // The text starts past the image at every scale.
            x += imageSide;
            width -= imageSide;
        }
        // An image wider than what is left of the part leaves no room for text, and then none is
        // drawn.
        if (width > 0 && part.text[0])
            context.DrawTextInRect(part.text, kLTextAlignLeft, kLTextVAlignTop, 0, kLTruncateTail, true,
                                   static_cast<float>(x), static_cast<float>(top), static_cast<float>(width),
                                   static_cast<float>(std::max(m_painter.PixelHeight() - top, 1)));
        left += static_cast<int>(part.width);
    }
    context.font = savedFont;
    context.textColour = savedColour;
}
