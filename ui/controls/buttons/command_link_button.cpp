/*
 * Draws and drives a command link: a painted control showing an icon, a larger title and a smaller
 * wrapped description, which posts its control id as a command when clicked. LCommandLinkButton
 * keeps the texts and the hover and pressed flags. ComputeLayout derives every size from the
 * window's character cell on each call, and both GetPreferredSize and Paint use it, so measuring
 * and drawing agree. The mouse handlers change the flags, capture the mouse while pressed and
 * redraw. LCocoaCommandLinkButton is the view that owns the button, and LCreateCommandLinkButton
 * makes one in a window's root view.
 */
#include "ui/controls/buttons/command_link_button.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include "foundation/mnemonic_text.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_color.h"
#include "ui/window/gui_font.h"

namespace {

constexpr int kIconResource = 307;
// The fills behind a hovered and a pressed button (16-bit grey components).
constexpr LRGBColor kHoverFill{0xE100, 0xE100, 0xE100};
constexpr LRGBColor kPressedFill{0xC800, 0xC800, 0xC800};
// The system light grey of an idle outline (2/3 white).
constexpr LRGBColor kLightGrey = LRGBColor::FromBytes(170, 170, 170);

int Round(double value) {
    // lround rounds halves away from zero: with cw = 6, 0.25 * cw = 1.5 gives a margin of 2.
    return static_cast<int>(std::lround(value));
}

}  // namespace

// Where everything goes, in pixels, from the window's character size.
struct LCommandLinkButton::Layout {
    LGuiFont titleFont;
    LGuiFont descriptionFont;
    int margin = 0;       // round(0.25 cw): the corner radius too
    int iconWidth = 0;    // round(2 cw)
    int iconGap = 0;      // round(1.25 cw)
    int lineGap = 0;      // round(0.59 ch)
    int titleWidth = 0;   // unwrapped
    int titleHeight = 0;  // at its own width
    int wrapWidth = 0;    // of the description
    int descriptionHeight = 0;
};

LCommandLinkButton::LCommandLinkButton() {
    m_icon.LoadResource(kIconResource);
}

LCommandLinkButton::~LCommandLinkButton() {
    // The icon loaded in the constructor is released here.
    m_icon.Destroy();
}

bool LCommandLinkButton::SetTexts(LWindow* window, std::int64_t id, const char* title, const char* description) {
    QWidget* control = window ? LGetControl(window->RootView(), id) : nullptr;
    // Texts are accepted only for a painted control already found under the id in the window's
    // root view. A null title or description becomes empty.
    if (!dynamic_cast<LCocoaPaintControlImpl*>(control)) return false;
    LStripMnemonicAmpersands(m_title, title ? title : "");
    LStripMnemonicAmpersands(m_description, description ? description : "");
    if (!Attach(window, id)) return false;
    Redraw();
    return true;
}

bool LCommandLinkButton::ComputeLayout(LPaintContext& context, Layout& layout) {
    LWindow* window = Window();
    if (!window || !View()) return false;
    // Example with cw = 7 and ch = 16: margin round(1.75) = 2, iconWidth 14, iconGap round(8.75) =
    // 9, lineGap round(9.44) = 9.
    float cw = window->CharWidthPixels();
    float ch = window->CharHeightPixels();
    LGuiFont::CreateDerived(layout.titleFont, View(), "", kLFontKeep, kLFontKeep, kLFontKeep, kLFontKeep, 1.25f);
    LGuiFont::CreateDerived(layout.descriptionFont, View(), "", kLFontKeep, kLFontKeep, kLFontKeep, kLFontKeep, 0.85f);
    layout.margin = Round(0.25 * cw);
    layout.iconWidth = Round(2 * cw);
    layout.iconGap = Round(1.25 * cw);
    layout.lineGap = Round(0.59 * ch);
    LGuiFont saved = context.font;
    context.font = layout.titleFont;
    int unused = 0;
    // The title is measured twice: first without a width, for its natural width, then at that
    // width for its height.
    context.MeasureText(m_title, 0, &layout.titleWidth, &unused);
    context.MeasureText(m_title, layout.titleWidth, &unused, &layout.titleHeight);
    context.font = layout.descriptionFont;
    int descriptionWidth = 0;
    context.MeasureText(m_description, 0, &descriptionWidth, &unused);
    // The description wraps at its natural width plus 1.5 characters, capped at 62 characters.
    // With cw = 7, a 300-pixel description gets min(311, 434) = 311. An 800-pixel one gets 434 and
    // wraps.
    layout.wrapWidth = std::min(Round(1.5 * cw) + descriptionWidth, Round(62 * cw));
    context.MeasureText(m_description, layout.wrapWidth, &unused, &layout.descriptionHeight);
    // The caller's font is restored, so measuring leaves the context as it found it.
    context.font = saved;
    return true;
}

void LCommandLinkButton::GetPreferredSize(int* width, int* height) {
    int w = 0, h = 0;
    LPaintContext context;
    // Attached with no painter, so the context only measures.
    context.Attach(nullptr, View());
    if (Layout layout; ComputeLayout(context, layout)) {
        // Each side takes margin, icon column and gap: with the numbers above, 2 + 14 + 9 = 25, so
        // the width is the wider text plus 50. Without a window or view, both results are 0.
        int side = layout.iconWidth + layout.margin + layout.iconGap;
        w = std::max(layout.wrapWidth, layout.titleWidth) + 2 * side;
        h = 3 * layout.lineGap + layout.titleHeight + layout.descriptionHeight + 2 * layout.margin;
    }
    if (width) *width = w;
    if (height) *height = h;
}

