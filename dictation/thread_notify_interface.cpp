/*
 * A task context for a worker thread that forwards messages, per-dictation reports, status lines
 * and progress to a listener by posting codes, which OnNotifyData handles on the receiving side.
 * Each dictation report gets a ticket: a caller can block in WaitUntilHandled until that ticket is
 * handled, and an optional told callback runs once the report has reached a real listener. After
 * the listener is cleared, messages and reports go to the debug log instead. Status texts sit in a
 * locked two-line buffer, and their posts carry only the line number.
 */
#include "dictation/thread_notify_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"

namespace {

// A message about a dictation starts with its ticket, its file number and
// whether its job was done.
constexpr std::size_t kDictationHeadSize = 13;

// With a dictation name, the name is appended in quotes after the text.
void LogUnread(const std::string& text, const std::string* dictation = nullptr) {
    const std::string line = dictation ? text + " (the dictation \"" + *dictation + "\")" : text;
    LDebugLog::Program().WriteJoined("Not told, as nobody was there to read it any more:", line.c_str());
}

}  // namespace

LThreadNotifyInterface::LThreadNotifyInterface()
    : LThread("LThreadNotifyInterface") {}

LThreadNotifyInterface::~LThreadNotifyInterface() {
    // The worker must be gone before the reports are cut off, and both before
    // the status lines and the listener go.
    StopAndWait();
    Destroy();
}

// Clearing the listener marks it gone only when a real one was set, so a SetListener(nullptr) with
// only the default listener in place leaves the mark as it was. Setting any listener clears the
// mark, and without one the dictation listener is dropped too.
void LThreadNotifyInterface::SetListener(LTaskContext* listener, LDictationReportListener* dictations) {
    if (!listener && m_listener != &m_defaultListener) m_listenerGone.store(true);
    if (listener) m_listenerGone.store(false);
    m_listener = listener ? listener : &m_defaultListener;
    m_dictationListener = listener ? dictations : nullptr;
}

// A null text is sent as empty, and the terminator is posted with it.
void LThreadNotifyInterface::ReportMessage(const char* text) {
    if (!text) text = "";
    if (m_listenerGone.load()) return LogUnread(text);
    PostCodeBytes(kNotifyMessage, text, std::strlen(text) + 1);
}

// While the listener is gone, this returns 0 and never stores told, so told never runs;
// WaitUntilHandled(0) returns at once. Otherwise fetch_add returns the previous value, so the
// ticket is one past it.
uint64_t LThreadNotifyInterface::ReportDictationMessage(const LDictationReport& about, const char* text,
                                                        std::function<void()> told) {
    if (m_listenerGone.load()) {
        LogUnread(text ? text : "", &about.name);
        return 0;
    }
    const uint64_t ticket = m_lastTicket.fetch_add(1) + 1;
    // The callback is stored before the post, so the receiving side finds it however soon it
    // handles the report.
    if (told) {
        LLockGuard hold(m_toldLock);
        m_told.emplace(ticket, std::move(told));
    }
    // Its bytes: the ticket (8, little-endian), the file number (4), whether
    // its job was done (1), then the name and the text, each with its
    // terminator.
    uint8_t head[kDictationHeadSize];
    LPutLe64(head, ticket);
    LPutLe32(head + 8, about.fileNumber);
    head[12] = about.done ? 1 : 0;
    // The head is copied by its length because it can hold zero bytes.
    std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
    bytes += about.name.c_str();
    bytes += '\0';
    bytes += text ? text : "";
    bytes += '\0';
    PostCodeBytes(kNotifyDictationMessage, bytes.data(), bytes.size());
    return ticket;
}

// Only the latest handled ticket is kept, so any ticket at or above this one ends the wait. The
// result is false when the wait or the thread is cancelled.
bool LThreadNotifyInterface::WaitUntilHandled(uint64_t ticket) {
    while (m_handledTicket.load() < ticket) {
        // Reset before the look, so a hand-over after it still wakes the wait.
        m_handled.Reset();
        if (m_handledTicket.load() >= ticket) break;
        if (WaitSignal(m_handled, kLNoTimeLimit) == kLCancelled || IsCancelled()) return false;
    }
    return true;
}

