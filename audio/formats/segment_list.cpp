/*
 * Implements copying, freeing and frame-position editing of segment lists. Block references are
 * taken through the store's AddRef in LCopyAudioSegment and dropped through Release in
 * LFreeAudioSegment, so a segment holds its block exactly as long as it exists. Edits walk the
 * singly linked chain through a pointer to the link that reaches the current node, so the head and
 * later nodes are relinked the same way. SplitSegment cuts a segment at a frame so insertions and
 * deletions fall on segment boundaries, and SetFromSource stores a whole source as a new block and
 * hands it to SetSingleSegment.
 */
#include "audio/formats/segment_list.h"

#include <cstring>

#include "audio/formats/block_store.h"
#include "foundation/formatter.h"
#include "foundation/result.h"

namespace {

// Deep-copies an item chain in order, appending through tail (the address of the last next field),
// so no search for the end is needed; each copy gets its own new[] buffer of size bytes, or null
// when the original has no data or size 0.
LAudioSegmentItem* CopyItems(const LAudioSegmentItem* items) {
    LAudioSegmentItem* head = nullptr;
    LAudioSegmentItem** tail = &head;
    for (const LAudioSegmentItem* item = items; item; item = item->next) {
        auto* copy = new LAudioSegmentItem(*item);
        copy->next = nullptr;
        if (item->data && item->size) {
            copy->data = new uint8_t[item->size];
            std::memcpy(copy->data, item->data, item->size);
        } else {
            copy->data = nullptr;
        }
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// Reads next before deleting each node, then frees the node's data buffer and the node.
void FreeItems(LAudioSegmentItem* items) {
    while (items) {
        LAudioSegmentItem* next = items->next;
        delete[] items->data;
        delete items;
        items = next;
    }
}

// Copies of all of a list's segments as a detached chain; *last gets its
// final node (null for an empty list).
LAudioSegment* CopyChain(const LAudioSegment* segments, LAudioSegment** last) {
    LAudioSegment* head = nullptr;
    LAudioSegment** tail = &head;
    *last = nullptr;
    for (const LAudioSegment* s = segments; s; s = s->next) {
        // Each copy takes its own block reference, so the new chain stays valid after the source
        // list is freed.
        LAudioSegment* copy = LCopyAudioSegment(*s);
        *tail = copy;
        tail = &copy->next;
        *last = copy;
    }
    return head;
}

// Cuts a segment after its first r frames (0 < r < length); the second part
// follows it, referencing the same block. Returns the second part.
LAudioSegment* SplitSegment(LAudioSegment* s, int64_t r) {
    // Example: start 100, length 50, r 20 leaves the first part at frames 100..119 with length 20
    // and gives the second part start 120, length 30; the copy gives the second part its own block
    // reference and items.
    LAudioSegment* tailPart = LCopyAudioSegment(*s);
    tailPart->start = s->start + r;
    tailPart->length = s->length - r;
    s->length = r;
    tailPart->next = s->next;
    s->next = tailPart;
    return tailPart;
}

// A silence segment has no block data; its gain and start keep their defaults.
LAudioSegment* NewSilence(int64_t frames) {
    auto* silence = new LAudioSegment;
    silence->blockId = kAudioBlockSilence;
    silence->length = frames;
    return silence;
}

}  // namespace

LAudioSegment* LCopyAudioSegment(const LAudioSegment& segment) {
    auto* copy = new LAudioSegment(segment);
    copy->next = nullptr;
    copy->items = CopyItems(segment.items);
    LAudioStore::Get().AddRef(segment.blockId);
    return copy;
}

void LFreeAudioSegment(LAudioSegment* segment) {
    if (!segment) return;
    LAudioStore::Get().Release(segment->blockId);
    FreeItems(segment->items);
    delete segment;
}

LAudioSegmentList::~LAudioSegmentList() {
    ClearSegments();
    FreeItems(items);
}

void LAudioSegmentList::ClearSegments() {
    while (segments) {
        LAudioSegment* next = segments->next;
        LFreeAudioSegment(segments);
        segments = next;
    }
}

void LAudioSegmentList::Copy(const LAudioSegmentList& other) {
    if (&other == this) return;
    LAudioSegmentItem* newItems = CopyItems(other.items);
    LAudioSegment* last;
    LAudioSegment* newSegments = CopyChain(other.segments, &last);
    // The new chains are complete before the old ones are freed, so this list changes in a single
    // step.
    ClearSegments();
    FreeItems(items);
    items = newItems;
    segments = newSegments;
    sampleRate = other.sampleRate;
    channels = other.channels;
    flag = 0;
    LCopyToBufferN(name, sizeof name, other.name);
}

void LAudioSegmentList::SetSingleSegment(const LAudioSegment& segment, int32_t rate, uint8_t channelCount) {
    LAudioSegment* copy = LCopyAudioSegment(segment);  // before freeing: segment may be one of ours
    ClearSegments();
    segments = copy;
    sampleRate = rate;
    channels = channelCount;
}

int64_t LAudioSegmentList::TotalLength() const {
    int64_t total = 0;
    for (const LAudioSegment* s = segments; s; s = s->next)
        total += s->length;
    return total;
}

int LAudioSegmentList::SegmentCount() const {
    int count = 0;
    for (const LAudioSegment* s = segments; s; s = s->next)
        ++count;
    return count;
}

void LAudioSegmentList::InsertAt(int64_t position, const LAudioSegmentList& other) {
    // Copied first, so inserting a list into itself sees the list as it was.
    LAudioSegment* last;
    LAudioSegment* chain = CopyChain(other.segments, &last);
    // r counts the frames still to skip, and *link is always the pointer that reaches s. Example:
    // lengths 10 and 20, position 15: r becomes 5 after the first segment, so the second is split
    // at 5 and the chain goes between its parts.
    int64_t r = position;
    LAudioSegment** link = &segments;
    for (LAudioSegment* s = segments; s; link = &s->next, s = s->next) {
        // r is below 1 only at the first segment (position 0 or less) or when r reached exactly 0
        // at a boundary; the chain then goes before s.
        if (r < 1) {
            LAudioSegment* before = s;
            if (r < 0) {
                // For position -5 a 5-frame silence is placed between the inserted chain and the
                // old first segment.
                LAudioSegment* silence = NewSilence(-r);
                silence->next = before;
                before = silence;
            }
            if (chain) {
                last->next = before;
                *link = chain;
            } else {
                *link = before;
            }
            return;
        }
        if (r < s->length) {
            LAudioSegment* tailPart = SplitSegment(s, r);
            if (chain) {
                last->next = tailPart;
                s->next = chain;
            }
            return;
        }
        r -= s->length;
    }
    // Past the end: lengths totalling 30 and position 40 leave r 10, so a 10-frame silence comes
    // before the chain; at exactly the end r is 0 and the chain is appended.
    if (r > 0) {
        LAudioSegment* silence = NewSilence(r);
        *link = silence;
        link = &silence->next;
    }
    *link = chain;
}

void LAudioSegmentList::DeleteRange(int64_t position, int64_t frames) {
    // The part of the range before frame 0 is dropped: position -5 with 10 frames deletes frames
    // 0..4.
    if (position < 0) {
        frames += position;
        position = 0;
    }
    if (frames <= 0) return;
    // Find the segment holding position; cut it there so a boundary falls on it.
    LAudioSegment** link = &segments;
    int64_t r = position;
    // Skips whole segments; a position exactly on a boundary moves to the next segment with r 0
    // and needs no split. A position at or past the end leaves *link null and nothing is removed.
    while (*link && r >= (*link)->length) {
        r -= (*link)->length;
        link = &(*link)->next;
    }
    // The first r frames stay in place and the range starts at the second part.
    if (*link && r > 0) {
        SplitSegment(*link, r);
        link = &(*link)->next;
    }
    while (*link && frames > 0) {
        LAudioSegment* s = *link;
        if (s->length <= frames) {
            frames -= s->length;
            *link = s->next;
            LFreeAudioSegment(s);
        } else {
            // A segment reaching past the range keeps its tail by moving its start into the block:
            // start 0, length 30 and 10 frames left give start 10, length 20.
            s->start += frames;
            s->length -= frames;
            frames = 0;
        }
    }
}

LResult LAudioSegmentList::SetFromSource(LTaskContext& task, LAudioSegmentList& list, const LSoundSource& source,
                                         const char* title) {
    LAudioStore& store = LAudioStore::Get();
    const uint16_t id = store.AllocateId();
    if (id == kAudioBlockNone) return LFailText("The audio store has no free block left");
    // This reference keeps the new block alive while it is being stored; if storing fails, the two
    // releases below drop every count taken here.
    store.AddRef(id);
    int64_t frames = 0;
    LResult result = store.StoreSource(task, source, id, &frames, title);
    if (result == kLDone) {
        LAudioSegment segment;
        segment.blockId = id;
        segment.length = frames;
        // The list's copy of the segment takes its own reference, which remains after the two
        // releases below.
        list.SetSingleSegment(segment, source->SampleRate(), source->Channels());
        if (list.segments)
            LAudioStoreMonitor::Get().Signal(LAudioStoreMonitor::kEventBlockStored);
        else
            result = LFailText("The audio segment list could not be made");
    }
    store.Release(id);  // the allocation's count
    store.Release(id);  // the reference held for the duration
    return result;
}
