/*
 * Acts as the native window's delegate: key changes, resizes, zooms, miniaturizing, closing and
 * full-screen transitions arrive here and reach the LWindow as LWindowEvents calls or commands.
 * The LWindow is held only through its anchor, so every use goes through Events() or llibWindow(),
 * and both give null once closeWindow has run or the anchor is gone. An LResizable, when set,
 * turns resizes into a sizing event and a relayout, and supplies the zoom and minimize commands.
 * Closing, hiding or reframing a full-screen window is deferred until full screen has been left
 * and then run once by RunDeferredExitAction. The manager also measures the font's character
 * metrics for its window and embedded windows and keeps the radio button groups new radio buttons
 * join.
 */
#include "ui/window/window_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QToolTip>

#include <cmath>

#include "foundation/main_thread_handoff.h"
#include "platform/eventloop/main_queue.h"
#include "platform/windowing/screen_space.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/rectangle.h"
#include "ui/window/tip_panel.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_events.h"

namespace ws = vd::windowing;

namespace {

// 62 characters; their total advance divided by 62 gives the average character width.
constexpr char kMeasureText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Runs on the main queue after the current event, while the manager lives.
template <class Fn> void Defer(LMacWindowManager* manager, Fn fn) {
    // The QPointer turns to null when the manager is destroyed, so the queued call is skipped
    // instead of reaching a deleted object.
    QPointer<LMacWindowManager> guard(manager);
    vd::eventloop::PostToMainThread([guard, fn] {
        if (guard) fn(guard.data());
    });
}

}  // namespace

// Frames are in Cocoa coordinates with y growing upwards, so an unchanged origin means the
// bottom-left corner stayed put.
LResizeEdge LResizeEdgeFromFrames(const QRectF& before, const QRectF& after) {
    bool sameOrigin = before.topLeft() == after.topLeft();
    // Example: (0, 0, 100, 100) to (0, 0, 100, 120) keeps the width and the origin, so the top
    // edge was dragged; to (0, -20, 100, 120) it was the bottom.
    if (before.width() == after.width()) return sameOrigin ? kResizeEdgeTop : kResizeEdgeBottom;
    if (before.height() == after.height()) return sameOrigin ? kResizeEdgeRight : kResizeEdgeLeft;
    bool xMoved = before.x() != after.x();
    bool yMoved = before.y() != after.y();
    bool rightMoved = before.x() + before.width() != after.x() + after.width();
    bool topMoved = before.y() + before.height() != after.y() + after.height();
    // Both x and y changed: the bottom-left corner was dragged.
    if (xMoved && yMoved) return kResizeEdgeBottomLeft;
    if (rightMoved && yMoved) return kResizeEdgeBottomRight;
    if (xMoved) return topMoved ? kResizeEdgeTopLeft : kResizeEdgeNone;
    if (sameOrigin) return topMoved ? kResizeEdgeTopRight : kResizeEdgeNone;
    return kResizeEdgeNone;
}

// ---- LResizable ----------------------------------------------------------------------

LResizable::LResizable(LWindowEvents* owner)
    : window(owner ? owner->Anchor()->Window() : nullptr),
      m_owner(owner) {}

void LResizable::UpdateWindowLayout() {
    // Nothing is laid out before the window is ready or after it has closed.
    if (!m_owner || !m_owner->IsReady() || !m_owner->IsOpen()) return;
    if (LCocoaWindowImpl* native = m_owner->CocoaWindow();
        native && m_owner->IsTopLevel() && !native->isFullScreen() && !native->isMaximized()) {
        // Keep the top edge on the screen.
        QRectF frame = ws::WindowFrame(native);
        ws::LScreenInfo screen;
        if (ws::ScreenOfViewInfo(native, screen)) {
            // In Cocoa coordinates the top edge is y plus height: a 600-high frame at y 500 under
            // a visible top of 1000 is moved down to y 400.
            double visibleTop = screen.visibleFrame.y() + screen.visibleFrame.height();
            QRectF constrained = frame;
            if (frame.y() + frame.height() > visibleTop) constrained.moveTop(visibleTop - frame.height());
            constrained = ws::BackingAlignedRect(constrained, screen.scale);
            // The frame is set only when clamping or alignment changed it, so an unchanged frame
            // causes no extra resize event.
            if (constrained != frame) ws::SetWindowFrame(native, constrained);
        }
    }
    int width = 0, height = 0;
    m_owner->GetSize(width, height);
    // Layout is turned off while the resize handler runs and back on once it returns.
    m_owner->SetLayoutAllowed(false);
    OnResize(width, height);
    m_owner->SetLayoutAllowed(true);
}

