// The ".dct" dictation container: the file a dictation becomes when it
// leaves the computer (sender details, name, time, priority, notes,
// attachments and one embedded WAV file per audio channel), optionally
// enciphered with a key the sender and the typist share. The sendable-file
// builder and the hosted-server upload write it, the load job reads it, and
// an 18-byte request-only form carries cancel-and-recover requests.
//
// Layout (little-endian): u16 version 0..3, u32 file length, u32 flags
// (1 request only, 2 enciphered, 4 attachments), u32 user id, u32 file
// number; then, unless request-only: the key check byte (enciphered, version
// 2 and up), u32 created time, the name and ten sender texts as short strings
// (u8 length and the bytes), u8 priority, the notes as a text block (u32 true
// length, CR LF line ends), the attachments (u8 count, then name, u32 length,
// data block each) and the audio (u8 channel count and per channel u32 length
// and data block; version 0: one channel to the end of the file).
// Enciphered blocks are Blowfish in ECB mode over whole 8-byte blocks with
// little-endian halves (blowfish.h), each block padded with zeros to a
// multiple of 8; the reader keeps every block's true length.
//
// Readers check every length against what the file still holds before they
// allocate, so a hostile file fails with a message and never makes the
// program allocate more than the file's size. Saving goes through a
// temporary file that replaces the target only when it is complete, so a
// failed save leaves no file (and an existing one untouched).
//
// Runs inside progress tasks, on the task's thread. Failures are reported
// once through the task context's ReportMessage with the texts below;
// results are 0 done, 1 cancelled, 2 failed (result.h), and a failure
// records what failed, on which file and why (LFailureText); where a header
// is refused the debug log gets the field and its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"

class LBlowfish;
class LTaskContext;

inline constexpr size_t kLDctTextSize = 260;
inline constexpr size_t kLDctRequestFileSize = 18;
inline constexpr unsigned kLDctMaxChannels = 32;
inline constexpr unsigned kLDctMaxAttachments = 255;
inline constexpr uint32_t kLDctLockTimeoutMs = 3000;
inline constexpr uint16_t kLDctVersionLimit = 4;  // versions from here on are refused

enum LDctFlag : uint32_t {
    kLDctFlagRequestOnly = 1,
    kLDctFlagEnciphered = 2,
    kLDctFlagAttachments = 4,
};

enum LDctKeyState : int32_t {
    kLDctKeyNotRead = -1,
    kLDctKeyNotEnciphered = 0,
    kLDctKeyMissing = 1,  // enciphered and no key given: only the plain part was read
    kLDctKeyAccepted = 2,
    kLDctKeyRejected = 3,
};

// The failure texts.
inline constexpr const char* kLDctMsgOpen = "File could not be opened";
inline constexpr const char* kLDctMsgRead = "File read failed";
inline constexpr const char* kLDctMsgWrite = "File write failed";
inline constexpr const char* kLDctMsgLength = "Invalid file length";
inline constexpr const char* kLDctMsgVersion = "Unsupported DCT file format version";
inline constexpr const char* kLDctMsgKey = "Decryption key is incorrect";
inline constexpr const char* kLDctMsgNoChannels = "File contains no audio channels";
inline constexpr const char* kLDctMsgTooManyChannels = "File contains too many audio channels";

// An owned byte block whose allocation never throws.
struct LDctBytes {
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;

    // Replaces the block by n uninitialised bytes; false (and empty) when
    // the memory cannot be had.
    bool Allocate(uint64_t n);
    void Free();
};

struct LDctAttachment {
    LDctAttachment* next = nullptr;
    LDctBytes bytes;
    char name[kLDctTextSize] = {};
};

class LDctAttachmentList : public LList<LDctAttachment> {
public:
    // Appends an empty attachment named name (cut to 259 bytes).
    LDctAttachment* Add(const char* name);
    void Free() { DeleteAll(); }
};

// One channel's embedded WAV file.
struct LDctBlob {
    LDctBlob* next = nullptr;
    LDctBytes bytes;
};
using LDctBlobList = LList<LDctBlob>;

void LDctFreeChannels(LDctBlobList& channels);

// The record a container is built from or read into.
struct LDctInfo {
    LDctInfo();
    virtual ~LDctInfo() = default;
    LDctInfo(const LDctInfo&) = delete;
    LDctInfo& operator=(const LDctInfo&) = delete;

    // Empty texts, ids 0, priority 50, created now, no attachments.
    virtual void Clear();

