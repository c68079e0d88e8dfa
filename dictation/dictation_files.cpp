#include "dictation/dictation_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "foundation/ini_file.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/string_tree.h"

namespace {

bool SameFolder(const char* a, const char* b)
{
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa{}, sb{};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PathExists(const char* path)
{
    struct stat st{};
    return lstat(path, &st) == 0;
}

// Parses "<title>_<id>.dau"; false for any other name.
bool SegmentIdOfName(const char* name, const char* title, uint16_t* id)
{
    const size_t titleLength = std::strlen(title);
    if (std::strncmp(name, title, titleLength) != 0 || name[titleLength] != '_') return false;
    const char* digits = name + titleLength + 1;
    uint32_t value = 0;
    const char* p = digits;
    while (*p >= '0' && *p <= '9' && p - digits < 6) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    if (p == digits || value > 0xFFFF || std::strcmp(p, ".dau") != 0) return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

uint32_t LDictationNextFileNumber()
{
    LStringTree used;
    LScanUsedFileNumbers(used);
    int64_t number = LSettingsReadInt("Settings", "FileNumber", 1);
    if (number < 0) number = 0;
    for (uint32_t tries = 0; tries < kLFileNumberModulus; ++tries) {
        number = (number + 1) % kLFileNumberModulus;
        if (number == 0) continue;  // 0 is never given: the count restarts, the next candidate is 1
        char text[16];
        LFormatToBufferN(text, sizeof text, "%d", static_cast<int>(number));
        if (used.Contains(text)) continue;
        if (!LSettingsWrite("Settings", "FileNumber", text))
            LDebugLog::Program().WriteJoined("Cannot store the file number setting: %s", LSettingsLastError());
        return static_cast<uint32_t>(number);
    }
    return 0;
}

bool LDictationMoveFile(const char* source, const char* target)
{
    if (!LPathFits(source) || !LPathFits(target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag: test, then rename.
        if (PathExists(target)) {
            errno = EEXIST;
            return false;
        }
        if (rename(source, target) == 0) return true;
    }
    if (errno != EXDEV) return false;
    if (PathExists(target)) {
        errno = EEXIST;
        return false;
    }
    if (!LFileCopy(source, target)) {
        const int err = errno;
        (void)unlink(target);
        errno = err;
        return false;
    }
    if (unlink(source) != 0) {
        const int err = errno;
        (void)unlink(target);  // the source stays the one copy
        errno = err;
        return false;
    }
    return true;
}

void LDictation::DeleteUnusedSegmentFiles()
{
    char folder[kLPathSize], title[kLPathSize], pattern[kLPathSize];
    GetFolder(folder);
    GetFileTitle(title);
    if (!folder[0] || !title[0]) return;
    char name[kLPathSize];
    LFormatToBufferN(name, sizeof name, "%s_*.dau", title);
    if (!LPathJoin(pattern, folder, name)) return;
    std::vector<uint16_t> unused;
    LFindFile find;
    for (bool more = find.FindFirst(pattern); more; more = find.FindNext()) {
        uint16_t id = 0;
        if (SegmentIdOfName(find.Name(), title, &id) && !IsSegmentIdUsed(id)) unused.push_back(id);
    }
    for (uint16_t id : unused) {
        LDictationAudioCut cut;
        cut.segmentId = id;
        cut.DeleteFile(folder, title);
    }
}

void LDictation::ClearUndoHistoryAndOrphans()
{
    const bool hadSteps = !undoSteps.IsEmpty();
    undoHistory.Clear();
    // Files only the dropped undo steps kept alive would otherwise stay behind.
    if (hadSteps) DeleteUnusedSegmentFiles();
}

bool LDictation::DeleteFiles()
{
    m_lastError.clear();
    ClearUndoHistoryAndOrphans();
    if (recordPath[0] && PathExists(recordPath)) {
        // The record goes first: when it cannot be removed, the audio it
        // names is still all there.
        if (unlink(recordPath) != 0) {
            m_lastError = std::string("Cannot delete ") + recordPath + ": " + std::strerror(errno);
            return false;
        }
        DeleteAllCuts();
        DeleteUnusedSegmentFiles();
        if (datPath[0]) {
            LIniFlushFile(datPath);
            if (PathExists(datPath) && unlink(datPath) != 0)
                LDebugLog::Program().WriteJoined("Cannot delete %s", datPath);
        }
        header.version = 0;
    }
    return true;
}

bool LDictation::MoveToFolder(const char* folder)
{
    m_lastError.clear();
    char ownFolder[kLPathSize], title[kLPathSize];
    GetFolder(ownFolder);
    GetFileTitle(title);
    if (!folder || !folder[0] || !recordPath[0] || IsEmpty()) {
        m_lastError = "The dictation has no record to move.";
        return false;
    }
    if (SameFolder(folder, ownFolder)) {
        m_lastError = std::string("The dictation is already in ") + folder;
        return false;
    }
    if (!LFolderExists(folder)) {
        m_lastError = std::string("The folder does not exist: ") + folder;
        return false;
    }

    // Every file and its new name, checked before anything moves.
    struct Move {
        std::string from, to;
    };
    std::vector<Move> moves;
    auto plan = [&](const char* from, const char* fileName) {
        char to[kLPathSize];
        if (!LPathJoin(to, folder, fileName)) {
            m_lastError = std::string("The path is too long: ") + folder + "/" + fileName;
            return false;
        }
        if (PathExists(to)) {
            m_lastError = std::string("A file of that name is already there: ") + to;
            return false;
        }
        moves.push_back({from, to});
        return true;
    };
    std::vector<uint16_t> ids;
    for (const LDictationAudioCut& cut : cuts) {
        bool seen = false;
        for (uint16_t id : ids) seen = seen || id == cut.segmentId;
        if (seen) continue;
        ids.push_back(cut.segmentId);
        char from[kLPathSize], fileName[kLPathSize];
        if (!LDictationAudioCut::SegmentPath(from, ownFolder, title, cut.segmentId)) {
            m_lastError = std::string("The path is too long: ") + ownFolder;
            return false;
        }
        if (!PathExists(from)) continue;  // nothing to carry over
        LPathGetFileName(fileName, from);
        if (!plan(from, fileName)) return false;
    }
    char recordName[kLPathSize];
    LPathGetFileName(recordName, recordPath);
    if (!plan(recordPath, recordName)) return false;
    if (datPath[0]) {
        LIniFlushFile(datPath);
        if (PathExists(datPath)) {
            char datName[kLPathSize];
            LPathGetFileName(datName, datPath);
            if (!plan(datPath, datName)) return false;
        }
    }

    ClearUndoHistoryAndOrphans();
    if (!Save()) return false;

    for (size_t i = 0; i < moves.size(); ++i) {
        if (LDictationMoveFile(moves[i].from.c_str(), moves[i].to.c_str())) continue;
        m_lastError = "Cannot move " + moves[i].from + " to " + moves[i].to + ": " + std::strerror(errno);
        // Back to the source, so the dictation stays whole in one folder.
        while (i-- > 0) {
            if (!LDictationMoveFile(moves[i].to.c_str(), moves[i].from.c_str()))
                LDebugLog::Program().WriteJoined("Cannot move a dictation file back to its folder: %s",
                                                 moves[i].to.c_str());
        }
        return false;
    }

    char newPath[kLPathSize];
    LPathJoin(newPath, folder, recordName);
    std::memcpy(recordPath, newPath, sizeof recordPath);
    LPathReplaceExtension(datPath, recordPath, ".dat");
    return true;
}
