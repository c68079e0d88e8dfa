/*
 * Keeps the reason for the last failure in a per-thread buffer. The LFail functions write it and
 * return kLFailed, and LFailureText reads it back. LKeptResult copies that text into a string, so
 * it survives later failures or can be handed to another thread. Raise writes the kept text back
 * as the current failure.
 */
#include "foundation/result.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Each thread has its own buffer, so a failure on one thread never overwrites another's reason.
thread_local char t_failure[kLFailureTextSize];

}  // namespace

LResult LFailText(const char* text) {
    LCopyToBufferN(t_failure, sizeof t_failure, text ? text : "");
    return kLFailed;
}

LResult LFail(const char* what, const char* subject, int systemError) {
    const int savedErrno = errno;  // callers may still read it
    char scratch[256] = "";
    // GNU strerror_r: the text may be a static string or written to scratch.
    const char* reason = systemError != 0 ? strerror_r(systemError, scratch, sizeof scratch) : "";
    // For example, LFail("Cannot open", "a.txt", ENOENT) builds: Cannot open "a.txt": No such file
    // or directory.
    LBoundedText out{t_failure, 0, sizeof t_failure - 1};
    out.Put(what ? what : "", std::strlen(what ? what : ""));
    if (subject) {
        out.Put(" \"", 2);
        out.Put(subject, std::strlen(subject));
        out.Put('"');
    }
    if (reason[0]) {
        out.Put(": ", 2);
        out.Put(reason, std::strlen(reason));
    }
    out.Terminate();
    // Callers may still read errno after recording, so the value from entry is put back.
    errno = savedErrno;
    return kLFailed;
}

LResult LFailErrno(const char* what, const char* subject) {
    return LFail(what, subject, errno);
}

const char* LFailureText() {
    return t_failure;
}

void LClearFailure() {
    t_failure[0] = 0;
}

LKeptResult::LKeptResult(LResult result)
    : m_code(result) {
    // The text is copied now, so a later failure on this thread leaves the kept one unchanged.
    if (result == kLFailed) m_text = t_failure;
}

LKeptResult::LKeptResult(LResult result, std::string text)
    : m_code(result) {
    if (result == kLFailed) m_text = std::move(text);
}

LResult LKeptResult::Raise() const {
    // A failure kept without text leaves the thread's record as it is.
    if (m_code == kLFailed && !m_text.empty()) LFailText(m_text.c_str());
    return m_code;
}
