#include "dictation/dictation_segments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/raw_sink.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "dictation/segment_reader.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"

namespace {

// A data length above 0xFFFFFF00 tells the raw reader to follow the file's size.
constexpr uint64_t kFollowFileSize = ~uint64_t(0);


}  // namespace

// ---- One cut -------------------------------------------------------------------

void LDictationAudioCut::Encode(uint8_t* out) const
{
    LPutLe16(out, segmentId);
    LPutLe32(out + 2, startFrame);
    LPutLe32(out + 6, endFrame);
}

void LDictationAudioCut::Decode(const uint8_t* in)
{
    segmentId = LLe16(in);
    startFrame = LLe32(in + 2);
    endFrame = LLe32(in + 6);
}

bool LDictationAudioCut::Read(int fd)
{
    uint8_t record[kLCutRecordSize];
    if (LAudioReadFull(fd, record, sizeof record) != sizeof record) return false;
    Decode(record);
    return true;
}

bool LDictationAudioCut::Write(int fd) const
{
    uint8_t record[kLCutRecordSize];
    Encode(record);
    return LWriteAll(fd, record, sizeof record);
}

bool LDictationAudioCut::SegmentPath(char* out, const char* folder, const char* title, uint16_t id)
{
    char name[kLPathSize];
    LFormatToBufferN(name, sizeof name, "%s_%u.dau", title, static_cast<unsigned>(id));
    if (!LPathJoin(out, folder, name)) {
        out[0] = 0;
        return false;
    }
    return true;
}

int64_t LSegmentFramesOfSize(int64_t bytes, uint8_t channels)
{
    if (bytes <= 0) return 0;
    return channels < 2 ? bytes / 2 : bytes / 2 / channels;
}

void LDictationAudioCut::OpenSource(LSoundSource& out, int32_t rate, uint8_t channels, const char* folder,
                                    const char* title) const
{
    char path[kLPathSize];
    int fd = SegmentPath(path, folder, title, segmentId) ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    // A file that cannot be opened still gives a reader, one of length 0.
    out = LSoundSource(new LRawSoundSource16(&fd, rate, channels < 1 ? 1 : channels, kFollowFileSize));
    if (fd >= 0) close(fd);
}

void LDictationAudioCut::WriteAudio(LSoundSink& out, int32_t rate, uint8_t channels, const char* folder,
                                    const char* title) const
{
    char path[kLPathSize];
    if (!SegmentPath(path, folder, title, segmentId)) {
        out = LMakeNullSink(std::string("The segment file's path is too long: ") + folder);
        return;
    }
    out = LSoundSink(new LRawSoundSink16(path, static_cast<uint32_t>(rate), channels < 1 ? 1 : channels, 0));
}

bool LDictationAudioCut::DeleteFile(const char* folder, const char* title) const
{
    char path[kLPathSize];
    if (!SegmentPath(path, folder, title, segmentId)) return false;
    return unlink(path) == 0 || errno == ENOENT;
}

int64_t LDictationAudioCut::GetFileFrames(uint8_t channels, const char* folder, const char* title) const
{
    if (endFrame != kLCutToEnd) return endFrame;
    char path[kLPathSize];
    struct stat st{};
    if (!SegmentPath(path, folder, title, segmentId) || stat(path, &st) != 0) return 0;
    return LSegmentFramesOfSize(st.st_size, channels);
}

int64_t LDictationAudioCut::GetLength(uint8_t channels, const char* folder, const char* title) const
{
    const int64_t length = GetFileFrames(channels, folder, title) - static_cast<int64_t>(startFrame);
    return length > 0 ? length : 0;
}

// ---- Cut lists -------------------------------------------------------------------

void LDictationAudioCutList::Assign(const LDictationAudioCutList& source)
{
    if (&source == this) return;
    Clear();
    LDictationAudioCut** tail = nullptr;
    for (const LDictationAudioCut& cut : source) {
        auto copy = std::make_unique<LDictationAudioCut>();
        copy->segmentId = cut.segmentId;
        copy->startFrame = cut.startFrame;
        copy->endFrame = cut.endFrame;
        LDictationAudioCut* p = tail ? (*tail = copy.release()) : PushFront(std::move(copy));
        tail = &p->next;
    }
}

