/*
 * Keeps one dictation in memory in step with its files. These are a binary record (header, notes,
 * attachment paths and the cut list), a .dat key/value file with the same title, and numbered
 * segment audio files named after that title. Loading reads and parses the whole record at once
 * and keeps its MD5 digest. Editing methods change fields, then call Save, which writes the record
 * through LAtomicFileWriter and refreshes the digest. The cut list is the timeline: each cut is a
 * frame range of one segment, so inserting and deleting split or trim cuts instead of rewriting
 * audio. A segment file is deleted only when no cut and no undo step still uses its id.
 */
#include "dictation/dictation_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/raw_sink.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_name_format.h"
#include "dictation/move_journal.h"
#include "dictation/segment_reader.h"
#include "foundation/file_lock.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "foundation/result.h"
#include "foundation/ini_file.h"
#include "foundation/md5.h"
#include "dictation/dictation_settings.h"
#include "foundation/user_settings.h"
#include "foundation/standard_folders.h"
#include "foundation/text_file.h"
#include "foundation/user_identity.h"

namespace {

// Waits for the file lock in milliseconds: one for reading or writing a record, one for writing an
// attachment.
constexpr uint32_t kRecordLockMs = 1000;
constexpr uint32_t kAttachmentLockMs = 3000;

// Wall-clock seconds narrowed to 32 bits, the width of the header's time fields.
uint32_t NowSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

}  // namespace

// ---- Loading and saving -----------------------------------------------------------

LDictation::LDictation(const char* recordPath) {
    LoadFromFile(recordPath);
}

LDictation::~LDictation() {
    // Audio-edit records release their steps as they go.
    undoHistory.Clear();
    if (datPath[0]) LIniFlushFile(datPath);
}

// Every field is reset first, so a failed or partial load never leaves the previous dictation's
// data behind, and one object can be reloaded in place.
void LDictation::LoadFromFile(const char* path) {
    undoHistory.Clear();
    undoSteps.Clear();
    attachments.Clear();
    cuts.Clear();
    notes.Clear();
    header = LDictationHeader();
    header.sampleRate = kLDefaultDictationRate;
    markStart = markEnd = 0;
    listId = -1;
    recordPath[0] = datPath[0] = 0;
    m_result = LKeptResult();
    m_unsaved = false;
    m_recordDigest[0] = 0;
    // A null or empty path leaves an empty dictation with no error kept.
    if (!path || !path[0]) return;
    if (!LPathFits(path)) {
        // Never cut: a cut path would name, and later write, another file.
        m_result = LKeptResult(LFailF("The record path is too long: %s", path));
        return;
    }

    std::string bytes;
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) {
        m_result = LKeptResult(LFailF("Cannot open %s: %s", path, ErrnoText(errno)));
    } else {
        (void)LFlockWithTimeout(fd, LOCK_SH, kRecordLockMs);
        struct stat st = {};
        if (fstat(fd, &st) != 0) {
            m_result = LKeptResult(LFailF("Cannot examine %s: %s", path, ErrnoText(errno)));
        } else if (!S_ISREG(st.st_mode)) {
            m_result = LKeptResult(LFailF("%s is not a file", path));
        } else if (static_cast<uint64_t>(st.st_size) > kLMaxRecordFileSize) {
            m_result = LKeptResult(LFailF("%s is far too large for a dictation record", path));
        } else {
            // One read of the size the file has: records are small and a
            // folder of thousands loads at every refresh.
            bytes.resize(static_cast<size_t>(st.st_size));
            // errno is cleared so that a short read with errno still at 0 (the file ended early)
            // is not reported as a failure. Only a short read that set errno is.
            errno = 0;
            const size_t got = LAudioReadFull(fd, bytes.data(), bytes.size());
            if (got < bytes.size() && errno != 0)
                m_result = LKeptResult(LFailF("Cannot read %s: %s", path, ErrnoText(errno)));
            // Only the bytes actually read are parsed, so a file that shrank after fstat is taken
            // at its real length.
            bytes.resize(got);
        }
        close(fd);
    }

    LDictationRecordContents contents;
    // Parsing runs even after an open or read failure, on whatever bytes there are. The earlier
    // message is kept, and the "not a dictation record" text is used only when nothing failed
    // before.
    LDictationParseRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents);
    if (!contents.headerLoaded && !m_result.Failed())
        m_result =
            LKeptResult(LFailF("%s is not a dictation record (short, unknown version or no magic number)", path));
    header = contents.header;
    // The digest is taken only for a clean load, so an empty m_recordDigest means the record on
    // disk was not read whole.
    if (contents.headerLoaded && !m_result.Failed())
        LMD5HexDigest(bytes.data(), static_cast<uint32_t>(bytes.size()), m_recordDigest);
    // Without a loaded header, the notes, attachments and cuts stay empty, but both paths are
    // still set below so the object still names its files.
    if (contents.headerLoaded) {
        notes = std::move(contents.notes);
        attachments = std::move(contents.attachments);
        cuts = std::move(contents.cuts);
    }
    LCopyToBuffer260(recordPath, path);
    LPathReplaceExtension(datPath, recordPath, ".dat");
}

