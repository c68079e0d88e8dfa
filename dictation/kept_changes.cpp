#include "dictation/kept_changes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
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
// second no check of its own record, the third no identity of its own.
constexpr char kKeptMagic[] = "Vantrel Dictate unsaved record 4\n";
constexpr char kKeptMagicThird[] = "Vantrel Dictate unsaved record 3\n";
constexpr char kKeptMagicSecond[] = "Vantrel Dictate unsaved record 2\n";
constexpr char kKeptMagicFirst[] = "Vantrel Dictate unsaved record 1\n";
constexpr size_t kKeptMagicLength = sizeof kKeptMagic - 1;
static_assert(sizeof kKeptMagicFirst == sizeof kKeptMagic && sizeof kKeptMagicSecond == sizeof kKeptMagic &&
              sizeof kKeptMagicThird == sizeof kKeptMagic);
// An MD5 in hexadecimal digits, and a change's identity (128 random bits).
constexpr size_t kDigestLength = 32;
// The record's length in decimal digits (at most kLMaxRecordFileSize).
constexpr size_t kMaxLengthDigits = 8;
constexpr char kKeptFolderName[] = "Unsaved Changes";
constexpr char kKeptExtension[] = ".kept";
constexpr char kKeptPattern[] = "*.kept";
constexpr uint32_t kKeptLockMs = 1000;

// The identities of the kept changes that reached their records (or that the
// person dropped), beside the folder of the kept changes: a first line, then
// a line per change, "<identity> <when its file was last seen, in seconds
// since 1970>". It is written atomically, mode 0600; only the user's own
// regular file that others cannot write is read. An identity whose file has
// not been seen for over a year goes, and so do the oldest past the most the
// list keeps.
constexpr char kAppliedName[] = "Unsaved Changes Applied";
constexpr char kAppliedMagic[] = "Vantrel Dictate applied unsaved changes 1\n";
constexpr size_t kMostApplied = 1024;
constexpr int64_t kAppliedForgottenAfter = 400LL * 24 * 3600;
// A line: the identity, a space, its time (at most 18 digits), the line's end.
constexpr size_t kAppliedLineSize = kDigestLength + 22;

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
    // Which change it is: the fourth layout carries it, an earlier layout's
    // is the MD5 of its file's bytes; "" until the file is known to be the
    // program's own kept change of recordPath.
    std::string id;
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

