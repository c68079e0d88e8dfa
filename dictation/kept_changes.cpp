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
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_record_file.h"
#include "dictation/kept_change_description.h"
#include "dictation/kept_changes_told.h"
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
// person dropped), and of those told as not applied, beside the folder of the
// kept changes: a first line, then a line per change, "<identity> <when its
// file was last seen, in seconds since 1970>", followed by " told" for one
// told. It is written atomically, mode 0600, at most once in a start's pass;
// only the user's own regular file that others cannot write is read. An
// identity whose file was not seen for over a year goes, and so do the
// oldest past the most the list keeps, but never one whose file the last
// pass saw: the read takes many more than that.
constexpr char kAppliedName[] = "Unsaved Changes Applied";
constexpr char kAppliedMagic[] = "Vantrel Dictate applied unsaved changes 1\n";
constexpr std::string_view kToldMark = " told";
constexpr size_t kMostApplied = 1024;
constexpr size_t kMostRead = 64 * 1024;
constexpr int64_t kAppliedForgottenAfter = 400LL * 24 * 3600;
// A line: the identity, a space, its time (at most 18 digits), the mark of
// one told, the line's end.
constexpr size_t kAppliedLineSize = kDigestLength + 1 + 18 + kToldMark.size() + 1;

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

// What the list says of a change: nothing, applied (or dropped), or told as
// not applied.
enum class Noted { kNothing, kApplied, kTold };

// The list of the changes applied or told, as a start reads it once before
// its pass over the kept changes and writes it once after.
class AppliedList {
public:
    // Reads the list: one that is not there is the first run's, and empty;
    // one that is there but not the program's own is refused (Refused()
    // says why): then nothing is known of it, and it is never written over.
    AppliedList();

    const std::string& Refused() const { return m_refused; }
    const char* Path() const { return m_path; }
    Noted Find(const std::string& id) const;
    // The change's file was seen in this pass: its identity is kept whatever
    // its age and however many there are.
    void Seen(const std::string& id);
    void Note(const std::string& id, Noted what);
    // Writes what changed: the identities seen in the pass are seen now.
    // After a pass over every kept file (expire), of the others those seen
    // last over a year ago go, and so do the oldest past the most the list
    // keeps. False (logged) when it is refused or cannot be written.
    bool Write(bool expire);

private:
    struct Entry {
        int64_t seen = 0;  // when its file was last seen (or the change applied or told)
        Noted what = Noted::kApplied;
        bool seenNow = false;  // in this pass
    };
    std::unordered_map<std::string, Entry> m_entries;
    char m_path[kLPathSize] = {};
    std::string m_refused;
    bool m_changed = false;
};

AppliedList::AppliedList() {
    char state[kLPathSize];
    LGetProgramStateFolder(state);
    if (!state[0] || !LPathJoin(m_path, state, kAppliedName)) {
        m_path[0] = '\0';
        m_refused = "the program's state folder cannot be had";
        LDebugLog::Program().WriteF("The list of the unsaved changes applied before is not read: %s.",
                                    m_refused.c_str());
        return;
    }
    struct stat st = {};
    std::string bytes;
    if (lstat(m_path, &st) != 0) {
        if (errno == ENOENT) return;
        m_refused = std::string("it cannot be examined: ") + std::strerror(errno);
    } else if (S_ISLNK(st.st_mode)) {
        m_refused = "it is a link, which the program never writes there";
    } else if (!S_ISREG(st.st_mode)) {
        m_refused = "it is not a regular file";
    } else if (const int fd = LOpenSharedFileForReading(m_path); fd < 0) {
        m_refused = std::string("it cannot be opened: ") + std::strerror(errno);
    } else {
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            m_refused = "it is not a regular file";
        else if (st.st_uid != geteuid())
            m_refused = "it belongs to another user";
        else if (!IsPrivate(st))
            m_refused = "others may write it";
        else if (!LReadAll(fd, bytes, sizeof kAppliedMagic + kMostRead * kAppliedLineSize))
            m_refused = std::string("it cannot be read whole: ") + std::strerror(errno);
        close(fd);
    }
    if (m_refused.empty() && bytes.compare(0, sizeof kAppliedMagic - 1, kAppliedMagic) != 0)
        m_refused = "it is not the program's list of applied changes";
    if (!m_refused.empty()) {
        LDebugLog::Program().WriteF("The list of the unsaved changes applied before is not read: %s: %s.",
                                    static_cast<const char*>(m_path), m_refused.c_str());
        return;
    }
    for (size_t at = sizeof kAppliedMagic - 1; at < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        Noted what = Noted::kApplied;
        if (line.size() > kToldMark.size() &&
            line.compare(line.size() - kToldMark.size(), kToldMark.size(), kToldMark) == 0) {
            line.resize(line.size() - kToldMark.size());
            what = Noted::kTold;
        }
        const std::string seen = line.size() > kDigestLength + 1 ? line.substr(kDigestLength + 1) : std::string();
        if (!IsDigest(line.substr(0, kDigestLength)) || line[kDigestLength] != ' ' || seen.empty() ||
            seen.size() > 18 || seen.find_first_not_of("0123456789") != std::string::npos)
            continue;
        Entry& entry = m_entries[line.substr(0, kDigestLength)];
        entry.seen = std::strtoll(seen.c_str(), nullptr, 10);
        entry.what = what;
    }
}