bool LDictation::Save() {
    // Nothing is written when IsEmpty() holds or no record path is set. Callers get false in both
    // cases.
    if (IsEmpty() || !recordPath[0]) return false;
    return WriteRecord(notes);
}

// The whole record is serialised into memory before the writer starts. Any failing step of Begin,
// WriteAll or Commit aborts the writer and sets m_unsaved, marking memory as differing from disk.
// On success the digest matches the bytes just written.
bool LDictation::WriteRecord(const LStringLongTemplate<char>& notesText) {
    std::string bytes;
    LDictationSerializeRecord(header, notesText, attachments, cuts, bytes);
    LAtomicFileWriter writer;
    if (!writer.Begin(recordPath, kRecordLockMs) || !writer.WriteAll(bytes.data(), bytes.size()) || !writer.Commit()) {
        // The writer's own error text is kept when it has one. Otherwise the message only names
        // the path.
        m_result = writer.Result().HasText() ? LKeptResult(writer.Result().Raise())
                                             : LKeptResult(LFailF("Cannot write %s", recordPath));
        writer.Abort();
        m_unsaved = true;
        return false;
    }
    m_unsaved = false;
    LMD5HexDigest(bytes.data(), static_cast<uint32_t>(bytes.size()), m_recordDigest);
    return true;
}

void LDictation::GetFolder(char* out) const {
    LPathGetFolder(out, recordPath);
}

void LDictation::GetFileTitle(char* out) const {
    LPathGetTitle(out, recordPath);
}

bool LDictation::SetName(const char* name) {
    // The copy is bounded by the header's name field. The return value is Save's, so false can
    // mean the name changed in memory but not on disk.
    LDictationCopyField(header.name, sizeof header.name, name);
    return Save();
}

bool LDictation::SetNotes(const char* text) {
    notes.Assign(text ? text : "");
    // notesLength is kept equal to the stored notes on every change, as LoadTemplateNotes also
    // does.
    header.notesLength = static_cast<uint32_t>(notes.Length());
    return Save();
}

void LDictation::GetNotesOneLine(char* out) const {
    LCopyToBufferN(out, kLTextBufferSize, notes.c_str());
    // Every control character, including newlines and tabs, becomes a space so the notes read as
    // one line.
    for (char* p = out; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32) *p = ' ';
}

// ---- Attachments ----------------------------------------------------------------

bool LDictation::AddAttachment(const char* path) {
    if (!path || !path[0]) {
        m_result = LKeptResult(LFailText("No attachment path was given."));
        return false;
    }
    // The count limit is checked before the path, so a full dictation refuses any path with the
    // count message.
    if (header.attachmentCount >= kLMaxAttachments) {
        m_result = LKeptResult(LFailText("A dictation holds at most 255 attachments."));
        return false;
    }
    const size_t length = std::strlen(path);
    // A path longer than kLMaxAttachmentPath is refused, never truncated. The message gives both
    // lengths, e.g. "(300 bytes, at most 260)" when the limit is 260.
    if (length > kLMaxAttachmentPath) {
        char text[600];
        LFormatToBufferN(text, sizeof text,
                         "The attachment path is too long to keep with the dictation (%u bytes, at most %u): %s",
                         static_cast<unsigned>(length), static_cast<unsigned>(kLMaxAttachmentPath), path);
        m_result = LKeptResult(LFailText(text));
        return false;
    }
    attachments.AppendPath(path);
    ++header.attachmentCount;
    return Save();
}

