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
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace ws = vd::windowing;

namespace {

constexpr char kMeasureText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Runs on the main queue after the current event, while the manager lives.
template <class Fn> void Defer(LMacWindowManager* manager, Fn fn) {
    QPointer<LMacWindowManager> guard(manager);
    vd::eventloop::PostToMainThread([guard, fn] {
        if (guard) fn(guard.data());
    });
}

}  // namespace

LResizeEdge LResizeEdgeFromFrames(const QRectF& before, const QRectF& after) {
    bool sameOrigin = before.topLeft() == after.topLeft();
    if (before.width() == after.width()) return sameOrigin ? kResizeEdgeTop : kResizeEdgeBottom;
    if (before.height() == after.height()) return sameOrigin ? kResizeEdgeRight : kResizeEdgeLeft;
    bool xMoved = before.x() != after.x();
    bool yMoved = before.y() != after.y();
    bool rightMoved = before.x() + before.width() != after.x() + after.width();
    bool topMoved = before.y() + before.height() != after.y() + after.height();
    if (xMoved && yMoved) return kResizeEdgeBottomLeft;
    if (rightMoved && yMoved) return kResizeEdgeBottomRight;
    if (xMoved) return topMoved ? kResizeEdgeTopLeft : kResizeEdgeNone;
    if (sameOrigin) return topMoved ? kResizeEdgeTopRight : kResizeEdgeNone;
    return kResizeEdgeNone;
}

// ---- LResizable ----------------------------------------------------------------------

void LResizable::UpdateWindowLayout() {
    if (!window || !window->IsReady() || !window->IsOpen()) return;
    if (LCocoaWindowImpl* native = window->CocoaWindow();
        native && window->IsTopLevel() && !native->isFullScreen() && !native->isMaximized()) {
        // Keep the top edge on the screen.
        QRectF frame = ws::WindowFrame(native);
        ws::LScreenInfo screen;
        if (ws::ScreenOfViewInfo(native, screen)) {
            double visibleTop = screen.visibleFrame.y() + screen.visibleFrame.height();
            QRectF constrained = frame;
            if (frame.y() + frame.height() > visibleTop) constrained.moveTop(visibleTop - frame.height());
            constrained = ws::BackingAlignedRect(constrained, screen.scale);
            if (constrained != frame) ws::SetWindowFrame(native, constrained);
        }
    }
    int width = 0, height = 0;
    window->GetSize(width, height);
    window->SetLayoutAllowed(false);
    OnResize(width, height);
    window->SetLayoutAllowed(true);
}

// ---- LCocoaRadioButtonGroupImpl ----------------------------------------------------------

LCocoaRadioButtonGroupImpl::LCocoaRadioButtonGroupImpl(LWindow* window, QObject* parent)
    : QButtonGroup(parent),
      m_window(window ? window->Anchor() : nullptr) {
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
        if (m_selected && m_selected != button) m_selected->setChecked(false);
        m_selected = button;
    } else if (m_selected == button) {
        m_selected = nullptr;
    }
}

void LCocoaRadioButtonGroupImpl::HandleClick(QAbstractButton* button) {
    if (!button) return;
    if (m_selected != button) Select(true, button);
    LViewSendCommandWithKey(button, LCommandKey::kButtonClick, Window());
}

// ---- LMacWindowManager -------------------------------------------------------------------

LMacWindowManager::LMacWindowManager(LCocoaWindowImpl* window, LWindow* llibWindow)
    : QObject(window),
      m_window(window),
      m_llibWindow(llibWindow ? llibWindow->Anchor() : nullptr) {
    if (window) window->SetManager(this);
    addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(llibWindow, this));
    updateCharacterSize();
}

LMacWindowManager::~LMacWindowManager() {
    QObject::disconnect(m_appStateObserver);
}

LWindow* LMacWindowManager::llibWindow() const {
    return m_llibWindow ? m_llibWindow->Window() : nullptr;
}

