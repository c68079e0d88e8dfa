/*
 * Draws and drives an information bar: a message, up to two buttons and a close cross, laid out
 * from the right edge in pixels. On first showing, Show reveals the view, grows the window once by
 * the bar's height and runs the layout callback, and Hide undoes that. Each paint lays the bar out
 * again. The mouse handlers track the hovered and pressed command, and a release on the pressed
 * target hides the bar and sends its command.
 */
#include "ui/controls/info_bar.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "foundation/unicode.h"
#include "platform/windowing/screen_space.h"
#include "ui/controls/text_layout.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_manager.h"

namespace ws = vd::windowing;

namespace {

// Half-open: the right and bottom edges are outside. An empty rect such as LRectangle{} therefore
// holds no point, and a cleared button is never hit.
bool InfoBarRectHolds(const LRectangle& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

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
    // An existing control with the info bar's id is reused; otherwise a paint view is made.
    if (!LGetControl(window->RootView(), kInfoBarControlId) && !LCreatePaintControlView(window, kInfoBarControlId))
        return false;
    if (!Attach(window, kInfoBarControlId)) return false;
    m_font.CreateSystemFont(View(), 0, false, false);
    OuterView()->hide();
    Enable(false);
    return true;
}

void LInfoBar::SetButtonEmphasis(int index, bool emphasised) {
    if (index < 0 || index > 1) return;
    m_buttons[index].emphasised = emphasised;
    Redraw();
}

void LInfoBar::Show(const char* text, const char* firstText, int firstCommand, const char* secondText,
                    int secondCommand, int closeCommand) {
    QWidget* view = OuterView();
    if (!view) return;
    LUtf8CopyBounded(m_text, text ? text : "", sizeof m_text);
    const char* texts[2] = {firstText, secondText};
    const int commands[2] = {firstCommand, secondCommand};
    for (int i = 0; i < 2; ++i) {
        LUtf8CopyBounded(m_buttons[i].text, texts[i] ? texts[i] : "", sizeof m_buttons[i].text);
        m_buttons[i].command = commands[i];
        // Rects are cleared so nothing can be hit until LayOut places it. A button with empty text
        // keeps an empty rect.
        m_buttons[i].rect = LRectangle{};
    }
    // -1 becomes 0. A click on the cross then only hides the bar, because only commands of 1 or
    // more are sent.
    m_close.command = closeCommand == -1 ? 0 : closeCommand;
    m_close.rect = LRectangle{};
    view->setToolTip(QString::fromUtf8(m_text));
    LayOut();
    Redraw();
    // An already shown bar only gets new contents. The window is not grown and the layout callback
    // is not run again.
    if (m_shown) return;
    m_shown = true;
    Enable(true);
    view->show();
    GrowWindowOnce();
    RunLayout();
}

void LInfoBar::Hide() {
    QWidget* view = OuterView();
    if (!view) return;
    m_shown = false;
    m_hoverCommand = m_pressedCommand = -1;
    ReleaseMouse();
    view->hide();
    Enable(false);
    RunLayout();
}

void LInfoBar::RunLayout() {
    if (m_layout) m_layout();
}

void LInfoBar::GrowWindowOnce() {
    LWindow* window = Window();
    LCocoaWindowImpl* native = window ? window->CocoaWindow() : nullptr;
    // m_grown is never reset, so the window grows at most once per bar, even across Hide and Show.
    if (m_grown || !native) return;
    // Zoomed and full-screen windows are skipped without setting m_grown, so a later Show may
    // still grow them.
    if ((native->IsResizable() && native->IsZoomed()) || window->IsFullScreen()) return;
    const double scale = window->GetScaleFactor();
    // The growth is in pixels and truncated; it is converted back to points before the frame is
    // set.
    const int grow = static_cast<int>(scale * kInfoBarHeightPoints);
    ws::LScreenInfo screen;
    if (!ws::ScreenOfViewInfo(native, screen)) return;
    QRectF frame = ws::WindowFrame(native);
    const int height = static_cast<int>(std::lround(frame.height() * scale));
    // This is set before the fit test, so a window too tall for the screen is not tried again.
    m_grown = true;
    // Never past the screen: a window that would not fit keeps its size.
    if (height + grow >= static_cast<int>(screen.visibleFrame.height() * scale)) return;
    // Cocoa coordinates grow upwards: the top edge stays where it is.
    const double growPoints = grow / scale;
    ws::SetWindowFrame(native, QRectF(frame.x(), frame.y() - growPoints, frame.width(), frame.height() + growPoints));
}

int LInfoBar::CommandAt(int x, int y) const {
    for (const LInfoBarButton& button : m_buttons)
        if (InfoBarRectHolds(button.rect, x, y)) return button.command;
    if (InfoBarRectHolds(m_close.rect, x, y)) return m_close.command;
    return -1;
}

void LInfoBar::LayOut() {
    LWindow* window = Window();
    if (!window) return;
    const double scale = ScaleFactor();
    const int height = PixelHeight(), width = PixelWidth();
    const int buttonHeight = CharsToPixelsY(1.23f);
    const int top = (height - buttonHeight) / 2;
    const int margin = CharsToPixels(1);
    // The cross: a square of the button's height at the right edge.
    const int crossSide = std::max(buttonHeight * 2 / 3, 1);
    // The cross is two thirds of the button height, at least 1. A 30-pixel button gives a 20-pixel
    // cross, centred vertically.
    const int crossTop = (height - crossSide) / 2;
    int right = width - margin;
    m_close.rect = LRectangle{right - crossSide, crossTop, right, crossTop + crossSide};
    right -= crossSide + margin;

    LPaintContext measure;
    measure.Attach(nullptr, View());
    measure.font = m_font;
    // Buttons are placed right to left: the second sits next to the cross, with half a margin
    // between the buttons.
    for (int i = 1; i >= 0; --i) {
        LInfoBarButton& button = m_buttons[i];
        if (!button.text[0]) {
            button.rect = LRectangle{};
            continue;
        }
        int textWidth = 0, textHeight = 0;
        measure.MeasureText(button.text, 0, &textWidth, &textHeight);
        // A button is at least 15 points wide, else its text plus 2 points of padding on each
        // side. At scale 2, a 40-pixel text gives max(30, 48) = 48.
        const int buttonWidth = std::max(static_cast<int>(15 * scale), textWidth + static_cast<int>(2 * 2 * scale));
        button.rect = LRectangle{right - buttonWidth, top, right, top + buttonHeight};
        right -= buttonWidth + margin / 2;
    }
}

void LInfoBar::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    LWindow* window = Window();
    if (!painter || !window) return;
    // The bar is laid out on every paint so the rects follow its current size.
    LayOut();
    const int width = PixelWidth(), height = PixelHeight();
    const LGuiBrush ground = LGuiBrush::Solid(InfoBarColour(m_colours.background));
    context.FillRect(&ground, 0, 0, static_cast<float>(width), static_cast<float>(height));
    painter->fillRect(QRectF(0, 0, width, 1), m_colours.border.ToQColor());
    painter->fillRect(QRectF(0, height - 1, width, 1), m_colours.border.ToQColor());