bool LDictation::AddAttachmentData(const char* fileName, const void* data, size_t size, char* outPath) {
    // outPath is emptied first, so it is empty on every failure. On success it receives the full
    // path, so it must have room for kLPathSize bytes.
    outPath[0] = 0;
    if (header.attachmentCount >= kLMaxAttachments) {
        m_result = LKeptResult(LFailText("A dictation holds at most 255 attachments."));
        return false;
    }
    char folder[kLPathSize];
    char path[kLPathSize];
    // The data goes to the "Current" subfolder of the app data. A null file name joins an empty
    // name.
    if (!LMakeAppDataSubfolder("Current", folder) || !LPathJoin(path, folder, fileName ? fileName : "")) {
        m_result = LKeptResult(LFailF("Cannot make the attachment folder for %s", fileName ? fileName : ""));
        return false;
    }
    if (std::strlen(path) > kLMaxAttachmentPath) {
        m_result = LKeptResult(LFailF("The attachment path is too long to keep with the dictation: %s", path));
        return false;
    }
    // The file is opened without O_TRUNC and truncated only once the exclusive lock is held (or
    // its wait has ended).
    const int fd = LOpenFileForWriting(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        m_result = LKeptResult(LFailF("Cannot create %s: %s", path, ErrnoText(errno)));
        return false;
    }
    (void)LFlockWithTimeout(fd, LOCK_EX, kAttachmentLockMs);
    const bool written = ftruncate(fd, 0) == 0 && LWriteAll(fd, data, size);
    // errno is saved before close can change it, so the message names the write's own failure.
    const int err = errno;
    close(fd);
    if (!written) {
        m_result = LKeptResult(LFailF("Cannot write %s: %s", path, ErrnoText(err)));
        return false;
    }
    attachments.AppendPath(path);
    ++header.attachmentCount;
    std::memcpy(outPath, path, std::strlen(path) + 1);
    return Save();
}

bool LDictation::RemoveAttachment(const char* path) {
    if (!path) return false;
    for (LDictationAttachment* node = attachments.Head(); node; node = node->next) {
        // Only the first attachment with an equal path is removed. False means no match or a
        // failed save.
        if (std::strcmp(node->path, path) == 0) {
            attachments.Unlink(node);
            // The count never wraps below zero, even when the list and the header disagree.
            if (header.attachmentCount > 0) --header.attachmentCount;
            return Save();
        }
    }
    return false;
}

// ---- The key/value file ------------------------------------------------------------

void LDictation::ReadSplitSegments(LVector<uint32_t>& out) const {
    out.Clear();
    if (!datPath[0]) return;
    // Ids are stored as numbered keys under "Dictation". A count of 2 reads SplitSegments0FileID
    // and SplitSegments1FileID. A missing or negative entry is skipped, so the result can hold
    // fewer than count ids.
    const int count = LIniGetCount(datPath, "Dictation", "SplitSegments");
    for (int i = 0; i < count; ++i) {
        char name[kLTextBufferSize];
        LFormatToBuffer(name, "%s%d%s", "SplitSegments", i, "FileID");
        const int id = LIniGetInt(datPath, "Dictation", name, -1);
        if (id >= 0) out.Add(static_cast<uint32_t>(id));
    }
}

bool LDictation::WriteSplitSegments(uint32_t id) {
    if (!datPath[0]) return false;
    const int count = LIniGetCount(datPath, "Dictation", "SplitSegments");
    char name[kLTextBufferSize];
    // The new id goes to the next free index, then the count is raised. With two ids stored, it
    // goes to SplitSegments2FileID and the count becomes 3. The count is written second, so a
    // failed entry write never raises it.
    LFormatToBuffer(name, "%s%d%s", "SplitSegments", count, "FileID");
    return LIniSetInt(datPath, "Dictation", name, static_cast<int>(id)) &&
           LIniSetCount(datPath, "Dictation", "SplitSegments", count + 1);
}

