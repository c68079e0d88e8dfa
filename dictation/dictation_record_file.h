// The bytes of a dictation's record file ("<n>.ddf", see dictation_record.h):
// the header, the attachment list, and parsing and writing a whole record.
//
// Record layout, little-endian throughout:
//   0 u32 version (1)        4 u32 user id          8 u32 file number
//  12 u32 created           16 u32 modified        20 u32 sent time
//  24 char[96] name (NUL-terminated)               120 u32 status time
// 124 char[64] status text  188 u8 recipient (255 none)  189 u8 priority
// 190 u8 channels           191 u8 attachment count
// 192 u32 duration (s)      196 u32 sample rate    200 u32 notes length
// 204 16 reserved bytes (kept as read)             220 u32 magic 0x0FF04020
// then the notes (notes-length bytes, no NUL), per attachment a u8 length n
// and n path bytes, then 10-byte cut records up to the end of the file.
//
// Pure: no files, no settings; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dictation/dictation_segments.h"
#include "foundation/containers.h"
#include "foundation/growable_string.h"

inline constexpr size_t kLDictationHeaderSize = 224;
inline constexpr uint32_t kLDictationMagic = 0x0FF04020u;
inline constexpr uint32_t kLDictationVersion = 1;
inline constexpr size_t kLDictationNameSize = 96;
inline constexpr size_t kLDictationStatusSize = 64;
inline constexpr uint8_t kLNoRecipient = 255;
inline constexpr uint32_t kLDefaultDictationRate = 22050;
// Longest attachment path the record can hold (its length is one byte).
inline constexpr size_t kLMaxAttachmentPath = 255;
inline constexpr unsigned kLMaxAttachments = 255;
// Record files larger than this are not loaded (no real record comes near).
inline constexpr uint64_t kLMaxRecordFileSize = 64u * 1024 * 1024;

struct LDictationHeader {
    uint32_t version = 0;
    uint32_t userId = 0;
    uint32_t fileNumber = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t sentTime = 0;
    char name[kLDictationNameSize] = {};
    uint32_t statusTime = 0;
    char statusText[kLDictationStatusSize] = {};
    uint8_t recipient = 0;
    uint8_t priority = 0;
    uint8_t channels = 0;
    uint8_t attachmentCount = 0;
    uint32_t duration = 0;
    uint32_t sampleRate = 0;
    uint32_t notesLength = 0;
    uint8_t reserved[16] = {};
    uint32_t magic = 0;

    void Encode(uint8_t* out) const;  // 224 bytes
    void Decode(const uint8_t* in);   // 224 bytes, taken as they are
    // Version below 2 and the magic.
    bool IsAcceptable() const { return version < 2 && magic == kLDictationMagic; }
};

struct LDictationAttachment {
    LDictationAttachment* next = nullptr;
    char path[260] = {};
};

class LDictationAttachmentList : public LList<LDictationAttachment> {
public:
    LDictationAttachmentList() = default;
    LDictationAttachmentList(LDictationAttachmentList&&) = default;
    LDictationAttachmentList& operator=(LDictationAttachmentList&&) = default;

    // Empties this list and copies the source node by node.
    void Assign(const LDictationAttachmentList& source);
    LDictationAttachment* AppendPath(const char* path);
    bool SameAs(const LDictationAttachmentList& other) const;
};

// What a record file holds, parsed from its bytes. headerLoaded is false when
// the header was short, of version 2 or above, or without the magic; the
// header is then zeroed and the rate set to 22050. An accepted header has its
// rate raised to 22050 when below 6000, the last byte of name and status made
// NUL, the notes length set to the notes obtained and the attachment count to
// the attachments obtained. A trailing partial cut record is dropped.
struct LDictationRecordContents {
    bool headerLoaded = false;
    LDictationHeader header;
    LStringLongTemplate<char> notes;
    LDictationAttachmentList attachments;
    LDictationAudioCutList cuts;
};
void LDictationParseRecord(const uint8_t* data, size_t size, LDictationRecordContents& out);

// The bytes of a record file: the header with the given notes length and
// attachment count, the notes, the attachments (a path longer than 255 bytes
// keeps its first 255), the cuts.
void LDictationSerializeRecord(const LDictationHeader& header, const LStringLongTemplate<char>& notes,
                               const LDictationAttachmentList& attachments, const LDictationAudioCutList& cuts,
                               std::string& out);

// Copies text into a fixed field, cut to size - 1 bytes at a UTF-8
// character boundary and NUL-padded.
void LDictationCopyField(char* field, size_t size, const char* text);
