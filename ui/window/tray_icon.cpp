#include "ui/window/tray_icon.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/window/menus.h"

namespace {

bool g_assumeTray = false;

}  // namespace

LTrayIcon::~LTrayIcon() {
    Hide();
}

bool LTrayIcon::IsAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           (g_assumeTray || QSystemTrayIcon::isSystemTrayAvailable());
}

void LTrayIcon::AssumeTrayForTests(bool assume) {
    g_assumeTray = assume;
}

bool LTrayIcon::Show(LPopupMenu& menu, const char* toolTip, std::function<void()> aboutToShow) {
    Hide();
    auto* popup = qobject_cast<QMenu*>(menu.Menu());
    if (!popup || !IsAvailable()) return false;
    m_icon = new QSystemTrayIcon(QGuiApplication::windowIcon(), popup);
    m_icon->setToolTip(QString::fromUtf8(toolTip ? toolTip : ""));
    m_icon->setContextMenu(popup);
    if (aboutToShow) QObject::connect(popup, &QMenu::aboutToShow, m_icon, std::move(aboutToShow));
    // Linux desktops activate a program's tray icon on a click (or a double
    // click) and open its menu on a right click: the click does what the
    // menu's default item does.
    QObject::connect(m_icon, &QSystemTrayIcon::activated, popup, [popup](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
        QAction* item = popup->defaultAction();
        if (item && item->isEnabled()) item->trigger();
    });
    m_icon->show();
    return true;
}

QSystemTrayIcon* LTrayIcon::Icon() const {
    return m_icon.data();
}

void LTrayIcon::Hide() {
    delete m_icon.data();
    m_icon = nullptr;
}