void LMacWindowManager::closeWindow() {
    m_llibWindow = nullptr;
    m_resizable = nullptr;
    QObject::disconnect(m_appStateObserver);
    if (!m_window) return;
    if (isWindowInFullScreen()) {
        m_closeOnExit = true;
        toggleFullScreen();
        return;
    }
    if (m_togglingFullScreenOut) {
        m_closeOnExit = true;
        return;
    }
    m_window->SetManager(nullptr);
    m_window->hide();
    // Later: the window may be closed from inside one of its own events.
    m_window->deleteLater();
}

void LMacWindowManager::relayoutControls() {
    if (m_resizable) m_resizable->UpdateWindowLayout();
}

void LMacWindowManager::addEmbeddedWindow(LWindow* window) {
    if (window) m_embeddedWindows.emplace_back(window->Anchor());
}

void LMacWindowManager::removeEmbeddedWindow(LWindow* window) {
    std::erase_if(m_embeddedWindows,
                  [window](const QPointer<LWindowAnchor>& anchor) { return !anchor || anchor->Window() == window; });
}

void LMacWindowManager::updateCharacterSize() {
    if (!m_window) return;
    QFont font = QApplication::font();
    float size = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize());
    if (size == m_systemFontSizePoints) return;
    m_systemFontSizePoints = size;
    QFontMetricsF metrics(font);
    m_charWidthPoints =
        static_cast<float>(std::round(metrics.horizontalAdvance(QString::fromLatin1(kMeasureText)) / 62));
    m_charHeightPoints = static_cast<float>(std::round(metrics.height()));
    float scale = static_cast<float>(ws::BackingScale(m_window));
    m_charWidthPixels = m_charWidthPoints * scale;
    m_charHeightPixels = m_charHeightPoints * scale;
    auto give = [this](LWindow* window) {
        if (window)
            window->SetCharacterMetrics(m_charWidthPixels, m_charHeightPixels, m_charWidthPoints, m_charHeightPoints);
    };
    give(llibWindow());
    for (const auto& anchor : m_embeddedWindows)
        give(anchor ? anchor->Window() : nullptr);
}

void LMacWindowManager::handleAppActivation(std::uint32_t command) {
    m_activationCommand = command;
    if (m_appStateObserver) return;
    m_appStateObserver = LObserveApplicationActivation(this, [this](bool active) {
        std::uint32_t command = active ? m_activationCommand : m_deactivationCommand;
        if (command != 0 && llibWindow()) SendToWindow(command);
    });
}

void LMacWindowManager::handleAppDeactivation(std::uint32_t command) {
    std::uint32_t activation = m_activationCommand;
    handleAppActivation(activation);  // the one observer serves both
    m_deactivationCommand = command;
}

void LMacWindowManager::cancel() {
    if (m_closeWindowByEsc && llibWindow()) SendToWindow(kCommandCancel);
}

void LMacWindowManager::SendToWindow(std::uint32_t command) {
    LViewSendCommand(llibWindow(), command);
}

void LMacWindowManager::Redraw() {
    if (m_window) m_window->update();
}

void LMacWindowManager::windowDidBecomeKey() {
    LWindow* window = llibWindow();
    if (!window) return;
    window->HideBubbleTip(window->GetBubbleTip());
    if (window->IsReady()) {
        window->UpdateControls();
        Redraw();
    }
    window->OnActivate();
    if (m_keyCommand != 0 && llibWindow()) SendToWindow(m_keyCommand);
}

void LMacWindowManager::windowDidResignKey() {
    LWindow* window = llibWindow();
    if (!window) return;
    window->HideBubbleTip(window->GetBubbleTip());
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
    LWindow* window = llibWindow();
    if (!window) return true;
    if (!window->CanClose()) return false;
    if (isWindowInFullScreen()) {
        m_closeOnExit = true;
        toggleFullScreen();
        return false;
    }
    window->Cancel();
    return true;
}

