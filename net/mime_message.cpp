/*
 * Composes the MIME message as a series of sink writes. LMimeWriteMessage builds the header text
 * in memory, then hands the body to LMimeWriteBodyLines and each attachment to
 * LMimeWriteAttachment, which reads the file in fixed blocks and passes each block to
 * LMimeWriteBase64. Header values go through LMimeHeaderText and, for the subject and file names,
 * LMimeEncodeHeaderWord before they are joined. Any write result other than kLDone is returned at
 * once, so a cancel or failure stops the message where it is. The task's progress and status text
 * are updated along the way.
 */
#include "net/mime_message.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/base64.h"
#include "foundation/file_lock.h"
#include "foundation/formatter.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "foundation/regular_file.h"

namespace {

// The longest body line written whole; a longer line is cut into pieces of at most this many
// bytes, each followed by the line end.
constexpr std::size_t kLongLine = 700;
// 57 input bytes encode to exactly 76 Base64 characters, which is the line length LMimeWriteBase64
// uses.
constexpr std::size_t kBase64LineBytes = 57;  // 76 characters
// This is 256 lines' worth, or 14592 bytes. A full block encodes to whole 76-character lines with
// no remainder, so the lines stay full from one block to the next.
constexpr std::size_t kAttachmentBlock = kBase64LineBytes * 256;
// This leaves 63 payload characters, so a finished word is at most 75 characters long.
constexpr std::size_t kEncodedWordPayload = 75 - 12;  // "=?utf-8?q?" + "?="

LResult WriteText(LTaskContext& task, LMimeSink& sink, const std::string& text, uint32_t timeoutMs) {
    return sink.Write(task, text.data(), text.size(), timeoutMs);
}

// True when no byte before the terminating NUL has its high bit set.
bool IsAscii(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 128) return false;
    return true;
}

// The path's last component (after '/' or '\').
std::string FileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A file name as a quoted MIME parameter value.
std::string QuotedFileName(const std::string& path) {
    // Control characters become blanks first, and a non-ASCII name becomes encoded words. Each
    // double quote or backslash is then escaped with a backslash, so the value can stand inside
    // the quotes the caller adds.
    const std::string name = LMimeHeaderText(FileNameOf(path).c_str());
    char encoded[780];
    LMimeEncodeHeaderWord(encoded, name.c_str(), sizeof encoded);
    std::string quoted;
    for (const char* p = encoded; *p; ++p) {
        if (*p == '"' || *p == '\\') quoted += '\\';
        quoted += *p;
    }
    return quoted;
}

const char* ContentTypeOf(const std::string& path, bool typed) {
    if (typed) {
        const std::string name = FileNameOf(path);
        const std::size_t dot = name.rfind('.');
        // A name without a dot gives an empty extension, which matches neither type. The match
        // ignores case, so "A.WAV" is audio/wav.
        const char* extension = dot == std::string::npos ? "" : name.c_str() + dot;
        if (strcasecmp(extension, ".wav") == 0) return "audio/wav";
        if (strcasecmp(extension, ".mp3") == 0) return "audio/mpeg";
    }
    return "application/octet-stream";
}

// An open attachment with a shared lock; closes on destruction.
class LAttachmentFile {
public:
    // False with why set when the file cannot be opened or measured.
    bool Open(const char* path, std::string* why) {
        // When the open or the fstat fails, errno comes from whichever of the two calls failed.
        m_fd.Reset(LOpenRegularFileForReading(path));
        struct stat info;
        if (!m_fd || fstat(m_fd.Get(), &info) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        // Directories, devices and pipes are refused: only a regular file has a size that the
        // end-of-send check can compare against.
        if (!S_ISREG(info.st_mode)) {
            *why = "it is not a file";
            return false;
        }
        // A shared lock, waited for at most 1000 ms.
        LFlockWithTimeout(m_fd.Get(), LOCK_SH, 1000);
        // The size at open time; LMimeWriteAttachment compares the bytes it read against it.
        m_size = static_cast<uint64_t>(info.st_size);
        return true;
    }
    // Reads up to n bytes; 0 at the end, -1 on error.
    ssize_t Read(char* buffer, std::size_t n) {
        // A read interrupted by a signal is retried. Any other error returns -1, with errno as
        // read left it.
        for (;;) {
            const ssize_t got = read(m_fd.Get(), buffer, n);
            if (got >= 0 || errno != EINTR) return got;
        }
    }
    uint64_t Size() const { return m_size; }

private:
    LUniqueFd m_fd;
    uint64_t m_size = 0;
};

LResult OutOfMemory() {
    return LFailText("There is not enough memory to encode an attachment.");
}

}  // namespace