LDictationAudioCut* LDictationAudioCutList::AppendCopy(uint16_t id, uint32_t start, uint32_t end)
{
    auto cut = std::make_unique<LDictationAudioCut>();
    cut->segmentId = id;
    cut->startFrame = start;
    cut->endFrame = end;
    return Append(std::move(cut));
}

bool LDictationAudioCutList::UsesSegment(uint16_t id) const
{
    for (const LDictationAudioCut& cut : *this)
        if (cut.segmentId == id) return true;
    return false;
}

bool LDictationAudioCutList::SameAs(const LDictationAudioCutList& other) const
{
    const LDictationAudioCut* a = Head();
    const LDictationAudioCut* b = other.Head();
    for (; a && b; a = a->next, b = b->next)
        if (a->segmentId != b->segmentId || a->startFrame != b->startFrame || a->endFrame != b->endFrame) return false;
    return !a && !b;
}

void LAudioClipboardSet(LAudioClipboard& clipboard, const LDictationAudioCutList& cuts)
{
    clipboard.cuts.Clear();
    clipboard.source.ResetToNull();
    clipboard.cuts.Assign(cuts);
}

// ---- The dictation's cuts -----------------------------------------------------------

int64_t LDictation::GetTotalSamples() const
{
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    int64_t total = 0;
    for (const LDictationAudioCut& cut : cuts) total += cut.GetLength(header.channels, folder, title);
    return total;
}

bool LDictation::IsSegmentIdUsed(uint16_t id) const
{
    if (cuts.UsesSegment(id)) return true;
    for (const LDictationUndoStep& step : undoSteps)
        if (step.UsesSegment(id)) return true;
    return false;
}

namespace {

// Frees an unlinked cut; its file goes unless the dictation or keep uses the id.
void RemoveCutKeeping(LDictation& dictation, LPtr<LDictationAudioCut> cut, const LDictationAudioCutList* keep)
{
    if (!cut) return;
    const uint16_t id = cut->segmentId;
    cut.reset();
    if (dictation.IsSegmentIdUsed(id) || (keep && keep->UsesSegment(id))) return;
    char folder[kLPathSize], title[kLPathSize];
    dictation.GetFolder(folder);
    dictation.GetFileTitle(title);
    LDictationAudioCut gone;
    gone.segmentId = id;
    gone.DeleteFile(folder, title);
}

}  // namespace

void LDictation::RemoveCut(LPtr<LDictationAudioCut> cut) { RemoveCutKeeping(*this, std::move(cut), nullptr); }

void LDictation::DeleteAllCuts()
{
    while (LPtr<LDictationAudioCut> cut = cuts.PopFront()) RemoveCut(std::move(cut));
}

void LDictation::UpdateDuration()
{
    if (header.sampleRate != 0) header.duration = static_cast<uint32_t>(GetTotalSamples() / header.sampleRate);
}

