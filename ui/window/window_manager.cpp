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
template <class Fn>
void Defer(LMacWindowManager* manager, Fn fn)
{
    QPointer<LMacWindowManager> guard(manager);
    vd::eventloop::PostToMainThread([guard, fn] {
        if (guard)
            fn(guard.data());
    });
}

}  // namespace

LResizeEdge LResizeEdgeFromFrames(const QRectF& before, const QRectF& after)
{
    bool sameOrigin = before.topLeft() == after.topLeft();
    if (before.width() == after.width())
        return sameOrigin ? kResizeEdgeTop : kResizeEdgeBottom;
    if (before.height() == after.height())
        return sameOrigin ? kResizeEdgeRight : kResizeEdgeLeft;
    bool xMoved = before.x() != after.x();
    bool yMoved = before.y() != after.y();
    bool rightMoved = before.x() + before.width() != after.x() + after.width();
    bool topMoved = before.y() + before.height() != after.y() + after.height();
    if (xMoved && yMoved)
        return kResizeEdgeBottomLeft;
    if (rightMoved && yMoved)
        return kResizeEdgeBottomRight;
    if (xMoved)
        return topMoved ? kResizeEdgeTopLeft : kResizeEdgeNone;
    if (sameOrigin)
        return topMoved ? kResizeEdgeTopRight : kResizeEdgeNone;
    return kResizeEdgeNone;
}

// ---- LResizable ----------------------------------------------------------------------

