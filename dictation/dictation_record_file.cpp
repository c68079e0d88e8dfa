/*
 * Turns dictation records into bytes and back. The header is encoded and decoded field by field at
 * fixed little-endian offsets through LPutLe32 and LLe32, so the byte order does not depend on the
 * host. LDictationParseRecord fills an LDictationRecordContents from a buffer and accepts a file
 * cut short at any point. LDictationSerializeRecord writes the same layout: the header with the
 * notes length taken from the notes, then the notes, the length-prefixed attachment paths and the
 * cut records. No state is kept between calls; everything lives in the objects passed in.
 */
#include "dictation/dictation_record_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/formats/audio_file_io.h"

namespace {

// A parsed record whose rate is below this gets kLDefaultDictationRate instead.
constexpr uint32_t kMinimumRate = 6000;

}  // namespace

void LDictationCopyField(char* field, size_t size, const char* text) {
    // Zeroing first leaves the field NUL-terminated and padded, also when text is null or short.
    std::memset(field, 0, size);
    if (!text) return;
    size_t n = strnlen(text, size);
    // A full field keeps size - 1 bytes, then backs up over UTF-8 continuation bytes (10xxxxxx) so
    // no half character stays. Example: size 4 and text "ab" C3 A9: n becomes 3, text[3] = A9 is a
    // continuation byte, so n becomes 2 and only "ab" is copied.
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, n);
}

// ---- Header -------------------------------------------------------------------

void LDictationHeader::Encode(uint8_t* out) const {
    std::memset(out, 0, kLDictationHeaderSize);
    LPutLe32(out + 0, version);
    LPutLe32(out + 4, userId);
    LPutLe32(out + 8, fileNumber);
    LPutLe32(out + 12, created);
    LPutLe32(out + 16, modified);
    LPutLe32(out + 20, sentTime);
    // Name and status are copied as whole arrays, including any bytes after their NUL.
    std::memcpy(out + 24, name, kLDictationNameSize);
    LPutLe32(out + 120, statusTime);
    std::memcpy(out + 124, statusText, kLDictationStatusSize);
    out[188] = recipient;
    out[189] = priority;
    out[190] = channels;
    out[191] = attachmentCount;
    LPutLe32(out + 192, duration);
    LPutLe32(out + 196, sampleRate);
    LPutLe32(out + 200, notesLength);
    // Reserved bytes go back exactly as Decode read them, so a load and save keeps them.
    std::memcpy(out + 204, reserved, sizeof reserved);
    LPutLe32(out + 220, magic);
}

void LDictationHeader::Decode(const uint8_t* in) {
    version = LLe32(in + 0);
    userId = LLe32(in + 4);
    fileNumber = LLe32(in + 8);
    created = LLe32(in + 12);
    modified = LLe32(in + 16);
    sentTime = LLe32(in + 20);
    // Name and status may arrive unterminated here; LDictationParseRecord sets their last byte to
    // NUL.
    std::memcpy(name, in + 24, kLDictationNameSize);
    statusTime = LLe32(in + 120);
    std::memcpy(statusText, in + 124, kLDictationStatusSize);
    recipient = in[188];
    priority = in[189];
    channels = in[190];
    attachmentCount = in[191];
    duration = LLe32(in + 192);
    sampleRate = LLe32(in + 196);
    notesLength = LLe32(in + 200);
    std::memcpy(reserved, in + 204, sizeof reserved);
    magic = LLe32(in + 220);
}

// ---- Attachment lists ------------------------------------------------------------

void LDictationAttachmentList::Assign(const LDictationAttachmentList& source) {
    // Without this check, Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    for (const LDictationAttachment& node : source)
        AppendPath(node.path);
}

// The path goes through LDictationCopyField, so it is cut to 259 bytes at a character boundary,
// and a null path gives an empty one.
LDictationAttachment* LDictationAttachmentList::AppendPath(const char* path) {
    auto node = std::make_unique<LDictationAttachment>();
    LDictationCopyField(node->path, sizeof node->path, path);
    return Append(std::move(node));
}

// Walks both lists in step; they are the same only when every path matches byte for byte and both
// end together, so two empty lists are the same.
bool LDictationAttachmentList::SameAs(const LDictationAttachmentList& other) const {
    const LDictationAttachment* a = Head();
    const LDictationAttachment* b = other.Head();
    for (; a && b; a = a->next, b = b->next)
        if (std::strcmp(a->path, b->path) != 0) return false;
    return !a && !b;
}