std::string LMimeHeaderText(const char* text) {
    // Null is taken as empty. Bytes 0..31 and 127 become blanks, so a value cannot start a new
    // header line. Bytes from 128 up are kept, which leaves UTF-8 intact.
    std::string clean = text ? text : "";
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return clean;
}

void LMimeEncodeHeaderWord(char* out, const char* text, std::size_t outSize) {
    // With no room at all, not even the terminator can be written.
    if (outSize == 0) return;
    if (IsAscii(text)) {
        LCopyToBufferN(out, outSize, text);
        return;
    }
    std::string words;
    std::string payload;
    // Appends the pending payload as one word, with a blank before it unless it is the first. It
    // returns false and leaves words unchanged when the result would pass outSize - 1 characters.
    // An empty payload has nothing to close.
    auto closeWord = [&]() {
        if (payload.empty()) return true;
        std::string word = "=?utf-8?q?" + payload + "?=";
        const std::size_t needed = word.size() + (words.empty() ? 0 : 1);
        if (words.size() + needed > outSize - 1) return false;
        if (!words.empty()) words += ' ';
        words += word;
        payload.clear();
        return true;
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    bool full = false;
    while (*p && !full) {
        // One character: a lead byte and its continuation bytes stay in one word.
        std::size_t length = 1;
        // Continuation bytes have the form 10xxxxxx. At most three are taken after the first byte,
        // so one character is at most 4 bytes.
        while (p[length] != 0 && (p[length] & 0xC0) == 0x80 && length < 4)
            ++length;
        std::string piece;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char c = p[i];
            // Printable ASCII stays as it is, except the three characters that have meaning inside
            // an encoded word. The blank and every byte from 128 up become =XX; for example, the
            // two bytes of é give "=C3=A9".
            if (c >= 33 && c < 128 && c != '?' && c != '_' && c != '=') {
                piece += static_cast<char>(c);
            } else {
                char hex[4];
                LFormatToBufferN(hex, sizeof hex, "=%02X", static_cast<unsigned>(c));
                piece += hex;
            }
        }
        // A piece that would take the payload past 63 characters closes the current word first.
        // For example, 60 characters plus "=C3" still fit, but the next piece starts a new word.
        // When a closed word does not fit in out, the rest of the text is dropped.
        if (payload.size() + piece.size() > kEncodedWordPayload) full = !closeWord();
        if (!full) payload += piece;
        p += length;
    }
    // The last word is kept only if it fits; otherwise out ends with the previous whole word.
    if (!full) closeWord();
    LCopyToBufferN(out, outSize, words.c_str());
}

void LMimeMakeBoundary(char* out, const char* body) {
    for (int n = 0;; ++n) {
        // The counter goes 0, 1, 2 and so on until the text is absent from the body. At 99 the
        // loop stops whether or not the body contains it. out must hold 64 bytes.
        LFormatToBufferN(out, 64, "gc0p4Jq0M2Yt08jU534c%d", n);
        if (n >= 99 || std::strstr(body, out) == nullptr) return;
    }
}

void LMimeDateText(char* out, std::size_t outSize, std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local;
    // Without a local time, the Unix epoch in UTC is written so the header stays well formed.
    if (localtime_r(&when, &local) == nullptr) {
        LCopyToBufferN(out, outSize, "Thu, 01 Jan 1970 00:00:00 +0000");
        return;
    }
    // tm_gmtoff is seconds east of UTC. 3600 gives "+0100"; -19800 gives magnitude 19800, which is
    // 5 hours and 30 minutes, so "-0530".
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    LFormatToBufferN(out, outSize, "%s, %02d %s %d %02d:%02d:%02d %s%02ld%02ld", kDays[local.tm_wday % 7],
                     local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                     local.tm_sec, offset < 0 ? "-" : "+", magnitude / 3600, (magnitude % 3600) / 60);
}

