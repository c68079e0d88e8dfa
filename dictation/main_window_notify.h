// How the dictation jobs tell the main window that a dictation came back to
// Current or was sent: one process-wide pointer to the main window's queued
// notification handler; a notification is dropped while it is empty. The
// main window sets it when it exists and clears it before it goes. Any
// thread.
#pragma once

#include <cstdint>

class LQueuedNotifyDataHandler;

// Notification the main window gets when a dictation went back to Current:
// the new ".ddf" path with its terminating NUL.
inline constexpr uint32_t kLNotifyDictationReturned = 100;

// Posts kLNotifyDictationReturned with the record path to the main window.
void LPostDictationReturned(const char* recordPath);

// Notification the main window gets when a dictation was sent (by a send
// the window may have been told had failed): its file number as the integer.
inline constexpr uint32_t kLNotifyDictationSent = 101;

// Posts kLNotifyDictationSent with the file number to the main window.
void LPostDictationSent(uint32_t fileNumber);

void LSetMainWindowNotifyHandler(LQueuedNotifyDataHandler* handler);
LQueuedNotifyDataHandler* LGetMainWindowNotifyHandler();