bool LCommandLinkButton::Inside(int x, int y) const {
    // Half-open bounds: x equal to PixelWidth is outside.
    return x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight();
}

void LCommandLinkButton::OnMouseEnter() {
    m_hover = true;
    Redraw();
}

void LCommandLinkButton::OnMouseLeave() {
    m_hover = false;
    m_pressed = false;
    Redraw();
}

void LCommandLinkButton::OnMouseMove(int x, int y) {
    // Captured while pressed: leaving the button ends the press, as the
    // pointer leaving it does.
    if (m_pressed && !Inside(x, y)) {
        ReleaseMouse();
        OnMouseLeave();
    } else if (!m_hover && Inside(x, y)) {
        // The pointer came in without an enter (it was over the button when
        // the window appeared under it).
        OnMouseEnter();
    }
}

void LCommandLinkButton::OnLButtonDown(int x, int y) {
    // A press outside the bounds is ignored. Otherwise the button is both pressed and lit, and it
    // holds the mouse until the release.
    if (!Inside(x, y)) return;
    m_pressed = true;
    m_hover = true;
    CaptureMouse();
    Redraw();
}

void LCommandLinkButton::OnLButtonUp(int x, int y) {
    // A click needs the press to have started here and the release to land inside. The hover state
    // follows the release point.
    ReleaseMouse();
    bool click = m_pressed && Inside(x, y);
    m_pressed = false;
    m_hover = Inside(x, y);
    if (click) PostCommand(static_cast<std::uint32_t>(ControlId()));
    Redraw();
}

void LCommandLinkButton::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    Layout layout;
    if (!painter || !ComputeLayout(context, layout)) return;
    int width = 0, height = 0;
    context.GetSize(&width, &height);
    int r = layout.margin;
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the bounds.
    QRectF edge(0.5, 0.5, width - 1.0, height - 1.0);
    bool lit = m_hover || m_pressed;
    if (lit) {
        QPainterPath fill;
        fill.addRoundedRect(edge, r, r);
        // The fill appears only while lit; a press uses the darker grey.
        painter->fillPath(fill, (m_pressed ? kPressedFill : kHoverFill).ToQColor());
    }
    QColor outline = lit ? QApplication::palette().color(QPalette::Dark) : kLightGrey.ToQColor();
    painter->save();
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(edge, r, r);
    painter->restore();

    // With the example layout, the text starts at x = 2 + 14 + 9 = 25 and the title at y = 2 + 9 =
    // 11. The text width never drops below 1.
    int textX = layout.margin + layout.iconWidth + layout.iconGap;
    int titleY = layout.margin + layout.lineGap;
    int textWidth = std::max(1, width - textX - layout.iconGap);
    if (!m_icon.IsEmpty()) {
        // The icon side is the smaller of the icon column and the title height, centred in both.
        // For example, with titleHeight 20 and iconWidth 14, the side is 14, drawn at x 2 and y 11
        // + 3.
        int side = std::min(layout.iconWidth, std::max(layout.titleHeight, 1));
        LGuiCocoaImage::DrawImageScaled(m_icon, *painter, layout.margin + (layout.iconWidth - side) / 2,
                                        titleY + (layout.titleHeight - side) / 2, side, side);
    }
    LGuiFont saved = context.font;
    LGuiColorAlpha savedColour = context.textColour;
    QColor text = QApplication::palette().color(QPalette::WindowText);
    // The palette's text colour is taken without its alpha.
    context.textColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(text.red(), text.green(), text.blue()));
    context.font = layout.titleFont;
    // The title's rect is at least its measured width, even when the button is narrower.
    context.DrawTextInRect(m_title, 0, 0, 0, 0, true, textX, titleY, std::max(textWidth, layout.titleWidth),
                           layout.titleHeight);
    // A lit button underlines a non-empty title half a pixel below it, no longer than the text
    // area.
    if (lit && m_title[0]) {
        painter->save();
        painter->setPen(QPen(text, 1));
        double underline = titleY + layout.titleHeight + 0.5;
        painter->drawLine(QPointF(textX, underline),
                          QPointF(textX + std::min(textWidth, layout.titleWidth), underline));
        painter->restore();
    }
    context.font = layout.descriptionFont;
    // The description sits one line gap below the title, at the wrap width that ComputeLayout
    // measured.
    context.DrawTextInRect(m_description, 0, 0, 1, 0, true, textX, titleY + layout.titleHeight + layout.lineGap,
                           layout.wrapWidth, layout.descriptionHeight);
    context.font = saved;
    context.textColour = savedColour;
}

// ---- the view ------------------------------------------------------------------------------------

LCocoaCommandLinkButton::LCocoaCommandLinkButton(LWindow* window, QWidget* parent, std::int64_t cid)
    : LCocoaPaintControlImpl(window, parent, cid),
      m_button(std::make_unique<LCommandLinkButton>()) {
    // Without a window, the button stays unattached to this view.
    if (window) m_button->AttachView(window, this);
}

LCocoaCommandLinkButton::~LCocoaCommandLinkButton() {
    // The button lets go of this view (and of a capture) before the view goes.
    m_button.reset();
}

LCocoaCommandLinkButton* LCreateCommandLinkButton(LWindow* window, std::int64_t id, const char* title,
                                                  const char* description) {
    QWidget* root = window ? window->RootView() : nullptr;
    // Null when there is no window or root view.
    if (!root) return nullptr;
    auto* view = new LCocoaCommandLinkButton(window, root, id);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    // The view is returned whatever SetTexts reports, at zero size until it is placed.
    view->cmdLinkBtn()->SetTexts(window, id, title, description);
    return view;
}
