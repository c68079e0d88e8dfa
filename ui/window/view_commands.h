// Commands on views: the command ids a control carries, the immediate and
// queued delivery of a command to a window, the look-up of the view that
// receives a window's commands, window events sent from a view, and the
// common editing keys of text views.
//
// A view's control id is its tag. A control keeps each command it can send
// under a key of its own (button click, button down, generic control, track bar, right
// click, paste); a missing one reads as kNoCommand (0xFFFFFFFF), and sending
// that only refreshes the window's controls.
//
// The windows are taken as the interface of window_events.h (an LWindow
// passes as one). Main thread only: workers post through
// LWindow::PostCommand or the hand-over's LPostWindowCommand by root-view
// identity.
#pragma once

#include <cstdint>

#include "ui/window/associated_data.h"

class LWindowEvents;
class QKeyEvent;
class QWidget;

namespace LCommandKey {
inline constexpr char kButtonClick[] = "_vd_cmdButtonClick";
inline constexpr char kButtonDown[] = "_vd_cmdButtonDown";
inline constexpr char kControl[] = "_vd_cmdControl";
inline constexpr char kTrackBar[] = "_vd_cmdTrackBar";
inline constexpr char kRightClick[] = "_vd_cmdRightClick";
inline constexpr char kPaste[] = "_vd_cmdPaste";
}  // namespace LCommandKey

// ---- command associations ------------------------------------------------------

// Attaches the command under the key (replacing an earlier one).
void LSetViewCommandId(QWidget* view, std::uint32_t command, const char* key);
// The command under the key, kNoCommand when there is none.
std::uint32_t LGetViewCommandId(const QWidget* view, const char* key);
// LViewSendCommand with the command under the key.
bool LViewSendCommandWithKey(const QWidget* view, const char* key, LWindowEvents* window);

// ---- delivery ---------------------------------------------------------------------

// At once: false when the window is null, not open or closing. A command of 0
// or more: OnCommand (command, 0), then UpdateControls when the window is
// visible; true. A negative command only refreshes a visible window; false.
bool LViewSendCommand(LWindowEvents* window, std::uint32_t command);
// Queued: false (nothing queued) when the window is null, not open, closing
// or the command is negative; else LWindow::PostCommand.
bool LViewPostCommandToWindow(LWindowEvents* window, std::uint32_t command);

// The view that receives the commands of a window whose root view this is:
// its command-target association, else the nearest ancestor that carries a
// window or routes commands; null when none.
QWidget* LFindCommandTargetView(QWidget* view);
// Views that route commands (without a window of their own) say so here.
void LSetCanRouteCommands(QWidget* view, bool canRoute);
bool LCanRouteCommands(const QWidget* view);

// Event id 0xFFFFFFFF: the command low32(data1) with detail low32(data2) to
// the window the view carries (true), false when it carries none. Any other
// id: the event handler registered for that window gets the event at once;
// false when none is registered.
bool LSendWindowEvent(QWidget* view, std::uint32_t eventId, std::uint64_t data1, std::uint64_t data2);

// ---- views posting their commands (climb to the registered window) -------------

// Nothing for command 0. The post climbs from the view through its parents to
// the first root view whose window has a live event-handler record, and
// posts the command there; a view marked as a window view ends the climb.
void LViewPostCommand(QWidget* view, std::uint32_t command, std::uint32_t notifyCode);
// The same; kept apart because callers name the delayed form.
void LViewPostCommandDelayed(QWidget* view, std::uint32_t command, std::uint32_t notifyCode);
// Posts the sender's tag with notify code 0.
void LViewPostCommandFromSender(QWidget* sender);

// ---- cursor, editing keys, focus ----------------------------------------------------

// true: the view's cursor becomes the current cursor (kept in the view's
// default-cursor association); false: it goes back to the default.
void LViewSetDefaultCursor(QWidget* view, bool capture);
// Command-X, C, V, A, Z and Shift-Command-Z for a text view that has its
// window's focus: cut, copy, paste, select all, undo, redo; true when
// handled. Escape is never taken. Any other key is handed back to the view
// after the current event (while it still has the focus) and counts as
// handled. false when the view does not have the focus.
bool LPerformKeyEquivalentCommon(QWidget* view, const QKeyEvent& event);
// Takes the focus out of a one-line text field (finishing its editing) and
// gives it to the window; a multi-line edit view keeps it. Once per event.
void LLoseEditControlFocus(QWidget* view);
