// LInfoBar: the message strip of the main window (control 9599): a line of
// text with up to two buttons and a close cross. Showing it the first time
// makes the window 32 points taller (when the screen has room and the window
// is neither zoomed nor in full screen) so the bar takes no room from the
// content; the window's bottom layout then places the bar.
//
// A click on a button (press and release on the same one) hides the bar and
// sends the button's command (1 or more) to the window; the cross hides the
// bar and sends its command when it has one. The window grows once in the
// bar's life, however often it is shown and hidden. Texts are UTF-8, cut at
// 259 bytes between characters. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/controls/paint_control.h"
#include "ui/window/gui_color.h"
#include "ui/window/gui_font.h"
#include "ui/window/window_geometry.h"

constexpr std::int64_t kInfoBarControlId = 9599;
// The bar's height and the window's growth, in points.
constexpr int kInfoBarHeightPoints = 32;

struct LInfoBarButton {
    char text[260] = {};
    std::int32_t command = 0;
    bool emphasised = false;  // drawn in the second colour set
    LRectangle rect;          // pixels; empty: not shown
};

struct LInfoBarCloseButton {
    std::int32_t command = 0;
    LRectangle rect;
};

// Colours of the bar; a button whose emphasis is set takes the second set.
struct LInfoBarPainter {
    LGuiColor background = LRGBColor::FromBytes(255, 248, 206);
    LGuiColor border = LRGBColor::FromBytes(196, 180, 110);
    LGuiColor text = LRGBColor::FromBytes(40, 36, 20);
    LGuiColor buttonFill = LRGBColor::FromBytes(252, 252, 252);
    LGuiColor buttonFrame = LRGBColor::FromBytes(150, 150, 150);
    LGuiColor emphasisedFill = LRGBColor::FromBytes(52, 120, 246);
    LGuiColor emphasisedFrame = LRGBColor::FromBytes(36, 90, 200);
    LGuiColor emphasisedText = LRGBColor::FromBytes(255, 255, 255);
};

class LInfoBar : public LPaintControl {
public:
    LInfoBar() = default;
    ~LInfoBar() override;

    // Makes (or takes) control 9599 in the window, hidden and disabled until
    // the bar is shown. false without a root view.
    bool Create(LWindow* window);
    // The window's bottom layout, run after the bar shows or hides.
    void SetLayoutHandler(std::function<void()> layout) { m_layout = std::move(layout); }

    // Replaces text, buttons and the close command (-1 counts as 0); a null
    // or empty button text leaves that button out. The first Show (again
    // after a Hide) shows the control; the window grows once.
    void Show(const char* text, const char* firstText, int firstCommand, const char* secondText, int secondCommand,
              int closeCommand);
    void Hide();
    bool IsShown() const { return m_shown; }
    void SetButtonEmphasis(int index, bool emphasised);

    const char* Text() const { return m_text; }
    const LInfoBarButton& Button(int index) const { return m_buttons[index]; }
    const LInfoBarCloseButton& CloseButton() const { return m_close; }
    int HoverCommand() const { return m_hoverCommand; }
    int PressedCommand() const { return m_pressedCommand; }
    // The command of the first of first button, second button, cross under
    // the pixel, -1 for none.
    int CommandAt(int x, int y) const;
    LInfoBarPainter& Colours() { return m_colours; }

    void Paint(LPaintContext& context) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnSizeChanged() override { LayOut(); }

private:
    // The buttons' and the cross's rectangles for the bar's size and font.
    void LayOut();
    void GrowWindowOnce();
    void RunLayout();

    bool m_shown = false;
    bool m_grown = false;
    char m_text[260] = {};
    LInfoBarButton m_buttons[2];
    LInfoBarCloseButton m_close;
    int m_hoverCommand = -1;
    int m_pressedCommand = -1;
    LGuiFont m_font;
    LInfoBarPainter m_colours;
    std::function<void()> m_layout;
};