LDictationAudioCut* LDictation::InsertRecording(LSoundSink& sink, LSoundTime positionMs, int mode,
                                                const LDictationAudioCutList* otherCuts)
{
    m_lastError.clear();
    header.modified = static_cast<uint32_t>(std::time(nullptr));
    int id = -1;
    for (int candidate = 0; candidate <= 0xFFFF && id < 0; ++candidate) {
        const auto c = static_cast<uint16_t>(candidate);
        if (!IsSegmentIdUsed(c) && !(otherCuts && otherCuts->UsesSegment(c))) id = candidate;
    }
    if (id < 0) {
        m_lastError = "Every segment number of the dictation is in use.";
        return nullptr;
    }
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    auto fresh = std::make_unique<LDictationAudioCut>();
    fresh->segmentId = static_cast<uint16_t>(id);
    fresh->WriteAudio(sink, static_cast<int32_t>(header.sampleRate), header.channels, folder, title);
    if (sink->Failed()) {
        m_lastError = "Cannot create the segment file: " + sink->FailureDetail();
        return nullptr;
    }
    LDictationAudioCut* added = fresh.get();

    bool placed = false;
    if (mode != 0) {
        const int64_t at = std::max<int64_t>(0, LSoundTimeToFrames(positionMs, header.sampleRate));
        int64_t timeline = 0;
        LDictationAudioCut* previous = nullptr;  // the new cut goes after it (null: at the head)
        for (LDictationAudioCut* cut = cuts.Head(); cut; previous = cut, cut = cut->next) {
            const int64_t length = cut->GetLength(header.channels, folder, title);
            if (at >= timeline + length) {
                timeline += length;
                continue;
            }
            if (at > timeline) {
                // Split: the head ends at the position, a tail of the same
                // segment starts there and keeps the old end.
                const uint32_t splitFrame = static_cast<uint32_t>(cut->startFrame + (at - timeline));
                auto tail = std::make_unique<LDictationAudioCut>();
                tail->segmentId = cut->segmentId;
                tail->startFrame = splitFrame;
                tail->endFrame = cut->endFrame;
                cut->endFrame = splitFrame;
                tail->next = cut->next;
                cut->next = tail.release();
                previous = cut;
            }
            if (previous) {
                LDictationAudioCut* p = fresh.release();
                p->next = previous->next;
                previous->next = p;
            } else {
                cuts.PushFront(std::move(fresh));
            }
            placed = true;
            break;
        }
    }
    if (!placed) cuts.Append(std::move(fresh));
    if (mode == 2) {
        // The recording replaces the rest of the dictation.
        while (added->next) {
            LDictationAudioCut* old = added->next;
            added->next = old->next;
            old->next = nullptr;
            RemoveCutKeeping(*this, LPtr<LDictationAudioCut>(old), otherCuts);
        }
    }
    Save();
    return added;
}

bool LDictation::DeleteRegion(int64_t from, int64_t to)
{
    if (from > to || to < 0) return false;
    if (from < 0) from = 0;
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);

    int64_t timeline = 0;  // where the current cut starts on the timeline
    LDictationAudioCut* cut = cuts.Head();
    while (cut && from < to) {
        const int64_t length = cut->GetLength(header.channels, folder, title);
        const int64_t cutEnd = timeline + length;
        if (from >= cutEnd || length == 0) {
            timeline = cutEnd;
            cut = cut->next;
            continue;
        }
        const int64_t headKeep = from - timeline;  // > 0: the cut keeps frames before the region
        if (to >= cutEnd) {
            if (headKeep <= 0) {
                // The whole cut goes; its segment file stays for undo.
                LDictationAudioCut* gone = cut;
                cut = cut->next;
                cuts.Unlink(gone).reset();
            } else {
                cut->endFrame = static_cast<uint32_t>(cut->startFrame + headKeep);
                    cut = cut->next;
            }
            // The frames after the cut slide back to the region start.
            to -= cutEnd - std::max(from, timeline);
            timeline = from;
            continue;
        }
        // The region ends inside this cut.
        const uint32_t endOffset = static_cast<uint32_t>(cut->startFrame + (to - timeline));
        if (headKeep > 0) {
            auto tail = std::make_unique<LDictationAudioCut>();
            tail->segmentId = cut->segmentId;
            tail->startFrame = endOffset;
            tail->endFrame = cut->endFrame;
            cut->endFrame = static_cast<uint32_t>(cut->startFrame + headKeep);
            tail->next = cut->next;
            cut->next = tail.release();
        } else {
            cut->startFrame = endOffset;
        }
        break;
    }
    header.modified = static_cast<uint32_t>(std::time(nullptr));
    if (header.sampleRate != 0) {
        UpdateDuration();
        Save();
    }
    return true;
}

void LDictation::CreateSoundSource(LSoundSource& out) const { out = LSoundSource(new LDictationSegmentReader(*this)); }