// Whether the kept record is whole: from the third layout on it is checked
// against the length and the digest written with it. The earlier layouts
// carry no such check; their record must at least read back to the very
// bytes the program writes for what it holds, so a record cut inside its
// notes, attachments or a cut record is refused (and CheckKeptAudio refuses
// one cut before or between its cut records).
std::string CheckKeptRecord(const KeptChange& kept, const std::string& record, const std::string& length,
                            const std::string& digest) {
    if (kept.layout >= 3) {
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

// Every segment file the cuts name is in the folder of the record at
// recordPath.
bool SegmentFilesThere(const char* recordPath, const LDictationAudioCutList& cuts) {
    char folder[kLPathSize], title[kLPathSize], path[kLPathSize];
    LPathGetFolder(folder, recordPath);
    LPathGetTitle(title, recordPath);
    for (const LDictationAudioCut& cut : cuts) {
        struct stat st = {};
        if (!LDictationAudioCut::SegmentPath(path, folder, title, cut.segmentId) || stat(path, &st) != 0) return false;
    }
    return true;
}

// Whether an earlier layout's record names all its audio: it carries no
// check of its own, and one cut after its header, or between two cut
// records, still reads back whole. Its duration, which the program sets
// from the cuts' audio, tells: the audio its cuts make must last as long
// (judged only where their segment files are all there), and a record that
// lasts at all must name some audio.
std::string CheckKeptAudio(const KeptChange& kept) {
    const LDictationRecordContents& contents = kept.contents;
    const uint32_t duration = contents.header.duration;
    if (kept.layout >= 3 || duration == 0) return {};
    const std::string lasts = " s its record gives";
    if (contents.cuts.IsEmpty())
        return "it is damaged or cut short: it names no audio, not the " + std::to_string(duration) + lasts;
    if (!SegmentFilesThere(kept.recordPath.c_str(), contents.cuts)) return {};
    char folder[kLPathSize], title[kLPathSize];
    LPathGetFolder(folder, kept.recordPath.c_str());
    LPathGetTitle(title, kept.recordPath.c_str());
    const int64_t seconds =
        contents.cuts.TotalFrames(contents.header.channels, folder, title) / contents.header.sampleRate;
    if (seconds >= duration) return {};
    return "it is damaged or cut short: its audio lasts " + std::to_string(seconds) + " s, not the " +
           std::to_string(duration) + lasts;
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
                       kLMaxRecordFileSize + kKeptMagicLength + kLPathSize + 3 * kDigestLength + kMaxLengthDigits + 4))
        why = std::string("it cannot be read: ") + std::strerror(errno);
    close(fd);
    if (!why.empty()) return why;
    const std::string magic = bytes.substr(0, kKeptMagicLength);
    kept.layout = magic == kKeptMagic         ? 4
                  : magic == kKeptMagicThird  ? 3
                  : magic == kKeptMagicSecond ? 2
                  : magic == kKeptMagicFirst  ? 1
                                              : 0;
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
    // From here on the file is the program's own kept change of that record.
    if (kept.layout < 4) kept.id = Md5Of(bytes);
    std::string length, digest, id;
    if (kept.layout >= 2 && (!NextField(bytes, at, kept.over) || (!kept.over.empty() && !IsDigest(kept.over))))
        return "it is damaged or cut short before its record";
    if (kept.layout >= 3 && (!NextField(bytes, at, length) || !NextField(bytes, at, digest)))
        return "it is damaged or cut short before its record";
    if (kept.layout == 4) {
        if (!NextField(bytes, at, id)) return "it is damaged or cut short before its record";
        if (!IsDigest(id)) return "it is damaged: its identity cannot be read";
        kept.id = id;
    }
    const std::string record = bytes.substr(at);
    LDictationParseRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), kept.contents);
    why = CheckKeptRecord(kept, record, length, digest);
    return why.empty() ? CheckKeptAudio(kept) : why;
}

// Puts the kept record into the dictation. Its audio stays as on disk when
// a segment file the kept cuts name is gone: cuts without their audio would
// make it silent. Its duration is that of its audio, as the start's fix-up
// (LUpdateDurationsFromAudio) would make it: a recording the quit ended
// after the change was kept has audio the change does not count.
void TakeKeptRecord(LDictation& dictation, KeptChange& kept) {
    LDictationRecordContents& contents = kept.contents;
    const uint32_t duration = dictation.header.duration;
    const bool audio = SegmentFilesThere(dictation.recordPath, contents.cuts);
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
    const LDictationAudioCutList& cuts =
        SegmentFilesThere(dictation.recordPath, contents.cuts) ? contents.cuts : dictation.cuts;
    return RecordBytes(header, contents.notes, contents.attachments, cuts) ==
           RecordBytes(dictation.header, dictation.notes, dictation.attachments, dictation.cuts);
}

// A new change's identity: 128 random bits in hexadecimal digits.
std::string NewKeptId() {
    unsigned char bits[16] = {};
    if (getrandom(bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        std::random_device device;
        for (unsigned char& bit : bits)
            bit = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char bit : bits) {
        id.push_back(kHex[bit >> 4]);
        id.push_back(kHex[bit & 15]);
    }
    return id;
}

struct AppliedChange {
    std::string id;
    int64_t seen = 0;  // when its file was last seen (or applied)
};

bool AppliedPathOf(char* path) {
    char state[kLPathSize];
    LGetProgramStateFolder(state);
    return state[0] && LPathJoin(path, state, kAppliedName);
}

// The identities of the changes applied before, as the program wrote them;
// none when there is no such file, or (logged) when it is not the
// program's own or cannot be read.
std::vector<AppliedChange> ReadAppliedChanges() {
    std::vector<AppliedChange> changes;
    char path[kLPathSize];
    struct stat st = {};
    if (!AppliedPathOf(path)) return changes;
    std::string why, bytes;
    if (lstat(path, &st) != 0) {
        if (errno == ENOENT) return changes;
        why = std::string("it cannot be examined: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
    } else if (const int fd = LOpenSharedFileForReading(path); fd < 0) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
    } else {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !IsPrivate(st))
            why = "it is not the user's own private file";
        else if (!LReadAll(fd, bytes, sizeof kAppliedMagic + kMostApplied * kAppliedLineSize))
            why = std::string("it cannot be read whole: ") + std::strerror(errno);
        close(fd);
    }
    if (why.empty() && bytes.compare(0, sizeof kAppliedMagic - 1, kAppliedMagic) != 0)
        why = "it is not the program's list of applied changes";
    if (!why.empty()) {
        LDebugLog::Program().WriteF("The list of the unsaved changes applied before is not read: %s: %s.",
                                    static_cast<const char*>(path), why.c_str());
        return changes;
    }
    for (size_t at = sizeof kAppliedMagic - 1; at < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        const std::string seen = line.size() > kDigestLength + 1 ? line.substr(kDigestLength + 1) : std::string();
        if (!IsDigest(line.substr(0, kDigestLength)) || line[kDigestLength] != ' ' || seen.empty() ||
            seen.size() > 18 || seen.find_first_not_of("0123456789") != std::string::npos)
            continue;
        changes.push_back({line.substr(0, kDigestLength), std::strtoll(seen.c_str(), nullptr, 10)});
    }
    return changes;
}

