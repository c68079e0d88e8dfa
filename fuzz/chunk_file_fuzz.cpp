// Reads arbitrary bytes as a chunk file and walks every container: the reader
// must stop cleanly on whatever it is given, and never take more memory than
// the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/chunk_file.h"

namespace {

void Walk(LChunkReader& reader, const LChunkHeader& parent, int depth) {
    for (LChunkCursor cursor(reader, parent); cursor.Valid(); cursor.Next()) {
        const LChunkHeader child = cursor.Current();
        if (child.type == kLChunkContainer && depth < 64) {
            Walk(reader, child, depth + 1);
            continue;
        }
        std::vector<uint8_t> data;
        if (cursor.ReadData(data) && data.size() != child.length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("chunk", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    // Accept any file type: take it from the input itself.
    uint32_t type =
        size >= 10
            ? static_cast<uint32_t>(data[6] | data[7] << 8 | data[8] << 16 | static_cast<uint32_t>(data[9]) << 24)
            : 0;
    LChunkFileReader reader;
    if (reader.Open(fd, type)) {
        Walk(reader, reader.Root(), 0);
        reader.Close();
    }
    close(fd);
    return 0;
}
