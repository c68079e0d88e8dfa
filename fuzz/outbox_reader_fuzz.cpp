// Reads arbitrary bytes as the outbox "sending.dat" (a file other processes
// of the program, and crashes, write): a valid header gives exactly the whole
// records that follow, each the same bytes when written again (less the
// forced path terminator and the reserved bytes); anything else gives none,
// and "damaged" says when the layout is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dictation/sending/outbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LVector<LSendQueueRecord> records;
    bool damaged = false;
    LOutboxParse(data, size, records, &damaged);
    const bool headerValid = size >= kLOutboxHeaderSize && data[0] == 1 && data[1] == 0 && data[4] == 0x18 &&
                             data[5] == 1 && data[6] == 0 && data[7] == 0;
    const std::size_t whole = headerValid ? (size - kLOutboxHeaderSize) / kLOutboxRecordSize : 0;
    if (records.GetCount() != whole) std::abort();
    const bool wellFormed = headerValid && (size - kLOutboxHeaderSize) % kLOutboxRecordSize == 0;
    if (damaged != (size > 0 && !wellFormed)) std::abort();
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* in = data + kLOutboxHeaderSize + i * kLOutboxRecordSize;
        std::uint8_t out[kLOutboxRecordSize];
        records[i].Encode(out);
        if (std::strlen(records[i].path) > 259 || std::memcmp(out, in, 259) != 0 || out[259] != 0) std::abort();
        if (out[260] != in[260] || std::memcmp(out + 261, "\0\0\0", 3) != 0) std::abort();
        if (std::memcmp(out + 264, in + 264, 16) != 0) std::abort();
        LSendQueueRecord again;
        again.Decode(out);
        if (!again.SameAs(records[i])) std::abort();
    }
    return 0;
}