void LResizable::UpdateWindowLayout()
{
    if (!window || !window->IsReady() || !window->IsOpen())
        return;
    if (LCocoaWindowImpl* native = window->CocoaWindow(); native && window->IsTopLevel() && !native->isFullScreen() &&
                                                          !native->isMaximized()) {
        // Keep the top edge on the screen.
        QRectF frame = ws::WindowFrame(native);
        ws::LScreenInfo screen;
        if (ws::ScreenOfViewInfo(native, screen)) {
            double visibleTop = screen.visibleFrame.y() + screen.visibleFrame.height();
            QRectF constrained = frame;
            if (frame.y() + frame.height() > visibleTop)
                constrained.moveTop(visibleTop - frame.height());
            constrained = ws::BackingAlignedRect(constrained, screen.scale);
            if (constrained != frame)
                ws::SetWindowFrame(native, constrained);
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
    : QButtonGroup(parent), window_(window ? window->Anchor() : nullptr)
{
    setExclusive(true);
}

LWindow* LCocoaRadioButtonGroupImpl::Window() const
{
    return window_ ? window_->Window() : nullptr;
}

// ---- LMacWindowManager -------------------------------------------------------------------

LMacWindowManager::LMacWindowManager(LCocoaWindowImpl* window, LWindow* llibWindow)
    : QObject(window), window_(window), llibWindow_(llibWindow ? llibWindow->Anchor() : nullptr)
{
    if (window)
        window->SetManager(this);
    addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(llibWindow, this));
    updateCharacterSize();
}

LMacWindowManager::~LMacWindowManager()
{
    QObject::disconnect(appStateObserver_);
}

LWindow* LMacWindowManager::llibWindow() const
{
    return llibWindow_ ? llibWindow_->Window() : nullptr;
}

void LMacWindowManager::closeWindow()
{
    llibWindow_ = nullptr;
    resizable_ = nullptr;
    QObject::disconnect(appStateObserver_);
    if (!window_)
        return;
    if (isWindowInFullScreen()) {
        closeOnExit_ = true;
        toggleFullScreen();
        return;
    }
    if (togglingFullScreenOut_) {
        closeOnExit_ = true;
        return;
    }
    window_->SetManager(nullptr);
    window_->hide();
    // Later: the window may be closed from inside one of its own events.
    window_->deleteLater();
}

void LMacWindowManager::relayoutControls()
{
    if (resizable_)
        resizable_->UpdateWindowLayout();
}

void LMacWindowManager::addEmbeddedWindow(LWindow* window)
{
    if (window)
        embeddedWindows_.emplace_back(window->Anchor());
}

void LMacWindowManager::removeEmbeddedWindow(LWindow* window)
{
    std::erase_if(embeddedWindows_, [window](const QPointer<LWindowAnchor>& anchor) {
        return !anchor || anchor->Window() == window;
    });
}

void LMacWindowManager::updateCharacterSize()
{
    if (!window_)
        return;
    QFont font = QApplication::font();
    float size = static_cast<float>(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize());
    if (size == systemFontSizePoints_)
        return;
    systemFontSizePoints_ = size;
    QFontMetricsF metrics(font);
    charWidthPoints_ = static_cast<float>(std::round(metrics.horizontalAdvance(QString::fromLatin1(kMeasureText)) / 62));
    charHeightPoints_ = static_cast<float>(std::round(metrics.height()));
    float scale = static_cast<float>(ws::BackingScale(window_));
    charWidthPixels_ = charWidthPoints_ * scale;
    charHeightPixels_ = charHeightPoints_ * scale;
    auto give = [this](LWindow* window) {
        if (window)
            window->SetCharacterMetrics(charWidthPixels_, charHeightPixels_, charWidthPoints_, charHeightPoints_);
    };
    give(llibWindow());
    for (const auto& anchor : embeddedWindows_)
        give(anchor ? anchor->Window() : nullptr);
}

void LMacWindowManager::handleAppActivation(std::uint32_t command)
{
    activationCommand_ = command;
    if (appStateObserver_)
        return;
    appStateObserver_ = LObserveApplicationActivation(this, [this](bool active) {
        std::uint32_t command = active ? activationCommand_ : deactivationCommand_;
        if (command != 0 && llibWindow())
            SendToWindow(command);
    });
}

void LMacWindowManager::handleAppDeactivation(std::uint32_t command)
{
    std::uint32_t activation = activationCommand_;
    handleAppActivation(activation);  // the one observer serves both
    deactivationCommand_ = command;
}

void LMacWindowManager::cancel()
{
    if (closeWindowByEsc_ && llibWindow())
        SendToWindow(kCommandCancel);
}

void LMacWindowManager::SendToWindow(std::uint32_t command)
{
    LViewSendCommand(llibWindow(), command);
}

void LMacWindowManager::Redraw()
{
    if (window_)
        window_->update();
}

void LMacWindowManager::windowDidBecomeKey()
{
    LWindow* window = llibWindow();
    if (!window)
        return;
    window->HideBubbleTip(window->GetBubbleTip());
    if (window->IsReady()) {
        window->UpdateControls();
        Redraw();
    }
    window->OnActivate();
    if (keyCommand_ != 0 && llibWindow())
        SendToWindow(keyCommand_);
}

void LMacWindowManager::windowDidResignKey()
{
    LWindow* window = llibWindow();
    if (!window)
        return;
    window->HideBubbleTip(window->GetBubbleTip());
    if (window_ && !window_->isMinimized()) {
        window->UpdateControls();
        Redraw();
    }
    window->OnDeactivate();
    if (resignCommand_ != 0 && llibWindow())
        SendToWindow(resignCommand_);
    // A mouse capture does not outlive the window's activation.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && window_ && window_->isAncestorOf(grabber))
        grabber->releaseMouse();
}

bool LMacWindowManager::windowShouldClose()
{
    LWindow* window = llibWindow();
    if (!window)
        return true;
    if (!window->CanClose())
        return false;
    if (isWindowInFullScreen()) {
        closeOnExit_ = true;
        toggleFullScreen();
        return false;
    }
    window->Cancel();
    return true;
}

void LMacWindowManager::windowDidResize()
{
    LWindow* window = llibWindow();
    QRectF frame = ws::WindowFrame(window_);
    QRectF before = previousFrame_;
    previousFrame_ = frame;
    if (!window || !resizable_ || inResizeStep_ || resizable_->window != window || !window->IsOpen())
        return;
    inResizeStep_ = true;
    if (resizable_->sizingEventId >= 0 && !before.isNull()) {
        LResizeEdge edge = LResizeEdgeFromFrames(before, frame);
        // The handler sees and may change the frame in desktop pixels.
        double scale = ws::BackingScale(window_);
        QRectF qt = ws::FromCocoaRect(frame);
        LRectangle rect;
        rect.left = static_cast<std::int32_t>(qt.x() * scale);
        rect.top = static_cast<std::int32_t>(qt.y() * scale);
        rect.right = rect.left + static_cast<std::int32_t>(qt.width() * scale);
        rect.bottom = rect.top + static_cast<std::int32_t>(qt.height() * scale);
        LRectangle asked = rect;
        LSendWindowEvent(window->RootView(), static_cast<std::uint32_t>(resizable_->sizingEventId),
                         static_cast<std::uint64_t>(edge), reinterpret_cast<std::uint64_t>(&rect));
        if (llibWindow() == window && !(rect == asked)) {
            QRectF changed = window->PixelRectToFrame(rect.left, rect.top, rect.right - rect.left,
                                                      rect.bottom - rect.top, true);
            if (!changed.isNull() && window_) {
                ws::SetWindowFrame(window_, changed);
                previousFrame_ = ws::WindowFrame(window_);
            }
        }
    }
    if (llibWindow() == window && resizable_) {
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        if (width != resizable_->lastClientWidth || height != resizable_->lastClientHeight) {
            resizable_->UpdateWindowLayout();
            if (resizable_) {
                resizable_->lastClientWidth = width;
                resizable_->lastClientHeight = height;
            }
        }
        Redraw();
    }
    inResizeStep_ = false;
}

bool LMacWindowManager::windowShouldZoom()
{
    LWindow* window = llibWindow();
    if (!window || !resizable_ || !window->IsOpen() || !window_)
        return true;
    int command = window_->isMaximized() ? resizable_->zoomedCommand : resizable_->zoomCommand;
    if (command < 1)
        return true;
    SendToWindow(static_cast<std::uint32_t>(command));
    return false;
}

void LMacWindowManager::zoom()
{
    if (!window_ || !windowShouldZoom())
        return;
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

void LMacWindowManager::windowWillMiniaturize()
{
    LWindow* window = llibWindow();
    if (!window)
        return;
    QToolTip::hideText();
    window->OnMinimize();
    if (resizable_ && llibWindow() == window && window->IsOpen() && resizable_->minimizeCommand >= 1)
        SendToWindow(static_cast<std::uint32_t>(resizable_->minimizeCommand));
}

void LMacWindowManager::windowDidDeminiaturize()
{
    if (LWindow* window = llibWindow())
        window->OnRestore();
}

void LMacWindowManager::windowDidEnterFullScreen()
{
    Defer(this, [](LMacWindowManager* manager) { manager->relayoutControls(); });
}

void LMacWindowManager::windowDidExitFullScreen()
{
    togglingFullScreenOut_ = false;
    if (!closeOnExit_ && !hideOnExit_ && frameAfterExit_.isNull() && !redrawOnExit_)
        return;
    Defer(this, [](LMacWindowManager* manager) { manager->RunDeferredExitAction(); });
}

void LMacWindowManager::RunDeferredExitAction()
{
    if (closeOnExit_) {
        closeOnExit_ = false;
        if (LWindow* window = llibWindow(); window && window->IsOpen())
            window->Cancel();
        else
            closeWindow();
        return;
    }
    if (hideOnExit_) {
        hideOnExit_ = false;
        if (window_)
            window_->hide();
        return;
    }
    if (!frameAfterExit_.isNull()) {
        if (window_)
            ws::SetWindowFrame(window_, frameAfterExit_);
        frameAfterExit_ = QRectF();
        return;
    }
    if (redrawOnExit_) {
        redrawOnExit_ = false;
        if (window_ && LIsViewShowing(window_->findChild<LCocoaWindowContentView*>()))
            Redraw();
    }
}

void LMacWindowManager::handleScaleFactorChange()
{
    if (!window_)
        return;
    systemFontSizePoints_ = 0;  // the pixel metrics follow the new scale
    updateCharacterSize();
    const auto views = window_->findChildren<QWidget*>();
    for (QWidget* view : views)
        view->updateGeometry();
    relayoutControls();
    Redraw();
}

void LMacWindowManager::handleOcclusionStageChange()
{
    if (window_ && LIsViewShowing(window_->findChild<LCocoaWindowContentView*>()))
        Redraw();
}

bool LMacWindowManager::isWindowInFullScreen() const
{
    return window_ && window_->isFullScreen();
}

void LMacWindowManager::toggleFullScreen()
{
    if (!window_)
        return;
    if (window_->isFullScreen()) {
        togglingFullScreenOut_ = true;
        window_->showNormal();
        // Qt changes the state at once; a window system that refuses
        // leaves no transition pending.
        togglingFullScreenOut_ = false;
    } else {
        window_->showFullScreen();
    }
}

void LMacWindowManager::addRadioButtonGroup(LCocoaRadioButtonGroupImpl* group)
{
    if (!group)
        return;
    radioGroups_.emplace_back(group);
    currentRadioGroup_ = nullptr;
}

void LMacWindowManager::addRadioButtonGroupAndMakeCurrent(LCocoaRadioButtonGroupImpl* group)
{
    if (!group)
        return;
    radioGroups_.emplace_back(group);
    currentRadioGroup_ = group;
}

void LMacWindowManager::addRadioButton(QAbstractButton* button, LWindow* window)
{
    if (!button)
        return;
    if (!currentRadioGroup_)
        addRadioButtonGroupAndMakeCurrent(new LCocoaRadioButtonGroupImpl(window, this));
    currentRadioGroup_->addButton(button);
}
