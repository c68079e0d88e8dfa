/*
 * Builds, names and reads a recipient's codec format files: the default record for a new
 * recipient, the path under the Current folder made from the codec key and the 1-based group
 * number, and a little-endian parser that fills LCodecFormat from the file's bytes.
 */
#include "dictation/sending/recipient_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dictation/data_folders.h"
#include "foundation/byte_order.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"

// ---- Codec format files ---------------------------------------------------------------

LCodecFormat LDefaultRecipientCodecFormat() {
    LCodecFormat f;
    f.header = {49, 1, 22050, 4478, 65, 0, 2};
    // The 2-byte extra value is stored low byte first: 320 is 0x140, so 0x40 then 0x01.
    f.extra[0] = 320 & 0xFF;
    f.extra[1] = 320 >> 8;
    return f;
}

bool LRecipientCodecFilePath(char* out, const char* codecKey, uint8_t index) {
    char name[kLPathSize];
    const int n = std::snprintf(name, sizeof name, "%s %d.wff", codecKey, static_cast<int>(index) + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return false;
    return LPathJoin(out, LGetCurrentFolder(), name);
}

bool LReadCodecFile(const char* path, LCodecFormat* format) {
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    (void)LFlockWithTimeout(fd, LOCK_SH, 500);
    uint8_t bytes[kLCodecFileSize];
    size_t have = 0;
    // Retries reads interrupted by a signal and stops at end of file, on an error or at 1028
    // bytes, whether or not the lock was taken.
    while (have < sizeof bytes) {
        const ssize_t r = ::read(fd, bytes + have, sizeof bytes - have);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    ::close(fd);
    if (have < 16) return false;
    LCodecFormat f;
    f.header = {LLe16(bytes),
                LLe16(bytes + 2),
                LLe32(bytes + 4),
                LLe32(bytes + 8),
                LLe16(bytes + 12),
                LLe16(bytes + 14),
                static_cast<uint16_t>(have >= 18 ? LLe16(bytes + 16) : 0)};
    // At most 1010 bytes follow the header, which fits extra; the bytes not read stay zero.
    if (have > 18) std::memcpy(f.extra, bytes + 18, have - 18);
    *format = f;
    return true;
}