Noted AppliedList::Find(const std::string& id) const {
    const auto found = id.empty() ? m_entries.end() : m_entries.find(id);
    return found == m_entries.end() ? Noted::kNothing : found->second.what;
}

void AppliedList::Seen(const std::string& id) {
    const auto found = id.empty() ? m_entries.end() : m_entries.find(id);
    if (found == m_entries.end()) return;
    found->second.seenNow = true;
    m_changed = true;
}

void AppliedList::Note(const std::string& id, Noted what) {
    if (id.empty() || what == Noted::kNothing) return;
    Entry& entry = m_entries[id];
    entry.what = what;
    entry.seenNow = true;
    m_changed = true;
}

bool AppliedList::Write(bool expire) {
    if (!m_refused.empty()) {
        if (m_changed)
            LDebugLog::Program().WriteF("The list of the unsaved changes applied is refused and left as it is: %s: "
                                        "%s.",
                                        m_path[0] ? m_path : "(no path)", m_refused.c_str());
        return false;
    }
    const int64_t now = std::time(nullptr);
    // Ages are judged only once every kept file has been seen: an identity
    // whose file is still there never goes.
    std::vector<std::pair<int64_t, std::string>> older;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& entry = it->second;
        if (entry.seenNow) {
            entry.seen = now;
        } else if (expire && entry.seen + kAppliedForgottenAfter < now) {
            it = m_entries.erase(it);
            m_changed = true;
            continue;
        } else if (expire) {
            older.emplace_back(entry.seen, it->first);
        }
        ++it;
    }
    // Past the most the list keeps, the oldest of those whose file is gone go.
    std::sort(older.begin(), older.end());
    for (size_t drop = 0; m_entries.size() > kMostApplied && drop < older.size(); ++drop) {
        m_entries.erase(older[drop].second);
        m_changed = true;
    }
    if (!m_changed) return true;
    std::vector<std::pair<int64_t, std::string>> lines;
    for (const auto& [id, entry] : m_entries)
        lines.emplace_back(entry.seen, id + ' ' + std::to_string(entry.seen) +
                                           (entry.what == Noted::kTold ? std::string(kToldMark) : "") + '\n');
    // The oldest first, as they were noted.
    std::sort(lines.begin(), lines.end());
    std::string bytes = kAppliedMagic;
    for (const auto& line : lines)
        bytes += line.second;
    LAtomicFileWriter writer;
    if (writer.Begin(m_path, kKeptLockMs, LLinkRule::kReplace) && writer.WriteAll(bytes.data(), bytes.size()) &&
        writer.Commit()) {
        m_changed = false;
        return true;
    }
    LDebugLog::Program().WriteJoined("The list of the unsaved changes applied could not be written:",
                                     writer.Result().Text());
    writer.Abort();
    return false;
}

