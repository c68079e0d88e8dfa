// LTransientWindow: a small panel shown next to its owner window without a
// modal loop (a pop-over: a volume or option panel opened from a button). It
// stays above the program's other windows and, once its owner arms it,
// closes itself with 'not!' when it stops being the active window, or when
// the owner window closes, is minimised or is resized.
//
// The caller creates the panel's native window (CreateFromTemplate, or
// CreateNativeWindow with the panel flag), shows it with DoModal and usually
// arms it right after. The owner is the window that receives the panel's
// commands. The owner observers go when the panel's own window goes.
// Deleting an open panel ends it with 'ok  ' first. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>

#include "ui/window/dialog.h"

class QObject;

class LTransientWindow : public LDialog {
public:
    // A panel, not armed, shown at once.
    LTransientWindow();
    ~LTransientWindow() override;

    // Disarms first, then ends as any window does.
    void EndModal(std::uint32_t code) override;
    // Losing the focus while armed hides the panel and cancels it.
    void OnDeactivate() override;

    // Shows the created panel modelessly over parent: parent receives its
    // commands, the panel floats, Esc closes it; placement as FinishCreate's
    // (centred on the parent or the screen unless OnCreate placed it). No
    // loop runs. false when the window is not created or already closing.
    // Hides LWindow::DoModal: a transient panel never runs a modal loop.
    bool DoModal(LWindow* parent, int placement);
    // Armed: the owner's close, minimise and resize end the panel, and so
    // does losing the focus. Qt has no window levels: the panel stays on top
    // whether armed or not.
    void Arm(bool armed);
    bool IsArmed() const { return m_armed; }
    void SetShowAtOnce(bool show) { m_showAtOnce = show; }

private:
    void ApplyArmed(bool armed);
    void WatchOwner();
    void StopWatching();
    // An owner event: ends the panel when it is armed and open.
    void OwnerChanged();

    bool m_armed = false;
    bool m_showAtOnce = true;
    QPointer<QObject> m_ownerWatch;
    int m_ownerDestroyObserver = 0;
    int m_ownDestroyObserver = 0;
};