// Only the text is stored here, so when the same line is set twice before delivery, both posts
// show the later text.
void LThreadNotifyInterface::SetStatusText(const char* text, int line) {
    if (line != 0 && line != 1) return;
    {
        LLockGuard hold(m_statusLock);
        LCopyToBuffer260(m_statusLines[line], text);
    }
    PostCode(line == 0 ? kNotifyStatusLine0 : kNotifyStatusLine1);
}

// The fraction is cut down to a whole percent: 0.456 becomes 45, which the receiving side turns
// back into 0.45.
void LThreadNotifyInterface::SetProgress(double fraction) {
    uint64_t percent = 0;
    if (fraction >= 1.0)
        percent = 100;
    else if (fraction > 0.0)  // NaN and negatives stay 0
        percent = static_cast<uint64_t>(fraction * 100.0);
    PostCodeInt(kNotifyProgress, percent);
}

void LThreadNotifyInterface::NotifyCode4() {
    PostCode(kNotifyCode4);
}

void LThreadNotifyInterface::NotifyCode5() {
    PostCode(kNotifyCode5);
}

void LThreadNotifyInterface::OnNotifyData(uint32_t code, const void* bytes, uint64_t lengthOrInt) {
    switch (code) {
    case kNotifyMessage:
        if (bytes) {
            // The copy carries its terminator; a block without one is cut at its end.
            const std::string text(static_cast<const char*>(bytes),
                                   strnlen(static_cast<const char*>(bytes), lengthOrInt));
            if (m_listenerGone.load())
                LogUnread(text);
            else
                m_listener->ReportMessage(text.c_str());
        }
        break;
    case kNotifyDictationMessage: {
        const char* at = static_cast<const char*>(bytes);
        const std::size_t size = bytes ? static_cast<std::size_t>(lengthOrInt) : 0;
        // A block shorter than the head is dropped without storing its ticket, so it wakes no
        // waiter.
        if (size < kDictationHeadSize) break;
        const uint64_t ticket = LLe64(reinterpret_cast<const uint8_t*>(at));
        LDictationReport about;
        about.fileNumber = LLe32(reinterpret_cast<const uint8_t*>(at + 8));
        about.done = at[12] != 0;
        about.name.assign(at + kDictationHeadSize, strnlen(at + kDictationHeadSize, size - kDictationHeadSize));
        // The text starts after the name and its terminator, capped at the block's end. For a
        // 13-byte block, the name is empty and textAt is min(13, 14) = 13, so the text is empty.
        const std::size_t textAt = std::min(size, kDictationHeadSize + about.name.size() + 1);
        const std::string text(at + textAt, strnlen(at + textAt, size - textAt));
        std::function<void()> told;
        {
            LLockGuard hold(m_toldLock);
            // The callback is taken out and erased under the lock, so it runs at most once, and it
            // runs after the lock is released.
            if (const auto kept = m_told.find(ticket); kept != m_told.end()) {
                told = std::move(kept->second);
                m_told.erase(kept);
            }
        }
        // The callback runs only when a real listener, not the default one, took the report.
        const bool read = !m_listenerGone.load() && m_listener != &m_defaultListener;
        if (m_listenerGone.load())
            LogUnread(text, &about.name);
        else if (m_dictationListener)
            m_dictationListener->ReportDictationMessage(about, text.c_str());
        else
            m_listener->ReportMessage(text.c_str());
        if (read && told) told();
        // The ticket counts as handled even when the report only went to the debug log, so waiters
        // still wake.
        m_handledTicket.store(ticket);
        m_handled.Set();
        break;
    }
    case kNotifyStatusLine0:
    case kNotifyStatusLine1: {
        const int line = code == kNotifyStatusLine0 ? 0 : 1;
        char copy[kLTextBufferSize];
        {
            LLockGuard hold(m_statusLock);
            // The text is copied under the lock and passed to the listener after the lock is
            // released.
            std::memcpy(copy, m_statusLines[line], sizeof copy);
        }
        m_listener->SetStatusText(copy, line);
        break;
    }
    case kNotifyProgress: m_listener->SetProgress(static_cast<double>(lengthOrInt) * 0.01); break;
    case kNotifyCode4: m_listener->NotifyCode4(); break;
    case kNotifyCode5: m_listener->NotifyCode5(); break;
    default: break;
    }
}
