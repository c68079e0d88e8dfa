// The program's MIME e-mail: a text part and file attachments in Base64,
// composed as a stream of writes to a sink (the SMTP conversation, or the
// pipe into sendmail). Caller's thread; writes take the caller's task
// context and return 0 done, 1 cancelled, 2 failed (an attachment that cannot
// be read is reported and recorded, foundation/result.h; a sink's failure is
// the sink's to record).
//
// Header values never carry a line break: control characters in the sender,
// recipients, subject and file names become blanks before they are written.
// A subject with non-ASCII bytes is written as whole RFC 2047 encoded words
// (never cut inside a word or a character). Body lines end CR LF (or the
// sink's line end), whatever ends they had. An attachment that cannot be read
// whole fails the message: nothing is left out silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/growable_string.h"
#include "foundation/result.h"

class LTaskContext;

// Where the composed text goes, exactly as given.
class LMimeSink {
public:
    virtual ~LMimeSink() = default;
    virtual LResult Write(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) = 0;
};

// A message composed into memory.
class LMimeStringSink : public LMimeSink {
public:
    LResult Write(LTaskContext&, const char* data, std::size_t n, uint32_t) override {
        text.append(data, n);
        return kLDone;
    }
    std::string text;
};

struct LMimeTimeouts {
    uint32_t header = 20000;
    uint32_t body = 30000;
};

// What every way of delivery sends (all texts UTF-8).
struct LMailContent {
    std::string to;    // addresses separated by commas
    std::string from;  // the sender address
    std::string subject;
    std::string body;  // lines separated by CR LF
    std::vector<std::string> attachments;
};

struct LMimeMessage : LMailContent {
    const char* lineEnd = "\r\n";
    // audio/wav and audio/mpeg by extension; else application/octet-stream
    // for every file.
    bool typedAttachments = true;
    // The Date header's time (0: now).
    std::time_t date = 0;
};

// The X-Mailer value.
inline constexpr const char* kLMimeMailer = "Vantrel Dictate (https://www.korvanesoftware.com)";

// Writes the whole message (header, text part, attachments with progress
// 0.3..0.9 on the task).
LResult LMimeWriteMessage(LTaskContext& task, LMimeSink& sink, const LMimeMessage& message, const LMimeTimeouts& times);

// Checks before anything is sent that every attachment can be opened and
// read; reports "The attachment "%s" could not be read: ..." and gives 2.
LResult LMimeCheckAttachments(LTaskContext& task, const std::vector<std::string>& paths);

// A header value with every control character made a blank.
std::string LMimeHeaderText(const char* text);

// An ASCII text is copied; any other becomes "=?utf-8?q?...?=" words (every
// byte below 33, '?', '_', '=' and from 128 up as =XX), each at most 75
// characters, separated by blanks, never splitting a UTF-8 character; only
// whole words that fit outSize - 1 are written.
void LMimeEncodeHeaderWord(char* out, const char* text, std::size_t outSize);

// "gc0p4Jq0M2Yt08jU534c%d" with the first number 0..99 the body lacks.
void LMimeMakeBoundary(char* out, const char* body);

// "Tue, 05 Mar 2024 14:03:09 +0100" for a local time.
void LMimeDateText(char* out, std::size_t outSize, std::time_t when);

// The text part's body: lines split at CR LF, LF or CR; a line of 701 or
// more bytes goes in pieces that end at its last blank within 700 bytes (or
// after 700 bytes, backed up to a character boundary); the last line has no
// line end.
LResult LMimeWriteBodyLines(LTaskContext& task, LMimeSink& sink, const char* body, const char* lineEnd,
                            uint32_t timeoutMs);

// Base64 of the bytes in lines of at most 76 characters, each ending lineEnd.
LResult LMimeWriteBase64(LTaskContext& task, LMimeSink& sink, const void* data, std::size_t n, const char* lineEnd,
                         uint32_t timeoutMs);

// The file as Base64 lines; progress start + position x span / size.
LResult LMimeWriteAttachment(LTaskContext& task, LMimeSink& sink, const char* path, double start, double span,
                             const char* lineEnd, uint32_t timeoutMs);
