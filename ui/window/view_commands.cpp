#include "ui/window/view_commands.h"

#include <QVariant>
#include <QWidget>

#include "foundation/main_thread_handoff.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace {

constexpr char kIsWindowViewProperty[] = "IsWindowView";
constexpr char kTagProperty[] = "LViewTag";

// The window whose root view this view is, when that window has a registry record.
LWindow* RegisteredWindowOfRootView(QWidget* view)
{
    auto* content = dynamic_cast<LCocoaWindowContentView*>(view);
    if (!content || !content->Window())
        return nullptr;
    LWindow* window = content->Window();
    if (window->RootView() != view || !LEventHandlerRegistryFindByView(window->RootViewId()))
        return nullptr;
    return window;
}

}  // namespace

void LSetIsWindowView(QWidget* view, bool isWindowView)
{
    if (view)
        view->setProperty(kIsWindowViewProperty, isWindowView);
}

bool LIsWindowView(const QWidget* view)
{
    return view && view->property(kIsWindowViewProperty).toBool();
}

void LSetViewTag(QWidget* view, std::int64_t tag)
{
    if (view)
        view->setProperty(kTagProperty, QVariant::fromValue<qlonglong>(tag));
}

std::int64_t LViewTag(const QWidget* view)
{
    return view ? view->property(kTagProperty).toLongLong() : 0;
}

void LViewPostCommand(QWidget* view, std::uint32_t command, std::uint32_t notifyCode)
{
    if (command == 0)
        return;
    for (QWidget* current = view; current; current = current->parentWidget()) {
        if (LWindow* window = RegisteredWindowOfRootView(current)) {
            LPostWindowCommand(window->RootViewId(), command, notifyCode);
            return;
        }
        if (LIsWindowView(current))
            return;
    }
}

void LViewPostCommandDelayed(QWidget* view, std::uint32_t command, std::uint32_t notifyCode)
{
    LViewPostCommand(view, command, notifyCode);
}

void LViewPostCommandFromSender(QWidget* sender)
{
    LViewPostCommand(sender, static_cast<std::uint32_t>(LViewTag(sender)), 0);
}
