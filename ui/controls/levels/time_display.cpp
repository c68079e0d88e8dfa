/*
 * Paints the player's position and length read-out into a paint control found or made under an id
 * in a window. Create binds the object to that control, and each text setter copies into a fixed
 * 260-byte buffer and asks for a redraw. Paint then draws the gradient ground, the 1-pixel frame
 * and the texts. The position is centred on its own, and " / length" starts at its right edge, so
 * adding a length never shifts the position. The context's font is swapped for a scaled one while
 * the texts draw and put back at the end.
 */
#include "ui/controls/levels/time_display.h"

#include <QPainter>

#include "foundation/unicode.h"
#include "ui/controls/text/text_layout.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_font.h"

LTimeDisplay::LTimeDisplay() = default;

bool LTimeDisplay::Create(LWindow* window, std::int64_t id) {
    // Without a window or its root view there is nothing to host the control, so no control is
    // made.
    if (!window || !window->RootView()) return false;
    // An existing control with this id is reused; only when none exists is a paint control view
    // made, and a failed creation returns false before Attach.
    if (!LGetControl(window->RootView(), id) && !LCreatePaintControlView(window, id)) return false;
    return Attach(window, id);
}

void LTimeDisplay::SetPositionText(const char* text) {
    // A null text reads as empty; the copy never writes past the buffer, so an over-long text is
    // cut.
    LUtf8CopyBounded(m_position, text ? text : "", sizeof m_position);
    Redraw();
}

void LTimeDisplay::SetLengthText(const char* text) {
    LUtf8CopyBounded(m_length, text ? text : "", sizeof m_length);
    Redraw();
}

void LTimeDisplay::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    LWindow* window = Window();
    if (!painter || !window) return;
    const float width = static_cast<float>(PixelWidth()), height = static_cast<float>(PixelHeight());

    // The ground runs from the first colour at the top to the second at the bottom.
    LGuiBrush ground = LGuiBrush::Linear(0, 0, 0, height);
    ground.linearStops.Add(0, LGuiColorAlpha::FromRGB(firstColour));
    ground.linearStops.Add(1, LGuiColorAlpha::FromRGB(secondColour));
    context.FillRect(&ground, 0, 0, width, height);
    // A 1-pixel frame along the edges, corners included.
    const QColor frame = frameColour.ToQColor();
    // The four strips overlap at the corners, so every corner pixel gets the frame colour.
    painter->fillRect(QRectF(0, 0, width, 1), frame);
    painter->fillRect(QRectF(0, height - 1, width, 1), frame);
    painter->fillRect(QRectF(0, 0, 1, height), frame);
    painter->fillRect(QRectF(width - 1, 0, 1, height), frame);

    // In an embedded pane the font follows the scale of the window's content view.
    LWindow* top = window->GetTopLevelWindow();
    // Falls back to the control's own view when there is no top-level window with a root view.
    QWidget* fontView = top && top->RootView() ? top->RootView() : View();
    // Kept so the caller's font is restored once the texts are drawn; no return lies between the
    // swap and the restore.
    LGuiFont saved = context.font;
    LGuiFont::CreateScaled(context.font, fontView, "", kLFontOn, kLFontKeep, kLFontKeep, kLFontKeep, 1.5f);

    int positionWidth = 0, textHeight = 0;
    context.MeasureText(m_position, 0, &positionWidth, &textHeight);
    // Integer centring: a 200-pixel control with a 80-pixel text gives x 60; a text wider than the
    // control gives a negative x.
    const int x = (PixelWidth() - positionWidth) / 2;
    const int y = (PixelHeight() - textHeight) / 2;
    // Unbounded: the rectangles are as large as the texts need.
    context.DrawTextInRect(m_position, kLTextAlignLeft, kLTextVAlignTop, 0, kLTruncateNone, true, static_cast<float>(x),
                           static_cast<float>(y), static_cast<float>(positionWidth + 1),
                           static_cast<float>(textHeight + 1));
    // Skipped while the length is empty, the state after construction.
    if (m_length[0]) {
        char tail[260];
        QByteArray joined = QByteArray(" / ") + m_length;
        // The " / " prefix takes 3 bytes, so a length near the buffer size is cut here to fit
        // tail.
        LUtf8CopyBounded(tail, joined.constData(), sizeof tail);
        int tailWidth = 0, tailHeight = 0;
        context.MeasureText(tail, 0, &tailWidth, &tailHeight);
        // The tail starts where the position text ends: with x 60 and a 80-pixel position it is
        // drawn from x 140.
        context.DrawTextInRect(tail, kLTextAlignLeft, kLTextVAlignTop, 0, kLTruncateNone, true,
                               static_cast<float>(x + positionWidth), static_cast<float>(y),
                               static_cast<float>(tailWidth + 1), static_cast<float>(tailHeight + 1));
    }
    context.font = saved;
}
