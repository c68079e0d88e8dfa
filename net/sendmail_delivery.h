// Delivery through the system's sendmail tool: the message (composed by
// net/mime_message with bare LF line ends) is written into
// "sendmail [-f sender] -oi -t", which takes the recipients from the To
// header.
//
// The tool is started with an argument vector (never a shell line), so no
// address or name can become a command. Its exit status is checked: only a
// tool that took the whole message and exited 0 counts as sent. When the
// send is cancelled or fails half-way the tool is killed before its input
// ends, so no partial message goes out. Caller's thread; 0 sent,
// 1 cancelled, 2 failed (message reported through the task).
#pragma once

#include <cstddef>
#include <string>

#include "foundation/result.h"
#include "net/mime_message.h"

class LTaskContext;

struct LSendmailRecord : LMailContent {
    // The tool: a name looked up on PATH, or a path.
    std::string program = "sendmail";
};

LResult LSendmailSendMail(LTaskContext& task, const LSendmailRecord& record);

// Base64 lines into the tool's input (the attachment writer's lines).
LResult LSendmailWriteBase64(LTaskContext& task, LMimeSink& pipe, const void* data, std::size_t n);
// One attachment file as Base64 lines, progress start + position x span / size.
LResult LSendmailWriteAttachment(LTaskContext& task, LMimeSink& pipe, const char* path, double start, double span);
