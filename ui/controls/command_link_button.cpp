/*
 * Gives LCommandLinkButton bodies that report nothing. SetTexts and Inside return false,
 * GetPreferredSize writes 0 by 0, and the mouse and paint handlers do nothing.
 * LCocoaCommandLinkButton passes its window, parent and command id to the paint-control base and
 * owns a fresh LCommandLinkButton through a unique_ptr. LCreateCommandLinkButton returns null for
 * any arguments.
 */
#include "ui/controls/command_link_button.h"

// Placeholder bodies; the button is built next.

LCommandLinkButton::LCommandLinkButton() = default;
LCommandLinkButton::~LCommandLinkButton() = default;
bool LCommandLinkButton::SetTexts(LWindow*, std::int64_t, const char*, const char*) {
    return false;
}
void LCommandLinkButton::GetPreferredSize(int* width, int* height) {
    *width = 0;
    *height = 0;
}
void LCommandLinkButton::OnMouseEnter() {}
void LCommandLinkButton::OnMouseLeave() {}
void LCommandLinkButton::OnMouseMove(int, int) {}
void LCommandLinkButton::OnLButtonDown(int, int) {}
void LCommandLinkButton::OnLButtonUp(int, int) {}
void LCommandLinkButton::Paint(LPaintContext&) {}
bool LCommandLinkButton::Inside(int, int) const {
    return false;
}

LCocoaCommandLinkButton::LCocoaCommandLinkButton(LWindow* window, QWidget* parent, std::int64_t cid)
    : LCocoaPaintControlImpl(window, parent, cid),
      m_button(std::make_unique<LCommandLinkButton>()) {}
LCocoaCommandLinkButton::~LCocoaCommandLinkButton() = default;

LCocoaCommandLinkButton* LCreateCommandLinkButton(LWindow*, std::int64_t, const char*, const char*) {
    return nullptr;
}