LResult LMimeWriteBodyLines(LTaskContext& task, LMimeSink& sink, const char* body, const char* lineEnd,
                            uint32_t timeoutMs) {
    const std::size_t endLength = std::strlen(lineEnd);
    const char* p = body;
    for (;;) {
        // end stops at the first CR or LF, or at the terminating NUL, which marks the last line.
        const char* end = p + std::strcspn(p, "\r\n");
        std::size_t length = static_cast<std::size_t>(end - p);
        const bool last = *end == 0;
        std::string out;
        // Example: a 1000-byte line whose last blank within the first 700 bytes is at index 650 is
        // written as 651 bytes, ending with that blank, and then 349 bytes.
        while (length > kLongLine) {
            std::size_t cut = kLongLine;
            const char* space = static_cast<const char*>(memrchr(p, ' ', kLongLine));
            if (space != nullptr) {
                cut = static_cast<std::size_t>(space - p) + 1;
            } else {
                // With no blank, the cut moves back while p[cut] is a UTF-8 continuation byte, so
                // no character is split. cut stays at least 1, so each turn shortens the line.
                while (cut > 1 && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80)
                    --cut;
            }
            out.append(p, cut);
            out.append(lineEnd, endLength);
            p += cut;
            length -= cut;
        }
        out.append(p, length);
        // Each line, with all its pieces, goes to the sink in one write. A body that ends in a
        // line break ends with an empty last write, so nothing follows the final line end.
        if (!last) out.append(lineEnd, endLength);
        const LResult result = WriteText(task, sink, out, timeoutMs);
        if (result != kLDone || last) return result;
        p = end;
        // CR LF counts as one break, and a lone CR or LF as one each; LF followed by CR therefore
        // counts as two.
        if (*p == '\r' && p[1] == '\n')
            p += 2;
        else
            p += 1;
    }
}

LResult LMimeWriteBase64(LTaskContext& task, LMimeSink& sink, const void* data, std::size_t n, const char* lineEnd,
                         uint32_t timeoutMs) {
    // An empty input writes nothing, not even a line end.
    if (n == 0) return kLDone;
    // The +1 leaves room for a terminator after the unbroken encoding.
    const uint64_t room = LBase64EncodedLength(n, kLBase64NoLineBreaks) + 1;
    std::unique_ptr<char[]> encoded(new (std::nothrow) char[room]);
    if (!encoded) return OutOfMemory();
    const uint64_t length = LBase64EncodeToBuffer(data, n, encoded.get(), kLBase64NoLineBreaks);
    const std::size_t endLength = std::strlen(lineEnd);
    std::string lines;
    // Reserves room for the text plus one line end per 76 characters, so the loop below does not
    // reallocate. For 57 bytes that is 76 characters on one line.
    lines.reserve(length + (length / 76 + 1) * endLength);
    for (uint64_t at = 0; at < length; at += 76) {
        lines.append(encoded.get() + at, length - at < 76 ? length - at : 76);
        lines.append(lineEnd, endLength);
    }
    // The whole encoding goes out in a single write.
    return WriteText(task, sink, lines, timeoutMs);
}

LResult LMimeWriteAttachment(LTaskContext& task, LMimeSink& sink, const char* path, double start, double span,
                             const char* lineEnd, uint32_t timeoutMs) {
    LAttachmentFile file;
    std::string why;
    if (!file.Open(path, &why))
        return task.ReportFailureF("The attachment \"%s\" could not be read: %s.", path, why.c_str());
    const uint64_t size = file.Size();
    // Allocated with nothrow, so a lack of memory fails this message with a text instead of
    // throwing.
    std::unique_ptr<char[]> block(new (std::nothrow) char[kAttachmentBlock]);
    if (!block) return OutOfMemory();
    uint64_t position = 0;
    for (;;) {
        // Fill whole blocks so every line but the last is 76 characters.
        std::size_t filled = 0;
        // A short read does not end the block; only a read of 0 (end of file) leaves it partial.
        while (filled < kAttachmentBlock) {
            const ssize_t got = file.Read(block.get() + filled, kAttachmentBlock - filled);
            if (got < 0)
                return task.ReportFailureF("The attachment \"%s\" could not be read: %s.", path, std::strerror(errno));
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        // An empty file, or one whose length is a whole number of blocks, ends here with nothing
        // more to write.
        if (filled == 0) break;
        const LResult result = LMimeWriteBase64(task, sink, block.get(), filled, lineEnd, timeoutMs);
        if (result != kLDone) return result;
        // Cancellation is checked once per block, after that block is written.
        if (task.IsCancelled()) return kLCancelled;
        position += filled;
        // Example: start 0.3, span 0.3 and 7296 of 14592 bytes sent gives 0.45. An empty file sets
        // no progress, which avoids dividing by zero.
        if (size > 0) task.SetProgress(start + static_cast<double>(position) * span / static_cast<double>(size));
        // A partial block means the read loop has reached the end of the file.
        if (filled < kAttachmentBlock) break;
    }
    // Fewer or more bytes than fstat reported means the file changed while it was being read.
    if (position != size) return task.ReportFailureF("The attachment \"%s\" changed while it was being sent.", path);
    return kLDone;
}

LResult LMimeCheckAttachments(LTaskContext& task, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        LAttachmentFile file;
        std::string why;
        // Reading one byte shows the file can be read, not only opened.
        char probe[1];
        if (!file.Open(path.c_str(), &why))
            return task.ReportFailureF("The attachment \"%s\" could not be read: %s.", path.c_str(), why.c_str());
        if (file.Read(probe, sizeof probe) < 0)
            return task.ReportFailureF("The attachment \"%s\" could not be read: %s.", path.c_str(),
                                       std::strerror(errno));
    }
    return kLDone;
}

