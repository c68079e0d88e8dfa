#include "dictation/kept_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_record_file.h"
#include "dictation/kept_change_description.h"
#include "foundation/debug_log.h"
#include "foundation/descriptor_io.h"
#include "foundation/file_ops.h"
#include "foundation/file_paths.h"
#include "foundation/find_file.h"
#include "foundation/md5.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"

namespace {

// The first line of a kept change's file: what it is, in which layout. The
// first layout had no digest of the record the change was made over, the
// second no check of its own record.
constexpr char kKeptMagic[] = "Vantrel Dictate unsaved record 3\n";
constexpr char kKeptMagicSecond[] = "Vantrel Dictate unsaved record 2\n";
constexpr char kKeptMagicFirst[] = "Vantrel Dictate unsaved record 1\n";
constexpr size_t kKeptMagicLength = sizeof kKeptMagic - 1;
static_assert(sizeof kKeptMagicFirst == sizeof kKeptMagic && sizeof kKeptMagicSecond == sizeof kKeptMagic);
constexpr size_t kDigestLength = 32;
// The record's length in decimal digits (at most kLMaxRecordFileSize).
constexpr size_t kMaxLengthDigits = 8;
constexpr char kKeptFolderName[] = "Unsaved Changes";
constexpr char kKeptExtension[] = ".kept";
constexpr char kKeptPattern[] = "*.kept";
constexpr uint32_t kKeptLockMs = 1000;

bool KeptNameOf(char* name, const char* recordPath) {
    char digest[33];
    LMD5HexDigest(recordPath, static_cast<uint32_t>(std::strlen(recordPath)), digest);
    return LPathJoin(name, "", digest, kKeptExtension);
}

bool KeptPathOf(char* path, const char* recordPath) {
    char folder[kLPathSize], name[kLPathSize];
    if (!LGetKeptChangesFolder(folder)) return false;
    if (KeptNameOf(name, recordPath) && LPathJoin(path, folder, name)) return true;
    LFail("The folder for unsaved changes has too long a path", folder, ENAMETOOLONG);
    return false;
}

// Nobody but the user can have put a file there.
bool IsPrivate(const struct stat& st) {
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsDigest(const std::string& text) {
    return text.size() == kDigestLength && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Md5Of(const std::string& bytes) {
    char digest[kDigestLength + 1];
    LMD5HexDigest(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
    return digest;
}

std::string RecordBytes(const LDictationHeader& header, const LStringLongTemplate<char>& notes,
                        const LDictationAttachmentList& attachments, const LDictationAudioCutList& cuts) {
    std::string bytes;
    LDictationSerializeRecord(header, notes, attachments, cuts, bytes);
    return bytes;
}

struct KeptChange {
    std::string recordPath;  // "" until the file has named it
    // The MD5 of the record the change was made over; "" when the file does
    // not say (the first layout, or a record not read whole).
    std::string over;
    int layout = 0;
    LDictationRecordContents contents;
};

// The next NUL-terminated field of a kept file's head, from at; false when
// the file ends first.
bool NextField(const std::string& bytes, size_t& at, std::string& field) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    field = bytes.substr(at, end - at);
    at = end + 1;
    return true;
}

// Whether the kept record is whole: the third layout checks it against the
// length and the digest written with it. The earlier layouts carry no such
// check; their record must at least read back to the very bytes the program
// writes for what it holds, so a record cut inside its notes, attachments
// or a cut record is refused. One cut exactly between two cut records
// cannot be told from a whole one.
std::string CheckKeptRecord(const KeptChange& kept, const std::string& record, const std::string& length,
                            const std::string& digest) {
    if (kept.layout == 3) {
        if (length.empty() || length.size() > kMaxLengthDigits ||
            length.find_first_not_of("0123456789") != std::string::npos || !IsDigest(digest))
            return "it is damaged: the check of its record cannot be read";
        const size_t expected = std::strtoul(length.c_str(), nullptr, 10);
        if (record.size() < expected)
            return "it is cut short: its record has " + std::to_string(record.size()) + " of its " + length + " bytes";
        if (record.size() > expected)
            return "it is damaged: its record has " + std::to_string(record.size()) + " bytes, not its " + length;
        if (Md5Of(record) != digest) return "it is damaged: its record does not match the digest kept with it";
    }
    if (!kept.contents.headerLoaded) return "it is damaged: it holds no dictation record";
    if (kept.layout < 3 &&
        RecordBytes(kept.contents.header, kept.contents.notes, kept.contents.attachments, kept.contents.cuts) != record)
        return "it is damaged or cut short: its record does not read back whole";
    return {};
}

// Reads a kept change's file: "" when it is one the program wrote, whole;
// else why not, a clause. Refused is anything but the user's own private
// regular file (never through a link, and a FIFO cannot hang the start),
// one whose name is not the one its record path gives (a copy, a restored
// backup under another name), and one whose record is not whole.
std::string ReadKeptChange(const char* path, KeptChange& kept) {
    struct stat st = {};
    if (lstat(path, &st) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a link, which the program never keeps there";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    const int fd = LOpenSharedFileForReading(path);
    if (fd < 0) return std::string("it cannot be opened: ") + std::strerror(errno);
    std::string bytes, why;
    if (fstat(fd, &st) != 0)
        why = std::string("it cannot be examined: ") + std::strerror(errno);
    else if (st.st_uid != geteuid())
        why = "it belongs to another user";
    else if (!IsPrivate(st))
        why = "others may write it";
    else if (!LReadAll(fd, bytes,
                       kLMaxRecordFileSize + kKeptMagicLength + kLPathSize + 2 * kDigestLength + kMaxLengthDigits + 3))
        why = std::string("it cannot be read: ") + std::strerror(errno);
    close(fd);
    if (!why.empty()) return why;
    const std::string magic = bytes.substr(0, kKeptMagicLength);
    kept.layout = magic == kKeptMagic ? 3 : magic == kKeptMagicSecond ? 2 : magic == kKeptMagicFirst ? 1 : 0;
    size_t at = kKeptMagicLength;
    std::string recordPath;
    if (kept.layout == 0 || !NextField(bytes, at, recordPath) || recordPath.size() >= kLPathSize ||
        recordPath.empty() || recordPath[0] != '/')
        return "it holds no unsaved change of a dictation";
    kept.recordPath = recordPath;
    char name[kLPathSize], own[kLPathSize];
    LPathGetFileName(name, path);
    if (!KeptNameOf(own, recordPath.c_str()) || std::strcmp(name, own) != 0)
        return "it is not under the name the program gives the change of " + recordPath;
    std::string length, digest;
    if (kept.layout >= 2 && (!NextField(bytes, at, kept.over) || (!kept.over.empty() && !IsDigest(kept.over))))
        return "it is damaged or cut short before its record";
    if (kept.layout == 3 && (!NextField(bytes, at, length) || !NextField(bytes, at, digest)))
        return "it is damaged or cut short before its record";
    const std::string record = bytes.substr(at);
    LDictationParseRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), kept.contents);
    return CheckKeptRecord(kept, record, length, digest);
}

// Every segment file the cuts name is in the dictation's folder.
bool SegmentFilesThere(const LDictation& dictation, const LDictationAudioCutList& cuts) {
    char folder[kLPathSize], title[kLPathSize], path[kLPathSize];
    dictation.GetFolder(folder);
    dictation.GetFileTitle(title);
    for (const LDictationAudioCut& cut : cuts) {
        struct stat st = {};
        if (!LDictationAudioCut::SegmentPath(path, folder, title, cut.segmentId) || stat(path, &st) != 0) return false;
    }
    return true;
}

// Puts the kept record into the dictation. Its audio stays as on disk when
// a segment file the kept cuts name is gone: cuts without their audio would
// make it silent. Its duration is that of its audio, as the start's fix-up
// (LUpdateDurationsFromAudio) would make it: a recording the quit ended
// after the change was kept has audio the change does not count.
void TakeKeptRecord(LDictation& dictation, KeptChange& kept) {
    LDictationRecordContents& contents = kept.contents;
    const uint32_t duration = dictation.header.duration;
    const bool audio = SegmentFilesThere(dictation, contents.cuts);
    dictation.header = contents.header;
    dictation.notes = std::move(contents.notes);
    dictation.attachments = std::move(contents.attachments);
    if (audio) {
        dictation.cuts = std::move(contents.cuts);
        dictation.UpdateDuration();
        return;
    }
    dictation.header.duration = duration;
    LDebugLog::Program().WriteF("The unsaved change of \"%s\" names audio that is gone; its audio stays as it is.",
                                dictation.recordPath);
}

// The record already holds what taking the change would write into it, its
// duration aside (which taking sets from the audio): a start wrote the
// change and ended, or its folder refused to let the kept file go, before
// the file went.
bool RecordHolds(const LDictation& dictation, const KeptChange& kept) {
    const LDictationRecordContents& contents = kept.contents;
    LDictationHeader header = contents.header;
    header.duration = dictation.header.duration;
    const LDictationAudioCutList& cuts = SegmentFilesThere(dictation, contents.cuts) ? contents.cuts : dictation.cuts;
    return RecordBytes(header, contents.notes, contents.attachments, cuts) ==
           RecordBytes(dictation.header, dictation.notes, dictation.attachments, dictation.cuts);
}

}  // namespace

bool LGetKeptChangesFolder(char* folder) {
    return LGetPrivateStateSubfolder(folder, kKeptFolderName, "unsaved changes");
}

bool LKeepUnsavedChanges(const LDictation& dictation) {
    if (dictation.IsEmpty() || !dictation.recordPath[0])
        return LFailText("An empty dictation has no changes to keep."), false;
    char path[kLPathSize];
    if (!KeptPathOf(path, dictation.recordPath)) return false;
    std::string bytes(kKeptMagic);
    bytes += dictation.recordPath;
    bytes.push_back('\0');
    // What the record on disk held when the change was made over it.
    bytes += dictation.RecordDigest();
    bytes.push_back('\0');
    // The check of the kept record itself: a file cut or damaged later is
    // refused, never applied in part.
    const std::string record = RecordBytes(dictation.header, dictation.notes, dictation.attachments, dictation.cuts);
    bytes += std::to_string(record.size());
    bytes.push_back('\0');
    bytes += Md5Of(record);
    bytes.push_back('\0');
    bytes += record;
    struct stat st = {};
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        LDebugLog::Program().WriteF("The link at %s is replaced by the unsaved change of %s.",
                                    static_cast<const char*>(path), dictation.recordPath);
    // The reader takes no link: one is replaced, never written through.
    LAtomicFileWriter writer;
    if (writer.Begin(path, kKeptLockMs, LLinkRule::kReplace) && writer.WriteAll(bytes.data(), bytes.size()) &&
        writer.Commit())
        return true;
    writer.Result().Raise();
    writer.Abort();
    return false;
}

bool LForgetKeptChanges(const char* recordPath) {
    char path[kLPathSize];
    if (!KeptPathOf(path, recordPath)) return false;
    if (unlink(path) == 0 || errno == ENOENT) return true;
    LFailErrno("Cannot remove", path);
    return false;
}

void LApplyKeptChange(LDictationList& list, const char* path, std::vector<LKeptChangeApplied>& applied,
                      std::vector<LKeptChangeLeft>* left) {
    KeptChange kept;
    const std::string refused = ReadKeptChange(path, kept);
    if (!refused.empty()) {
        LDebugLog::Program().WriteF("An unsaved change kept by an earlier run cannot be read; it stays: %s: %s.", path,
                                    refused.c_str());
        const LDictation* named = kept.recordPath.empty() ? nullptr : list.FindByPath(kept.recordPath.c_str());
        if (left) left->push_back({named ? named->header.name : "", kept.recordPath, path, refused, false, {}});
        return;
    }
    const LDictationHeader& header = kept.contents.header;
    LDictation* dictation = list.FindByPath(kept.recordPath.c_str());
    const bool own =
        dictation && dictation->header.fileNumber == header.fileNumber && dictation->header.created == header.created;
    const auto leave = [&](const char* why) {
        if (left)
            left->push_back({own ? dictation->header.name : header.name, kept.recordPath, path, why, false,
                             LDescribeKeptChange(kept.contents, own ? dictation : nullptr)});
    };
    if (!own) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s belongs to no listed dictation (%s); it stays.",
                                    path, kept.recordPath.c_str());
        return leave(dictation ? "its record now holds another dictation" : "its record is gone");
    }
    if (RecordHolds(*dictation, kept)) {
        // Nothing is left to apply: the file goes, and nobody needs a word.
        if (unlink(path) == 0 || errno == ENOENT)
            LDebugLog::Program().WriteF("The unsaved change kept in %s is in its record %s already; its file is "
                                        "removed.",
                                        path, dictation->recordPath);
        else
            LDebugLog::Program().WriteF("The unsaved change kept in %s is in its record %s already; its file could "
                                        "not be removed: %s",
                                        path, dictation->recordPath, std::strerror(errno));
        return;
    }
    if (kept.over.empty()) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s does not say what the record %s held when it was "
                                    "made; it is not applied and stays.",
                                    path, dictation->recordPath);
        return leave(kept.layout == 1 ? "it was kept by an earlier version, which does not say what its record held"
                                      : "it does not say what its record held");
    }
    // The list read the record at this start, before anything of the start
    // wrote it: the change must have been made over those very bytes.
    if (kept.over != dictation->RecordDigest()) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s is older than the record %s, which was saved "
                                    "since; it is not applied and stays.",
                                    path, dictation->recordPath);
        return leave("its record was saved since");
    }
    TakeKeptRecord(*dictation, kept);
    const bool written = dictation->Save();
    // Once written, the record holds the change, not what it was made over,
    // so the change is never applied again even where its file cannot go.
    if (written && unlink(path) != 0 && errno != ENOENT)
        LDebugLog::Program().WriteF("A written unsaved change could not be removed: %s: %s", path,
                                    std::strerror(errno));
    applied.push_back({dictation, written, path});
}

