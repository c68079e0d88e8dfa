// The audio of a dictation as an ordered list of cuts: each cut names one
// segment file ("<file title>_<segment id>.dau": headerless interleaved
// 16-bit little-endian PCM at the dictation's rate and channel count) and a
// frame range inside it. Recording, inserting, overwriting and deleting only
// edit the list; a segment file is deleted only when no cut and no undo step
// refers to it any more (LDictation::IsSegmentIdUsed).
//
// The operations on a dictation's list (InsertRecording, DeleteRegion,
// RemoveCut, GetTotalSamples ...) are members of LDictation
// (dictation_record.h) and live in dictation_record.cpp.
//
// Main thread, or a progress task the main thread waits for. Lists belong to
// one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/containers.h"

// End frame meaning "to the end of the segment file".
inline constexpr uint32_t kLCutToEnd = 0xFFFFFFFFu;
// Bytes of one cut in a record file: u16 id, u32 start, u32 end (little-endian).
inline constexpr size_t kLCutRecordSize = 10;

struct LDictationAudioCut {
    LDictationAudioCut* next = nullptr;
    uint16_t segmentId = 0;
    uint32_t startFrame = 0;
    uint32_t endFrame = kLCutToEnd;

    // The 10-byte record.
    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);
    // Reads or writes the record at the descriptor's offset; false on any
    // short read or write.
    bool Read(int fd);
    bool Write(int fd) const;

    // The segment file's path; false when it would pass 259 bytes.
    static bool SegmentPath(char* out, const char* folder, const char* title, uint16_t id);

    // Opens the segment file as a 16-bit raw PCM source; a file that cannot be
    // opened gives a source that delivers nothing (length 0).
    void OpenSource(LSoundSource& out, int32_t rate, uint8_t channels, const char* folder, const char* title) const;
    // Creates the segment file (a new, empty file) and hands its 16-bit raw
    // PCM writer to out; a failed sink when it cannot be created.
    void WriteAudio(LSoundSink& out, int32_t rate, uint8_t channels, const char* folder, const char* title) const;
    // Unlinks the segment file; true when it is gone (or was never there).
    bool DeleteFile(const char* folder, const char* title) const;
    // The effective end frame: the end, or the file's frame count for a cut
    // to the end (0 when the file is missing).
    int64_t GetFileFrames(uint8_t channels, const char* folder, const char* title) const;
    // Effective end less start, 0 when that is not positive.
    int64_t GetLength(uint8_t channels, const char* folder, const char* title) const;
};

// Frames held by a segment file of that size: size / 2 / channels.
int64_t LSegmentFramesOfSize(int64_t bytes, uint8_t channels);

class LDictationAudioCutList : public LList<LDictationAudioCut> {
public:
    LDictationAudioCutList() = default;
    LDictationAudioCutList(LDictationAudioCutList&&) = default;
    LDictationAudioCutList& operator=(LDictationAudioCutList&&) = default;

    // Empties this list and copies the source cut by cut (id, start, end).
    void Assign(const LDictationAudioCutList& source);
    // Appends a copy of one cut; returns it.
    LDictationAudioCut* AppendCopy(uint16_t id, uint32_t start, uint32_t end);
    // True when a cut of the list carries the id.
    bool UsesSegment(uint16_t id) const;
    // Equal ids, starts and ends in the same order.
    bool SameAs(const LDictationAudioCutList& other) const;
    // Frames of the timeline: the cuts' lengths added up.
    int64_t TotalFrames(uint8_t channels, const char* folder, const char* title) const;
};

// The cut lists before and after one audio edit (an undo record of
// dictation_undo.h holds it in the dictation's step list, which keeps their
// segment files on disk while the record lives).
struct LDictationUndoStep {
    LDictationUndoStep* next = nullptr;
    LDictationAudioCutList undoCuts;
    LDictationAudioCutList redoCuts;

    bool UsesSegment(uint16_t id) const { return undoCuts.UsesSegment(id) || redoCuts.UsesSegment(id); }
};

// Frees every step of a dictation's step list with its lists.
void LDictationUndoHistoryClear(LList<LDictationUndoStep>& steps);

// The main window's audio clipboard: a cut list and the source it plays from.
struct LAudioClipboard {
    LDictationAudioCutList cuts;
    LSoundSource source;
};

// Starts the clipboard afresh: its list empty, its source a new null source,
// then the given cuts copied into its list.
void LAudioClipboardSet(LAudioClipboard& clipboard, const LDictationAudioCutList& cuts);