bool LDictation::SetRecordingId(const char* id) {
    if (!datPath[0]) return false;
    const bool ok = LIniSetString(datPath, "Delegate", "RecordingID", id ? id : "");
    // The flush runs even when the set failed. The result is true only if both succeed.
    return LIniFlushFile(datPath) && ok;
}

// ---- The files ----------------------------------------------------------------------

void LDictation::DeleteUnusedSegmentFiles() {
    // Lists "<title>_*.dau" in the record's folder and deletes each segment whose id no cut and no
    // undo step uses. The ids are collected first and deleted after the search ends, so the folder
    // does not change while it is being listed.
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    if (!folder[0] || !title[0]) return;
    char pattern[kLPathSize];
    LFormatToBufferN(pattern, sizeof pattern, "%s_*.dau", title);
    std::vector<uint16_t> unused;
    LFindFile find;
    for (bool more = find.FindFirst(folder, pattern); more; more = find.FindNext()) {
        uint16_t id = 0;
        char path[kLPathSize];
        // Only regular files whose names parse back to a segment id of this title count.
        if (find.RegularFilePath(path, ".dau") && LDictationSegmentIdOfName(find.Name(), title, &id) &&
            !IsSegmentIdUsed(id))
            unused.push_back(id);
    }
    for (uint16_t id : unused) {
        LDictationAudioCut cut;
        cut.segmentId = id;
        cut.DeleteFile(folder, title);
    }
}

void LDictation::ClearUndoHistoryAndOrphans() {
    // Whether undo steps existed is read before clearing. Without steps, no file can be kept alive
    // only by them, so the folder scan is skipped.
    const bool hadSteps = !undoSteps.IsEmpty();
    undoHistory.Clear();
    // Files only the dropped undo steps kept alive would otherwise stay behind.
    if (hadSteps) DeleteUnusedSegmentFiles();
}

bool LDictation::DeleteFiles() {
    m_result = LKeptResult();
    // Undo history goes first, so the scans below count only the cuts as users of a segment.
    ClearUndoHistoryAndOrphans();
    // When the record is not on disk, nothing is deleted and the call still succeeds.
    if (recordPath[0] && LDictationPathTaken(recordPath)) {
        // The record goes first: when it cannot be removed, the audio it
        // names is still all there.
        if (unlink(recordPath) != 0) {
            m_result = LKeptResult(LFailF("Cannot delete %s: %s", recordPath, std::strerror(errno)));
            return false;
        }
        // Each cut's file goes with the last cut that used it. The scan after it removes any
        // segment file of this title that no cut named.
        DeleteAllCuts();
        DeleteUnusedSegmentFiles();
        if (datPath[0]) {
            // Pending key/value writes are flushed first. A .dat that cannot be deleted is only
            // logged and does not fail the delete.
            LIniFlushFile(datPath);
            if (LDictationPathTaken(datPath) && unlink(datPath) != 0)
                LDebugLog::Program().WriteJoined("Cannot delete %s", datPath);
        }
        // Version 0 marks the object as no longer backed by a record, the same marker the
        // constructor uses when its first save fails.
        header.version = 0;
    }
    return true;
}

