/*
 * Answers four checks around companion and codec programs, each a free function keeping no state.
 * They are a case-blind lookup in a fixed list of codec names, a test of a file's first 28 bytes
 * for a magic number, a folder search for a pattern, and a disk-image install that always fails.
 */
#include "foundation/companion_program.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/file_paths.h"
#include "foundation/find_file.h"
#include "foundation/result.h"
#include "foundation/regular_file.h"

namespace {

constexpr const char* kKnownCodecPrograms[] = {
    "a52dec3", "aacdec", "aacdec3", "aacenc", "ffmpeg3", "flacdec", "flacdec2", "flacenc", "flacenc2", "mpcenc",
};

}  // namespace

bool LIsNotKnownCodecProgram(const char* name) {
    if (!name) return true;
    for (const char* known : kKnownCodecPrograms)
        if (strcasecmp(name, known) == 0) return false;
    return true;
}

bool LIsBigEndianMachO(const char* path) {
    if (!path) return false;
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    flock(fd, LOCK_SH | LOCK_NB);  // a courtesy to writers; read on without it
    uint8_t header[28];
    size_t got = 0;
    // read may return fewer bytes than asked, so it loops; a file shorter than 28 bytes or a read
    // error leaves got short and the answer false.
    while (got < sizeof header) {
        const ssize_t n = read(fd, header + got, sizeof header - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == sizeof header && header[0] == 254 && header[1] == 237 && header[2] == 250 && header[3] == 206;
}

bool LNoFileMatches(const char* pattern) {
    // The name is the pattern: a folder named like it is one more match, not
    // a folder to look into.
    if (!pattern || !LPathFits(pattern)) return true;
    char folder[kLPathSize], name[kLPathSize];
    LPathGetFolder(folder, pattern);
    LPathGetFileName(name, pattern);
    LFindFile find;
    return !find.FindFirst(folder, name);
}

LResult LInstallAppFromDiskImage(void*, const char* imagePath, const char* name) {
    // Null arguments print as empty text in the message.
    return LFailF("\"%s\" cannot be installed from the disk image %s: disk images cannot be opened on this system.",
                  name ? name : "", imagePath ? imagePath : "");
}