void LMacWindowManager::windowDidResize() {
    LWindow* window = llibWindow();
    QRectF frame = ws::WindowFrame(m_window);
    QRectF before = m_previousFrame;
    m_previousFrame = frame;
    if (!window || !m_resizable || m_inResizeStep || m_resizable->window != window || !window->IsOpen()) return;
    m_inResizeStep = true;
    if (m_resizable->sizingEventId >= 0 && !before.isNull()) {
        LResizeEdge edge = LResizeEdgeFromFrames(before, frame);
        // The handler sees and may change the frame in desktop pixels.
        double scale = ws::BackingScale(m_window);
        QRectF qt = ws::FromCocoaRect(frame);
        LRectangle rect;
        rect.left = static_cast<std::int32_t>(qt.x() * scale);
        rect.top = static_cast<std::int32_t>(qt.y() * scale);
        rect.right = rect.left + static_cast<std::int32_t>(qt.width() * scale);
        rect.bottom = rect.top + static_cast<std::int32_t>(qt.height() * scale);
        LRectangle asked = rect;
        LSendWindowEvent(window->RootView(), static_cast<std::uint32_t>(m_resizable->sizingEventId),
                         static_cast<std::uint64_t>(edge), reinterpret_cast<std::uint64_t>(&rect));
        if (llibWindow() == window && !(rect == asked)) {
            QRectF changed =
                window->PixelRectToFrame(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
            if (!changed.isNull() && m_window) {
                ws::SetWindowFrame(m_window, changed);
                m_previousFrame = ws::WindowFrame(m_window);
            }
        }
    }
    if (llibWindow() == window && m_resizable) {
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        if (width != m_resizable->lastClientWidth || height != m_resizable->lastClientHeight) {
            m_resizable->UpdateWindowLayout();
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
    LWindow* window = llibWindow();
    if (!window || !m_resizable || !window->IsOpen() || !m_window) return true;
    int command = m_window->isMaximized() ? m_resizable->zoomedCommand : m_resizable->zoomCommand;
    if (command < 1) return true;
    SendToWindow(static_cast<std::uint32_t>(command));
    return false;
}

void LMacWindowManager::zoom() {
    if (!m_window || !windowShouldZoom()) return;
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void LMacWindowManager::windowWillMiniaturize() {
    LWindow* window = llibWindow();
    if (!window) return;
    QToolTip::hideText();
    window->OnMinimize();
    if (m_resizable && llibWindow() == window && window->IsOpen() && m_resizable->minimizeCommand >= 1)
        SendToWindow(static_cast<std::uint32_t>(m_resizable->minimizeCommand));
}

void LMacWindowManager::windowDidDeminiaturize() {
    if (LWindow* window = llibWindow()) window->OnRestore();
}

void LMacWindowManager::windowDidEnterFullScreen() {
    Defer(this, [](LMacWindowManager* manager) { manager->relayoutControls(); });
}

void LMacWindowManager::windowDidExitFullScreen() {
    m_togglingFullScreenOut = false;
    if (!m_closeOnExit && !m_hideOnExit && m_frameAfterExit.isNull() && !m_redrawOnExit) return;
    Defer(this, [](LMacWindowManager* manager) { manager->RunDeferredExitAction(); });
}

void LMacWindowManager::RunDeferredExitAction() {
    if (m_closeOnExit) {
        m_closeOnExit = false;
        if (LWindow* window = llibWindow(); window && window->IsOpen())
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
    m_radioGroups.emplace_back(group);
    m_currentRadioGroup = nullptr;
}

void LMacWindowManager::addRadioButtonGroupAndMakeCurrent(LCocoaRadioButtonGroupImpl* group) {
    if (!group) return;
    m_radioGroups.emplace_back(group);
    m_currentRadioGroup = group;
}

void LMacWindowManager::addRadioButton(QAbstractButton* button, LWindow* window) {
    if (!button) return;
    if (!m_currentRadioGroup) addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(window, this));
    m_currentRadioGroup->AddRadioButton(button);
}