bool LDictation::MoveToFolder(const char* folder) {
    m_result = LKeptResult();
    char ownFolder[kLPathSize], title[kLPathSize];
    GetFolder(ownFolder);
    GetFileTitle(title);
    // Both names are read before this check, so a dictation without a path gives empty folder and
    // title strings, which the check then rejects.
    if (!folder || !folder[0] || !recordPath[0] || IsEmpty()) {
        m_result = LKeptResult(LFailText("The dictation has no record to move."));
        return false;
    }
    if (LDictationSameFolder(folder, ownFolder)) {
        m_result = LKeptResult(LFailF("The dictation is already in %s", folder));
        return false;
    }
    if (!LFolderExists(folder)) {
        m_result = LKeptResult(LFailF("The folder does not exist: %s", folder));
        return false;
    }

    // Every file and its new name, checked before anything moves.
    LDictationMovePlan plan;
    plan.sourceFolder = ownFolder;
    plan.targetFolder = folder;
    // Each file must fit under the target folder and not already exist there. A failure keeps the
    // reason in m_result and ends the move before any file moves.
    auto add = [&](const char* fileName) {
        char to[kLPathSize];
        if (!LPathJoin(to, folder, fileName)) {
            m_result = LKeptResult(LFailF("The path is too long: %s/%s", folder, fileName));
            return false;
        }
        if (LDictationPathTaken(to)) {
            m_result = LKeptResult(LFailF("A file of that name is already there: %s", to));
            return false;
        }
        plan.names.emplace_back(fileName);
        return true;
    };
    // Several cuts can share one segment file, e.g. after a split two cuts both use id 3. ids
    // holds the ids already planned, so each file is moved only once.
    std::vector<uint16_t> ids;
    for (const LDictationAudioCut& cut : cuts) {
        bool seen = false;
        for (uint16_t id : ids)
            seen = seen || id == cut.segmentId;
        if (seen) continue;
        ids.push_back(cut.segmentId);
        char from[kLPathSize], fileName[kLPathSize];
        if (!LDictationAudioCut::SegmentPath(from, ownFolder, title, cut.segmentId)) {
            m_result = LKeptResult(LFailF("The path is too long: %s", ownFolder));
            return false;
        }
        if (!LDictationPathTaken(from)) continue;  // nothing to carry over
        LPathGetFileName(fileName, from);
        if (!add(fileName)) return false;
    }
    char recordName[kLPathSize];
    LPathGetFileName(recordName, recordPath);
    plan.recordName = recordName;
    if (!add(recordName)) return false;
    if (datPath[0]) {
        // Pending key/value writes are flushed before the existence check, so a .dat that so far
        // existed only in memory is on disk and moves too.
        LIniFlushFile(datPath);
        if (LDictationPathTaken(datPath)) {
            char datName[kLPathSize];
            LPathGetFileName(datName, datPath);
            if (!add(datName)) return false;
        }
    }

    // Segment files kept only by undo steps are not in the plan. So the history is dropped, and
    // those files are deleted, before anything moves.
    ClearUndoHistoryAndOrphans();
    // The record is saved in the old folder first, so the copy that moves matches memory. A failed
    // save ends the move with nothing moved.
    if (!Save()) return false;
    // A kill or a power cut part-way is mended at the next start
    // (move_journal.h).
    if (LDictationMoveFiles(plan) != kLDone) {
        m_result = LKeptResult(kLFailed);
        return false;
    }

    char newPath[kLPathSize];
    LPathJoin(newPath, folder, recordName);
    // recordPath and datPath change only after every file has moved. When the move fails, the
    // object still names the old folder.
    std::memcpy(recordPath, newPath, sizeof recordPath);
    LPathReplaceExtension(datPath, recordPath, ".dat");
    return true;
}

// ---- The dictation's cuts -----------------------------------------------------------

int64_t LDictation::GetTotalSamples() const {
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    // The total is worked out from the cuts and, through the folder and title, from their segment
    // files.
    return cuts.TotalFrames(header.channels, folder, title);
}

bool LDictation::IsSegmentIdUsed(uint16_t id) const {
    // Counts only this dictation's cuts and undo steps. Another cut list, such as otherCuts in
    // InsertRecording, must be checked by the caller.
    if (cuts.UsesSegment(id)) return true;
    for (const LDictationUndoStep& step : undoSteps)
        if (step.UsesSegment(id)) return true;
    return false;
}

