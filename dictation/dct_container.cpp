#include "dictation/dct_container.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "foundation/blowfish.h"
#include "foundation/debug_log.h"
#include "foundation/byte_order.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/unicode.h"

namespace {

// Because every chunk is a multiple of 8 and a stored block length is rounded up to 8, each piece
// handed to the cipher is whole cipher blocks: a 13-byte block is stored as 16 and fits in one
// piece.
constexpr uint64_t kChunk = 1u << 20;  // multiple of 8: chunks are enciphered on their own
// A short string's length is stored in one byte, so this is the longest text it can carry.
constexpr size_t kShortStringMax = 255;

// Example: 13 becomes 16, 16 stays 16 and 0 stays 0.
uint64_t RoundUp8(uint64_t n) {
    return (n + 7) & ~uint64_t{7};
}

// Enciphered blocks take up their padded length in the file; plain blocks take up exactly their
// own length.
uint64_t StoredLength(const LDctIo& io, uint64_t length) {
    return io.cipher ? RoundUp8(length) : length;
}

// Keeps the formatted messages from getting a null path.
const char* PathOf(const LDctIo& io) {
    return io.path ? io.path : "";
}

// The bytes read before the end of the file; -1 (errno set) on a read error.
ssize_t ReadFull(int fd, void* buffer, size_t n) {
    // Repeats the read after short reads and EINTR, so a count below n means only that the file
    // ended.
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, static_cast<char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool ReadRaw(LDctIo& io, void* buffer, size_t n) {
    // The position advances only after a complete read, so the offset in the message is where the
    // file really ends.
    const ssize_t got = ReadFull(io.fd, buffer, n);
    if (got < 0) {
        LFailErrno("Cannot read", io.path);
        return false;
    }
    // A short read counts as a failure, which is how a truncated file gets refused.
    if (static_cast<size_t>(got) != n) {
        LFailF("Cannot read \"%s\": the file ends at byte %llu", PathOf(io),
               static_cast<unsigned long long>(io.position + static_cast<uint64_t>(got)));
        return false;
    }
    io.position += n;
    return true;
}

// Writes are plain, so the fixed fields stay readable even in an enciphered container.
bool WriteRaw(LDctIo& io, const void* buffer, size_t n) {
    if (!LWriteAll(io.fd, buffer, n)) {
        LFailErrno("Cannot write", io.path);
        return false;
    }
    io.position += n;
    return true;
}

bool ReadU8(LDctIo& io, uint8_t& v) {
    return ReadRaw(io, &v, 1);
}

// All multi-byte fields are little-endian, whatever the host's byte order.
bool ReadU16(LDctIo& io, uint16_t& v) {
    uint8_t b[2];
    if (!ReadRaw(io, b, 2)) return false;
    v = LLe16(b);
    return true;
}

bool ReadU32(LDctIo& io, uint32_t& v) {
    uint8_t b[4];
    if (!ReadRaw(io, b, 4)) return false;
    v = LLe32(b);
    return true;
}

bool WriteU8(LDctIo& io, uint8_t v) {
    return WriteRaw(io, &v, 1);
}

bool WriteU16(LDctIo& io, uint16_t v) {
    uint8_t b[2];
    LPutLe16(b, v);
    return WriteRaw(io, b, 2);
}

bool WriteU32(LDctIo& io, uint32_t v) {
    uint8_t b[4];
    LPutLe32(b, v);
    return WriteRaw(io, b, 4);
}

// True when the file still holds n bytes after the current position.
bool FileHolds(const LDctIo& io, uint64_t n) {
    // The first test keeps the subtraction from wrapping when the position has already run past
    // the recorded length.
    return io.position <= io.fileLength && n <= io.fileLength - io.position;
}

void ReportProgress(LDctIo& io) {
    // Skipped when the length is 0, so nothing is ever divided by zero; the ratio is capped at 1
    // because, during saving, the length is only an estimate.
    if (io.task && io.fileLength > 0)
        io.task->SetProgress(std::min(1.0, static_cast<double>(io.position) / static_cast<double>(io.fileLength)));
}

// The file name after the last '/' or '\', at most 258 bytes.
void ShortFileName(const char* path, char* out /* 260 */) {
    // Both separators count, so "a/b\c.dct" gives "c.dct".
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    LUtf8CopyBounded(out, name, 259);
}

// Tells the user; the reason was recorded where the failure arose.
LResult Fail(LTaskContext& task, const char* message) {
    // Returns kLFailed so that callers can write "return Fail(...)".
    task.ReportMessage(message);
    return kLFailed;
}

// Records a refused header field (text for the user, field and offset for
// the debug log) and tells the user.
LResult RefuseField(LTaskContext& task, const LDctIo& io, const char* message, const char* field, uint64_t offset,
                    const char* reason) {
    // The debug log gets the field name and its byte offset, and the user's message gets the
    // reason.
    LDebugLog::Program().WriteF("DCT file \"%s\": %s at byte %llu refused: %s", PathOf(io), field,
                                static_cast<unsigned long long>(offset), reason);
    LFailF("%s \"%s\": %s", message, PathOf(io), reason);
    return Fail(task, message);
}

// Points the io's progress at one step's context for the step's length.
class TaskScope {
public:
    // Saves the outer context and restores it in the destructor, so progress goes back to the
    // caller on every return path.
    TaskScope(LDctIo& io, LTaskContext& task)
        : m_io(io),
          m_outer(io.task) {
        io.task = &task;
    }
    ~TaskScope() { m_io.task = m_outer; }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    LDctIo& m_io;
    LTaskContext* m_outer;
};

// Size of the open file; false when it cannot be examined.
bool FileSize(int fd, uint64_t& size) {
    // Gives the file length that the header's length field is compared against and that decides
    // how much a version 0 audio blob holds.
    struct stat st = {};
    if (fstat(fd, &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace

// ---- Byte blocks, lists and records -----------------------------------------------

bool LDctBytes::Allocate(uint64_t n) {
    // Freeing first leaves the block empty when the allocation fails.
    Free();
    // On a 32-bit build a length beyond size_t is refused rather than truncated.
    if (n > SIZE_MAX) return false;
    // A zero-length block still gets one byte, so data is never null after a successful Allocate.
    data.reset(new (std::nothrow) uint8_t[n ? static_cast<size_t>(n) : 1]);
    if (!data) return false;
    size = n;
    return true;
}

void LDctBytes::Free() {
    data.reset();
    size = 0;
}

LDctAttachment* LDctAttachmentList::Add(const char* name) {
    auto node = std::make_unique<LDctAttachment>();
    // The name is cut to kLDctTextSize, the size of the node's name buffer.
    LCopyToBufferN(node->name, kLDctTextSize, name);
    return Append(std::move(node));
}

void LDctFreeChannels(LDctBlobList& channels) {
    channels.DeleteAll();
}

LDctInfo::LDctInfo() {
    // The creation time defaults to now and is kept as seconds since the epoch.
    created = static_cast<int64_t>(std::time(nullptr));
}

void LDctInfo::Clear() {
    userId = 0;
    fileNumber = 0;
    requestOnly = 0;
    for (int i = 0; i < 10; ++i)
        SenderText(i)[0] = 0;
    name[0] = 0;
    created = static_cast<int64_t>(std::time(nullptr));
    // 50 is the default priority; writing caps it at 100.
    priority = 50;
    notes.Clear();
    attachments.Free();
}

char* LDctInfo::SenderText(int i) {
    // This order is the order in which the ten sender strings are stored in the header, both when
    // reading and when writing; callers pass i from 0 to 9.
    char* const texts[10] = {senderName, email, company, phone, cellPhone, fax, address1, address2, address3, address4};
    return texts[i];
}

void LDctReadInfo::Clear() {
    LDctInfo::Clear();
    version = 0;
    fileLength = 0;
    keyState = kLDctKeyNotRead;
}

// ---- Element forms ---------------------------------------------------------------

bool LDctReadShortString(LDctIo& io, char* out) {
    // out must have room for 256 bytes (up to 255 of text and the terminator), and it is left
    // empty when a read fails.
    out[0] = 0;
    uint8_t n = 0;
    if (!ReadU8(io, n)) return false;
    if (!ReadRaw(io, out, n)) {
        out[0] = 0;
        return false;
    }
    out[n] = 0;
    return true;
}

bool LDctReadDataBlock(LDctIo& io, uint64_t length, LDctBytes& out) {
    out.Free();
    // An enciphered block occupies its padded length on disk, so that is what has to fit and be
    // read.
    const uint64_t stored = StoredLength(io, length);
    // The length is checked against the file before any memory is allocated, so a bogus length
    // field cannot make the program allocate more than the file holds.
    if (!FileHolds(io, stored)) {
        LFailF("Cannot read \"%s\": a block of %llu bytes at byte %llu runs past the end of the file (%llu bytes)",
               PathOf(io), static_cast<unsigned long long>(stored), static_cast<unsigned long long>(io.position),
               static_cast<unsigned long long>(io.fileLength));
        return false;
    }
    if (!out.Allocate(stored)) {
        LFailF("Cannot read \"%s\": no memory for a block of %llu bytes", PathOf(io),
               static_cast<unsigned long long>(stored));
        return false;
    }
    for (uint64_t done = 0; done < stored;) {
        // Cancellation is checked before each chunk; io.cancelled lets the callers return
        // kLCancelled instead of reporting a read failure.
        if (io.task && io.task->IsCancelled()) {
            io.cancelled = true;
            out.Free();
            return false;
        }
        const size_t piece = static_cast<size_t>(std::min(kChunk, stored - done));
        if (!ReadRaw(io, out.data.get() + done, piece)) {
            out.Free();
            return false;
        }
        // Each chunk is deciphered in place straight after it is read; this works because every
        // chunk is whole cipher blocks.
        if (io.cipher) io.cipher->DecryptBuffer(out.data.get() + done, piece);
        done += piece;
        ReportProgress(io);
    }
    // The padding to the cipher's block carries nothing: the block keeps its
    // true length, so a received attachment equals the sent one.
    out.size = length;
    return true;
}

bool LDctReadTextBlock(LDctIo& io, LStringLongTemplate<char>& out) {
    out.Clear();
    uint32_t length = 0;
    if (!ReadU32(io, length)) return false;
    LDctBytes bytes;
    // The u32 length that comes first is the text's true length; any padding is dropped by the
    // data block.
    if (!LDctReadDataBlock(io, length, bytes)) return false;
    out.AppendBytes(bytes.data.get(), length);
    out.Terminate();
    return true;
}

bool LDctWriteShortString(LDctIo& io, const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    // Example: in a 300-byte text where byte 255 is the second byte of a two-byte character, n
    // drops to 254, so the string ends before that character.
    if (n > kShortStringMax) {
        // Cut before a UTF-8 continuation byte, never inside a character.
        n = kShortStringMax;
        // text[n] is the first byte left out; while it is a continuation byte, the character it
        // belongs to would be split, so the cut moves back.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return WriteU8(io, static_cast<uint8_t>(n)) && WriteRaw(io, text, n);
}

bool LDctWriteDataBlock(LDctIo& io, const void* data, uint64_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Without a cipher, the bytes are written straight from the caller's buffer in chunks.
    if (!io.cipher) {
        for (uint64_t done = 0; done < length;) {
            const size_t piece = static_cast<size_t>(std::min(kChunk, length - done));
            if (!WriteRaw(io, bytes + done, piece)) return false;
            done += piece;
            ReportProgress(io);
        }
        return true;
    }
    std::vector<uint8_t> scratch;
    const uint64_t stored = RoundUp8(length);
    for (uint64_t done = 0; done < stored;) {
        const size_t piece = static_cast<size_t>(std::min(kChunk, stored - done));
        // The scratch buffer is zero-filled, so the padding of the last piece is zeros: a 13-byte
        // block becomes 13 data bytes and 3 zeros, enciphered as 16.
        scratch.assign(piece, 0);
        // have is the number of real bytes in this piece, 0 when the piece lies wholly in the
        // padding.
        const uint64_t have = length > done ? std::min<uint64_t>(piece, length - done) : 0;
        if (have) std::memcpy(scratch.data(), bytes + done, static_cast<size_t>(have));
        io.cipher->EncryptBuffer(scratch.data(), piece);
        if (!WriteRaw(io, scratch.data(), piece)) return false;
        done += piece;
        ReportProgress(io);
    }
    return true;
}

bool LDctWriteTextBlock(LDctIo& io, const char* text, uint64_t length) {
    // The length prefix is a u32, so a longer text cannot be described.
    if (length > UINT32_MAX) {
        LFailF("Cannot write \"%s\": a text of %llu bytes is too long", PathOf(io),
               static_cast<unsigned long long>(length));
        return false;
    }
    return WriteU32(io, static_cast<uint32_t>(length)) && LDctWriteDataBlock(io, text, length);
}

// Each line break in the notes, whether CR, LF, CRLF or LFCR, becomes one CRLF: "a\nb\r\n" gives
// "a\r\nb\r\n", while "\n\n" gives two CRLFs because each second LF starts a new break.
void LDctNotesToFile(const LStringLongTemplate<char>& notes, LStringLongTemplate<char>& out) {
    out.Clear();
    const char* p = notes.c_str();
    const uint64_t n = notes.Length();
    for (uint64_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            const char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < n && p[i + 1] == pair) ++i;
            out.AppendBytes("\r\n", 2);
        } else {
            out.AppendChar(c);
        }
    }
    out.Terminate();
}

// The reverse of LDctNotesToFile: each CR, LF, CRLF or LFCR pair becomes a single '\n'.
void LDctNotesFromFile(const char* text, uint64_t length, LStringLongTemplate<char>& out) {
    out.Clear();
    for (uint64_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < length && text[i + 1] == pair) ++i;
            out.AppendChar('\n');
        } else {
            out.AppendChar(c);
        }
    }
    out.Terminate();
}

// The check byte is the byte sum modulo 256: "ab" gives 97 + 98 = 195. Different keys can share a
// check byte ("ba" also gives 195), so a match does not prove that the key is right.
uint8_t LDctKeyCheck(const char* key) {
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
        sum += *p;
    return static_cast<uint8_t>(sum & 0xFF);
}

// The first rule that applies decides: a request-only file is version 0, attachments give 3, a key
// gives 2, several channels give 1, and anything else is 0. Version 0 is therefore only chosen for
// a single unenciphered channel, or for a request.
uint16_t LDctChooseVersion(const LDctInfo& info, bool haveKey, size_t channelCount) {
    if (info.requestOnly) return 0;
    if (!info.attachments.IsEmpty()) return 3;
    if (haveKey) return 2;
    return channelCount > 1 ? 1 : 0;
}

uint32_t LDctChooseFlags(const LDctInfo& info, bool haveKey) {
    if (info.requestOnly) return kLDctFlagRequestOnly;
    // A request-only file carries only that flag, so it is never marked enciphered or as having
    // attachments.
    uint32_t flags = haveKey ? uint32_t{kLDctFlagEnciphered} : 0u;
    if (!info.attachments.IsEmpty()) flags |= kLDctFlagAttachments;
    return flags;
}

// ---- Reading -----------------------------------------------------------------------

LResult LDctReadHeader(LTaskContext& task, LDctIo& io, LDctReader& reader, LBlowfish& cipher) {
    LDctReadInfo& info = *reader.info;
    const TaskScope scope(io, task);
    uint32_t flags = 0;
    // The fixed part is u16 version, u32 length at byte 2, then u32 flags, user id and file
    // number: 18 bytes in all, which is everything a request-only file holds.
    if (!ReadU16(io, info.version)) return Fail(task, kLDctMsgRead);
    char reason[160];
    if (info.version >= kLDctVersionLimit) {
        LFormatToBufferN(reason, sizeof reason, "version %u (0 to %u are read)", static_cast<unsigned>(info.version),
                         static_cast<unsigned>(kLDctVersionLimit - 1));
        return RefuseField(task, io, kLDctMsgVersion, "version", 0, reason);
    }
    if (!ReadU32(io, info.fileLength)) return Fail(task, kLDctMsgRead);
    // A mismatch refuses a truncated or padded file before anything else is read.
    if (info.fileLength != io.fileLength) {
        LFormatToBufferN(reason, sizeof reason, "the header says %u bytes, the file holds %llu",
                         static_cast<unsigned>(info.fileLength), static_cast<unsigned long long>(io.fileLength));
        return RefuseField(task, io, kLDctMsgLength, "file length", 2, reason);
    }
    if (!ReadU32(io, flags) || !ReadU32(io, info.userId) || !ReadU32(io, info.fileNumber))
        return Fail(task, kLDctMsgRead);
    ReportProgress(io);
    info.requestOnly = (flags & kLDctFlagRequestOnly) ? 1 : 0;
    if (info.requestOnly) return kLDone;

    info.keyState = kLDctKeyNotEnciphered;
    // The key-check byte exists only from version 2 onward; an enciphered flag on an older file
    // leaves the key state at kLDctKeyNotEnciphered.
    if ((flags & kLDctFlagEnciphered) && info.version >= 2) {
        uint8_t check = 0;
        if (!ReadU8(io, check)) return Fail(task, kLDctMsgRead);
        // Without a key, the plain fields that follow are still read so their details can be
        // shown; reading stops after the priority, and LDctLoadFile then skips the channels.
        if (!reader.key[0]) {
            info.keyState = kLDctKeyMissing;
        } else if (check != LDctKeyCheck(reader.key)) {
            info.keyState = kLDctKeyRejected;
            return RefuseField(task, io, kLDctMsgKey, "key check", io.position - 1,
                               "the key given does not match the key the file was enciphered with");
        } else {
            cipher.SetKey(reader.key);
            // The cipher is set only after the check byte, so it affects just the data blocks that
            // follow.
            io.cipher = &cipher;
            info.keyState = kLDctKeyAccepted;
        }
    }

    uint32_t created = 0;
    if (!ReadU32(io, created) || !LDctReadShortString(io, info.name)) return Fail(task, kLDctMsgRead);
    info.created = created;
    for (int i = 0; i < 10; ++i)
        if (!LDctReadShortString(io, info.SenderText(i))) return Fail(task, kLDctMsgRead);
    if (!ReadU8(io, info.priority)) return Fail(task, kLDctMsgRead);
    ReportProgress(io);
    if (info.keyState == kLDctKeyMissing) return kLDone;

    LStringLongTemplate<char> stored;
    // The notes are the first data block, and the first place where the cipher or a cancellation
    // can take effect.
    if (!LDctReadTextBlock(io, stored)) return io.cancelled ? kLCancelled : Fail(task, kLDctMsgRead);
    LDctNotesFromFile(stored.c_str(), stored.Length(), info.notes);
    ReportProgress(io);

    if (flags & kLDctFlagAttachments) {
        uint8_t count = 0;
        if (!ReadU8(io, count)) return Fail(task, kLDctMsgRead);
        for (unsigned i = 0; i < count; ++i) {
            char name[kLDctTextSize];
            uint32_t length = 0;
            if (!LDctReadShortString(io, name)) return Fail(task, kLDctMsgRead);
            LDctAttachment* attachment = nullptr;
            // Files before version 3 get their attachments renamed by index: attachment 0 named
            // "x.txt" becomes "Attachment0x.txt". Version 3 names are kept as stored.
            if (info.version < 3) {
                char formed[kLDctTextSize];
                LFormatToBuffer(formed, "Attachment%d%s", static_cast<int>(i), name);
                attachment = info.attachments.Add(formed);
            } else {
                attachment = info.attachments.Add(name);
            }
            // The attachment is already in the list, so on failure it stays there, with its bytes
            // freed by the failed read.
            if (!ReadU32(io, length) || !LDctReadDataBlock(io, length, attachment->bytes))
                return io.cancelled ? kLCancelled : Fail(task, kLDctMsgRead);
            ReportProgress(io);
        }
    }
    return kLDone;
}

LResult LDctReadChannelBlocks(LTaskContext& task, LDctIo& io, LDctReader& reader) {
    const TaskScope scope(io, task);
    // Version 0 has no channel count and no length fields: the single audio blob is everything
    // left in the file.
    if (reader.info->version == 0) {
        auto blob = std::make_unique<LDctBlob>();
        const uint64_t rest = io.fileLength > io.position ? io.fileLength - io.position : 0;
        // Version 0 is never enciphered: the audio runs plain to the end.
        const LBlowfish* cipher = io.cipher;
        // The cipher is detached only for this read and restored afterward, so io comes back
        // unchanged.
        io.cipher = nullptr;
        const bool ok = LDctReadDataBlock(io, rest, blob->bytes);
        io.cipher = cipher;
        if (!ok) return io.cancelled ? kLCancelled : Fail(task, kLDctMsgRead);
        // A zero-byte read succeeds, so an empty audio part is caught here, after the read.
        if (rest == 0) return RefuseField(task, io, kLDctMsgNoChannels, "audio", io.position, "no audio follows");
        reader.channels.Append(std::move(blob));
        return kLDone;
    }
    // The offset is saved before the count byte is read, so the log names the field's own
    // position.
    const uint64_t countAt = io.position;
    uint8_t count = 0;
    if (!ReadU8(io, count)) return Fail(task, kLDctMsgRead);
    if (count == 0) return RefuseField(task, io, kLDctMsgNoChannels, "channel count", countAt, "0 channels");
    if (count > kLDctMaxChannels) {
        char reason[80];
        LFormatToBufferN(reason, sizeof reason, "%u channels (at most %u are read)", static_cast<unsigned>(count),
                         kLDctMaxChannels);
        return RefuseField(task, io, kLDctMsgTooManyChannels, "channel count", countAt, reason);
    }
    for (unsigned c = 0; c < count; ++c) {
        uint32_t length = 0;
        auto blob = std::make_unique<LDctBlob>();
        // For versions 1 and up, each channel is a u32 true length followed by its data block,
        // padded when enciphered.
        if (!ReadU32(io, length) || !LDctReadDataBlock(io, length, blob->bytes))
            return io.cancelled ? kLCancelled : Fail(task, kLDctMsgRead);
        reader.channels.Append(std::move(blob));
    }
    return kLDone;
}

LResult LDctLoadFile(LTaskContext& task, LDctReader& reader) {
    char fileName[kLDctTextSize];
    ShortFileName(reader.path, fileName);
    task.SetStatusTextF(0, "Loading DCT File: %s", fileName);
    if (!reader.info) {
        LFail("Nowhere to read the DCT file into", reader.path);
        return Fail(task, kLDctMsgRead);
    }
    // Clearing first means that nothing from an earlier load survives, whatever the outcome.
    reader.info->Clear();
    LDctFreeChannels(reader.channels);

    // A FIFO put in a container's place cannot hang the load: anything but a
    // regular file is refused.
    const int fd = LOpenRegularFileForReading(reader.path);
    if (fd < 0) return Fail(task, kLDctMsgOpen);
    (void)LFlockWithTimeout(fd, LOCK_SH, kLDctLockTimeoutMs);

    LBlowfish cipher;
    LDctIo io;
    io.fd = fd;
    io.path = reader.path;
    io.task = &task;
    LResult status = kLDone;
    if (!FileSize(fd, io.fileLength)) {
        LFailErrno("Cannot examine", reader.path);
        status = Fail(task, kLDctMsgRead);
    }
    if (status == kLDone) {
        // The header reports through the first half of the progress; the channels report to the
        // whole task, where the ratio is the position over the file length.
        LSubTaskContext half(task, 0.0, 0.5);
        status = LDctReadHeader(half, io, reader, cipher);
    }
    const LDctReadInfo& info = *reader.info;
    // Request-only files and files whose key is missing have no channel part to read.
    if (status == kLDone && !info.requestOnly && info.keyState != kLDctKeyMissing)
        status = LDctReadChannelBlocks(task, io, reader);
    uint64_t size = 0;
    // A second fstat after reading catches a file that another process grew or shortened during
    // the load.
    if (status == kLDone && (!FileSize(fd, size) || size != info.fileLength)) {
        LFailF("Cannot read \"%s\": the file changed its length while it was read", reader.path);
        status = Fail(task, kLDctMsgLength);
    }
    ::close(fd);
    // On any failure the channel list is emptied, so callers never see a partial set of channels.
    if (status != kLDone) LDctFreeChannels(reader.channels);
    return status;
}

// ---- Writing -----------------------------------------------------------------------

LResult LDctWriteHeader(LTaskContext& task, LDctIo& io, LDctWriter& writer, LBlowfish& cipher) {
    LDctInfo& info = *writer.info;
    const TaskScope scope(io, task);
    // A request-only file never carries a key, even when the writer has one.
    const bool haveKey = writer.key[0] != 0 && !info.requestOnly;
    writer.version = LDctChooseVersion(info, haveKey, writer.channels.GetCount());
    // The length field is written as 0 here and filled in by SaveContainer once the final size is
    // known.
    if (!WriteU16(io, writer.version) || !WriteU32(io, 0) || !WriteU32(io, LDctChooseFlags(info, haveKey)) ||
        !WriteU32(io, info.userId) || !WriteU32(io, info.fileNumber))
        return Fail(task, kLDctMsgWrite);
    if (info.requestOnly) return kLDone;
    // The check byte is written plain, before the cipher is attached; LDctReadHeader reads it at
    // the same place, before it sets its own cipher.
    if (haveKey) {
        if (!WriteU8(io, LDctKeyCheck(writer.key))) return Fail(task, kLDctMsgWrite);
        cipher.SetKey(writer.key);
        io.cipher = &cipher;
    }
    bool ok = WriteU32(io, static_cast<uint32_t>(info.created)) && LDctWriteShortString(io, info.name);
    for (int i = 0; i < 10 && ok; ++i)
        ok = LDctWriteShortString(io, info.SenderText(i));
    // The priority is capped at 100.
    ok = ok && WriteU8(io, std::min<uint8_t>(info.priority, 100));
    LStringLongTemplate<char> notes;
    LDctNotesToFile(info.notes, notes);
    ok = ok && LDctWriteTextBlock(io, notes.c_str(), notes.Length());
    if (ok && !info.attachments.IsEmpty()) {
        const size_t count = info.attachments.GetCount();
        // The attachment count is stored in one byte, and this limit is checked before any
        // attachment is written.
        if (count > kLDctMaxAttachments) {
            LFailF("Cannot write \"%s\": %llu attachments (at most %u fit)", PathOf(io),
                   static_cast<unsigned long long>(count), kLDctMaxAttachments);
            return Fail(task, kLDctMsgWrite);
        }
        ok = WriteU8(io, static_cast<uint8_t>(count));
        for (const LDctAttachment& a : info.attachments) {
            if (!ok) break;
            // The size test comes before the name is written, so an attachment too large for its
            // u32 length field stops the write with the reason recorded.
            if (a.bytes.size > UINT32_MAX)
                LFailF("Cannot write \"%s\": the attachment \"%s\" is larger than 4 GB", PathOf(io), a.name);
            ok = a.bytes.size <= UINT32_MAX && LDctWriteShortString(io, a.name) &&
                 WriteU32(io, static_cast<uint32_t>(a.bytes.size)) &&
                 LDctWriteDataBlock(io, a.bytes.data.get(), a.bytes.size);
        }
    }
    return ok ? kLDone : Fail(task, kLDctMsgWrite);
}

namespace {

// Records why a channel list cannot be written; kLDone when it can.
LResult CheckChannelCount(LTaskContext& task, const char* path, size_t count) {
    // Both limits are checked here, for writing the channel part and for SaveContainer before it
    // opens the file.
    if (count == 0) {
        LFailF("Cannot write \"%s\": there is no audio channel", path ? path : "");
        return Fail(task, kLDctMsgNoChannels);
    }
    if (count > kLDctMaxChannels) {
        LFailF("Cannot write \"%s\": %llu audio channels (at most %u fit)", path ? path : "",
               static_cast<unsigned long long>(count), kLDctMaxChannels);
        return Fail(task, kLDctMsgTooManyChannels);
    }
    return kLDone;
}

}  // namespace

LResult LDctWriteChannelBlocks(LTaskContext& task, LDctIo& io, LDctWriter& writer) {
    const size_t count = writer.channels.GetCount();
    if (const LResult status = CheckChannelCount(task, io.path, count); status != kLDone) return status;
    const TaskScope scope(io, task);
    bool ok = true;
    // Version 0 stores the single channel with no count or length field, which matches how
    // LDctReadChannelBlocks reads version 0 as the rest of the file.
    if (writer.version >= 1) ok = WriteU8(io, static_cast<uint8_t>(count));
    for (const LDctBlob& blob : writer.channels) {
        if (!ok) break;
        // The size test comes before the length field is written, so a channel that would overflow
        // the u32 length stops the write with the reason recorded.
        if (writer.version >= 1 && blob.bytes.size > UINT32_MAX)
            LFailF("Cannot write \"%s\": an audio channel is larger than 4 GB", PathOf(io));
        if (writer.version >= 1)
            ok = blob.bytes.size <= UINT32_MAX && WriteU32(io, static_cast<uint32_t>(blob.bytes.size));
        ok = ok && LDctWriteDataBlock(io, blob.bytes.data.get(), blob.bytes.size);
    }
    return ok ? kLDone : Fail(task, kLDctMsgWrite);
}

namespace {

// Writes the container through a temporary file that replaces the target
// only when complete.
LResult SaveContainer(LTaskContext& task, LDctWriter& writer) {
    char fileName[kLDctTextSize];
    ShortFileName(writer.path, fileName);
    task.SetStatusTextF(0, "Saving DCT File: %s", fileName);
    if (!writer.info) {
        LFail("Nothing to write into the DCT file", writer.path);
        return Fail(task, kLDctMsgWrite);
    }
    // A request-only file has no channels, so the channel count is not checked for it.
    const bool requestOnly = writer.info->requestOnly != 0;
    if (!requestOnly) {
        // Refused before anything is written, so no file is ever started.
        if (const LResult status = CheckChannelCount(task, writer.path, writer.channels.GetCount()); status != kLDone)
            return status;
    }
    LAtomicFileWriter file;
    // The target file is replaced only by Commit; Abort leaves any earlier file at that path
    // untouched.
    if (!file.Begin(writer.path, kLDctLockTimeoutMs)) {
        file.Result().Raise();
        return Fail(task, kLDctMsgOpen);
    }

    LDctIo io;
    io.fd = file.Fd();
    io.path = writer.path;
    io.task = &task;
    LBlowfish cipher;
    LResult status = kLDone;
    {
        LSubTaskContext half(task, 0.0, 0.5);
        status = LDctWriteHeader(half, io, writer, cipher);
    }
    if (status == kLDone && !requestOnly) {
        uint64_t audio = 0;
        for (const LDctBlob& blob : writer.channels)
            audio += blob.bytes.size;
        // This sum is used only as the denominator for progress while the channels are written;
        // ReportProgress caps the ratio at 1.
        io.fileLength = io.position + audio + 5 * writer.channels.GetCount() + 8 * writer.channels.GetCount();
        LSubTaskContext half(task, 0.5, 0.5);
        status = LDctWriteChannelBlocks(half, io, writer);
    }
    if (status == kLDone) {
        uint8_t length[4];
        // The length field is a u32, so a container past 4 GB cannot describe itself.
        if (io.position > UINT32_MAX) {
            LFailF("Cannot write \"%s\": the container would be larger than 4 GB", writer.path);
            status = Fail(task, kLDctMsgWrite);
        } else {
            LPutLe32(length, static_cast<uint32_t>(io.position));
            // pwrite puts the length at byte 2, right after the version, without moving the file
            // offset or io.position; a request-only file ends up with the value 18 there.
            if (::pwrite(io.fd, length, 4, 2) != 4) {
                LFailErrno("Cannot write the length into", writer.path);
                status = Fail(task, kLDctMsgWrite);
            } else if (!file.Commit()) {
                file.Result().Raise();
                status = Fail(task, kLDctMsgWrite);
            }
        }
    }
    // Every failure after Begin discards the partly written temporary file.
    if (status != kLDone) file.Abort();
    return status;
}

}  // namespace

LResult LDctSaveFile(LTaskContext& task, LDctWriter& writer) {
    return SaveContainer(task, writer);
}

// Builds a header-only container: version 0, the request-only flag, the user id and the file
// number, 18 bytes in all.
LResult LDctSaveCancelRequest(LTaskContext& task, const LDctCancelRequest& request) {
    LDctInfo info;
    info.requestOnly = 1;
    info.userId = request.userId;
    info.fileNumber = request.fileNumber;
    LDctWriter writer;
    std::memcpy(writer.path, request.path, sizeof writer.path);
    // The copied path is always terminated, whatever request.path holds.
    writer.path[kLDctTextSize - 1] = 0;
    writer.info = &info;
    return SaveContainer(task, writer);
}
