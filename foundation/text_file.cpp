/*
 * Reads whole files under a shared flock and returns text files as UTF-8, converting from UTF-16
 * or dropping a UTF-8 mark. It writes text files in one step through LAtomicFileWriter. It also
 * reads from descriptors, either as one terminated chunk or through LBufferedFileReader. The
 * buffered reader keeps a window of bytes between position and filled. Its seeking and Tell
 * subtract the bytes read ahead but not yet delivered from the descriptor's own offset, so they
 * work in terms of what the caller has received.
 */
#include "foundation/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/unicode.h"

namespace {

// These are the time limits for waiting on another process's flock. Whole-file reads wait longer
// than text writes.
constexpr uint32_t kWholeReadLockMs = 5000;
constexpr uint32_t kTextWriteLockMs = 500;

}  // namespace

bool LReadWholeFile(const char* path, LStringLongTemplate<char>& text) {
    // Only a regular file is read; the failure is recorded naming the file.
    int fd = LOpenRegularFileForReading(path);
    if (fd < 0) return false;
    // The result is ignored. If the lock is not obtained within the time limit, the file is read
    // anyway.
    LFlockWithTimeout(fd, LOCK_SH, kWholeReadLockMs);
    struct stat st = {};
    uint64_t size = (fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<uint64_t>(st.st_size) : 0;
    // The file size from fstat only sizes the first reservation, with one extra byte for the
    // terminator. An empty or unsizable file starts at 1 byte and grows in the loop.
    text.Reserve(size + 1);
    text.SetLength(0);
    // Read to the end rather than to the size fstat gave: a file that grows or
    // shrinks meanwhile still yields exactly what was read.
    uint64_t done = 0;
    bool ok = true;
    for (;;) {
        // Capacity grows to twice its size plus 4096 whenever at most one byte is free. This
        // leaves room for at least one read and the terminator.
        if (done + 1 >= text.Capacity()) text.Reserve(text.Capacity() * 2 + 4096);
        // The read asks only for capacity minus one minus what is already read, so there is always
        // room for the terminator.
        ssize_t got = read(fd, text.Data() + done, static_cast<size_t>(text.Capacity() - 1 - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            LFailErrno("Cannot read", path);
            break;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
        text.SetLength(done);
    }
    text.SetLength(done);
    // errno is saved around close so that a failed read's errno reaches the caller unchanged.
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

bool LLoadTextFileUtf8(const char* path, LStringLongTemplate<char>& text) {
    LStringLongTemplate<char> raw;
    if (!LReadWholeFile(path, raw)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.c_str());
    const uint64_t n = raw.Length();
    // A UTF-16 byte-order mark is recognised in either byte order. The two mark bytes are skipped
    // by starting at index 2.
    if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool bigEndian = bytes[0] == 0xFE;
        std::vector<char16_t> units;
        units.reserve(static_cast<size_t>(n / 2 + 1));
        for (uint64_t i = 2; i < n; i += 2) {
            unsigned first = bytes[i];
            unsigned second = i + 1 < n ? bytes[i + 1] : 0;  // a lone last byte pairs with 0
            // Little-endian FF FE 41 00 gives the unit 0x0041. Big-endian FE FF 00 41 gives the
            // same unit.
            units.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
        }
        // A zero unit ends the array for LUtf16ToStringLong, which is given only a pointer.
        units.push_back(0);
        LUtf16ToStringLong(text, units.data());
        return true;
    }
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        // Only the three mark bytes are skipped. The rest is taken as UTF-8 unchanged.
        text.Assign(raw.c_str() + 3);
        return true;
    }
    // Text without a mark is handed over by move, without another copy.
    text = std::move(raw);
    return true;
}

bool LWriteTextFile(const char* path, const char* text) {
    LAtomicFileWriter out;
    // The steps run in order and stop at the first failure. A null text writes an empty file.
    bool ok = out.Begin(path, kTextWriteLockMs) && out.WriteAll(text ? text : "", text ? std::strlen(text) : 0) &&
              out.Commit();
    // The tag is tried whenever the path fits, whether or not the write succeeded.
    if (LPathFits(path)) LTagFileAsUtf8(path);
    return ok;
}

size_t LFdReadText(int fd, char* buffer, size_t n) {
    // The buffer is terminated first, so every early return leaves "". This needs at least one
    // byte, even when n is 0.
    buffer[0] = 0;
    if (fd < 0 || n == 0) return 0;
    ssize_t got;
    do {
        got = read(fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    // The terminator goes at index got, which can be n, so the buffer must hold n + 1 bytes.
    buffer[got] = 0;
    return static_cast<size_t>(got);
}

uint64_t LBufferedFileReader::Read(void* out, uint64_t n) {
    auto* dest = static_cast<uint8_t*>(out);
    uint64_t delivered = 0;
    while (delivered < n) {
        const uint64_t wanted = n - delivered;
        // Large requests are read straight into the caller's memory only when nothing is buffered.
        // Otherwise the buffered bytes would be delivered out of order. For 1000 bytes with 100
        // buffered, the first turn copies the 100, and the next turn reads the other 900 directly.
        if (position == filled && wanted >= 257) {
            // Large requests bypass the buffer.
            while (delivered < n && fd >= 0) {
                ssize_t got = read(fd, dest + delivered, static_cast<size_t>(n - delivered));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                delivered += static_cast<uint64_t>(got);
            }
            return delivered;
        }
        if (position == filled) {
            position = filled = 0;
            // Emptying the window before refilling keeps position ≤ filled ≤ kBufferSize. A closed
            // descriptor, end of file or an error returns what was delivered so far.
            if (fd < 0) return delivered;
            ssize_t got;
            do {
                got = read(fd, buffer, kBufferSize);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return delivered;
            filled = static_cast<uint64_t>(got);
        }
        // The copy takes whichever is smaller: the buffered bytes still unread or the bytes still
        // wanted.
        uint64_t take = filled - position < wanted ? filled - position : wanted;
        std::memcpy(dest + delivered, buffer + position, static_cast<size_t>(take));
        position += take;
        delivered += take;
    }
    return delivered;
}

bool LBufferedFileReader::SeekRelative(int64_t offset) {
    // The descriptor's offset is ahead of the logical position by the unread bytes. With 8192
    // filled and position 1000, SeekRelative(10) moves the descriptor by 10 − 7192 = −7182.
    const int64_t move = offset - static_cast<int64_t>(filled - position);
    position = filled = 0;
    return fd >= 0 && lseek(fd, move, SEEK_CUR) >= 0;
}

int64_t LBufferedFileReader::Tell() const {
    if (fd < 0) return -1;
    off_t at = lseek(fd, 0, SEEK_CUR);
    // The logical position is the descriptor's offset minus the bytes buffered but not yet
    // delivered.
    return at < 0 ? -1 : static_cast<int64_t>(at) - static_cast<int64_t>(filled - position);
}