namespace {

// Frees an unlinked cut; its file goes unless the dictation or keep uses the id.
void RemoveCutKeeping(LDictation& dictation, LPtr<LDictationAudioCut> cut, const LDictationAudioCutList* keep) {
    // The cut must already be unlinked. A null cut does nothing.
    if (!cut) return;
    const uint16_t id = cut->segmentId;
    cut.reset();
    // The file survives when a listed cut, an undo step or a cut in keep still uses the id.
    if (dictation.IsSegmentIdUsed(id) || (keep && keep->UsesSegment(id))) return;
    char folder[kLPathSize], title[kLPathSize];
    dictation.GetFolder(folder);
    dictation.GetFileTitle(title);
    LDictationAudioCut gone;
    gone.segmentId = id;
    gone.DeleteFile(folder, title);
}

}  // namespace

void LDictation::RemoveCut(LPtr<LDictationAudioCut> cut) {
    RemoveCutKeeping(*this, std::move(cut), nullptr);
}

void LDictation::DeleteAllCuts() {
    // Pops from the front until the list is empty. A file stays while any later cut still uses its
    // id and goes with the last one.
    while (LPtr<LDictationAudioCut> cut = cuts.PopFront())
        RemoveCut(std::move(cut));
}

void LDictation::UpdateDuration() {
    // Integer division drops the fraction: 100000 frames at 16000 Hz give 6 seconds. A zero rate
    // leaves the duration as it was.
    if (header.sampleRate != 0) header.duration = static_cast<uint32_t>(GetTotalSamples() / header.sampleRate);
}