// One pass over kept changes: the list is read once before it and written
// once after. The file of a change noted in the pass goes only once the
// list holding the note is written: a change is never removed unnoted (one
// whose note cannot be written stays). A kill between a change's write and
// the list's leaves a record that holds the change and its file: the next
// pass finds the record holding it, notes it and removes the file without a
// word, as after any start that ended early; the change is not applied again.
class KeptPass {
public:
    // whole: over every kept file, so that the list's old entries may go.
    explicit KeptPass(bool whole)
        : m_whole(whole) {}

    AppliedList noted;

    // What was told where it stays, read when first asked.
    const LKeptToldInPlace& ToldInPlace() {
        if (!m_toldInPlace) m_toldInPlace.emplace();
        return *m_toldInPlace;
    }

    // The file goes once the pass is done.
    void RemoveOnceNoted(const char* path, const char* recordPath, bool written) {
        m_removals.push_back({path, recordPath, written});
    }
    // Writes the list, then removes the files of the changes it notes.
    void Finish();

private:
    struct Removal {
        std::string path;
        std::string recordPath;
        bool written;  // the pass wrote the change into its record
    };
    std::vector<Removal> m_removals;
    std::optional<LKeptToldInPlace> m_toldInPlace;
    bool m_whole;
};

void KeptPass::Finish() {
    const bool written = noted.Write(m_whole);
    for (const Removal& removal : std::exchange(m_removals, {})) {
        const char* path = removal.path.c_str();
        if (!written) {
            // Its record holds it: the next pass finds it there and notes it.
            LDebugLog::Program().WriteF("The unsaved change kept in %s is in its record %s; its file stays until the "
                                        "list of the changes applied can note it.",
                                        path, removal.recordPath.c_str());
        } else if (unlink(path) == 0 || errno == ENOENT) {
            if (!removal.written)
                LDebugLog::Program().WriteF("The unsaved change kept in %s is in its record %s already; its file is "
                                            "removed.",
                                            path, removal.recordPath.c_str());
        } else if (removal.written) {
            LDebugLog::Program().WriteF("A written unsaved change could not be removed: %s: %s", path,
                                        std::strerror(errno));
        } else {
            LDebugLog::Program().WriteF("The unsaved change kept in %s is in its record %s already; its file could "
                                        "not be removed: %s",
                                        path, removal.recordPath.c_str(), std::strerror(errno));
        }
    }
}

