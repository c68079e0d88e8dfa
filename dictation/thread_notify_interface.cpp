#include "dictation/thread_notify_interface.h"

#include <cmath>
#include <cstring>
#include <string>

LThreadNotifyInterface::LThreadNotifyInterface()
    : LThread("LThreadNotifyInterface") {}

LThreadNotifyInterface::~LThreadNotifyInterface() {
    // The worker must be gone before the reports are cut off, and both before
    // the status lines and the listener go.
    StopAndWait();
    Destroy();
}

void LThreadNotifyInterface::SetListener(LTaskContext* listener) {
    m_listener = listener ? listener : &m_defaultListener;
}

void LThreadNotifyInterface::ReportMessage(const char* text) {
    if (!text) text = "";
    PostCodeBytes(kNotifyMessage, text, std::strlen(text) + 1);
}

void LThreadNotifyInterface::SetStatusText(const char* text, int line) {
    if (line != 0 && line != 1) return;
    {
        LLockGuard hold(m_statusLock);
        LCopyToBuffer260(m_statusLines[line], text);
    }
    PostCode(line == 0 ? kNotifyStatusLine0 : kNotifyStatusLine1);
}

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
            m_listener->ReportMessage(text.c_str());
        }
        break;
    case kNotifyStatusLine0:
    case kNotifyStatusLine1: {
        const int line = code == kNotifyStatusLine0 ? 0 : 1;
        char copy[kLTextBufferSize];
        {
            LLockGuard hold(m_statusLock);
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
