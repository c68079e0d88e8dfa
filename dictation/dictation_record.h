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
// The record's layout is in dictation_record_file.h.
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
#include "dictation/dictation_record_file.h"
#include "dictation/dictation_segments.h"
#include "foundation/containers.h"
#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "foundation/undo_history.h"

class LDictation {
public:
    // A new dictation: makes, names and saves a new record in the Current
    // folder (data_folders.h). Empty when no file number is free or the
    // record cannot be written (Result() says why).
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

    LDictation* next = nullptr;  // link of LList<LDictation>
    LUndoHistory undoHistory;
    LDictationAttachmentList attachments;
    LDictationAudioCutList cuts;
    LList<LDictationUndoStep> undoSteps;  // newest first (dictation_segments.h)
    int32_t markStart = 0;
    int32_t markEnd = 0;
    char datPath[260] = {};
    LStringLongTemplate<char> notes;
    int32_t listId = -1;
    char recordPath[260] = {};

    bool IsEmpty() const { return header.version == 0; }
    // Why the last load, Save, move, delete or attachment change failed.
    const LKeptResult& Result() const { return m_result; }
    // The last write of the record failed: what the dictation holds in
    // memory (its name, notes, priority) is not what its record on disk
    // says. Cleared by the next write that succeeds and by a load.
    bool IsUnsaved() const { return m_unsaved; }
    // The MD5 (32 hexadecimal digits) of the record's bytes as this object
    // last read or wrote them whole: what the record on disk holds unless
    // something else wrote it since. "" when it read no whole record.
    const char* RecordDigest() const { return m_recordDigest; }

    // ---- The record ---------------------------------------------------------------

    // Loads the record; see the constructor.
    void LoadFromFile(const char* path);
    // Writes the record when the dictation is not empty and has a path; the
    // header carries the current notes length. False (Result() says why)
    // when it could not be written; the old record is then untouched.
    bool Save();
    // The writer under Save.
    bool WriteRecord(const LStringLongTemplate<char>& notesText);

    // The dictation's folder and file title, from the record path.
    void GetFolder(char* out) const;
    void GetFileTitle(char* out) const;

    // Cut to 95 bytes; saves (false: not written, Result() says why).
    bool SetName(const char* name);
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

    // ---- The files --------------------------------------------------------------

    // Removes the record, key/value and segment files (those of undo steps too)
    // and makes the dictation empty; false when the record could not be
    // removed. True also when the record file was not there.
    bool DeleteFiles();
    // Moves every file of the dictation into folder. Fails, touching nothing,
    // when folder is the dictation's own or already holds a file of one of
    // the dictation's names; a move that fails half way moves back what it
    // had moved, so every file stays in the source folder. A move cut short
    // by a kill or a power cut is undone or finished at the next start
    // (move_journal.h).
    bool MoveToFolder(const char* folder);
    // Deletes the segment files of this dictation's folder and title that no
    // cut and no undo step uses (left over from dropped undo records).
    void DeleteUnusedSegmentFiles();

    // ---- Segments -----------------------------------------------------------------

    int64_t GetTotalSamples() const;
    bool IsSegmentIdUsed(uint16_t id) const;
    // Frees a cut already unlinked from the list; deletes its segment file
    // unless the id is still used.
    void RemoveCut(LPtr<LDictationAudioCut> cut);
    void DeleteAllCuts();
    // Where InsertRecording puts the new segment (the main window's record
    // modes carry the same numbers).
    enum : int { kLRecordingAppend = 0, kLRecordingInsert = 1, kLRecordingOverwrite = 2 };
    // Opens a new segment for a recording (kLRecordingAppend at the end,
    // kLRecordingInsert at the position, kLRecordingOverwrite from the
    // position on) and hands its writer to sink.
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

    LKeptResult m_result;
    bool m_unsaved = false;
    char m_recordDigest[33] = {};
};

// "UserInfo"/"Company", else "Registration"/"Location" (260-byte out).
void LGetSenderCompany(char* out);
