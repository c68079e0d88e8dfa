// LDictation: one dictation on disk and in memory.
//
// A dictation lives in one folder of the data folder (Current or Send) as
// files that share its file title, the decimal file number:
//   "<n>.ddf"          the record: a 224-byte header, the notes, the
//                      attachment paths and the cut list (layout below);
//   "<n>_<id>.dau"     one headerless 16-bit PCM file per segment;
//   "<n>.dat"          a small INI key/value file (split parts, hosted-server
//                      state), read and written through ini_file.h.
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
// Every change is written back at once. A record is written to a temporary
// file beside it and renamed into place, so a crash or a reader in another
// process only ever sees the old or the new record. Reads take a shared
// flock, writes an exclusive one (1000 ms each; a lock not had in time does
// not stop the read or write).
//
// Main thread, or a progress task the main thread waits for. Nothing throws;
// a record that does not load gives an empty dictation (version 0), which is
// never saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/engine/sound_levels.h"
#include "dictation/dictation_segments.h"
#include "foundation/containers.h"
#include "foundation/growable_string.h"
#include "foundation/undo_history.h"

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

struct LDictationUndoStep;  // dictation_undo.h

class LDictation {
public:
    // A new dictation: makes, names and saves a new record in the Current
    // folder (data_folders.h). Empty when no file number is free or the
    // record cannot be written (LastError() says why).
    LDictation();
    // Loads the record file at path; never fails: a record that does not
    // load gives an empty dictation that still knows its path.
    explicit LDictation(const char* recordPath);
    // Clears the undo history, flushes the key/value file, frees the lists.
    ~LDictation();
    LDictation(const LDictation&) = delete;
    LDictation& operator=(const LDictation&) = delete;

    // The 224-byte head of the record file.
    LDictationHeader header;

    LDictation* next = nullptr;      // link of LList<LDictation>
    LUndoHistory undoHistory;
    LDictationAttachmentList attachments;
    LDictationAudioCutList cuts;
    LList<LDictationUndoStep> undoSteps;  // newest first (dictation_undo.h)
    int32_t markStart = 0;
    int32_t markEnd = 0;
    char datPath[260] = {};
    LStringLongTemplate<char> notes;
    int32_t listId = -1;
    char recordPath[260] = {};

    bool IsEmpty() const { return header.version == 0; }
    // Why the last Save, move, delete or attachment change failed.
    const std::string& LastError() const { return m_lastError; }

    // ---- The record (dictation_record.cpp) ----------------------------------

    // Loads the record; see the constructor.
    void LoadFromFile(const char* path);
    // Writes the record when the dictation is not empty and has a path; the
    // header carries the current notes length. False (LastError() says why)
    // when it could not be written; the old record is then untouched.
    bool Save();
    // The writer under Save.
    bool WriteRecord(const LStringLongTemplate<char>& notesText);

    // The dictation's folder and file title, from the record path.
    void GetFolder(char* out) const;
    void GetFileTitle(char* out) const;

    void SetName(const char* name);  // cut to 95 bytes; saves
    bool SetNotes(const char* text);
    // Notes cut to 259 bytes, bytes 1..31 made blanks (for list columns).
    void GetNotesOneLine(char* out) const;

    // Appends an attachment and saves. False, with nothing added, when 255
    // attachments are there or the path is empty or longer than the record can
    // hold (255 bytes): a path is never cut into another name.
    bool AddAttachment(const char* path);
    // Writes data to fileName in the program data folder's "Current"
    // subfolder (exclusive lock, 3000 ms) and attaches that file; outPath gets
    // its path, or "" when nothing was written or attached.
    bool AddAttachmentData(const char* fileName, const void* data, size_t size, char* outPath);
    // Removes the first attachment equal to path (bytes) and saves; false when
    // none matches.
    bool RemoveAttachment(const char* path);

    // The key/value file.
    void ReadSplitSegments(LVector<uint32_t>& out) const;
    bool WriteSplitSegments(uint32_t id);
    bool SetRecordingId(const char* id);

    // Steps of a new record.
    bool LoadTemplateNotes();
    void MakeDefaultName();

    // ---- The files (dictation_files.cpp) --------------------------------------

    // Removes the record, key/value and segment files (those of undo steps too)
    // and makes the dictation empty; false when the record could not be
    // removed. True also when the record file was not there.
    bool DeleteFiles();
    // Moves every file of the dictation into folder. Fails, touching nothing,
    // when folder is the dictation's own or already holds a file of one of
    // the dictation's names; a move that fails half way moves back what it
    // had moved, so every file stays in the source folder.
    bool MoveToFolder(const char* folder);
    // Deletes the segment files of this dictation's folder and title that no
    // cut and no undo step uses (left over from dropped undo records).
    void DeleteUnusedSegmentFiles();

    // ---- Segments (dictation_segments.cpp) ------------------------------------

    int64_t GetTotalSamples() const;
    bool IsSegmentIdUsed(uint16_t id) const;
    // Frees a cut already unlinked from the list; deletes its segment file
    // unless the id is still used.
    void RemoveCut(LPtr<LDictationAudioCut> cut);
    void DeleteAllCuts();
    // Opens a new segment for a recording (mode 0 append, 1 insert at the
    // position, 2 overwrite from the position) and hands its writer to sink.
    // Ids carried by otherCuts (the caller's copy kept for undo) are neither
    // reused nor have their files deleted. Returns the new cut, or null when
    // no segment id is free or the file could not be made.
    LDictationAudioCut* InsertRecording(LSoundSink& sink, LSoundTime positionMs, int mode,
                                        const LDictationAudioCutList* otherCuts);
    // Deletes frames [from, to) of the timeline; false for a bad region.
    bool DeleteRegion(int64_t from, int64_t to);
    // Makes a LDictationSegmentReader over the dictation (segment_reader.h).
    void CreateSoundSource(LSoundSource& out) const;
    // Sets duration from the cuts (total frames / rate).
    void UpdateDuration();

private:
    void ClearUndoHistoryAndOrphans();

    std::string m_lastError;
};

// "UserInfo"/"Company", else "Registration"/"Location" (260-byte out).
void LGetSenderCompany(char* out);
