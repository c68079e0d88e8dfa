// Reads arbitrary bytes as a typist's status file (".sta" files come from the
// typist's side through a shared folder or an FTP server): the records read
// must be exactly the whole records the bytes hold, each status text
// terminated within its 16 bytes and cleaned of control, reordering and
// broken characters as a name from outside is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dictation/sending/send_job.h"
#include "foundation/unicode.h"

namespace {

uint32_t U32(const std::uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<LStatusFileRecord> records;
    const bool read = LParseStatusFile(data, size, records);
    const uint32_t version = size >= 4 ? U32(data) : 0xFFFFFFFFu;
    const std::size_t recordSize = version == 0 ? 20 : 24;
    const std::size_t whole = version <= 1 ? (size - 4) / recordSize : 0;
    if (read != (whole > 0) || records.size() != (read ? whole : 0)) std::abort();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint8_t* at = data + 4 + i * recordSize;
        const LStatusFileRecord& r = records[i];
        char raw[16] = {};
        std::memcpy(raw, at + 4, 15);
        if (r.fileNumber != U32(at) || r.status[15] != 0 || LDropControlCharacters(raw) != r.status) std::abort();
        if (r.stamp != (version == 1 ? U32(at + 20) : 0)) std::abort();
    }
    return 0;
}
