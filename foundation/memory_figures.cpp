#include "foundation/memory_figures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// One "Name:   value kB" line of /proc/meminfo, in bytes; false when missing.
bool ReadMeminfoField(const char* name, uint64_t* bytes) {
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return false;
    char line[256];
    const size_t nameLength = std::strlen(name);
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, nameLength) != 0 || line[nameLength] != ':') continue;
        unsigned long long kib = 0;
        if (std::sscanf(line + nameLength + 1, " %llu", &kib) == 1) {
            *bytes = static_cast<uint64_t>(kib) * 1024u;
            found = true;
        }
        break;
    }
    std::fclose(f);
    return found;
}

// The process's virtual size in bytes (first field of /proc/self/statm, in
// pages); 0 when it cannot be read.
uint64_t VirtualSizeBytes() {
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return 0;
    unsigned long long pages = 0;
    const bool ok = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

uint64_t LFreeMemoryBytes() {
    // MemAvailable counts free pages and the page cache the kernel can
    // reclaim, the Linux form of "free plus inactive". Kernels before 3.14
    // lack it; free plus inactive is the fallback.
    uint64_t available = 0;
    if (ReadMeminfoField("MemAvailable", &available)) return available;
    uint64_t freeBytes = 0;
    uint64_t inactive = 0;
    if (!ReadMeminfoField("MemFree", &freeBytes)) return 0;
    ReadMeminfoField("Inactive", &inactive);
    return freeBytes + inactive;
}

int64_t LAvailableMemoryBytes() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0) return -1;
    const uint64_t freeBytes = LFreeMemoryBytes();
    uint64_t result = freeBytes;
    if (limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
        const uint64_t used = VirtualSizeBytes();
        const uint64_t left = cap > used ? cap - used : 0;
        if (left < result) result = left;
    }
    if (result > static_cast<uint64_t>(INT64_MAX)) result = static_cast<uint64_t>(INT64_MAX);
    return static_cast<int64_t>(result);
}
