// Appending a block to a shared file (the outbox, the sent log) under an
// exclusive flock, so writers in several processes never interleave their
// records.
//
// Any thread. The file is made private to the user when it is created.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens (creating when missing) the file, waits up to timeoutMs for an
// exclusive lock (the append goes on without it), writes all bytes at the end.
// True when every byte was written; a path over 259 bytes is refused, and so
// is one that holds no regular file (LOpenFileForWriting).
bool LFileAppendLocked(const char* path, const void* bytes, size_t length, uint32_t timeoutMs);