LDictationAudioCut* LDictation::InsertRecording(LSoundSink& sink, LSoundTime positionMs, int mode,
                                                const LDictationAudioCutList* otherCuts) {
    m_result = LKeptResult();
    header.modified = static_cast<uint32_t>(std::time(nullptr));
    int id = -1;
    // Takes the lowest id from 0 to 65535 that neither this dictation (its cuts or undo steps) nor
    // otherCuts uses. With 0, 1 and 3 taken, 2 is chosen.
    for (int candidate = 0; candidate <= 0xFFFF && id < 0; ++candidate) {
        const auto c = static_cast<uint16_t>(candidate);
        if (!IsSegmentIdUsed(c) && !(otherCuts && otherCuts->UsesSegment(c))) id = candidate;
    }
    if (id < 0) {
        m_result = LKeptResult(LFailText("Every segment number of the dictation is in use."));
        return nullptr;
    }
    char folder[kLPathSize], title[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    auto fresh = std::make_unique<LDictationAudioCut>();
    fresh->segmentId = static_cast<uint16_t>(id);
    // The audio is written to its segment file before the cut list changes, so a failed write
    // leaves the timeline untouched.
    fresh->WriteAudio(sink, static_cast<int32_t>(header.sampleRate), header.channels, folder, title);
    if (sink->Failed()) {
        m_result = LKeptResult(LFailF("Cannot create the segment file: %s", sink->Result().Text()));
        return nullptr;
    }
    LDictationAudioCut* added = fresh.get();

    bool placed = false;
    // Append mode, and any position at or past the end, falls through to the append below.
    if (mode != kLRecordingAppend) {
        // The position is turned into frames at the dictation's rate. A negative time clamps to
        // frame 0.
        const int64_t at = std::max<int64_t>(0, LSoundTimeToFrames(positionMs, header.sampleRate));
        int64_t timeline = 0;
        LDictationAudioCut* previous = nullptr;  // the new cut goes after it (null: at the head)
        for (LDictationAudioCut* cut = cuts.Head(); cut; previous = cut, cut = cut->next) {
            const int64_t length = cut->GetLength(header.channels, folder, title);
            // A position exactly at a cut's end moves on, so a boundary inserts before the next
            // cut and never splits the earlier one.
            if (at >= timeline + length) {
                timeline += length;
                continue;
            }
            // Example: the cut starts at timeline 1000 with startFrame 200 and length 500, and at
            // is 1300. Then splitFrame = 200 + 300 = 500. The head plays 200 to 500, the tail
            // plays 500 to the old end, and the new cut goes between them. When at equals
            // timeline, there is no split and the new cut goes before this one.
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
    // Every cut after the new one is unlinked and freed. Its file is deleted unless this dictation
    // or otherCuts still uses the id.
    if (mode == kLRecordingOverwrite) {
        // The recording replaces the rest of the dictation.
        while (added->next) {
            LDictationAudioCut* old = added->next;
            added->next = old->next;
            old->next = nullptr;
            RemoveCutKeeping(*this, LPtr<LDictationAudioCut>(old), otherCuts);
        }
    }
    // The save result is not checked here. A failed save shows in m_result and m_unsaved, and the
    // new cut is still returned.
    Save();
    return added;
}

bool LDictation::DeleteRegion(int64_t from, int64_t to) {
    // Positions are timeline frames. A region starting before 0 is clamped to 0. When from equals
    // to, the cut list is unchanged, but the modified time is still updated and the record saved.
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
        // Cuts wholly before the region, and zero-length cuts, are stepped over.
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
        // Here the region lies strictly inside the cut. The cut keeps the frames before from, and
        // a new tail of the same segment starts where the region ends.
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
    // The duration and the record are updated only when the sample rate is known.
    if (header.sampleRate != 0) {
        UpdateDuration();
        Save();
    }
    return true;
}

void LDictation::CreateSoundSource(LSoundSource& out) const {
    out = LSoundSource(new LDictationSegmentReader(*this));
}

// ---- A new dictation --------------------------------------------------------------------

LDictation::LDictation() {
    header.sampleRate = kLDefaultDictationRate;
    // A zero number means none is free. The object then has no record path and Save never writes
    // it.
    const uint32_t number = LDictationNextFileNumber();
    if (number == 0) {
        m_result = LKeptResult(LFailText("No free file number is left for a new dictation."));
        return;
    }
    char title[32];
    LFormatToBufferN(title, sizeof title, "%u", number);
    // The record is named by its number in the Current folder, e.g. number 42 gives 42.ddf. A path
    // that does not fit leaves recordPath empty.
    if (!LPathJoin(recordPath, LGetCurrentFolder(), title, ".ddf")) {
        m_result = LKeptResult(LFailText("The path of the Current folder is too long."));
        recordPath[0] = 0;
        return;
    }
    LPathReplaceExtension(datPath, recordPath, ".dat");

    const uint32_t now = NowSeconds();
    header.version = kLDictationVersion;
    header.userId = LGetRegisteredUserId();
    header.fileNumber = number;
    header.created = header.modified = now;
    header.recipient = kLNoRecipient;
    // The setting is clamped to 0 to 100 before it is narrowed to a byte, e.g. 150 becomes 100.
    header.priority = static_cast<uint8_t>(std::clamp(kLDefaultPriority.Read(), 0, 100));
    header.channels = 1;
    header.sampleRate = kLDefaultDictationRate;
    header.magic = kLDictationMagic;

    // The notes are loaded before the name is made, so name-format tokens that look up elements in
    // the notes can find them.
    if (kLDefaultNote.On()) LoadTemplateNotes();
    MakeDefaultName();
    if (!Save()) header.version = 0;  // nothing on disk: not a usable dictation
}

bool LDictation::LoadTemplateNotes() {
    char path[kLPathSize];
    if (!LPathJoin(path, LGetWorkingDataFolder(), "TemplateNotes.txt")) return false;
    LStringLongTemplate<char> text;
    // A missing or unreadable template leaves the notes as they were and returns false.
    if (!LFileExists(path) || !LLoadTextFileUtf8(path, text)) return false;
    notes.Assign(text.c_str());
    header.notesLength = static_cast<uint32_t>(notes.Length());
    return true;
}

void LDictation::MakeDefaultName() {
    char format[kLSettingsTextSize];
    kLDictationNameFormat.Read(format);
    char name[kLTextBufferSize];
    LDictationExpandNameFormat(name, sizeof name, format, header, notes.c_str());
    // An empty or all-space expansion becomes "Untitled". The field copy after it can still
    // shorten the name to the header field's size.
    LStringTrimSpaces(name);
    if (!name[0]) std::strcpy(name, "Untitled");
    LDictationCopyField(header.name, sizeof header.name, name);
}

void LGetSenderCompany(char* out) {
    // Falls back to the registered user's location when the company setting cannot be read or is
    // empty.
    if (!kLUserCompany.Read(out) || !out[0]) LGetRegisteredUserLocation(out);
}