std::vector<LKeptChangeApplied> LApplyKeptChanges(LDictationList& list, std::vector<LKeptChangeLeft>* left) {
    std::vector<LKeptChangeApplied> applied;
    char folder[kLPathSize] = {};
    if (!LGetKeptChangesFolder(folder)) {
        LDebugLog::Program().WriteJoined("Unsaved changes kept by an earlier run cannot be looked for:",
                                         LFailureText());
        // A folder that is there may hold changes nobody will read: the
        // person hears of it.
        struct stat st = {};
        if (!left || !folder[0] || lstat(folder, &st) != 0) return applied;
        std::string why = std::string("it cannot be read: ") + LFailureText();
        if (!S_ISDIR(st.st_mode))
            why = "it is not a folder the program made";
        else if (!IsPrivate(st))
            why = "it is not the user's own private folder, so nothing in it is read";
        left->push_back({"", "", folder, why, true, {}});
        return applied;
    }
    // What a writer killed half way left.
    LRemoveStaleTemporaries(folder);
    LFindFile find;
    // Each entry is checked as it is read, so what is no kept change is named.
    for (bool more = find.FindFirst(folder, kKeptPattern); more; more = find.FindNext()) {
        char path[kLPathSize];
        if (LPathJoin(path, folder, find.Name())) LApplyKeptChange(list, path, applied, left);
    }
    return applied;
}
