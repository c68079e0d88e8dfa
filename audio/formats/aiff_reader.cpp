/*
 * Parses AIFF and AIFC headers by walking IFF chunks. It checks the 12-byte FORM header and reads
 * COMM for channels, sample size, rate and, in AIFC, the compression type. It then finds SSND and
 * leaves the descriptor at the first sample byte. MakeReader turns the form and compression type
 * into a headerless reader, which takes over the descriptor together with the data length in
 * bytes. Each failure becomes a null source whose text carries the descriptor's current byte
 * offset from At.
 */
#include "audio/formats/aiff_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/pcm_formats.h"
#include "foundation/byte_order.h"
#include "foundation/result.h"
#include "foundation/unique_fd.h"

namespace {

// Tells the descriptor's current offset, so the text names where parsing stopped, not where the
// chunk began.
std::string At(int fd, const char* what) {
    return std::string(what) + " at byte " + std::to_string(LAudioTell(fd));
}

// Compares exactly four bytes, since chunk and type ids in the file are not NUL-terminated.
bool Is(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The reader for the form and compression type; null for what is not read.
LSoundSourceBase* MakeReader(LUniqueFd& fd, bool aifc, const uint8_t* compression, int bits, int32_t rate, int channels,
                             uint64_t length) {
    // AIFF, and AIFC with "NONE" or "twos", hold big-endian integers; "sowt" holds the same sizes
    // little-endian.
    const bool plain = !aifc || Is(compression, "NONE") || Is(compression, "twos");
    if (plain || Is(compression, "sowt")) {
        const bool le = !plain;
        switch (bits) {
        // Eight-bit samples are single bytes, so one signed reader serves both byte orders.
        case 8: return new LRawSoundSource8s(std::move(fd), rate, channels, length);
        case 16:
            return le ? static_cast<LSoundSourceBase*>(new LRawSoundSource16(std::move(fd), rate, channels, length))
                      : new LRawSoundSource16be(std::move(fd), rate, channels, length);
        case 24:
            return le ? static_cast<LSoundSourceBase*>(new LRawSoundSource24(std::move(fd), rate, channels, length))
                      : new LRawSoundSource24be(std::move(fd), rate, channels, length);
        case 32:
            return le ? static_cast<LSoundSourceBase*>(new LRawSoundSource32(std::move(fd), rate, channels, length))
                      : new LRawSoundSource32be(std::move(fd), rate, channels, length);
        // Other sample sizes give null, and the caller reports an unsupported variant.
        default: return nullptr;
        }
    }
    // The float and G.711 types accept either case of the four-character id.
    if (Is(compression, "fl32") || Is(compression, "FL32"))
        return new LRawSoundSourceFloatBe(std::move(fd), rate, channels, length);
    if (Is(compression, "fl64") || Is(compression, "FL64"))
        return new LRawSoundSourceDoubleBe(std::move(fd), rate, channels, length);
    if (Is(compression, "alaw") || Is(compression, "ALAW"))
        return new LRawSoundSourceALaw(std::move(fd), rate, channels, length);
    if (Is(compression, "ulaw") || Is(compression, "ULAW"))
        return new LRawSoundSourceMuLaw(std::move(fd), rate, channels, length);
    return nullptr;
}

}  // namespace

bool LFindIffChunk(int fd, const char id[4], uint32_t* size) {
    uint8_t header[8];
    // Reads 8-byte chunk headers until the id matches; end of file or a short header gives false.
    while (LAudioReadFull(fd, header, 8) == 8) {
        const uint32_t chunkSize = LBe32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return true;
        }
        // Sizes of 2^31 and above end the walk with false instead of seeking on.
        if (static_cast<int32_t>(chunkSize) < 0) return false;
        const int64_t here = LAudioTell(fd);
        // Skips the body plus its pad byte: a 5-byte chunk moves 6 bytes on, and a 6-byte chunk
        // also moves 6.
        if (here < 0 || !LAudioSeek(fd, here + chunkSize + (chunkSize & 1))) return false;
    }
    return false;
}

int64_t LAiffExtendedToRate(const uint8_t bytes[10]) {
    const uint32_t mantissa = LBe32(bytes + 2);
    // Uses only the low byte of the exponent and the top 32 mantissa bits. Worked: 44100 Hz is
    // stored with low exponent byte 14 and mantissa 0xAC440000, so the shift is 16 and the result
    // is 0xAC44 = 44100.
    const int e = bytes[1];
    if (e > 30) return -1;
    if (e == 30) return mantissa;
    const int shift = 30 - e;
    // Rounds to the nearest integer by adding the highest bit that was shifted out.
    return (mantissa >> shift) + ((mantissa >> (shift - 1)) & 1);
}

