// LCommandLinkButton: a large painted choice button, an icon at the left, a
// bold-sized title and a smaller wrapped description below it. It fills grey
// while the mouse is over it (darker while pressed) and, clicked (pressed
// and released inside), sends its control id to its window as a command,
// queued, once. A press dragged out of it sends nothing.
//
// LCocoaCommandLinkButton is its view and owns it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_image.h"

class LCommandLinkButton : public LPaintControl {
public:
    // Not hovered, not pressed, empty texts, the icon of resource 307.
    LCommandLinkButton();
    ~LCommandLinkButton() override;

    // When the window has a control with the id: keeps both texts without
    // their '&' mnemonic markers ("&&" shows as "&") and attaches to that
    // control's paint view. false when there is no such control.
    bool SetTexts(LWindow* window, std::int64_t id, const char* title, const char* description);
    // The size that shows icon, title and description with their margins,
    // in pixels; 0 x 0 when not attached.
    void GetPreferredSize(int* width, int* height);

    const char* Title() const { return m_title; }
    const char* Description() const { return m_description; }
    bool IsHovered() const { return m_hover; }
    bool IsPressed() const { return m_pressed; }

    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void Paint(LPaintContext& context) override;

private:
    struct Layout;
    bool ComputeLayout(LPaintContext& context, Layout& layout);
    bool Inside(int x, int y) const;

    bool m_hover = false;
    bool m_pressed = false;
    char m_title[260] = {};
    char m_description[260] = {};
    LGuiIcon m_icon;
};

// The view of a command-link button: a paint-control view that owns its
// button (created with it, deleted before the view goes).
class LCocoaCommandLinkButton : public LCocoaPaintControlImpl {
public:
    LCocoaCommandLinkButton(LWindow* window, QWidget* parent, std::int64_t cid);
    ~LCocoaCommandLinkButton() override;

    LCommandLinkButton* cmdLinkBtn() const { return m_button.get(); }

private:
    std::unique_ptr<LCommandLinkButton> m_button;
};

// A command-link view with the id in the window's root view at the zero
// rectangle (placed later), its button showing title and description. Null
// without a root view.
LCocoaCommandLinkButton* LCreateCommandLinkButton(LWindow* window, std::int64_t id, const char* title,
                                                  const char* description);