bool AppliedBefore(const std::string& id) {
    if (id.empty()) return false;
    const std::vector<AppliedChange> changes = ReadAppliedChanges();
    return std::any_of(changes.begin(), changes.end(), [&id](const AppliedChange& c) { return c.id == id; });
}

// Notes that the change reached its record (or was dropped), or that its
// file was seen again: it is never applied or told again. False (logged)
// when the note could not be written.
bool NoteApplied(const std::string& id) {
    if (id.empty()) return false;
    const int64_t now = std::time(nullptr);
    std::vector<AppliedChange> changes = ReadAppliedChanges();
    std::erase_if(changes, [&](const AppliedChange& c) { return c.id == id || c.seen + kAppliedForgottenAfter < now; });
    // The newest last; the oldest go past the most the list keeps.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const AppliedChange& a, const AppliedChange& b) { return a.seen < b.seen; });
    if (changes.size() >= kMostApplied) changes.erase(changes.begin(), changes.end() - (kMostApplied - 1));
    changes.push_back({id, now});
    std::string bytes = kAppliedMagic;
    for (const AppliedChange& c : changes)
        bytes += c.id + ' ' + std::to_string(c.seen) + '\n';
    char path[kLPathSize];
    if (!AppliedPathOf(path)) {
        LDebugLog::Program().Write("The list of the unsaved changes applied has too long a path.");
        return false;
    }
    LAtomicFileWriter writer;
    if (writer.Begin(path, kKeptLockMs, LLinkRule::kReplace) && writer.WriteAll(bytes.data(), bytes.size()) &&
        writer.Commit())
        return true;
    LDebugLog::Program().WriteJoined("The list of the unsaved changes applied could not be written:",
                                     writer.Result().Text());
    writer.Abort();
    return false;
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
    // Which change this is: once applied, it is never applied again.
    bytes += NewKeptId();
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
    // Its record holds the change now, or the person dropped it: a file
    // that cannot go is never applied again.
    KeptChange kept;
    ReadKeptChange(path, kept);
    NoteApplied(kept.id);
    if (unlink(path) == 0 || errno == ENOENT) return true;
    LFailErrno("Cannot remove", path);
    return false;
}

void LApplyKeptChange(LDictationList& list, const char* path, std::vector<LKeptChangeApplied>& applied,
                      std::vector<LKeptChangeLeft>* left) {
    KeptChange kept;
    const std::string refused = ReadKeptChange(path, kept);
    // A change applied before is never applied nor told again, whatever
    // its record holds now: its file goes without a word.
    if (AppliedBefore(kept.id)) {
        if (unlink(path) == 0 || errno == ENOENT) {
            LDebugLog::Program().WriteF("The unsaved change kept in %s was applied before; its file is removed.", path);
        } else {
            LDebugLog::Program().WriteF("The unsaved change kept in %s was applied before; its file could not be "
                                        "removed and is left alone: %s",
                                        path, std::strerror(errno));
            NoteApplied(kept.id);
        }
        return;
    }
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
        NoteApplied(kept.id);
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
    // Once written, the change is noted as applied before its file goes: a
    // file that cannot go, or comes back, is never applied again nor told.
    if (written) NoteApplied(kept.id);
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
