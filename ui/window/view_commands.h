// Commands posted from a view: a control (or any view inside a window) hands
// its command up the view tree to the window that owns it, through the main
// thread's queue.
//
// A view posts with a command id and a notify code; the post climbs from the
// view through its parents to the first root view whose window has a live
// event-handler record, and posts the command there. A view marked as a window
// view ends the climb (its window is not registered: the command goes
// nowhere). A view's control id is its tag. Main thread.
#pragma once

#include <cstdint>

class QWidget;

void LSetIsWindowView(QWidget* view, bool isWindowView);
bool LIsWindowView(const QWidget* view);

// The view's tag (its control id); 0 when it has none.
void LSetViewTag(QWidget* view, std::int64_t tag);
std::int64_t LViewTag(const QWidget* view);

// Nothing for command 0; otherwise as described above.
void LViewPostCommand(QWidget* view, std::uint32_t command, std::uint32_t notifyCode);
// The same; kept apart because callers name the delayed form.
void LViewPostCommandDelayed(QWidget* view, std::uint32_t command, std::uint32_t notifyCode);
// Posts the sender's tag with notify code 0.
void LViewPostCommandFromSender(QWidget* sender);
