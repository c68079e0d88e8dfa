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

// The first line of a kept change's file: what it is, in which layout.
constexpr char kKeptMagic[] = "Vantrel Dictate unsaved record 1\n";
constexpr size_t kKeptMagicLength = sizeof kKeptMagic - 1;
constexpr char kKeptFolderName[] = "Unsaved Changes";
constexpr char kKeptExtension[] = ".kept";
constexpr uint32_t kKeptLockMs = 1000;

bool KeptPathOf(char* path, const char* recordPath) {
    char folder[kLPathSize];
    if (!LGetKeptChangesFolder(folder)) return false;
    char digest[33];
    LMD5HexDigest(recordPath, static_cast<uint32_t>(std::strlen(recordPath)), digest);
    if (LPathJoin(path, folder, digest, kKeptExtension)) return true;
    LFail("The folder for unsaved changes has too long a path", folder, ENAMETOOLONG);
    return false;
}

struct KeptChange {
    std::string recordPath;
    LDictationRecordContents contents;
};

// Reads a kept change's file; false (LFailureText says why) for a file that
// is not one.
bool ReadKeptChange(const char* path, KeptChange& kept) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return LFailErrno("Cannot open", path), false;
    struct stat st = {};
    std::string bytes;
    bool read = false;
    if (fstat(fd, &st) != 0)
        LFailErrno("Cannot examine", path);
    else if (!S_ISREG(st.st_mode))
        LFailF("%s is not a file", path);
    else if (!LReadAll(fd, bytes, kLMaxRecordFileSize + kKeptMagicLength + kLPathSize))
        LFailErrno("Cannot read", path);
    else
        read = true;
    close(fd);
    if (!read) return false;
    const size_t end = bytes.find('\0', kKeptMagicLength);
    if (bytes.compare(0, kKeptMagicLength, kKeptMagic) != 0 || end == std::string::npos ||
        end - kKeptMagicLength >= kLPathSize || bytes[kKeptMagicLength] != '/')
        return LFailF("%s holds no unsaved change of a dictation", path), false;
    kept.recordPath = bytes.substr(kKeptMagicLength, end - kKeptMagicLength);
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
// make it silent.
void TakeKeptRecord(LDictation& dictation, KeptChange& kept) {
    LDictationRecordContents& contents = kept.contents;
    const uint32_t duration = dictation.header.duration;
    const bool audio = SegmentFilesThere(dictation, contents.cuts);
    dictation.header = contents.header;
    dictation.notes = std::move(contents.notes);
    dictation.attachments = std::move(contents.attachments);
    if (audio) {
        dictation.cuts = std::move(contents.cuts);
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
    if (mkdir(folder, 0700) == 0 || (errno == EEXIST && LFolderExists(folder))) return true;
    LFailErrno("Cannot make the folder", folder);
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
    std::string record;
    LDictationSerializeRecord(dictation.header, dictation.notes, dictation.attachments, dictation.cuts, record);
    bytes += record;
    LAtomicFileWriter writer;
    if (writer.Begin(path, kKeptLockMs) && writer.WriteAll(bytes.data(), bytes.size()) && writer.Commit()) return true;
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

std::vector<LKeptChangeApplied> LApplyKeptChanges(LDictationList& list) {
    std::vector<LKeptChangeApplied> applied;
    char folder[kLPathSize];
    if (!LGetKeptChangesFolder(folder)) {
        LDebugLog::Program().WriteJoined("Unsaved changes kept by an earlier run cannot be looked for:",
                                         LFailureText());
        return applied;
    }
    // What a writer killed half way left.
    LRemoveStaleTemporaries(folder);
    char pattern[kLPathSize];
    if (!LPathJoin(pattern, folder, "*", kKeptExtension)) return applied;
    LFindFile find;
    for (bool more = find.FindFirst(pattern); more; more = find.FindNext()) {
        char path[kLPathSize];
        if (!LPathJoin(path, folder, find.Name())) continue;
        KeptChange kept;
        if (!ReadKeptChange(path, kept)) {
            LDebugLog::Program().WriteJoined("An unsaved change kept by an earlier run cannot be read; it stays:",
                                             LFailureText());
            continue;
        }
        LDictation* dictation = list.FindByPath(kept.recordPath.c_str());
        const LDictationHeader& header = kept.contents.header;
        if (!dictation || dictation->header.fileNumber != header.fileNumber ||
            dictation->header.created != header.created) {
            LDebugLog::Program().WriteF("The unsaved change kept in %s belongs to no listed dictation (%s); it stays.",
                                        static_cast<const char*>(path), kept.recordPath.c_str());
            continue;
        }
        TakeKeptRecord(*dictation, kept);
        const bool written = dictation->Save();
        if (written && !LForgetKeptChanges(dictation->recordPath))
            LDebugLog::Program().WriteJoined("A written unsaved change could not be removed:", LFailureText());
        applied.push_back({dictation, written});
    }
    return applied;
}