// ---- Parsing and writing records ---------------------------------------------------

void LDictationParseRecord(const uint8_t* data, size_t size, LDictationRecordContents& out) {
    // Everything is reset first, so a rejected or short buffer leaves no contents from an earlier
    // parse.
    out.header = LDictationHeader();
    out.notes.Clear();
    out.attachments.Clear();
    out.cuts.Clear();
    out.headerLoaded = false;
    if (size >= kLDictationHeaderSize) out.header.Decode(data);
    if (size < kLDictationHeaderSize || !out.header.IsAcceptable()) {
        out.header = LDictationHeader();
        out.header.sampleRate = kLDefaultDictationRate;
        return;
    }
    out.headerLoaded = true;
    LDictationHeader& h = out.header;
    if (h.sampleRate < kMinimumRate) h.sampleRate = kLDefaultDictationRate;
    h.name[kLDictationNameSize - 1] = 0;
    h.statusText[kLDictationStatusSize - 1] = 0;

    size_t at = kLDictationHeaderSize;
    // A notes length past the end gives what is there.
    const size_t notesBytes = std::min<uint64_t>(h.notesLength, size - at);
    out.notes.Assign("");
    out.notes.AppendBytes(data + at, notesBytes);
    out.notes.Terminate();
    at += notesBytes;
    // Text stops at an embedded NUL, as a C string would.
    h.notesLength = static_cast<uint32_t>(std::strlen(out.notes.c_str()));
    out.notes.SetLength(h.notesLength);

    unsigned got = 0;
    for (unsigned i = 0; i < h.attachmentCount && at < size; ++i) {
        // n is at most 255, so path[260] always keeps a terminating NUL.
        const size_t n = data[at++];
        if (n == 0) continue;
        const size_t have = std::min(n, size - at);
        char path[260] = {};
        std::memcpy(path, data + at, have);
        at += have;
        // A path cut off by the end of the file is dropped; at now equals size, so no cuts are
        // read either.
        if (have < n) break;  // the file ends inside the path
        // The path is a C string from here on: one that begins with NUL is
        // as empty as a zero length and is skipped the same way.
        if (path[0] == 0) continue;
        out.attachments.AppendPath(path);
        ++got;
    }
    // The count becomes the number of paths kept, so skipped and dropped entries are gone after
    // the next save.
    h.attachmentCount = static_cast<uint8_t>(got);

    LDictationAudioCut** tail = nullptr;
    while (size - at >= kLCutRecordSize) {
        auto cut = std::make_unique<LDictationAudioCut>();
        cut->Decode(data + at);
        at += kLCutRecordSize;
        // Appending through a kept tail keeps loading linear in the cut count.
        LDictationAudioCut* p = cut.release();
        // The list owns the first node through PushFront; each later node is hung on the previous
        // node's next field, and the while condition drops a trailing partial record.
        if (!tail) {
            out.cuts.PushFront(LPtr<LDictationAudioCut>(p));
        } else {
            *tail = p;
        }
        tail = &p->next;
    }
}

void LDictationSerializeRecord(const LDictationHeader& header, const LStringLongTemplate<char>& notes,
                               const LDictationAttachmentList& attachments, const LDictationAudioCutList& cuts,
                               std::string& out) {
    // This works on a copy, so the caller's header keeps its own notes length.
    LDictationHeader h = header;
    h.notesLength = static_cast<uint32_t>(notes.Length());
    out.clear();
    out.resize(kLDictationHeaderSize);
    h.Encode(reinterpret_cast<uint8_t*>(out.data()));
    out.append(notes.c_str(), notes.Length());
    const LDictationAttachment* node = attachments.Head();
    // The header's count decides how many entries are written: missing nodes give a zero length,
    // which parsing skips, and nodes past the count are not written.
    for (unsigned i = 0; i < h.attachmentCount; ++i) {
        if (!node) {
            out.push_back(0);
            continue;
        }
        // The path field holds up to 259 bytes, but the one length byte allows 255, so longer
        // paths are cut.
        const size_t n = std::min(std::strlen(node->path), kLMaxAttachmentPath);
        out.push_back(static_cast<char>(n));
        out.append(node->path, n);
        node = node->next;
    }
    // No cut count is stored; the cuts run to the end of the file, which is where parsing stops.
    uint8_t record[kLCutRecordSize];
    for (const LDictationAudioCut& cut : cuts) {
        cut.Encode(record);
        out.append(reinterpret_cast<const char*>(record), sizeof record);
    }
}
