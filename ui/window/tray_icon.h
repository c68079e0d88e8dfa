// The program's icon in the desktop's tray, the stand-in of the Dock tile's
// menu: the icon shows the application's window icon and opens a menu of
// command items, whose commands go to the menu's window like any other
// menu's. A click on the icon (the desktop's activation, single or double)
// chooses the menu's default item, as clicking a Dock tile opens the
// program. A desktop without a tray gets no icon and no menu.
//
// Main thread only.
#pragma once

#include <functional>

#include <QPointer>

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
    // Tests run on a desktop without a tray; with this set, icons are made
    // there as on a desktop with one, for the test to act as the desktop.
    static void AssumeTrayForTests(bool assume);
    // Shows the icon with the menu (which must outlive it) and the tooltip;
    // aboutToShow runs before the menu opens. false, with nothing made, when
    // the desktop has no tray or the menu is no pop-up menu.
    bool Show(LPopupMenu& menu, const char* toolTip, std::function<void()> aboutToShow);
    void Hide();
    bool IsShown() const { return !m_icon.isNull(); }
    // The desktop's side of the icon, null while it is not shown.
    QSystemTrayIcon* Icon() const;

private:
    QPointer<QSystemTrayIcon> m_icon;  // owned; a child of its menu
};
