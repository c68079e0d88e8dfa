// The program's icon in the desktop's tray, the stand-in of the Dock tile's
// menu: the icon shows the application's window icon and opens a menu of
// command items, whose commands go to the menu's window like any other
// menu's. A desktop without a tray gets no icon and no menu.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

class QSystemTrayIcon;
class LPopupMenu;

class LTrayIcon {
public:
    LTrayIcon() = default;
    ~LTrayIcon();
    LTrayIcon(const LTrayIcon&) = delete;
    LTrayIcon& operator=(const LTrayIcon&) = delete;

    // Whether the desktop shows tray icons now.
    static bool IsAvailable();
    // Shows the icon with the menu (which must outlive it) and the tooltip;
    // aboutToShow runs before the menu opens. false, with nothing made, when
    // the desktop has no tray or the menu is no pop-up menu.
    bool Show(LPopupMenu& menu, const char* toolTip, std::function<void()> aboutToShow);
    void Hide();
    bool IsShown() const { return m_icon != nullptr; }

private:
    QSystemTrayIcon* m_icon = nullptr;  // owned
};
