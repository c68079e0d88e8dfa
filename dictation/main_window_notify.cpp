/*
 * Holds the main window's notification handler in one atomic pointer and posts to it from any
 * thread, dropping the post while the pointer is null.
 */
#include "dictation/main_window_notify.h"

#include <atomic>
#include <cstring>

#include "dictation/thread_notify_interface.h"

namespace {

std::atomic<LQueuedNotifyDataHandler*> g_mainWindowNotify{nullptr};

}  // namespace

void LPostDictationReturned(const char* recordPath) {
    // Loaded once, so the check and the call use the same handler.
    LQueuedNotifyDataHandler* handler = g_mainWindowNotify.load();
    // The length includes the terminating NUL.
    if (handler) handler->PostCodeBytes(kLNotifyDictationReturned, recordPath, std::strlen(recordPath) + 1);
}

void LPostDictationSent(uint32_t fileNumber) {
    LQueuedNotifyDataHandler* handler = g_mainWindowNotify.load();
    if (handler) handler->PostCodeInt(kLNotifyDictationSent, fileNumber);
}

void LSetMainWindowNotifyHandler(LQueuedNotifyDataHandler* handler) {
    g_mainWindowNotify.store(handler);
}

LQueuedNotifyDataHandler* LGetMainWindowNotifyHandler() {
    return g_mainWindowNotify.load();
}
