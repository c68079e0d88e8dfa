// How the dictation jobs tell the main window that a dictation came back to
// Current: one process-wide pointer to the main window's queued notification
// handler; a notification is dropped while it is empty. The main window sets
// it when it exists and clears it before it goes. Any thread.
#pragma once

#include <cstdint>

class LQueuedNotifyDataHandler;

// Notification the main window gets when a dictation went back to Current:
// the new ".ddf" path with its terminating NUL.
inline constexpr uint32_t kLNotifyDictationReturned = 100;

// Posts kLNotifyDictationReturned with the record path to the main window.
void LPostDictationReturned(const char* recordPath);

void LSetMainWindowNotifyHandler(LQueuedNotifyDataHandler* handler);
LQueuedNotifyDataHandler* LGetMainWindowNotifyHandler();