void LOpenAiffSource(LSoundSource& out, const char* path) {
    LUniqueFd descriptor(LAudioOpenRead(path));  // closes unless a reader takes it
    const int fd = descriptor.Get();
    if (fd < 0) {
        out = LMakeNullSource(kSourceOpenFailed, LFailureText());
        return;
    }
    uint8_t form[12];
    // Only the ids at bytes 0 and 8 are checked; the FORM size is not.
    if (LAudioReadFull(fd, form, 12) != 12 || !Is(form, "FORM") || !(Is(form + 8, "AIFF") || Is(form + 8, "AIFC"))) {
        out = LMakeNullSource(kSourceCorrupt, "no AIFF form header at byte 0");
        return;
    }
    const bool aifc = Is(form + 8, "AIFC");
    uint32_t commSize = 0;
    // The chunk walk starts right after the 12-byte form header.
    if (!LFindIffChunk(fd, "COMM", &commSize)) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "no COMM chunk found, stopped"));
        return;
    }
    // 282 bytes is the whole comm buffer, so a larger AIFC COMM chunk is refused instead of being
    // read in part.
    if (aifc && commSize > 282) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "COMM chunk too large"));
        return;
    }
    uint8_t comm[282] = {};
    // AIFF needs only the 18 standard bytes (channels, frame count, sample size, rate); AIFC reads
    // the whole chunk so that the compression type at byte 18 is present.
    const size_t want = aifc ? commSize : std::min<uint32_t>(commSize, 18);
    const int64_t commStart = LAudioTell(fd);
    // The size test comes first, so a chunk under 18 bytes fails without a read.
    if (commSize < 18 || LAudioReadFull(fd, comm, want) != want) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "COMM chunk too short"));
        return;
    }
    if (aifc && commSize < 22) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "AIFC COMM chunk without a compression type"));
        return;
    }
    // Leaves the offset after COMM and its pad byte, so an SSND chunk placed before COMM is not
    // found.
    if (!LAudioSeek(fd, commStart + commSize + (commSize & 1))) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "cannot move past the COMM chunk"));
        return;
    }
    // The frame count at bytes 2 to 5 is not used; the data length comes from the SSND size
    // instead.
    const int channels = LBe16(comm);
    const int bits = LBe16(comm + 6);
    const int64_t rate = LAiffExtendedToRate(comm + 8);
    // Catches the -1 from an exponent above 30 and any rate an int32_t cannot hold.
    if (rate < 1 || rate > INT32_MAX) {
        out = LMakeNullSource(kSourceCorrupt,
                              "impossible sample rate in the COMM chunk at byte " + std::to_string(commStart + 8));
        return;
    }
    uint32_t ssndSize = 0;
    if (!LFindIffChunk(fd, "SSND", &ssndSize)) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "no SSND chunk after COMM, stopped"));
        return;
    }
    uint8_t ssnd[8];
    if (LAudioReadFull(fd, ssnd, 8) != 8) {
        out = LMakeNullSource(kSourceCorrupt, At(fd, "SSND chunk too short"));
        return;
    }
    // The data begins offset bytes after the block header (0 in practice).
    const uint32_t offset = LBe32(ssnd);
    // The 4-byte offset and 4-byte block size count in the chunk size but are not data; a size
    // under 8 means there is no data.
    uint64_t length = ssndSize < 8 ? 0 : ssndSize - 8;
    if (offset > 0) {
        length = offset < length ? length - offset : 0;
        // Worked: an SSND size of 1008 with offset 8 leaves 1000 and then 992 data bytes, and the
        // descriptor moves 8 bytes past the block header.
        if (!LAudioSeek(fd, LAudioTell(fd) + offset)) {
            out = LMakeNullSource(kSourceCorrupt, At(fd, "SSND offset out of range"));
            return;
        }
    }
    // On success the reader owns the descriptor; on null it is still held here and closes on
    // return.
    LSoundSourceBase* reader =
        MakeReader(descriptor, aifc, comm + 18, bits, static_cast<int32_t>(rate), channels, length);
    if (!reader) {
        out = LMakeNullSource(kSourceVariantUnsupported, aifc ? "unsupported AIFC compression or sample size"
                                                              : "unsupported AIFF sample size " + std::to_string(bits));
        return;
    }
    out = LSoundSource(reader);
}