LResult LMimeWriteMessage(LTaskContext& task, LMimeSink& sink, const LMimeMessage& message,
                          const LMimeTimeouts& times) {
    // Every header line and part delimiter ends with message.lineEnd, so the caller chooses
    // between CR LF and LF.
    const std::string end = message.lineEnd;
    task.SetProgress(0.2);
    task.SetStatusText("Sending Message Text", 1);

    char subject[780];
    LMimeEncodeHeaderWord(subject, LMimeHeaderText(message.subject.c_str()).c_str(), sizeof subject);
    char date[64];
    LMimeDateText(date, sizeof date, message.date != 0 ? message.date : std::time(nullptr));
    std::string header = "MIME-Version: 1.0" + end;
    header += "From: " + LMimeHeaderText(message.from.c_str()) + end;
    header += "To: " + LMimeHeaderText(message.to.c_str()) + end;
    header += "Subject: " + std::string(subject) + end;
    header += "Date: " + std::string(date) + end;
    header += std::string("X-Mailer: ") + kLMimeMailer + end;

    const char* textPart = "Content-Type: text/plain; charset=\"utf-8\"";
    if (message.attachments.empty()) {
        // The header ends with a blank line before the body.
        header += textPart + end + end;
        LResult result = WriteText(task, sink, header, times.header);
        if (result != kLDone) return result;
        // Without attachments, the message is a single text/plain body with no boundary.
        return LMimeWriteBodyLines(task, sink, message.body.c_str(), message.lineEnd, times.body);
    }

    char boundary[64];
    // The boundary is chosen against the body text only.
    LMimeMakeBoundary(boundary, message.body.c_str());
    header += "Content-Type: multipart/mixed; boundary=" + std::string(boundary) + end + end;
    // The first delimiter follows the header's blank line directly, so there is no preamble before
    // the text part.
    header += "--" + std::string(boundary) + end;
    header += textPart + end + end;
    LResult result = WriteText(task, sink, header, times.header);
    if (result != kLDone) return result;
    result = LMimeWriteBodyLines(task, sink, message.body.c_str(), message.lineEnd, times.body);
    if (result != kLDone) return result;

    task.SetProgress(0.3);
    task.SetStatusText("Sending Message Attachment(s)", 1);
    const std::size_t count = message.attachments.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = message.attachments[i];
        const std::string name = QuotedFileName(path);
        // This leading line end finishes the body's last line, which LMimeWriteBodyLines leaves
        // without one.
        std::string part = end + "--" + boundary + end;
        part += std::string("Content-Type: ") + ContentTypeOf(path, message.typedAttachments) + "; name=\"" + name +
                "\"" + end;
        part += "Content-Transfer-Encoding: base64" + end;
        part += "Content-Disposition: attachment; filename=\"" + name + "\"" + end + end;
        result = WriteText(task, sink, part, times.header);
        if (result != kLDone) return result;
        // The attachments share 0.3..0.9 equally: with three of them, the second starts at 0.5
        // with a span of 0.2.
        const double start = 0.3 + 0.6 * static_cast<double>(i) / static_cast<double>(count);
        result = LMimeWriteAttachment(task, sink, path.c_str(), start, 0.6 / static_cast<double>(count),
                                      message.lineEnd, times.header);
        if (result != kLDone) return result;
    }
    // The closing delimiter, with its trailing "--", ends the multipart body.
    return WriteText(task, sink, end + "--" + boundary + "--" + end, times.header);
}
