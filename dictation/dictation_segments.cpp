/*
 * Implements the cut and cut-list operations. Each cut packs into a 10-byte little-endian record:
 * id at offset 0, start at 2, end at 6. It builds its segment file's path from folder, title and
 * id, and opens that file as a raw 16-bit source or creates it as a sink. A cut's length comes
 * from its end frame or, for a cut to the end, from the file's size on disk, so a missing file
 * counts as 0 frames. Lists copy cut by cut in order, compare field by field and add up lengths,
 * and the clipboard helper reuses that copy.
 */
#include "dictation/dictation_segments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/raw_sink.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/unique_fd.h"

namespace {

// A data length above 0xFFFFFF00 tells the raw reader to follow the file's size.
constexpr uint64_t kFollowFileSize = ~uint64_t(0);

}  // namespace

// ---- One cut -------------------------------------------------------------------

void LDictationAudioCut::Encode(uint8_t* out) const {
    LPutLe16(out, segmentId);
    LPutLe32(out + 2, startFrame);
    LPutLe32(out + 6, endFrame);
}

void LDictationAudioCut::Decode(const uint8_t* in) {
    segmentId = LLe16(in);
    startFrame = LLe32(in + 2);
    endFrame = LLe32(in + 6);
}

bool LDictationAudioCut::Read(int fd) {
    uint8_t record[kLCutRecordSize];
    // A short read leaves the cut as it was, because Decode runs only on a full record.
    if (LAudioReadFull(fd, record, sizeof record) != sizeof record) return false;
    Decode(record);
    return true;
}

bool LDictationAudioCut::Write(int fd) const {
    uint8_t record[kLCutRecordSize];
    Encode(record);
    return LWriteAll(fd, record, sizeof record);
}

bool LDictationAudioCut::SegmentPath(char* out, const char* folder, const char* title, uint16_t id) {
    char name[kLPathSize];
    // The id is printed as unsigned decimal, so id 7 with title "memo" gives "memo_7.dau".
    LFormatToBufferN(name, sizeof name, "%s_%u.dau", title, static_cast<unsigned>(id));
    if (!LPathJoin(out, folder, name)) {
        // On failure out is made empty, whatever the join left in it.
        out[0] = 0;
        return false;
    }
    return true;
}

int64_t LSegmentFramesOfSize(int64_t bytes, uint8_t channels) {
    if (bytes <= 0) return 0;
    // A frame is 2 bytes per channel, and 0 or 1 channels count as mono, which also keeps the
    // divisor above 0. For example 48001 bytes in stereo give 48001 / 2 / 2 = 12000 frames, and
    // the odd byte is dropped.
    return channels < 2 ? bytes / 2 : bytes / 2 / channels;
}

void LDictationAudioCut::OpenSource(LSoundSource& out, int32_t rate, uint8_t channels, const char* folder,
                                    const char* title) const {
    char path[kLPathSize];
    // A path that does not fit opens nothing either: fd is -1 then, like an open that failed.
    LUniqueFd fd(SegmentPath(path, folder, title, segmentId) ? LOpenRegularFileForReading(path) : -1);
    // A file that cannot be opened still gives a reader, one of length 0.
    out = LSoundSource(new LRawSoundSource16(std::move(fd), rate, channels < 1 ? 1 : channels, kFollowFileSize));
}

void LDictationAudioCut::WriteAudio(LSoundSink& out, int32_t rate, uint8_t channels, const char* folder,
                                    const char* title) const {
    char path[kLPathSize];
    if (!SegmentPath(path, folder, title, segmentId)) {
        // No file is created, and the failed sink carries this text naming the folder.
        out = LMakeNullSink(std::string("The segment file's path is too long: ") + folder);
        return;
    }
    out = LSoundSink(new LRawSoundSink16(path, static_cast<uint32_t>(rate), channels < 1 ? 1 : channels, 0));
}

bool LDictationAudioCut::DeleteFile(const char* folder, const char* title) const {
    char path[kLPathSize];
    if (!SegmentPath(path, folder, title, segmentId)) return false;
    // ENOENT counts as gone, so deleting a segment twice, or one never written, still gives true;
    // any other unlink error gives false.
    return unlink(path) == 0 || errno == ENOENT;
}

int64_t LDictationAudioCut::GetFileFrames(uint8_t channels, const char* folder, const char* title) const {
    // An explicit end frame is returned as it is, without looking at the file's real size.
    if (endFrame != kLCutToEnd) return endFrame;
    char path[kLPathSize];
    struct stat st = {};
    if (!SegmentPath(path, folder, title, segmentId) || stat(path, &st) != 0) return 0;
    return LSegmentFramesOfSize(st.st_size, channels);
}

int64_t LDictationAudioCut::GetLength(uint8_t channels, const char* folder, const char* title) const {
    // The start is widened to 64 bits before the subtraction, so a start past the effective end
    // goes negative and is clamped. A start of 500 in a 300-frame file gives 0, not a wrapped
    // count.
    const int64_t length = GetFileFrames(channels, folder, title) - static_cast<int64_t>(startFrame);
    return length > 0 ? length : 0;
}

// ---- Cut lists -------------------------------------------------------------------

void LDictationAudioCutList::Assign(const LDictationAudioCutList& source) {
    // Self-assignment returns early, since Clear would otherwise free the very cuts being copied.
    if (&source == this) return;
    Clear();
    // tail points at the last copy's next field. It is null until the first copy is placed with
    // PushFront, and each later copy is linked straight behind the previous one, so the source
    // order is kept without walking the list.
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

LDictationAudioCut* LDictationAudioCutList::AppendCopy(uint16_t id, uint32_t start, uint32_t end) {
    auto cut = std::make_unique<LDictationAudioCut>();
    cut->segmentId = id;
    cut->startFrame = start;
    cut->endFrame = end;
    return Append(std::move(cut));
}

bool LDictationAudioCutList::UsesSegment(uint16_t id) const {
    for (const LDictationAudioCut& cut : *this)
        if (cut.segmentId == id) return true;
    return false;
}

bool LDictationAudioCutList::SameAs(const LDictationAudioCutList& other) const {
    const LDictationAudioCut* a = Head();
    const LDictationAudioCut* b = other.Head();
    for (; a && b; a = a->next, b = b->next)
        if (a->segmentId != b->segmentId || a->startFrame != b->startFrame || a->endFrame != b->endFrame) return false;
    // Equal only when both lists end together, so a list that is a prefix of the other is not the
    // same.
    return !a && !b;
}

int64_t LDictationAudioCutList::TotalFrames(uint8_t channels, const char* folder, const char* title) const {
    int64_t total = 0;
    for (const LDictationAudioCut& cut : *this)
        total += cut.GetLength(channels, folder, title);
    return total;
}

void LDictationUndoHistoryClear(LList<LDictationUndoStep>& steps) {
    steps.Clear();
}

void LAudioClipboardSet(LAudioClipboard& clipboard, const LDictationAudioCutList& cuts) {
    clipboard.cuts.Clear();
    // The source is reset before the copy, so the new cuts are never paired with the old cuts'
    // source.
    clipboard.source.ResetToNull();
    clipboard.cuts.Assign(cuts);
}
