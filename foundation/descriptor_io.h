// Whole runs of bytes through a file descriptor: a write that resumes after
// interruptions and short writes, and a read to the end with a size cap.
// Any thread; errno tells why a call failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all n bytes, resuming after interruptions and short writes; false on
// an error (errno says which; a write of nothing counts as EIO).
bool LWriteAll(int fd, const void* data, size_t n);

// Reads from the descriptor to its end, appending to out; false on a read
// error or when more than limit bytes arrive.
bool LReadAll(int fd, std::string& out, size_t limit = SIZE_MAX);
