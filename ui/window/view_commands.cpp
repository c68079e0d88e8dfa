/*
 * Routes command ids from views to windows, either at once through LSendWindowCommand or queued
 * through LPostWindowCommand, which is keyed by the root-view id of a window whose event-handler
 * record is registered. Per-view command ids live in associated data under caller-supplied keys.
 * The command-routing flag and the once-per-event focus flag are Qt dynamic properties. Editing
 * key equivalents call a text view's slots by name through the meta-object system. Any other key
 * is copied and re-sent to the view from a task posted to the main thread.
 */
#include "ui/window/view_commands.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <memory>

#include "foundation/main_thread_handoff.h"
#include "platform/eventloop/main_queue.h"
#include "platform/windowing/mac_keys.h"
#include "ui/window/associated_data.h"
#include "ui/window/window_events.h"

namespace {

constexpr char kCanRouteCommandsProperty[] = "_vd_canRouteCommands";
// Set on the top-level window once a focus resignation has run, and cleared by a posted task, so
// repeated calls before that task runs return early.
constexpr char kResignDoneProperty[] = "_vd_firstResponderResignDone";

// The window whose root view this view is, when that window has a registry record.
LWindowEvents* RegisteredWindowOfRootView(QWidget* view) {
    LWindowEvents* window = LGetWindowEventsFromView(view);
    // All three must hold: the window exists, this view is its root view, and the root-view id has
    // a registry record. Otherwise null, so the parent climb in LViewPostCommand keeps going.
    if (!window || window->RootView() != view || !LEventHandlerRegistryFindByView(window->RootViewId())) return nullptr;
    return window;
}

bool HasSlot(QObject* object, const char* signature) {
    // indexOfMethod needs the normalized signature, such as "copy()"; it returns -1 when the
    // object has no such method.
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

// The view's action, when it has one (a text view's cut:, copy:, ...).
void SendAction(QWidget* view, const char* slot, const char* signature) {
    // The slot is checked first so a view without it is skipped quietly; DirectConnection runs the
    // slot before this returns.
    if (HasSlot(view, signature)) QMetaObject::invokeMethod(view, slot, Qt::DirectConnection);
}

bool HasWindowFocus(const QWidget* view) {
    // Compares against the focus widget of the view's own top-level window, not the application's
    // focus, so this can hold while that window is inactive.
    return view && view->window() && view->window()->focusWidget() == view;
}

}  // namespace

// ---- command associations ------------------------------------------------------

void LSetViewCommandId(QWidget* view, std::uint32_t command, const char* key) {
    LAssociatedData::SetData(command, view, key);
}

std::uint32_t LGetViewCommandId(const QWidget* view, const char* key) {
    // HasData tells a stored command apart from no association, so only a missing one reads as
    // kNoCommand.
    if (!LAssociatedData::HasData(view, key)) return kNoCommand;
    return static_cast<std::uint32_t>(LAssociatedData::GetData(view, key));
}

bool LViewSendCommandWithKey(const QWidget* view, const char* key, LWindowEvents* window) {
    return LViewSendCommand(window, LGetViewCommandId(view, key));
}

// ---- delivery ---------------------------------------------------------------------

bool LViewSendCommand(LWindowEvents* window, std::uint32_t command) {
    if (!window || !window->IsOpen()) return false;
    // The sign test is done on the value cast to int32, so kNoCommand (0xFFFFFFFF reads as -1) and
    // any id with the top bit set are not sent; they only refresh a visible window.
    if (static_cast<std::int32_t>(command) >= 0) {
        LSendWindowCommand(window, command, 0);
        return true;
    }
    if (window->IsVisible()) window->UpdateControls();
    return false;
}

bool LViewPostCommandToWindow(LWindowEvents* window, std::uint32_t command) {
    // Uses the same sign test as LViewSendCommand, so kNoCommand is never queued.
    if (!window || !window->IsOpen() || static_cast<std::int32_t>(command) < 0) return false;
    return window->PostCommand(command);
}

QWidget* LFindCommandTargetView(QWidget* view) {
    if (!view) return nullptr;
    // An explicit command-target association wins; qobject_cast yields null when none is stored.
    // The climb starts at the parent, so the view itself is returned only through its association.
    if (auto* target = qobject_cast<QWidget*>(LAssociatedData::GetDataDirect(view, LAssociationKey::kCommandTarget)))
        return target;
    for (QWidget* ancestor = view->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (LGetWindowFromView(ancestor) || LCanRouteCommands(ancestor)) return ancestor;
    return nullptr;
}

void LSetCanRouteCommands(QWidget* view, bool canRoute) {
    // A dynamic property; a view that never set it reads an invalid QVariant, whose toBool is
    // false.
    if (view) view->setProperty(kCanRouteCommandsProperty, canRoute);
}

bool LCanRouteCommands(const QWidget* view) {
    return view && view->property(kCanRouteCommandsProperty).toBool();
}

bool LSendWindowEvent(QWidget* view, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2) {
    LWindowEvents* window = LGetWindowEventsFromView(view);
    // kNoCommand as an event id means "send a command". Both data words are truncated to 32 bits,
    // so data1 0x100000005 sends command 5.
    if (eventId == kNoCommand) {
        if (!window) return false;
        LSendWindowCommand(window, static_cast<std::uint32_t>(data1), static_cast<std::uint32_t>(data2));
        return true;
    }
    // Any other event id needs the registry record of the window's root-view id; without it
    // nothing is delivered.
    LIOSEventHandlerRecord* record = window ? LEventHandlerRegistryFindByView(window->RootViewId()) : nullptr;
    if (!record) return false;
    LDeliverWindowEvent(record, eventId, data1, data2);
    return true;
}

// ---- views posting their commands ----------------------------------------------------

void LViewPostCommand(QWidget* view, std::uint32_t command, std::uint32_t notifyCode) {
    if (command == 0) return;
    // The climb starts at the view itself. The first root view of a registered window gets the
    // post, addressed by root-view id rather than by pointer.
    for (QWidget* current = view; current; current = current->parentWidget()) {
        if (LWindowEvents* window = RegisteredWindowOfRootView(current)) {
            LPostWindowCommand(window->RootViewId(), command, notifyCode);
            return;
        }
        // A window view that is not a registered root ends the climb with nothing posted.
        if (LIsWindowView(current)) return;
    }
}

void LViewPostCommandDelayed(QWidget* view, std::uint32_t command, std::uint32_t notifyCode) {
    // Identical to LViewPostCommand; no extra delay is added here.
    LViewPostCommand(view, command, notifyCode);
}

void LViewPostCommandFromSender(QWidget* sender) {
    // The tag is truncated to 32 bits, and a tag of 0 posts nothing because of the check in
    // LViewPostCommand.
    LViewPostCommand(sender, static_cast<std::uint32_t>(LViewTag(sender)), 0);
}

// ---- cursor, editing keys, focus ----------------------------------------------------

void LViewSetDefaultCursor(QWidget* view, bool capture) {
    if (!view) return;
    if (capture) {
        // The view's current cursor is stored as a property under the default-cursor key and then
        // set explicitly on the view.
        QCursor current = QCursor(view->cursor());
        view->setProperty(LAssociationKey::kDefaultCursor, QVariant::fromValue(current));
        view->setCursor(current);
    } else {
        LAssociatedData::Clear(view, LAssociationKey::kDefaultCursor);
        // unsetCursor returns the view to the cursor it inherits from its parent.
        view->unsetCursor();
    }
}

bool LPerformKeyEquivalentCommon(QWidget* view, const QKeyEvent& event) {
    namespace ws = vd::windowing;
    // Without the focus this returns false, leaving the key to the caller.
    if (!HasWindowFocus(view)) return false;
    ws::LMacKeyEvent key = ws::MacKeyEventFromQt(event);
    std::uint32_t modifiers =
        key.modifierFlags & ws::kMacDeviceIndependentFlags & ~ws::kMacNumericPadFlag & ~ws::kMacFunctionFlag;
    // Exact equality: Command-Option-X matches neither branch.
    if (modifiers == ws::kMacCommandFlag) {
        switch (key.charactersIgnoringModifiers) {
        // Each of these returns true even when the view lacks the slot, so the key is consumed
        // either way.
        case U'x': SendAction(view, "cut", "cut()"); return true;
        case U'c': SendAction(view, "copy", "copy()"); return true;
        case U'v': SendAction(view, "paste", "paste()"); return true;
        case U'a': SendAction(view, "selectAll", "selectAll()"); return true;
        case U'z': SendAction(view, "undo", "undo()"); return true;
        default: break;
        }
    }
    if (modifiers == (ws::kMacCommandFlag | ws::kMacShiftFlag) && key.charactersIgnoringModifiers == U'Z') {
        SendAction(view, "redo", "redo()");
        return true;
    }
    // Escape is returned unhandled for the caller to deal with.
    if (key.keyCode == ws::kMacKeyEscape) return false;
    // Anything else goes to the view as a plain key press after this event.
    QPointer<QWidget> guard(view);
    // A heap copy, because the caller's event reference does not outlive this call; key,
    // modifiers, text, auto-repeat and count are carried over.
    auto copy = std::make_shared<QKeyEvent>(QEvent::KeyPress, event.key(), event.modifiers(), event.text(),
                                            event.isAutoRepeat(), static_cast<ushort>(event.count()));
    vd::eventloop::PostToMainThread([guard, copy] {
        // Focus is checked again because it may have moved between the post and this task.
        if (guard && HasWindowFocus(guard)) QCoreApplication::sendEvent(guard, copy.get());
    });
    return true;
}

void LLoseEditControlFocus(QWidget* view) {
    QWidget* window = view ? view->window() : nullptr;
    // The flag lives on the top-level window, so all views of one window share the once-per-event
    // limit.
    if (!window || window->property(kResignDoneProperty).toBool()) return;
    QWidget* focus = window->focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        field->clearFocus();  // ends editing: the field reports editingFinished
        window->setFocus(Qt::OtherFocusReason);
    } else if (!qobject_cast<QTextEdit*>(focus) && !qobject_cast<QPlainTextEdit*>(focus)) {
        window->setFocus(Qt::OtherFocusReason);
    }
    // Set here and cleared by the posted task, so calls made before that task runs return early.
    window->setProperty(kResignDoneProperty, true);
    QPointer<QWidget> guard(window);
    vd::eventloop::PostToMainThread([guard] {
        if (guard) guard->setProperty(kResignDoneProperty, false);
    });
}
