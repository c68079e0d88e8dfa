#include "dictation/kept_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_record_file.h"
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
// first layout had no digest of the record the change was made over.
constexpr char kKeptMagic[] = "Vantrel Dictate unsaved record 2\n";
constexpr char kKeptMagicFirst[] = "Vantrel Dictate unsaved record 1\n";
constexpr size_t kKeptMagicLength = sizeof kKeptMagic - 1;
static_assert(sizeof kKeptMagicFirst == sizeof kKeptMagic);
constexpr size_t kDigestLength = 32;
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

struct KeptChange {
    std::string recordPath;
    // The MD5 of the record the change was made over; "" when the file does
    // not say (the first layout, or a record not read whole).
    std::string over;
    bool firstLayout = false;
    LDictationRecordContents contents;
};

// Reads a kept change's file; false (LFailureText says why) for a file that
// is not one the program wrote: anything but the user's own private regular
// file (never through a link, and a FIFO cannot hang the start), or one
// whose name is not the one its record path gives (a copy, a restored
// backup under another name).
bool ReadKeptChange(const char* path, KeptChange& kept) {
    const int fd = LOpenSharedFileForReading(path);
    if (fd < 0) return false;
    struct stat st = {};
    std::string bytes;
    bool read = false;
    if (fstat(fd, &st) != 0)
        LFailErrno("Cannot examine", path);
    else if (!IsPrivate(st))
        LFailF("%s is not the user's own private file", path);
    else if (!LReadAll(fd, bytes, kLMaxRecordFileSize + kKeptMagicLength + kLPathSize + kDigestLength + 1))
        LFailErrno("Cannot read", path);
    else
        read = true;
    close(fd);
    if (!read) return false;
    kept.firstLayout = bytes.compare(0, kKeptMagicLength, kKeptMagicFirst) == 0;
    size_t end = bytes.find('\0', kKeptMagicLength);
    if ((!kept.firstLayout && bytes.compare(0, kKeptMagicLength, kKeptMagic) != 0) || end == std::string::npos ||
        end - kKeptMagicLength >= kLPathSize || bytes[kKeptMagicLength] != '/')
        return LFailF("%s holds no unsaved change of a dictation", path), false;
    kept.recordPath = bytes.substr(kKeptMagicLength, end - kKeptMagicLength);
    char name[kLPathSize], own[kLPathSize];
    LPathGetFileName(name, path);
    if (!KeptNameOf(own, kept.recordPath.c_str()) || std::strcmp(name, own) != 0)
        return LFailF("%s is not under the name the program gives the change of %s", path, kept.recordPath.c_str()),
               false;
    if (!kept.firstLayout) {
        const size_t digestEnd = bytes.find('\0', end + 1);
        if (digestEnd == std::string::npos) return LFailF("%s holds no unsaved change of a dictation", path), false;
        kept.over = bytes.substr(end + 1, digestEnd - end - 1);
        if (!kept.over.empty() && !IsDigest(kept.over))
            return LFailF("%s holds no unsaved change of a dictation", path), false;
        end = digestEnd;
    }
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data()) + end + 1;
    LDictationParseRecord(record, bytes.size() - end - 1, kept.contents);
    if (!kept.contents.headerLoaded) return LFailF("%s holds no dictation record", path), false;
    return true;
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

}  // namespace

bool LGetKeptChangesFolder(char* folder) {
    char state[kLPathSize];
    LGetProgramStateFolder(state);
    if (!state[0]) return LFailText("The program's state folder has too long a path."), false;
    if (!LPathJoin(folder, state, kKeptFolderName))
        return LFail("The folder for unsaved changes has too long a path", state, ENAMETOOLONG), false;
    if (mkdir(folder, 0700) == 0) return true;
    struct stat st = {};
    if (errno != EEXIST || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return LFailErrno("Cannot make the folder", folder), false;
    // A folder others can write may hold their files under any name.
    if (IsPrivate(st)) return true;
    LFailF("The folder for unsaved changes %s is not the user's own private folder", folder);
    return false;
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
    std::string record;
    LDictationSerializeRecord(dictation.header, dictation.notes, dictation.attachments, dictation.cuts, record);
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
    if (!ReadKeptChange(path, kept)) {
        LDebugLog::Program().WriteJoined("An unsaved change kept by an earlier run cannot be read; it stays:",
                                         LFailureText());
        return;
    }
    const LDictationHeader& header = kept.contents.header;
    LDictation* dictation = list.FindByPath(kept.recordPath.c_str());
    const bool own =
        dictation && dictation->header.fileNumber == header.fileNumber && dictation->header.created == header.created;
    const auto leave = [&](const char* why) {
        if (left) left->push_back({own ? dictation->header.name : header.name, kept.recordPath, path, why});
    };
    if (!own) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s belongs to no listed dictation (%s); it stays.",
                                    path, kept.recordPath.c_str());
        return leave(dictation ? "its record now holds another dictation" : "its record is gone");
    }
    if (kept.over.empty()) {
        LDebugLog::Program().WriteF("The unsaved change kept in %s does not say what the record %s held when it was "
                                    "made; it is not applied and stays.",
                                    path, dictation->recordPath);
        return leave(kept.firstLayout ? "it was kept by an earlier version, which does not say what its record held"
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
    char folder[kLPathSize];
    if (!LGetKeptChangesFolder(folder)) {
        LDebugLog::Program().WriteJoined("Unsaved changes kept by an earlier run cannot be looked for:",
                                         LFailureText());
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