// ---- LCocoaRadioButtonGroupImpl ----------------------------------------------------------

LCocoaRadioButtonGroupImpl::LCocoaRadioButtonGroupImpl(LWindowEvents* window, QObject* parent)
    : QButtonGroup(parent),
      m_window(window ? window->Anchor() : nullptr) {
    // Exclusivity is kept by Select instead, so a group may have no button on.
    setExclusive(false);
}

LWindow* LCocoaRadioButtonGroupImpl::Window() const {
    return m_window ? m_window->Window() : nullptr;
}

void LCocoaRadioButtonGroupImpl::AddRadioButton(QAbstractButton* button) {
    if (!button) return;
    // Qt's own sibling exclusivity would undo the program's (a group may be all off).
    button->setAutoExclusive(false);
    addButton(button);
}

void LCocoaRadioButtonGroupImpl::Select(bool on, QAbstractButton* button) {
    if (!button) return;
    button->setChecked(on);
    if (on) {
        // Turning a button on turns the previous one off; turning off the selected button leaves
        // the group with none.
        if (m_selected && m_selected != button) m_selected->setChecked(false);
        m_selected = button;
    } else if (m_selected == button) {
        m_selected = nullptr;
    }
}

void LCocoaRadioButtonGroupImpl::HandleClick(QAbstractButton* button) {
    if (!button) return;
    if (m_selected != button) Select(true, button);
    // The command goes with the window's events when the anchor is still alive, and with null
    // otherwise.
    LViewSendCommandWithKey(button, LCommandKey::kButtonClick, m_window ? m_window->Events() : nullptr);
}

// ---- LMacWindowManager -------------------------------------------------------------------

LMacWindowManager::LMacWindowManager(LCocoaWindowImpl* window, LWindowEvents* llibWindow)
    : LCocoaWindowDelegate(window),
      m_window(window),
      m_llibWindow(llibWindow ? llibWindow->Anchor() : nullptr) {
    // The native window sends its delegate calls to this manager.
    if (window) window->SetManager(this, this);
    // Starts with one group current, so the first radio buttons have somewhere to go.
    addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(llibWindow, this));
    // The metrics reach the LWindow at once through SetCharacterMetrics.
    updateCharacterSize();
}

LMacWindowManager::~LMacWindowManager() {
    QObject::disconnect(m_appStateObserver);
}

LWindow* LMacWindowManager::llibWindow() const {
    return m_llibWindow ? m_llibWindow->Window() : nullptr;
}

LWindowEvents* LMacWindowManager::Events() const {
    return m_llibWindow ? m_llibWindow->Events() : nullptr;
}

void LMacWindowManager::closeWindow() {
    // Both are cleared before anything else, so no later event reaches the LWindow even while the
    // close waits for full screen to end.
    m_llibWindow = nullptr;
    m_resizable = nullptr;
    QObject::disconnect(m_appStateObserver);
    if (!m_window) return;
    if (isWindowInFullScreen()) {
        m_closeOnExit = true;
        // The close resumes in RunDeferredExitAction; Events() is null by then, so it calls
        // closeWindow again, which now hides and deletes the window.
        toggleFullScreen();
        return;
    }
    if (m_togglingFullScreenOut) {
        m_closeOnExit = true;
        return;
    }
    m_window->SetManager(nullptr, nullptr);
    m_window->hide();
    // Later: the window may be closed from inside one of its own events.
    m_window->deleteLater();
}

