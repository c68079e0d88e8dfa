// Segment lists: audio described as an ordered chain of stretches of block
// store blocks (block_store.h) or of silence, each with a gain. Lists are
// cheap to copy and edit because segments only reference their blocks; every
// segment holds one reference on its block for as long as it exists.
//
// A list belongs to one thread at a time; the block references it takes and
// drops go through the store, which any thread may use. Sources that play a
// list are in segment_source.h. This sits beside the format readers because
// the project import of this library builds its result as segment lists.
#pragma once

#include <cstdint>
#include <string>

#include "audio/formats/sound_source.h"
#include "foundation/result.h"

class LTaskContext;

inline constexpr int32_t kSegmentGainUnity = 0x1000000;  // 2^24

// Data attached to a list or segment; carried along, never interpreted here.
struct LAudioSegmentItem {
    LAudioSegmentItem* next = nullptr;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    uint8_t* data = nullptr;  // owned (new[]), may be absent
    uint64_t size = 0;
    uint64_t value3 = 0;
};

struct LAudioSegment {
    LAudioSegment* next = nullptr;
    uint32_t blockId = 0;                // store id, or kAudioBlockSilence
    int64_t length = 0;                  // frames
    int32_t gain = kSegmentGainUnity;    // linear, 2^24 = unity
    int64_t start = 0;                   // first frame inside the block
    LAudioSegmentItem* items = nullptr;  // owned
};

class LAudioSegmentList {
public:
    LAudioSegmentList() = default;
    // Releases every segment's block reference and frees segments and items.
    virtual ~LAudioSegmentList();
    LAudioSegmentList(const LAudioSegmentList&) = delete;
    LAudioSegmentList& operator=(const LAudioSegmentList&) = delete;

    // Replaces this list by a copy of other (each copied segment references
    // its block); the flag of the copy is 0.
    void Copy(const LAudioSegmentList& other);
    // Releases all segments, then holds one copy of segment; sets the format.
    void SetSingleSegment(const LAudioSegment& segment, int32_t sampleRate, uint8_t channels);
    // Inserts copies of all of other's segments at a frame position: before
    // the first segment for 0 or less (with a silence of -position frames
    // after them for a negative position), splitting a segment inside it, or
    // after a silence of the missing frames past the end. other may be this.
    void InsertAt(int64_t position, const LAudioSegmentList& other);
    // Removes frames [position, position + frames) (clipped to the list):
    // segments inside go with their references, segments across an edge are
    // cut. The edit operations of the dictation model build on this.
    void DeleteRange(int64_t position, int64_t frames);
    // Releases and frees every segment.
    void ClearSegments();
    // Sum of the segment lengths.
    int64_t TotalLength() const;
    int SegmentCount() const;

    // Stores the whole source in a new block and makes the list that one
    // segment. 0 done, 1 cancelled, 2 failed with the reason recorded. The
    // progress label is title.
    static LResult SetFromSource(LTaskContext& task, LAudioSegmentList& list, const LSoundSource& source,
                                 const char* title = "Process Audio");

    LAudioSegmentItem* items = nullptr;  // owned
    int32_t sampleRate = 44100;
    uint8_t channels = 1;
    uint8_t flag = 0;
    LAudioSegment* segments = nullptr;  // owned
    char name[260] = {};
};

// A copy of a segment: its block referenced, its items duplicated.
LAudioSegment* LCopyAudioSegment(const LAudioSegment& segment);
// Releases the segment's block and frees it with its items.
void LFreeAudioSegment(LAudioSegment* segment);
