#include "ui/window/window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "foundation/signal_object.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_event_pump.h"

namespace {

// Points to pixels: the backing scale of the primary screen, never below 1.
float BackingScale(const QWidget* widget)
{
    qreal scale = 1.0;
    if (widget)
        scale = widget->devicePixelRatioF();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        scale = screen->devicePixelRatio();
    return static_cast<float>(std::max<qreal>(scale, 1.0));
}

}  // namespace

// ---- Qt side -------------------------------------------------------------------

LCocoaWindowImpl::LCocoaWindowImpl(LWindow* window, bool panel)
    : QWidget(nullptr, panel ? Qt::Dialog : Qt::Window), window_(window), panel_(panel)
{
}

void LCocoaWindowImpl::SetLayerEnabled(bool enabled)
{
    layerEnabled_ = enabled;
    setEnabled(enabled);
}

void LCocoaWindowImpl::closeEvent(QCloseEvent* event)
{
    bool accept = true;
    if (window_)
        window_->HandleCloseBox(accept);
    event->setAccepted(accept);
}

LCocoaWindowContentView::LCocoaWindowContentView(LWindow* window, QWidget* parent) : QWidget(parent), window_(window)
{
}

LWindow* LGetWindowFromView(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* content = dynamic_cast<LCocoaWindowContentView*>(w))
            return content->Window();
    return nullptr;
}

// ---- LWindow ---------------------------------------------------------------------

LWindow::LWindow()
{
    LInstallWindowEventPump();
    float scale = BackingScale(nullptr);
    charWidthPixels_ = 8 * scale;
    charHeightPixels_ = 17 * scale;
}

LWindow::~LWindow()
{
    Destroy();
}

bool LWindow::CreateNativeWindow(int widthPx, int heightPx, std::uint32_t styleMask, bool panel, QWidget* parentView)
{
    if (!LIsMainThread() || cocoaWindow_)
        return false;
    panel_ = panel;
    auto* native = new LCocoaWindowImpl(this, panel);
    Qt::WindowFlags flags = native->windowFlags() | Qt::CustomizeWindowHint;
    if (styleMask & kWindowStyleTitled)
        flags |= Qt::WindowTitleHint;
    if (styleMask & kWindowStyleClosable)
        flags |= Qt::WindowCloseButtonHint;
    if (styleMask & kWindowStyleMiniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    native->setWindowFlags(flags);

    QScreen* screen = parentView && parentView->screen() ? parentView->screen() : QGuiApplication::primaryScreen();
    float scale = BackingScale(parentView);
    int width = std::max(1, static_cast<int>((widthPx > 0 ? widthPx : 1) / scale));
    int height = std::max(1, static_cast<int>((heightPx > 0 ? heightPx : 1) / scale));
    if (styleMask & kWindowStyleResizable)
        native->resize(width, height);
    else
        native->setFixedSize(width, height);
    if (screen) {
        QRect visible = screen->availableGeometry();
        native->move(visible.x() + visible.width() / 2 - width / 2, visible.y() + visible.height() / 2 - height / 2);
    }

    auto* layout = new QVBoxLayout(native);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new LCocoaWindowContentView(this, native);
    layout->addWidget(content);

    cocoaWindow_ = native;
    rootView_ = content;
    topLevel_ = true;
    (void)parentView;  // the command-target association arrives with command routing
    SetRootViewId(LNewViewId());
    return true;
}

bool LWindow::CreateNativeWindowResizable(int widthPx, int heightPx, QWidget* parentView)
{
    return CreateNativeWindow(widthPx, heightPx, kWindowStyleTitled | kWindowStyleClosable | kWindowStyleResizable,
                              false, parentView);
}

void LWindow::FinishCreate(int placement, bool show)
{
    if (!rootView_)
        return;
    placementMode_ = 0;
    PostCommand(kCommandWindowReady);  // OnWindowReady runs after the current event
    OnCreate();
    if (placementMode_ == 0)
        placementMode_ = placement;  // CreateNativeWindow already centred it on the screen
    UpdateControls();
    ready_ = true;
    Show(show);
}

void LWindow::Show(bool show)
{
    if (!cocoaWindow_)
        return;
    if (!show) {
        cocoaWindow_->hide();
        return;
    }
    cocoaWindow_->show();
    cocoaWindow_->raise();
    cocoaWindow_->activateWindow();
}

void LWindow::Destroy()
{
    if (!LIsMainThread())
        return;
    if (rootView_) {
        OnDestroy();
        if (rootView_)
            rootView_->ForgetWindow();
    }
    SetRootViewId(0);
    if (LCocoaWindowImpl* native = cocoaWindow_) {
        native->ForgetWindow();
        native->hide();
        // Later: the window may be destroyed from inside one of its own events.
        native->deleteLater();
    }
    rootView_ = nullptr;
    cocoaWindow_ = nullptr;
    closing_.store(false, std::memory_order_release);
    ready_ = false;
    topLevel_ = false;
}

bool LWindow::IsOpen() const
{
    return rootView_ && rootView_->parentWidget() && !IsClosing();
}

bool LWindow::IsVisible() const
{
    return cocoaWindow_ && cocoaWindow_->isVisible();
}

bool LWindow::IsActive() const
{
    return cocoaWindow_ && cocoaWindow_->IsLayerEnabled() && cocoaWindow_->isActiveWindow();
}

void LWindow::SetTitle(const char* text)
{
    if (cocoaWindow_)
        cocoaWindow_->setWindowTitle(QString::fromUtf8(text ? text : ""));
}

void LWindow::SetClosable(bool closable)
{
    if (cocoaWindow_)
        cocoaWindow_->setWindowFlag(Qt::WindowCloseButtonHint, closable);
}

void LWindow::EndModal(std::uint32_t code)
{
    closing_.store(true, std::memory_order_release);
    if (modal_) {
        // The dialog's modal loop sees the code and destroys the window.
        endCode_ = code;
        modal_ = false;
        return;
    }
    Destroy();
}

void LWindow::OnCommand(std::uint32_t command, std::uint32_t /*detail*/)
{
    switch (command) {
    case kCommandToggleToolbar:
        break;  // windows get toolbars with the toolbar code
    case kCommandHelp:
        OnHelp();
        return;
    case kCommandCancel:
        if (CanClose())
            EndModal(kCommandCancel);
        break;
    case kCommandOK:
        if (CanOK())
            EndModal(kCommandOK);
        break;
    case kCommandWindowReady:
        OnWindowReady();
        break;
    default:
        break;
    }
    if (IsVisible())
        UpdateControls();
}

void LWindow::SendCommand(std::uint32_t command)
{
    if (rootView_)
        LSendWindowCommand(this, command, 0);
}

bool LWindow::PostCommand(std::uint32_t command)
{
    if (static_cast<std::int32_t>(command) < 0 || IsClosing())
        return false;
    return LPostWindowCommand(RootViewId(), command, 0);
}

QWidget* LWindow::RootView() const
{
    return rootView_;
}

QWidget* LWindow::NativeWindow() const
{
    return cocoaWindow_;
}

void LWindow::HandleCloseBox(bool& accept)
{
    if (!CanClose()) {
        accept = false;
        return;
    }
    Cancel();
    accept = true;
}
