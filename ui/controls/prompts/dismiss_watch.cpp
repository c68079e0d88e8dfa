/*
 * Closes a transient panel when its timer runs out or at the first press anywhere in the
 * application. Start arms a single-shot timer and installs an application-wide event filter. The
 * filter turns presses into Dismiss. Dismiss stops both the timer and the filter before calling
 * the callback, so the callback may call Start again.
 */
#include "ui/controls/prompts/dismiss_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <utility>

LDismissWatch::LDismissWatch(int delayMs, std::function<void()> onDismiss,
                             std::function<void(QObject*, QEvent*)> onEvent)
    : m_onDismiss(std::move(onDismiss)),
      m_onEvent(std::move(onEvent)),
      m_delayMs(delayMs) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire half a second early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Dismiss(); });
}

LDismissWatch::~LDismissWatch() {
    Stop();
}

void LDismissWatch::Start() {
    m_timer.start(m_delayMs);
    if (!m_watching) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watching = true;
    }
    // Set after the filter is installed, because a watch started inside a press handler would
    // otherwise be dismissed by the press that opened it.
    m_pressPending = QGuiApplication::mouseButtons() != Qt::NoButton;
}

void LDismissWatch::Stop() {
    m_timer.stop();
    m_pressPending = false;
    if (!m_watching) return;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    m_watching = false;
}

void LDismissWatch::Dismiss() {
    Stop();
    if (m_onDismiss) m_onDismiss();
}

bool LDismissWatch::eventFilter(QObject* watched, QEvent* event) {
    if (!m_watching) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        if (!m_pressPending) Dismiss();
        break;
    case QEvent::MouseButtonRelease:
        // Only a release that leaves no button down clears the flag; with two buttons held, the
        // first release still keeps presses ignored.
        if (m_pressPending && QGuiApplication::mouseButtons() == Qt::NoButton) m_pressPending = false;
        break;
    default:
        if (m_onEvent) m_onEvent(watched, event);
        break;
    }
    // Every event goes on to its target unchanged.
    return false;
}