void LMacWindowManager::relayoutControls() {
    if (m_resizable) m_resizable->UpdateWindowLayout();
}

void LMacWindowManager::addEmbeddedWindow(LWindowEvents* window) {
    if (window) m_embeddedWindows.emplace_back(window->Anchor());
}

void LMacWindowManager::removeEmbeddedWindow(LWindow* window) {
    // Anchors whose window has gone are dropped too.
    std::erase_if(m_embeddedWindows,
                  [window](const QPointer<LWindowAnchor>& anchor) { return !anchor || anchor->Window() == window; });
}

void LMacWindowManager::updateCharacterSize() {
    if (!m_window) return;
    QFont font = QApplication::font();
    // A font set by pixel size has no point size, so its pixel size stands in.
    float size = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize());
    // An unchanged size skips the measuring; handleScaleFactorChange zeroes the stored size to
    // force it.
    if (size == m_systemFontSizePoints) return;
    m_systemFontSizePoints = size;
    QFontMetricsF metrics(font);
    m_charWidthPoints =
        static_cast<float>(std::round(metrics.horizontalAdvance(QString::fromLatin1(kMeasureText)) / 62));
    m_charHeightPoints = static_cast<float>(std::round(metrics.height()));
    float scale = static_cast<float>(ws::BackingScale(m_window));
    // Pixels are the rounded points times the backing scale: 7 points at scale 2.0 give 14 pixels.
    m_charWidthPixels = m_charWidthPoints * scale;
    m_charHeightPixels = m_charHeightPoints * scale;
    auto give = [this](LWindowEvents* window) {
        if (window)
            window->SetCharacterMetrics(m_charWidthPixels, m_charHeightPixels, m_charWidthPoints, m_charHeightPoints);
    };
    give(Events());
    // Embedded windows get the same metrics as the window itself.
    for (const auto& anchor : m_embeddedWindows)
        give(anchor ? anchor->Events() : nullptr);
}

void LMacWindowManager::handleAppActivation(std::uint32_t command) {
    m_activationCommand = command;
    // One observer is installed; later calls only change the command it sends.
    if (m_appStateObserver) return;
    m_appStateObserver = LObserveApplicationActivation(this, [this](bool active) {
        std::uint32_t command = active ? m_activationCommand : m_deactivationCommand;
        // A command of 0 means nothing to send for that change.
        if (command != 0 && llibWindow()) SendToWindow(command);
    });
}

void LMacWindowManager::handleAppDeactivation(std::uint32_t command) {
    std::uint32_t activation = m_activationCommand;
    // Passes the current activation command unchanged, only to make sure the observer exists.
    handleAppActivation(activation);  // the one observer serves both
    m_deactivationCommand = command;
}

void LMacWindowManager::cancel() {
    // Escape cancels only when the window has been set to close on it.
    if (m_closeWindowByEsc && llibWindow()) SendToWindow(kCommandCancel);
}

void LMacWindowManager::SendToWindow(std::uint32_t command) {
    LViewSendCommand(Events(), command);
}

void LMacWindowManager::Redraw() {
    if (m_window) m_window->update();
}

void LMacWindowManager::windowDidBecomeKey() {
    LWindowEvents* window = Events();
    if (!window) return;
    // Any bubble tip is hidden on every change of key window.
    window->HideBubbleTip(window->GetBubbleTip());
    if (window->IsReady()) {
        window->UpdateControls();
        Redraw();
    }
    window->OnActivate();
    if (m_keyCommand != 0 && llibWindow()) SendToWindow(m_keyCommand);
}

