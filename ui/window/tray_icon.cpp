#include "ui/window/tray_icon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/window/menus.h"

LTrayIcon::~LTrayIcon() {
    Hide();
}

bool LTrayIcon::IsAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

bool LTrayIcon::Show(LPopupMenu& menu, const char* toolTip, std::function<void()> aboutToShow) {
    Hide();
    auto* popup = qobject_cast<QMenu*>(menu.Menu());
    if (!popup || !IsAvailable()) return false;
    m_icon = new QSystemTrayIcon(QGuiApplication::windowIcon());
    m_icon->setToolTip(QString::fromUtf8(toolTip ? toolTip : ""));
    m_icon->setContextMenu(popup);
    if (aboutToShow) QObject::connect(popup, &QMenu::aboutToShow, m_icon, std::move(aboutToShow));
    m_icon->show();
    return true;
}

void LTrayIcon::Hide() {
    delete m_icon;
    m_icon = nullptr;
}
