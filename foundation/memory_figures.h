// Memory figures asked before loading something large into memory (a whole
// XML document, say), so that a file too big for the machine fails with a
// clear message instead of the process running out of memory.
//
// Any thread may call them; each call reads the figures afresh.
#pragma once

#include <cstdint>

// Bytes the system can hand out without swapping: the kernel's estimate of
// available memory (free pages plus reclaimable caches). 0 when it cannot be
// read.
uint64_t LFreeMemoryBytes();

// Bytes this process may still allocate: the soft data-segment limit minus the
// process's virtual size, or LFreeMemoryBytes() when that is smaller; never
// below 0. -1 when the limit cannot be read.
int64_t LAvailableMemoryBytes();
