/*
 * Puts a message bar on the window's control 9599, hit-tests it and paints it. Show copies the
 * texts and commands, lays out the parts and, on the first Show, grows the native window. Hide
 * releases the pointer, shrinks the window by the same amount and runs the layout handler. LayOut
 * works out pixel rectangles for the message, up to two buttons and a close box. Paint and the hit
 * tests (PartAt, CommandAt) both use these rectangles. The mouse handlers track a hover command, a
 * pressed part and a pointer capture. A press and release on the same part hides the bar and then
 * sends that part's command.
 */
#include "ui/controls/containers/info_bar.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "foundation/unicode.h"
#include "platform/windowing/screen_space.h"
#include "ui/controls/painting/gui_brush.h"
#include "ui/controls/text/text_layout.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_manager.h"

namespace ws = vd::windowing;

namespace {

// Right and bottom edges are excluded, so an empty rectangle such as LRectangle{} holds no point.
bool InfoBarRectHolds(const LRectangle& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The offset moves only the origin; the size stays the same.
QRectF InfoBarQRect(const LRectangle& rect, int offset) {
    return QRectF(rect.left + offset, rect.top + offset, rect.right - rect.left, rect.bottom - rect.top);
}

LGuiColorAlpha InfoBarColour(const LGuiColor& colour) {
    return LGuiColorAlpha::FromRGB(colour);
}

}  // namespace

LInfoBar::~LInfoBar() = default;

bool LInfoBar::Create(LWindow* window) {
    if (!window || !window->RootView()) return false;
    // An existing control 9599 is reused; a paint-control view is created only when none exists.
    if (!LGetControl(window->RootView(), kInfoBarControlId) && !LCreatePaintControlView(window, kInfoBarControlId))
        return false;
    if (!Attach(window, kInfoBarControlId)) return false;
    // The font is taken from the bar's view at the system size.
    m_font.CreateSystemFont(View(), 0, false, false);
    m_shown = false;
    m_grownBy = 0;
    OuterView()->hide();
    Enable(false);
    return true;
}

void LInfoBar::SetButtonEmphasis(int index, bool emphasised) {
    // Indices other than 0 and 1 are ignored.
    if (index < 0 || index > 1) return;
    m_buttons[index].emphasised = emphasised;
    Redraw();
}

void LInfoBar::Show(const char* text, const char* firstText, int firstCommand, const char* secondText,
                    int secondCommand, int closeCommand) {
    QWidget* view = OuterView();
    if (!view) return;
    // A null text is treated as an empty message.
    LUtf8CopyBounded(m_text, text ? text : "", sizeof m_text);
    const char* texts[2] = {firstText, secondText};
    const int commands[2] = {firstCommand, secondCommand};
    for (int i = 0; i < 2; ++i) {
        LUtf8CopyBounded(m_buttons[i].text, texts[i] ? texts[i] : "", sizeof m_buttons[i].text);
        m_buttons[i].command = commands[i];
        // Rectangles are cleared here and set again by LayOut just below.
        m_buttons[i].rect = LRectangle{};
    }
    // A closeCommand of -1 becomes 0. The close box then only hides the bar, because a click sends
    // commands of 1 or more only.
    m_close.command = closeCommand == -1 ? 0 : closeCommand;
    m_close.rect = LRectangle{};
    // The tooltip holds the full message, since the painted text is cut at the tail when it does
    // not fit.
    view->setToolTip(QString::fromUtf8(m_text));
    LayOut();
    Redraw();
    // A Show while already shown only refreshes the contents; the window is not grown a second
    // time.
    if (m_shown) return;
    m_shown = true;
    Enable(true);
    view->show();
    // The window grows before the layout handler runs, so the handler sees the new height.
    GrowWindow();
    RunLayout();
}

void LInfoBar::Hide() {
    QWidget* view = OuterView();
    if (!view || !m_shown) return;
    m_shown = false;
    // Hover and press state are cleared so the next Show starts with no part hot or pressed.
    m_hoverCommand = m_pressedCommand = -1;
    m_pressedPart = -1;
    ReleaseMouse();
    view->hide();
    Enable(false);
    ShrinkWindow();
    RunLayout();
}

void LInfoBar::RunLayout() {
    if (m_layout) m_layout();
}

namespace {

// The native window whose height the bar changes: not while zoomed or in
// full screen.
LCocoaWindowImpl* InfoBarResizableWindow(LWindow* window) {
    // A zoomed window counts only when it is resizable; full screen always leaves the window
    // alone.
    LCocoaWindowImpl* native = window ? window->CocoaWindow() : nullptr;
    if (!native) return nullptr;
    if ((native->IsResizable() && native->IsZoomed()) || window->IsFullScreen()) return nullptr;
    return native;
}

// Changes the frame's height by delta pixels, the top edge staying where it
// is (Cocoa coordinates grow upwards).
void InfoBarSetFrameHeight(LCocoaWindowImpl* native, const QRectF& frame, double heightPoints) {
    // The new bottom is old bottom + old height − new height, which keeps the top edge fixed. For
    // example y 100 and height 400 put the top at 500; a height of 432 gives y 68, and the top is
    // still at 500.
    ws::SetWindowFrame(native,
                       QRectF(frame.x(), frame.y() + frame.height() - heightPoints, frame.width(), heightPoints));
}

}  // namespace

void LInfoBar::GrowWindow() {
    // Reset first, so any early return leaves 0 and a later Hide shrinks nothing.
    m_grownBy = 0;
    LWindow* window = Window();
    LCocoaWindowImpl* native = InfoBarResizableWindow(window);
    if (!native) return;
    const double scale = window->GetScaleFactor();
    // The growth in pixels: 32 points at scale 2 is 64.
    const int grow = static_cast<int>(scale * kInfoBarHeightPoints);
    ws::LScreenInfo screen;
    if (!ws::ScreenOfViewInfo(native, screen)) return;
    const QRectF frame = ws::WindowFrame(native);
    const int height = static_cast<int>(std::lround(frame.height() * scale));
    // Never past the screen: a window that would not fit keeps its size.
    if (height + grow >= static_cast<int>(screen.visibleFrame.height() * scale)) return;
    // The pixel growth is divided by the scale to get points for the frame.
    InfoBarSetFrameHeight(native, frame, frame.height() + grow / scale);
    m_grownBy = grow;
}

void LInfoBar::ShrinkWindow() {
    // The growth is read and zeroed together, so a second Hide cannot shrink the window again.
    const int grown = m_grownBy;
    m_grownBy = 0;
    LWindow* window = Window();
    LCocoaWindowImpl* native = InfoBarResizableWindow(window);
    if (!native || grown <= 0) return;
    const double scale = window->GetScaleFactor();
    const QRectF frame = ws::WindowFrame(native);
    double height = frame.height() - grown / scale;
    // Only a resizable window is held at its minimum height.
    if (native->IsResizable()) height = std::max(height, static_cast<double>(native->minimumHeight()));
    // The frame is changed only when it really gets shorter.
    if (height < frame.height()) InfoBarSetFrameHeight(native, frame, height);
}

int LInfoBar::PartAt(int x, int y) const {
    // Buttons are tested before the close box, and the first hit wins.
    for (int i = 0; i < 2; ++i)
        if (InfoBarRectHolds(m_buttons[i].rect, x, y)) return i;
    if (InfoBarRectHolds(m_close.rect, x, y)) return 2;
    return -1;
}

int LInfoBar::CommandAt(int x, int y) const {
    const int part = PartAt(x, y);
    if (part < 0) return -1;
    return part == 2 ? m_close.command : m_buttons[part].command;
}

void LInfoBar::LayOut() {
    LWindow* window = Window();
    if (!window) return;
    const double scale = ScaleFactor();
    const int height = PixelHeight(), width = PixelWidth();
    const double cw = window->CharWidthPixels();
    // Spacing comes from the window's character width. With cw 7, gap is 14 and between is 9 (8.75
    // rounded).
    const int gap = static_cast<int>(std::lround(2 * cw));
    const int between = static_cast<int>(std::lround(1.25 * cw));
    const int buttonHeight = CharsToPixelsY(1.23f);
    // Buttons are centred vertically in the bar.
    const int top = (height - buttonHeight) / 2;

    LPaintContext measure;
    measure.Attach(nullptr, View());
    measure.font = m_font;
    int widths[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // A button with empty text keeps width 0, which is how it is left out below.
        if (!m_buttons[i].text[0]) continue;
        int textWidth = 0, textHeight = 0;
        measure.MeasureText(m_buttons[i].text, 0, &textWidth, &textHeight);
        // The width is at least 15 points, otherwise the text plus 2 points of padding per side.
        // At scale 2 a text 40 px wide gives max(30, 48) = 48.
        widths[i] = std::max(static_cast<int>(15 * scale), textWidth + static_cast<int>(2 * 2 * scale));
    }
    const bool anyButton = widths[0] > 0 || widths[1] > 0;
    const bool bothButtons = widths[0] > 0 && widths[1] > 0;
    const int buttons = widths[0] + widths[1] + (anyButton ? 2 * gap : 0) + (bothButtons ? between : 0);

    // The message is centred in the room the buttons and the close box leave.
    const int room = width - 8 - gap - buttons;
    int oneLineWidth = 0, textHeight = 0, textWidth = 0, wrappedHeight = 0;
    measure.MeasureText(m_text, 0, &oneLineWidth, &textHeight);
    // The width comes from measuring with wrapping; the rectangle's height comes from the
    // single-line measure above.
    measure.MeasureText(m_text, std::max(room - gap - between, 1), &textWidth, &wrappedHeight);
    int x = (room - textWidth) / 2;
    const int y = height / 2 - textHeight / 2;
    m_textRect = LRectangle{x, y, x + textWidth, y + textHeight};
    // The buttons start right after the message, two gaps to its right when any button is shown.
    x += textWidth;
    if (anyButton) x += 2 * gap;
    for (int i = 0; i < 2; ++i) {
        if (widths[i] == 0) {
            m_buttons[i].rect = LRectangle{};
            continue;
        }
        m_buttons[i].rect = LRectangle{x, top, x + widths[i], top + buttonHeight};
        x += widths[i];
        if (bothButtons && i == 0) x += between;
    }

    // The close box: a square two thirds of a button high, in the strip at
    // the right edge.
    const int side = std::max(buttonHeight * 2 / 3, 1);
    // The strip is the same 8 + gap that was kept out of the room above.
    const int strip = 8 + gap;
    // With width 800, gap 14 and button height 18, the side is 12, the strip 22, and left = 800 −
    // 22 + 5 = 783.
    const int left = width - strip + (strip - side) / 2;
    const int crossTop = (height - side) / 2;
    m_close.rect = LRectangle{left, crossTop, left + side, crossTop + side};
}

void LInfoBar::PaintPart(LPaintContext& context, const LRectangle& rect, int part, bool emphasised) {
    QPainter* painter = context.Painter();
    const int command = part == 2 ? m_close.command : m_buttons[part].command;
    // A part is hot when the hover command equals its command. Two parts with the same command are
    // therefore hot together.
    const bool hot = m_hoverCommand == command && m_hoverCommand != -1;
    const bool pressed = hot && m_pressedPart == part;
    // A part pressed under the pointer moves one pixel right and down.
    const QRectF box = InfoBarQRect(rect, pressed ? 1 : 0);
    // Emphasis wins over pressed, and pressed wins over hot.
    const LGuiColor fill = emphasised ? m_colours.emphasisedFill
                           : pressed  ? m_colours.pressedFill
                           : hot      ? m_colours.hotFill
                                      : m_colours.fill;
    const LGuiColor ink = emphasised ? m_colours.emphasisedText : m_colours.text;
    if (part == 2) {
        // The close box gets a fill only while hot; otherwise only its cross is drawn.
        if (hot) painter->fillRect(box, fill.ToQColor());
        const QRectF cross = box.adjusted(2, 2, -2, -2);
        // The cross pen is 1.5 × scale, and never thinner than 1 pixel.
        painter->setPen(QPen(ink.ToQColor(), std::max(1.0, ScaleFactor() * 1.5)));
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
        return;
    }
    painter->fillRect(box, fill.ToQColor());
    painter->setPen(QPen((emphasised ? m_colours.emphasisedFrame : m_colours.frame).ToQColor(), 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel frame on pixel centres inside the box.
    painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    context.textColour = InfoBarColour(ink);
    context.DrawTextInRect(m_buttons[part].text, kLTextAlignCentre, kLTextVAlignCentre, 0, kLTruncateTail, true,
                           static_cast<float>(box.x()), static_cast<float>(box.y()), static_cast<float>(box.width()),
                           static_cast<float>(box.height()));
}

void LInfoBar::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    LWindow* window = Window();
    if (!painter || !window) return;
    // Laid out again on every paint, so the rectangles match the current size before drawing.
    LayOut();
    const int width = PixelWidth(), height = PixelHeight();
    LGuiBrush ground = LGuiBrush::Linear(0, 0, 0, static_cast<float>(height));
    ground.linearStops.Add(0, InfoBarColour(m_ground.top));
    ground.linearStops.Add(1, InfoBarColour(m_ground.bottom));
    context.FillRect(&ground, 0, 0, static_cast<float>(width), static_cast<float>(height));
    painter->setPen(QPen(m_ground.border.ToQColor(), 1));
    // The border line runs along the top pixel row, on its centre.
    painter->drawLine(QPointF(0.5, 0.5), QPointF(width - 0.5, 0.5));
    painter->setPen(QPen(Qt::black, 1));

    // The context's font and text colour are saved here and restored at the end.
    LGuiFont savedFont = context.font;
    LGuiColorAlpha savedColour = context.textColour;
    context.font = m_font;
    PaintPart(context, m_close.rect, 2, false);
    context.textColour = InfoBarColour(m_colours.text);
    context.DrawTextInRect(m_text, kLTextAlignCentre, kLTextVAlignTop, 1, kLTruncateTail, true,
                           static_cast<float>(m_textRect.left), static_cast<float>(m_textRect.top),
                           static_cast<float>(m_textRect.right - m_textRect.left),
                           static_cast<float>(m_textRect.bottom - m_textRect.top));
    // Only buttons with a non-empty rectangle are painted.
    for (int i = 0; i < 2; ++i)
        if (m_buttons[i].rect.right > m_buttons[i].rect.left)
            PaintPart(context, m_buttons[i].rect, i, m_buttons[i].emphasised);
    context.font = savedFont;
    context.textColour = savedColour;
}

void LInfoBar::OnMouseMove(int x, int y) {
    const int command = CommandAt(x, y);
    // A redraw happens only when the command under the pointer changes.
    if (command == m_hoverCommand) return;
    m_hoverCommand = command;
    Redraw();
}

void LInfoBar::OnMouseLeave() {
    // While the pointer is captured, the hover state is kept after the pointer leaves.
    if (HasCapture() || m_hoverCommand == -1) return;
    m_hoverCommand = -1;
    Redraw();
}

void LInfoBar::OnLButtonDown(int x, int y) {
    m_hoverCommand = m_pressedCommand = -1;
    m_pressedPart = PartAt(x, y);
    if (m_pressedPart != -1) {
        // Capturing makes the release reach the bar even when it happens outside the bar.
        m_hoverCommand = m_pressedCommand = CommandAt(x, y);
        CaptureMouse();
    }
    Redraw();
}

void LInfoBar::OnLButtonUp(int x, int y) {
    ReleaseMouse();
    const int part = PartAt(x, y);
    // A press and release on one part; a release elsewhere changes nothing.
    if (m_pressedPart != -1 && m_pressedPart == part) {
        // The command and the window are read before Hide, and the command is sent after the bar
        // is hidden.
        const int command = CommandAt(x, y);
        LWindow* window = Window();
        Hide();
        // Commands of 0 or less are not sent.
        if (command >= 1 && window) window->SendCommand(static_cast<std::uint32_t>(command));
        return;
    }
    m_hoverCommand = m_pressedCommand = -1;
    m_pressedPart = -1;
    Redraw();
}