void LMacWindowManager::windowDidResignKey() {
    LWindowEvents* window = Events();
    if (!window) return;
    window->HideBubbleTip(window->GetBubbleTip());
    // A minimized window is not updated or redrawn.
    if (m_window && !m_window->isMinimized()) {
        window->UpdateControls();
        Redraw();
    }
    window->OnDeactivate();
    if (m_resignCommand != 0 && llibWindow()) SendToWindow(m_resignCommand);
    // A mouse capture does not outlive the window's activation.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && m_window && m_window->isAncestorOf(grabber))
        grabber->releaseMouse();
}

bool LMacWindowManager::windowShouldClose() {
    LWindowEvents* window = Events();
    if (!window) return true;
    // The LWindow may refuse; in full screen the close is postponed until full screen has been
    // left.
    if (!window->CanClose()) return false;
    if (isWindowInFullScreen()) {
        m_closeOnExit = true;
        toggleFullScreen();
        return false;
    }
    // The window is cancelled before the native close is allowed to go ahead.
    window->Cancel();
    return true;
}

void LMacWindowManager::windowDidResize() {
    LWindowEvents* window = Events();
    QRectF frame = ws::WindowFrame(m_window);
    QRectF before = m_previousFrame;
    // Stored before any early return, so the next resize compares with the latest frame seen.
    m_previousFrame = frame;
    // m_inResizeStep stops the frame changes made below from re-entering this method, and the
    // resizable must belong to this very window.
    if (!window || !m_resizable || m_inResizeStep || m_resizable->window != llibWindow() || !window->IsOpen()) return;
    m_inResizeStep = true;
    // A negative sizing event id means no handler; the first resize has no previous frame to
    // compare with.
    if (m_resizable->sizingEventId >= 0 && !before.isNull()) {
        LResizeEdge edge = LResizeEdgeFromFrames(before, frame);
        // The handler sees and may change the frame in desktop pixels.
        double scale = ws::BackingScale(m_window);
        QRectF qt = ws::FromCocoaRect(frame);
        LRectangle rect;
        // Casting truncates toward zero, as Trunc does in the geometry code.
        rect.left = static_cast<std::int32_t>(qt.x() * scale);
        rect.top = static_cast<std::int32_t>(qt.y() * scale);
        rect.right = rect.left + static_cast<std::int32_t>(qt.width() * scale);
        rect.bottom = rect.top + static_cast<std::int32_t>(qt.height() * scale);
        LRectangle asked = rect;
        LSendWindowEvent(window->RootView(), static_cast<std::uint32_t>(m_resizable->sizingEventId),
                         static_cast<std::uint64_t>(edge), reinterpret_cast<std::uint64_t>(&rect));
        // The handler may close the window, so Events() is checked again before the changed
        // rectangle is applied.
        if (Events() == window && !(rect == asked)) {
            QRectF changed =
                window->PixelRectToFrame(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
            if (!changed.isNull() && m_window) {
                ws::SetWindowFrame(m_window, changed);
                // The frame actually set becomes the one the next resize is compared with.
                m_previousFrame = ws::WindowFrame(m_window);
            }
        }
    }
    if (Events() == window && m_resizable) {
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        // Layout runs only when the client size has changed since the last layout.
        if (width != m_resizable->lastClientWidth || height != m_resizable->lastClientHeight) {
            m_resizable->UpdateWindowLayout();
            // The layout can close the window, which clears m_resizable.
            if (m_resizable) {
                m_resizable->lastClientWidth = width;
                m_resizable->lastClientHeight = height;
            }
        }
        Redraw();
    }
    m_inResizeStep = false;
}

bool LMacWindowManager::windowShouldZoom() {
    LWindowEvents* window = Events();
    if (!window || !m_resizable || !window->IsOpen() || !m_window) return true;
    // Each state has its own command; a value below 1 lets the native zoom go ahead.
    int command = m_window->isMaximized() ? m_resizable->zoomedCommand : m_resizable->zoomCommand;
    if (command < 1) return true;
    SendToWindow(static_cast<std::uint32_t>(command));
    return false;
}

void LMacWindowManager::zoom() {
    // The native maximize runs only when windowShouldZoom sent no command.
    if (!m_window || !windowShouldZoom()) return;
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void LMacWindowManager::windowWillMiniaturize() {
    LWindowEvents* window = Events();
    if (!window) return;
    QToolTip::hideText();
    window->OnMinimize();
    // The LWindow's OnMinimize may close it, so the window is checked again before the command
    // goes out.
    if (m_resizable && Events() == window && window->IsOpen() && m_resizable->minimizeCommand >= 1)
        SendToWindow(static_cast<std::uint32_t>(m_resizable->minimizeCommand));
}

void LMacWindowManager::windowDidDeminiaturize() {
    if (LWindowEvents* window = Events()) window->OnRestore();
}

void LMacWindowManager::windowDidEnterFullScreen() {
    // Deferred until after the current event, so the layout sees the full-screen size.
    Defer(this, [](LMacWindowManager* manager) { manager->relayoutControls(); });
}

void LMacWindowManager::windowDidExitFullScreen() {
    m_togglingFullScreenOut = false;
    // With no action pending nothing is queued.
    if (!m_closeOnExit && !m_hideOnExit && m_frameAfterExit.isNull() && !m_redrawOnExit) return;
    Defer(this, [](LMacWindowManager* manager) { manager->RunDeferredExitAction(); });
}

void LMacWindowManager::RunDeferredExitAction() {
    // Runs one pending action per exit, in the order close, hide, new frame, redraw.
    if (m_closeOnExit) {
        m_closeOnExit = false;
        if (LWindowEvents* window = Events(); window && window->IsOpen())
            window->Cancel();
        else
            closeWindow();
        return;
    }
    if (m_hideOnExit) {
        m_hideOnExit = false;
        if (m_window) m_window->hide();
        return;
    }
    if (!m_frameAfterExit.isNull()) {
        if (m_window) ws::SetWindowFrame(m_window, m_frameAfterExit);
        m_frameAfterExit = QRectF();
        return;
    }
    if (m_redrawOnExit) {
        m_redrawOnExit = false;
        if (m_window && LIsViewShowing(LFindContentView(m_window))) Redraw();
    }
}

void LMacWindowManager::handleScaleFactorChange() {
    if (!m_window) return;
    m_systemFontSizePoints = 0;  // the pixel metrics follow the new scale
    updateCharacterSize();
    // Every child view's size hints are invalidated, so layouts pick up the new scale.
    const auto views = m_window->findChildren<QWidget*>();
    for (QWidget* view : views)
        view->updateGeometry();
    relayoutControls();
    Redraw();
}

void LMacWindowManager::handleOcclusionStageChange() {
    if (m_window && LIsViewShowing(LFindContentView(m_window))) Redraw();
}

bool LMacWindowManager::isWindowInFullScreen() const {
    return m_window && m_window->isFullScreen();
}

void LMacWindowManager::toggleFullScreen() {
    if (!m_window) return;
    if (m_window->isFullScreen()) {
        m_togglingFullScreenOut = true;
        m_window->showNormal();
        // Qt changes the state at once; a window system that refuses
        // leaves no transition pending.
        m_togglingFullScreenOut = false;
    } else {
        m_window->showFullScreen();
    }
}

void LMacWindowManager::addRadioButtonGroup(LCocoaRadioButtonGroupImpl* group) {
    if (!group) return;
    // Not made current, so the next addRadioButton starts a fresh group.
    m_radioGroups.emplace_back(group);
    m_currentRadioGroup = nullptr;
}

void LMacWindowManager::addRadioButtonGroupAndMakeCurrent(LCocoaRadioButtonGroupImpl* group) {
    if (!group) return;
    m_radioGroups.emplace_back(group);
    m_currentRadioGroup = group;
}

void LMacWindowManager::addRadioButton(QAbstractButton* button, LWindowEvents* window) {
    if (!button) return;
    // A missing current group is made on demand, owned by the manager.
    if (!m_currentRadioGroup) addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(window, this));
    m_currentRadioGroup->AddRadioButton(button);
}