    // The context's font and colour are saved here and restored at the end, so the caller sees
    // them unchanged.
    LGuiFont savedFont = context.font;
    LGuiColorAlpha savedColour = context.textColour;
    context.font = m_font;

    // The message, from the left up to the first button shown.
    const int margin = CharsToPixels(1);
    int textRight = m_close.rect.left - margin;
    for (const LInfoBarButton& button : m_buttons)
        if (button.rect.right > button.rect.left) textRight = std::min(textRight, button.rect.left - margin);
    context.textColour = InfoBarColour(m_colours.text);
    // With no room left of the buttons, the message is not drawn.
    if (textRight > margin)
        context.DrawTextInRect(m_text, kLTextAlignLeft, kLTextVAlignCentre, 0, kLTruncateTail, true,
                               static_cast<float>(margin), 0, static_cast<float>(textRight - margin),
                               static_cast<float>(height));

    for (const LInfoBarButton& button : m_buttons) {
        if (button.rect.right <= button.rect.left) continue;
        // A button pressed under the pointer moves one pixel right and down.
        const int offset = m_pressedCommand == button.command && m_hoverCommand == button.command ? 1 : 0;
        const QRectF rect = InfoBarQRect(button.rect, offset);
        painter->fillRect(rect, (button.emphasised ? m_colours.emphasisedFill : m_colours.buttonFill).ToQColor());
        painter->setPen(QPen((button.emphasised ? m_colours.emphasisedFrame : m_colours.buttonFrame).ToQColor(), 1));
        painter->setBrush(Qt::NoBrush);
        // The rect is inset by half a pixel so the one-pixel frame lies on whole pixels inside it.
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        context.textColour = InfoBarColour(button.emphasised ? m_colours.emphasisedText : m_colours.text);
        context.DrawTextInRect(button.text, kLTextAlignCentre, kLTextVAlignCentre, 0, kLTruncateTail, true,
                               static_cast<float>(rect.x()), static_cast<float>(rect.y()),
                               static_cast<float>(rect.width()), static_cast<float>(rect.height()));
    }

    const int offset = m_pressedCommand == m_close.command && m_hoverCommand == m_close.command ? 1 : 0;
    const QRectF cross = InfoBarQRect(m_close.rect, offset).adjusted(2, 2, -2, -2);
    painter->setPen(QPen(m_colours.text.ToQColor(), std::max(1.0, ScaleFactor() * 1.5)));
    painter->drawLine(cross.topLeft(), cross.bottomRight());
    painter->drawLine(cross.topRight(), cross.bottomLeft());

    context.font = savedFont;
    context.textColour = savedColour;
}

void LInfoBar::OnMouseMove(int x, int y) {
    const int command = CommandAt(x, y);
    if (command == m_hoverCommand) return;
    m_hoverCommand = command;
    Redraw();
}

void LInfoBar::OnMouseLeave() {
    // While the mouse is captured the hover state is kept, so leaving during a press does not
    // clear it.
    if (HasCapture() || m_hoverCommand == -1) return;
    m_hoverCommand = -1;
    Redraw();
}

void LInfoBar::OnLButtonDown(int x, int y) {
    m_pressedCommand = m_hoverCommand = CommandAt(x, y);
    // Capture is taken only over a button or the cross; a press on the bar itself captures
    // nothing.
    if (m_pressedCommand != -1) CaptureMouse();
    Redraw();
}

void LInfoBar::OnLButtonUp(int x, int y) {
    ReleaseMouse();
    const int command = CommandAt(x, y);
    // A press and release on one button; a release on the bar itself,
    // which is no button, changes nothing.
    if (m_pressedCommand != -1 && m_pressedCommand == command) {
        // The window is read before Hide, and the bar is hidden before the command is sent.
        LWindow* window = Window();
        Hide();
        if (command >= 1 && window) window->SendCommand(static_cast<std::uint32_t>(command));
        return;
    }
    m_hoverCommand = m_pressedCommand = -1;
    Redraw();
}
