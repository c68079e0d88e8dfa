// The one entry through which the program sends an e-mail (a dictation to a
// typist, a recall request, a test message): reads the "Email" settings and
// hands the message to the user's mail program, the sendmail tool or the
// program's own SMTP client. Caller's (job) thread.
//
// Returns 0 sent, 1 cancelled or 2 failed (message reported through the
// task). The user's mail program (xdg-email) can only be asked to compose a
// message, never to send it: that way gives 2 with a message asking the user
// to send it from the mail program, and sets handedToMailProgram, so a caller
// may show kLEmailComposedStatusText; nothing counts as e-mailed that was
// not sent.
#pragma once

#include <functional>

#include "net/mime_message.h"

class LTaskContext;
struct LSmtpAcceptance;
struct LSmtpTimeouts;

// The status a dictation gets when its e-mail was only composed.
inline constexpr const char* kLEmailComposedStatusText = "Opened in Mail Program";

// from: the sender address (callers use "ReplyToEmail").
struct LEmailMessage : LMailContent {
    // Out: set when the message went to the mail program to be composed.
    bool handedToMailProgram = false;
    // Tests shorten the SMTP time-outs; null keeps the defaults.
    const LSmtpTimeouts* smtpTimeouts = nullptr;
    // The program's own SMTP client calls it as soon as a server has
    // accepted the message (see LSmtpJob::accepted).
    std::function<void(const LSmtpAcceptance&)> accepted;
};

LResult LSendEmailMessage(LTaskContext& task, LEmailMessage& message);
