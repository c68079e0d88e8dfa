/*
 * Works as an application-wide event filter. Start installs it once and records whether a button
 * is already down. eventFilter calls onPress for press-type events unless that earlier press is
 * still pending. It clears the pending flag at the release that leaves no button held, and passes
 * every other event type to onEvent.
 */
#include "ui/controls/press_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <utility>

LPressWatch::LPressWatch(std::function<void()> onPress, std::function<void(QObject*, QEvent*)> onEvent)
    : m_onPress(std::move(onPress)),
      m_onEvent(std::move(onEvent)) {}

LPressWatch::~LPressWatch() {
    Stop();
}

void LPressWatch::Start() {
    if (!m_watching) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watching = true;
    }
    // Runs on every Start, so a second Start while watching reads the buttons again.
    m_pressPending = QGuiApplication::mouseButtons() != Qt::NoButton;
}

void LPressWatch::Stop() {
    m_pressPending = false;
    if (!m_watching) return;
    // The application object may already be gone at shutdown.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    m_watching = false;
}

bool LPressWatch::eventFilter(QObject* watched, QEvent* event) {
    if (!m_watching) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        if (!m_pressPending && m_onPress) m_onPress();
        break;
    case QEvent::MouseButtonRelease:
        // Release events never reach onEvent. With two buttons held, releasing one keeps the press
        // pending until the other is released too.
        if (m_pressPending && QGuiApplication::mouseButtons() == Qt::NoButton) m_pressPending = false;
        break;
    default:
        if (m_onEvent) m_onEvent(watched, event);
        break;
    }
    // Every event goes on to its target unchanged.
    return false;
}
