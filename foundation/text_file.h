// Whole text files and a small buffered reader.
//
// Whole-file reads take a shared flock (waited for up to 5000 ms, the read goes
// on without it); text loading recognises UTF-16 (either byte order) and UTF-8
// byte-order marks and always hands back UTF-8; text writing replaces the file
// in one step (never half a file) under an exclusive flock (waited for up to
// 500 ms) and tags it as UTF-8. LBufferedFileReader reads a descriptor through
// an 8192-byte buffer for the chunk files and the block store.
//
// Any thread may call these; a reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/growable_string.h"

// Reads the whole file into text. True when the file opened and was read to
// its end; false when it cannot be opened or a read fails.
bool LReadWholeFile(const char* path, LStringLongTemplate<char>& text);

// Reads a text file as UTF-8: a UTF-16 file with a byte-order mark (FF FE or
// FE FF) is converted unit by unit, a UTF-8 mark (EF BB BF) is dropped, any
// other content is taken unchanged. False when the file cannot be read.
bool LLoadTextFileUtf8(const char* path, LStringLongTemplate<char>& text);

// Makes text (without its terminator) the file's whole contents and tags the
// file as UTF-8. False when the file could not be written (the old contents
// are then untouched); a path over 259 bytes is refused.
bool LWriteTextFile(const char* path, const char* text);

// Reads up to n bytes from the descriptor into buffer (which holds n + 1) and
// terminates them; nothing read, a failed read or a closed descriptor give "".
// Returns the bytes read.
size_t LFdReadText(int fd, char* buffer, size_t n);

// Reads a descriptor through an 8192-byte buffer. A request of 257 bytes or
// more made while the buffer is empty goes straight to the descriptor. The
// owner opens and closes the descriptor; the reader never closes it.
class LBufferedFileReader {
public:
    static constexpr size_t kBufferSize = 8192;

    explicit LBufferedFileReader(int descriptor = -1)
        : fd(descriptor) {}

    // Bytes delivered: fewer than n only at the end of the file, on a read
    // error or with a closed descriptor.
    uint64_t Read(void* buffer, uint64_t n);
    // Moves to the logical position + offset and empties the buffer.
    bool SeekRelative(int64_t offset);
    // Bytes read from the descriptor but not delivered yet.
    uint64_t Unread() const { return filled - position; }
    // The logical position: where the next delivered byte lies in the file;
    // -1 when the descriptor cannot tell.
    int64_t Tell() const;
    // Forgets the buffered bytes (after the owner moved the descriptor).
    void Reset() { position = filled = 0; }

    int fd = -1;

private:
    uint8_t buffer[kBufferSize];
    uint64_t position = 0;  // next unread byte of the buffer
    uint64_t filled = 0;    // bytes in the buffer
};
