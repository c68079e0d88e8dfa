/*
 * Tracks which dictation file numbers are taken and moves single files without overwriting others.
 * The used set holds every "*.ddf" name in the Current and Send folders plus the file number in
 * each readable record header. The next number is searched for after the stored setting and then
 * written back. A move tries an atomic no-replace rename first, then a tested rename, then a copy
 * that is synced to disk before the source is unlinked.
 */
#include "dictation/dictation_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/formats/audio_file_io.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record_file.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "dictation/dictation_settings.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/string_tree.h"

namespace {

// Reads just the 224-byte header; false when it is not a record's.
bool ReadHeader(const char* path, LDictationHeader& header) {
    uint8_t bytes[kLDictationHeaderSize];
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    const size_t got = LAudioReadFull(fd, bytes, sizeof bytes);
    close(fd);
    if (got < sizeof bytes) return false;
    header.Decode(bytes);
    return header.IsAcceptable();
}

bool SyncFile(const char* path) {
    const int fd = LOpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
    // O_NOFOLLOW makes opening a link fail with ELOOP. In that case the copy is a link, not data,
    // so there is nothing to sync and the result is true.
    if (fd < 0) return errno == ELOOP;  // a link copied as a link holds no data
    const bool synced = fsync(fd) == 0;
    // errno from fsync is kept across the close, so the caller's failure report names the sync
    // error.
    const int err = errno;
    close(fd);
    errno = err;
    return synced;
}

}  // namespace

void LScanUsedFileNumbers(LStringTree& used) {
    for (const char* folder : {LGetCurrentFolder(), LGetSendFolder()}) {
        LFindFile find;
        for (bool more = find.FindFirst(folder, "*.ddf"); more; more = find.FindNext()) {
            char path[kLPathSize], title[kLPathSize];
            LPathGetTitle(title, find.Name());
            used.Set(title, "");  // no record can be written where anything is
            LDictationHeader header;
            // A readable header adds its own file number as well, which can differ from the file's
            // title.
            if (LDictationListedRecord(find, path) && ReadHeader(path, header)) {
                char number[16];
                LFormatToBufferN(number, sizeof number, "%u", header.fileNumber);
                used.Set(number, "");
            }
        }
    }
}

bool LDictationListedRecord(const LFindFile& find, char* path) {
    if (find.RegularFilePath(path, ".ddf")) return true;
    char linked[kLPathSize], extension[kLPathSize];
    LPathGetExtension(extension, find.Name());
    struct stat st = {};
    // Only the exact lower-case ".ddf" extension counts. lstat examines the link itself for
    // LLinkMayBeFollowed, then stat follows it to require a regular target. The path returned is
    // the link's, not the target's.
    if (std::strcmp(extension, ".ddf") != 0 || !LPathJoin(linked, find.Folder(), find.Name()) ||
        lstat(linked, &st) != 0 || !LLinkMayBeFollowed(linked, st) || stat(linked, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    LCopyToBufferN(path, kLPathSize, linked);
    return true;
}

bool LDictationPathTaken(const char* path) {
    struct stat st = {};
    return lstat(path, &st) == 0;
}

bool LDictationSameFolder(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa = {}, sb = {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool LDictationSegmentIdOfName(const char* name, const char* title, uint16_t* id) {
    const size_t titleLength = std::strlen(title);
    if (std::strncmp(name, title, titleLength) != 0 || name[titleLength] != '_') return false;
    const char* digits = name + titleLength + 1;
    uint32_t value = 0;
    const char* p = digits;
    // At most six digits are read; a seventh leaves p on a digit, so the ".dau" comparison fails.
    // Example: title "00042" with name "00042_007.dau" gives id 7, while "00042_65536.dau" is
    // refused by the 0xFFFF limit.
    while (*p >= '0' && *p <= '9' && p - digits < 6)
        value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    if (p == digits || value > 0xFFFF || std::strcmp(p, ".dau") != 0) return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

uint32_t LDictationNextFileNumber() {
    LStringTree used;
    LScanUsedFileNumbers(used);
    int64_t number = kLFileNumber.Read();
    if (number < 0) number = 0;
    // One pass covers all 999999 residues, so the loop ends even when every number is taken.
    // Example: a stored 999998 gives 0, which is skipped, then 1.
    for (uint32_t tries = 0; tries < kLFileNumberModulus; ++tries) {
        number = (number + 1) % kLFileNumberModulus;
        if (number == 0) continue;  // 0 is never given: the count restarts, the next candidate is 1
        char text[16];
        LFormatToBufferN(text, sizeof text, "%d", static_cast<int>(number));
        if (used.Contains(text)) continue;
        // A failed store is only logged; the number found is still returned.
        if (!kLFileNumber.Write(number))
            LDebugLog::Program().WriteJoined("Cannot store the file number setting: %s", LFailureText());
        return static_cast<uint32_t>(number);
    }
    return 0;
}

bool LDictationMoveFile(const char* source, const char* target) {
    if (!LPathFits(source) || !LPathFits(target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
    // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported. Any other error, EEXIST included,
    // falls through to the EXDEV test and returns false.
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag: test, then rename.
        if (LDictationPathTaken(target)) {
            errno = EEXIST;
            return false;
        }
        if (rename(source, target) == 0) return true;
    }
    if (errno != EXDEV) return false;
    if (LDictationPathTaken(target)) {
        errno = EEXIST;
        return false;
    }
    // The copy reaches the disk before the source goes, so a power cut
    // cannot leave only an empty copy.
    if (!LFileCopy(source, target) || !SyncFile(target)) {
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