    uint32_t userId = 0;
    uint32_t fileNumber = 0;
    uint8_t requestOnly = 0;
    char senderName[kLDctTextSize] = {};
    char email[kLDctTextSize] = {};
    char company[kLDctTextSize] = {};
    char phone[kLDctTextSize] = {};
    char cellPhone[kLDctTextSize] = {};
    char fax[kLDctTextSize] = {};
    char address1[kLDctTextSize] = {};
    char address2[kLDctTextSize] = {};
    char address3[kLDctTextSize] = {};
    char address4[kLDctTextSize] = {};
    char name[kLDctTextSize] = {};
    int64_t created = 0;
    uint8_t priority = 50;
    LStringLongTemplate<char> notes;  // LF line ends in memory
    LDctAttachmentList attachments;

    // The ten sender texts in file order.
    char* SenderText(int i);
};

struct LDctReadInfo : LDctInfo {
    void Clear() override;

    uint16_t version = 0;
    uint32_t fileLength = 0;
    int32_t keyState = kLDctKeyNotRead;
};

struct LDctReader {
    char path[kLDctTextSize] = {};
    char key[kLDctTextSize] = {};
    LDctReadInfo* info = nullptr;
    LDctBlobList channels;
};

struct LDctWriter {
    char path[kLDctTextSize] = {};
    char key[kLDctTextSize] = {};
    LDctInfo* info = nullptr;
    LDctBlobList channels;
    uint16_t version = 0;  // chosen when writing
};

struct LDctCancelRequest {
    char path[kLDctTextSize] = {};
    uint32_t userId = 0;
    uint32_t fileNumber = 0;
};

// One open container file as the element routines see it: the descriptor,
// the cipher (null when the blocks are plain), the bytes passed so far and,
// for progress, the total the position is measured against.
struct LDctIo {
    int fd = -1;
    const char* path = nullptr;  // named in failure texts; may be null
    const LBlowfish* cipher = nullptr;
    LTaskContext* task = nullptr;  // progress and cancellation inside large blocks; may be null
    uint64_t position = 0;
    uint64_t fileLength = 0;  // reading: the file's size; writing: the bytes planned
    bool cancelled = false;
};

// Element forms; false on a short read or write (or, for data blocks, a
// cancel, which sets io.cancelled). Reading a length the file cannot hold is
// a short read.
bool LDctReadShortString(LDctIo& io, char* out /* kLDctTextSize */);
// The text as stored (line ends untouched).
bool LDctReadTextBlock(LDctIo& io, LStringLongTemplate<char>& out);
bool LDctReadDataBlock(LDctIo& io, uint64_t length, LDctBytes& out);
// Cuts the text to 255 bytes (never inside a UTF-8 character).
bool LDctWriteShortString(LDctIo& io, const char* text);
bool LDctWriteTextBlock(LDctIo& io, const char* text, uint64_t length);
bool LDctWriteDataBlock(LDctIo& io, const void* data, uint64_t length);

// Notes line ends: every CR, LF, CR LF or LF CR becomes CR LF (to the file)
// or one LF (from the file).
void LDctNotesToFile(const LStringLongTemplate<char>& notes, LStringLongTemplate<char>& out);
void LDctNotesFromFile(const char* text, uint64_t length, LStringLongTemplate<char>& out);

// The key check byte: the sum of the key text's bytes modulo 256.
uint8_t LDctKeyCheck(const char* key);

// The version and flags a writer chooses.
uint16_t LDctChooseVersion(const LDctInfo& info, bool haveKey, size_t channelCount);
uint32_t LDctChooseFlags(const LDctInfo& info, bool haveKey);

// The two halves of reading and writing (LDctLoadFile and LDctSaveFile call
// them; the descriptor is open and positioned).
LResult LDctReadHeader(LTaskContext& task, LDctIo& io, LDctReader& reader, LBlowfish& cipher);
LResult LDctReadChannelBlocks(LTaskContext& task, LDctIo& io, LDctReader& reader);
LResult LDctWriteHeader(LTaskContext& task, LDctIo& io, LDctWriter& writer, LBlowfish& cipher);
LResult LDctWriteChannelBlocks(LTaskContext& task, LDctIo& io, LDctWriter& writer);

// Reads a whole container. An enciphered container without a key loads its
// plain part and gives 0 with key state 1 and no audio.
LResult LDctLoadFile(LTaskContext& task, LDctReader& reader);
// Writes a whole container; 0 or 2 (no file is left after a failure).
LResult LDctSaveFile(LTaskContext& task, LDctWriter& writer);
// Writes the 18-byte request-only container.
LResult LDctSaveCancelRequest(LTaskContext& task, const LDctCancelRequest& request);
