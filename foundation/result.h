// Results: what the program's operations return, and why one failed.
//
// An operation that can fail or be stopped returns an LResult: kLDone (0),
// kLCancelled (1) or kLFailed (2). These are the values stored files, the
// worker processes' byte records and every caller compare against, so an int
// holds one unchanged and an old "== 2" still reads right.
//
// The reason travels with a failure the way errno does, per thread. The code
// that meets the fault records what failed, on which file or server, and the
// system's reason, and returns in one step:
//     if (fd < 0) return LFailErrno("Cannot open", path);
//     if (code != 250) return LFailF("The server \"%s\" refused RCPT TO: %s", host, reply);
// Code that only passes a failure up returns the result it got; the text of
// the deepest cause stays recorded. Whoever tells the user (a job's message,
// an FTP error line, a message box) reads LFailureText() and keeps its own
// message's wording in front of it. Readers of outside files keep the user's text
// short and put the field and byte offset in the debug log.
//
// A result that must outlive the call, because it is an object's state (a sink
// that failed while writing, a recorder that stopped) or is read on another
// thread, is kept as an LKeptResult: the same code with the text the failure
// recorded. It is made from what LFail* returned and read where the user is
// told, or raised again to pass it up as a returned result:
//     m_result = LKeptResult(LFailErrno("Cannot write", path));
//     if (sink->Failed()) return sink->Result().Raise();
//
// Any thread; each thread has its own record.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/formatter.h"

enum LResult : int {
    kLDone = 0,
    kLCancelled = 1,
    kLFailed = 2,
};

// The longest failure text kept (longer texts are cut).
inline constexpr std::size_t kLFailureTextSize = 1024;

// Records "what \"subject\": reason" (the system's text of systemError; no
// reason for 0, no subject for null) and returns kLFailed.
LResult LFail(const char* what, const char* subject, int systemError = 0);

// LFail with the current errno as the reason.
LResult LFailErrno(const char* what, const char* subject);

// Records a ready text and returns kLFailed.
LResult LFailText(const char* text);

// Records a formatted text (formatter.h grammar, checked while compiling) and
// returns kLFailed.
template <class... A> LResult LFailF(LFormatStringFor<A...> format, const A&... args) {
    char text[kLFailureTextSize];
    LFormatToBufferN(text, sizeof text, format, args...);
    return LFailText(text);
}

// The calling thread's last recorded failure; "" when none was recorded since
// the thread began or LClearFailure.
const char* LFailureText();

void LClearFailure();

// A result kept past the call that returned it (see the top of the file).
// A value: copy it, or hand it to another thread under the owner's lock.
class LKeptResult {
public:
    // kLDone.
    LKeptResult() = default;
    // Keeps result; a failure takes the calling thread's LFailureText().
    explicit LKeptResult(LResult result);
    // Keeps result with the given text (kept only for a failure).
    LKeptResult(LResult result, std::string text);

    LResult Code() const { return m_code; }
    bool Failed() const { return m_code == kLFailed; }
    // Why it failed; "" unless it failed with a text.
    const char* Text() const { return m_text.c_str(); }
    bool HasText() const { return !m_text.empty(); }
    // Records Text() as the calling thread's failure when this failed with a
    // text, and returns Code(): the kept result passed up as though just
    // returned.
    LResult Raise() const;

private:
    LResult m_code = kLDone;
    std::string m_text;
};
