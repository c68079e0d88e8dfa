// Descriptor I/O shared by the audio file readers and writers: whole reads
// and writes that retry after signals, positioned reads, sizes and the
// little-endian fields of RIFF headers.
//
// Any thread; each call works on the descriptor it is given. Counts are what
// actually moved: a short count means end of file or a failure, never an
// exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/byte_order.h"

// Opens a sound file for reading: LOpenRegularFileForReading, so a named
// pipe or a device under a sound file's name is refused at once instead of
// blocking the reader. -1 on failure, with the failure recorded (naming the
// file and why).
int LAudioOpenRead(const char* path);
// Reads up to n bytes at the current offset, retrying after EINTR and short
// reads until n bytes, end of file or an error; returns the bytes read.
size_t LAudioReadFull(int fd, void* buffer, size_t n);
// The same at an absolute offset (the descriptor's offset does not move).
size_t LAudioPReadFull(int fd, void* buffer, size_t n, uint64_t offset);
// Writes all n bytes at the current offset; returns the bytes written.
size_t LAudioWriteFull(int fd, const void* buffer, size_t n);
// The file's size, or -1 when it cannot be read.
int64_t LAudioFileSize(int fd);
// The descriptor's current offset, or -1.
int64_t LAudioTell(int fd);
// Moves the descriptor's offset; false on failure.
bool LAudioSeek(int fd, int64_t offset);
// Moves the offset to offset and cuts the file there (everything after it
// goes); false on failure.
bool LAudioCutAt(int fd, int64_t offset);
// Closes *fd when it is valid and sets it to -1.
void LAudioClose(int* fd);
