#include "ui/window/window_event_pump.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "foundation/run_loop_wait.h"
#include "foundation/signal_object.h"
#include "ui/window/open_edits.h"
#include "platform/eventloop/run_loop.h"
#include "platform/windowing/keyboard_layout.h"

namespace {

std::uint64_t g_modalDepth = 0;
LModalDepthObserver g_modalObserver = nullptr;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

QWindow* TopWindowOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver)) {
        QWidget* top = widget->window();
        return top ? top->windowHandle() : nullptr;
    }
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        while (window->parent())
            window = window->parent();
        return window;
    }
    return nullptr;
}

class LWindowEventPump : public QObject, public LEventPumpService {
public:
    explicit LWindowEventPump(QObject* parent)
        : QObject(parent) {
        parent->installEventFilter(this);
        LInstallEventPumpService(this);
    }
    ~LWindowEventPump() override { LInstallEventPumpService(nullptr); }

    // Modal windows are Qt modal windows: a step of a modal session (or of a
    // modal dialog's loop) is the ordinary pump with the modal window's
    // input rule, so a wait inside one keeps that window working.
    bool ModalSessionStep() override {
        if (LModalDepth() == 0) return false;
        PumpPendingEvents();
        return true;
    }
    void PumpPendingEvents() override {
        vd::eventloop::ProcessPendingEvents();
        // One more pass over posted events: windows closed by the events
        // just dispatched are freed now rather than at the next turn of an
        // outer loop. Qt's rule for deferred deletes still holds here (a
        // window whose own event is running, the one that waits, stays).
        QCoreApplication::sendPostedEvents();
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::KeyboardLayoutChange && receiver == QCoreApplication::instance())
            vd::windowing::ReloadKeyboardLayout();  // shortcut texts follow the new layout
        return IsUserInput(event->type()) && LIsBlockedByModalWindow(receiver);
    }
};

QPointer<LWindowEventPump> g_pump;

}  // namespace

bool LIsBlockedByModalWindow(QObject* receiver) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal) return false;
    QWindow* target = TopWindowOf(receiver);
    if (!target) return false;
    // A pop-up (a context menu, a pull-down's list) belongs to whatever
    // opened it, and while open it has all the input: it is never blocked,
    // or a menu opened over a modal window could not be used nor closed.
    if (target->type() == Qt::Popup) return false;
    for (QWindow* w = target; w; w = w->transientParent())
        if (w == modal) return false;
    return true;
}

void LInstallWindowEventPump() {
    if (g_pump || !LIsMainThread() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    g_pump = new LWindowEventPump(QCoreApplication::instance());
}

// ---- modal depth ------------------------------------------------------------------------

void LEnterModalDepth() {
    // The modal window takes the keys from here on: an edit open below it
    // ends first, as Return would.
    LFinishOpenEdits();
    if (++g_modalDepth != 1) return;
    LSetModalWindowUp(true);
    if (g_modalObserver) g_modalObserver(true);
}

void LLeaveModalDepth() {
    if (g_modalDepth == 0) return;
    if (--g_modalDepth != 0) return;
    if (g_modalObserver) g_modalObserver(false);
    // What waited for the edits waited for the modal window too.
    LSetModalWindowUp(false);
}

std::uint64_t LModalDepth() {
    return g_modalDepth;
}

void LSetModalDepthObserver(LModalDepthObserver observer) {
    g_modalObserver = observer;
}
