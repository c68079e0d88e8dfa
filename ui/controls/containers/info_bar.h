// LInfoBar: the message strip of the main window (control 9599): a line of
// text with up to two buttons and a close box, on a yellow gradient. Showing
// it makes the window 32 points taller (when the window is neither zoomed
// nor in full screen and the screen has room), so the bar takes no room from
// the content; hiding it takes back exactly the height showing it added,
// never below the window's minimum height, and leaves a zoomed or
// full-screen window alone. The window's bottom layout places the bar.
//
// A click on a part (press and release on the same button or on the close
// box) hides the bar and sends the part's command when it is 1 or more; a
// press on one part and a release on another sends nothing. Texts are UTF-8,
// cut at 259 bytes between characters. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/controls/painting/paint_control.h"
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

// The bar's ground: a vertical gradient from top to bottom, and the line
// along its top edge.
struct LInfoBarGround {
    LGuiColor top = LRGBColor::FromBytes(255, 245, 131);
    LGuiColor bottom = LRGBColor::FromBytes(250, 235, 62);
    LGuiColor border = LRGBColor::FromBytes(0x91, 0x91, 0x91);
};

// Colours of the buttons and the close box by their state; a button whose
// emphasis is set takes the second set.
struct LInfoBarPainter {
    LGuiColor frame = LRGBColor::FromBytes(0x9B, 0x8A, 0x32);
    LGuiColor hotFill = LRGBColor::FromBytes(0xB9, 0xAD, 0x6F);
    LGuiColor fill = LRGBColor::FromBytes(0xD1, 0xC4, 0x7B);
    LGuiColor text = LRGBColor::FromBytes(0, 0, 0);
    LGuiColor pressedFill = LRGBColor::FromBytes(0xB9, 0xAD, 0x6F);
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
    // or empty button text leaves that button out. A Show while hidden shows
    // the control and grows the window; one while shown does not.
    void Show(const char* text, const char* firstText, int firstCommand, const char* secondText, int secondCommand,
              int closeCommand);
    // Nothing when not shown.
    void Hide();
    bool IsShown() const { return m_shown; }
    // What the last Show added to the window's height, in pixels.
    int GrownBy() const { return m_grownBy; }
    void SetButtonEmphasis(int index, bool emphasised);

    const char* Text() const { return m_text; }
    const LInfoBarButton& Button(int index) const { return m_buttons[index]; }
    const LInfoBarCloseButton& CloseButton() const { return m_close; }
    int HoverCommand() const { return m_hoverCommand; }
    int PressedCommand() const { return m_pressedCommand; }
    // The command of the first of first button, second button, close box
    // under the pixel, -1 for none.
    int CommandAt(int x, int y) const;
    // Which of them: 0 and 1 the buttons, 2 the close box, -1 none.
    int PartAt(int x, int y) const;
    // The message's rectangle as last laid out (pixels).
    const LRectangle& TextRect() const { return m_textRect; }
    LInfoBarPainter& Colours() { return m_colours; }
    const LInfoBarGround& Ground() const { return m_ground; }

    void Paint(LPaintContext& context) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnSizeChanged() override { LayOut(); }

private:
    // The message's, the buttons' and the close box's rectangles for the
    // bar's size and font.
    void LayOut();
    void GrowWindow();
    void ShrinkWindow();
    void RunLayout();
    void PaintPart(LPaintContext& context, const LRectangle& rect, int part, bool emphasised);

    bool m_shown = false;
    int m_grownBy = 0;
    int m_pressedPart = -1;
    LRectangle m_textRect;
    LInfoBarGround m_ground;
    char m_text[260] = {};
    LInfoBarButton m_buttons[2];
    LInfoBarCloseButton m_close;
    int m_hoverCommand = -1;
    int m_pressedCommand = -1;
    LGuiFont m_font;
    LInfoBarPainter m_colours;
    std::function<void()> m_layout;
};
