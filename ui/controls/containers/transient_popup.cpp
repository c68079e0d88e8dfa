/*
 * Runs a dialog as a modeless panel that closes itself when it stops mattering. DoModal shows it
 * without blocking, and Arm switches on the behaviour: losing activation hides and cancels it, and
 * the window that owns it being resized, minimised or destroyed ends it with cancel. An OwnerWatch
 * event filter on the owner's native window and two window-destroy observers report these changes
 * to OwnerChanged; StopWatching takes all three away and runs on destruction and when the panel's
 * own window goes.
 */
#include "ui/controls/containers/transient_popup.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

#include <functional>
#include <utility>

#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"

namespace {

// Watches the owner's native window for a resize or a minimise.
class OwnerWatch : public QObject {
public:
    // The watch is a child of the owner, so Qt deletes it with the owner window.
    OwnerWatch(QWidget* owner, std::function<void()> changed)
        : QObject(owner),
          m_changed(std::move(changed)) {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* owner = qobject_cast<QWidget*>(watched);
        if (!owner || owner != parent()) return false;
        if (event->type() == QEvent::Resize) {
            auto* resize = static_cast<QResizeEvent*>(event);
            // The first resize, whose old size is invalid, and resizes to the same size do not
            // count.
            if (resize->oldSize().isValid() && resize->oldSize() != resize->size()) m_changed();
        } else if (event->type() == QEvent::WindowStateChange && owner->isMinimized()) {
            m_changed();
        }
        // Always false, so the owner still handles every event itself.
        return false;
    }

private:
    std::function<void()> m_changed;
};

}  // namespace

LTransientWindow::LTransientWindow() {
    SetUsePanel(true);
}

LTransientWindow::~LTransientWindow() {
    // Ended while this object is whole: its own EndModal still runs.
    if (RootView() && IsOpen()) EndModal(kCommandOK);
    // The observers hold lambdas that capture this and must be gone before the object is.
    StopWatching();
}

void LTransientWindow::EndModal(std::uint32_t code) {
    // Disarmed first so that the panel's auto-close on focus loss is off while it closes.
    if (CocoaWindow()) ApplyArmed(false);
    LDialog::EndModal(code);
}

void LTransientWindow::OnDeactivate() {
    if (!m_armed) return;
    Show(false);
    Cancel();
}

bool LTransientWindow::DoModal(LWindow* parent, int placement) {
    if (!RootView() || !IsTopLevel() || IsClosing()) return false;
    // Shows modeless and returns at once; the result says only whether it was shown.
    return ShowModeless(parent, placement, m_showAtOnce);
}

void LTransientWindow::Arm(bool armed) {
    if (armed && !m_ownerWatch) {
        StopWatching();  // what is left of an owner that has gone
        WatchOwner();
    }
    ApplyArmed(armed);
}

void LTransientWindow::ApplyArmed(bool armed) {
    m_armed = armed;
    auto* panel = dynamic_cast<LCocoaPanelImpl*>(CocoaWindow());
    if (!panel) return;
    panel->SetAutoCloseOnFocusLost(armed);
    // Raised so that a visible panel stays above its owner.
    if (panel->isVisible()) panel->raise();
}

void LTransientWindow::WatchOwner() {
    QWidget* target = LFindCommandTargetView(RootView());
    QWidget* owner = target ? target->window() : nullptr;
    QWidget* own = NativeWindow();
    // No watch when there is no owner window or the owner is the panel itself.
    if (!owner || !own || owner == own) return;
    m_ownerWatch = new OwnerWatch(owner, [this] { OwnerChanged(); });
    m_ownerDestroyObserver = LAddWindowDestroyObserver([this, owner](QWidget* native) {
        if (native == owner) OwnerChanged();
    });
    // The panel's own close takes every observer away.
    m_ownDestroyObserver = LAddWindowDestroyObserver([this, own](QWidget* native) {
        if (native == own) StopWatching();
    });
}

void LTransientWindow::StopWatching() {
    if (m_ownerWatch) {
        if (auto* owner = qobject_cast<QWidget*>(m_ownerWatch->parent())) owner->removeEventFilter(m_ownerWatch);
        m_ownerWatch->deleteLater();  // this may run inside its own event filter
        m_ownerWatch = nullptr;
    }
    if (m_ownerDestroyObserver) LRemoveWindowDestroyObserver(m_ownerDestroyObserver);
    if (m_ownDestroyObserver) LRemoveWindowDestroyObserver(m_ownDestroyObserver);
    m_ownerDestroyObserver = m_ownDestroyObserver = 0;
}

void LTransientWindow::OwnerChanged() {
    // Owner changes end the panel only while it is armed and open and not already closing.
    if (m_armed && IsOpen() && !IsClosing()) EndModal(kCommandCancel);
}