void ApplyInPass(KeptPass& pass, LDictationList& list, const char* path, std::vector<LKeptChangeApplied>& applied,
                 std::vector<LKeptChangeLeft>* left) {
    KeptChange kept;
    const std::string refused = ReadKeptChange(path, kept);
    // What the list says of the change, and whether it was told where it
    // stays, is asked before anything else is judged of it, whatever its
    // record holds now.
    const Noted noted = pass.noted.Find(kept.id);
    pass.noted.Seen(kept.id);
    if (noted == Noted::kApplied) {
        // Applied before: never applied nor told again; its file goes
        // without a word.
        if (unlink(path) == 0 || errno == ENOENT)
            LDebugLog::Program().WriteF("The unsaved change kept in %s was applied before; its file is removed.", path);
        else
            LDebugLog::Program().WriteF("The unsaved change kept in %s was applied before; its file could not be "
                                        "removed and is left alone: %s",
                                        path, std::strerror(errno));
        return;
    }
    if (noted == Noted::kTold || pass.ToldInPlace().Holds(path)) {
        // Told as not applied: the person was told it never will be. The
        // list notes it too, so that either record is enough later.
        pass.noted.Note(kept.id, Noted::kTold);
        LDebugLog::Program().WriteF("The unsaved change kept in %s was told as not applied at an earlier start; it "
                                    "stays, neither applied nor told again.",
                                    path);
        return;
    }
    if (!refused.empty()) {
        LDebugLog::Program().WriteF("An unsaved change kept by an earlier run cannot be read; it stays: %s: %s.", path,
                                    refused.c_str());
        const LDictation* named = kept.recordPath.empty() ? nullptr : list.FindByPath(kept.recordPath.c_str());
        if (left)
            left->push_back({named ? named->header.name : "", kept.recordPath, path, refused, false, {}, kept.id});
        return;
    }
    const LDictationHeader& header = kept.contents.header;
    LDictation* dictation = list.FindByPath(kept.recordPath.c_str());
    const bool own =
        dictation && dictation->header.fileNumber == header.fileNumber && dictation->header.created == header.created;
    const auto leave = [&](const std::string& why) {
        if (left)
            left->push_back({own ? dictation->header.name : header.name, kept.recordPath, path, why, false,
                             LDescribeKeptChange(kept.contents, own ? dictation : nullptr), kept.id});
    };
    if (!own) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s belongs to no listed dictation (%s); it stays.",
                                    path, kept.recordPath.c_str());
        return leave(dictation ? "its record now holds another dictation" : "its record is gone");
    }
    if (RecordHolds(*dictation, kept)) {
        // Nothing is left to apply: the file goes, and nobody needs a word.
        pass.noted.Note(kept.id, Noted::kApplied);
        pass.RemoveOnceNoted(path, dictation->recordPath, false);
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
    // Its record is what the change was made over, but that alone does not
    // tell a change never applied from one applied and undone since: while
    // the list cannot be read, none is applied.
    if (!pass.noted.Refused().empty()) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s is not applied: the list of the changes applied "
                                    "before is refused; it stays.",
                                    path);
        return leave(std::string("it may have been applied before: the list of the changes applied, ") +
                     pass.noted.Path() + ", is refused: " + pass.noted.Refused());
    }
    // Nor while what was told where it stays cannot be read: this change
    // may be one of them.
    if (const LKeptToldInPlace& told = pass.ToldInPlace(); !told.Refused().empty()) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s is not applied: the record of the changes told "
                                    "where they stay is refused; it stays.",
                                    path);
        return leave("it may have been told as not applied before: the record of the changes told where they stay, " +
                     told.Path() + ", is refused: " + told.Refused());
    }
    TakeKeptRecord(*dictation, kept);
    const bool written = dictation->Save();
    // Once written, the change is noted as applied before its file goes: a
    // file that cannot go, or comes back, is never applied again nor told.
    if (written) {
        pass.noted.Note(kept.id, Noted::kApplied);
        pass.RemoveOnceNoted(path, dictation->recordPath, true);
    }
    applied.push_back({dictation, written, path});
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
    AppliedList noted;
    noted.Note(kept.id, Noted::kApplied);
    noted.Write(false);
    if (unlink(path) == 0 || errno == ENOENT) return true;
    LFailErrno("Cannot remove", path);
    return false;
}

bool LNoteKeptChangesTold(const std::vector<LKeptChangeLeft>& told) {
    AppliedList noted;
    bool any = false;
    for (const LKeptChangeLeft& change : told) {
        noted.Note(change.id, Noted::kTold);
        any = any || !change.id.empty();
    }
    return !any || noted.Write(false);
}

void LApplyKeptChange(LDictationList& list, const char* path, std::vector<LKeptChangeApplied>& applied,
                      std::vector<LKeptChangeLeft>* left) {
    KeptPass pass(false);
    ApplyInPass(pass, list, path, applied, left);
    pass.Finish();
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
        left->push_back({"", "", folder, why, true, {}, {}});
        return applied;
    }
    // What a writer killed half way left.
    LRemoveStaleTemporaries(folder);
    LFindFile find;
    KeptPass pass(true);
    // Each entry is checked as it is read, so what is no kept change is named.
    for (bool more = find.FindFirst(folder, kKeptPattern); more; more = find.FindNext()) {
        char path[kLPathSize];
        if (LPathJoin(path, folder, find.Name())) ApplyInPass(pass, list, path, applied, left);
    }
    pass.Finish();
    return applied;
}
