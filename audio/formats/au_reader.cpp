/*
 * Parses the 24-byte header of a Sun AU file or an audio-project block file, moves the descriptor
 * to the data offset and hands it to the headerless reader for the encoding. The fields are
 * big-endian unless the 20 bytes after the header carry the project tag. In that case they are
 * read little-endian and a separate encoding table applies.
 */
#include "audio/formats/au_reader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/pcm_formats.h"
#include "foundation/byte_order.h"
#include "foundation/result.h"
#include "foundation/unique_fd.h"

namespace {}  // namespace

void LOpenAuSource(LSoundSource& out, const char* path) {
    LUniqueFd descriptor(LAudioOpenRead(path));  // closes unless a reader takes it
    const int fd = descriptor.Get();
    if (fd < 0) {
        out = LMakeNullSource(kSourceOpenFailed, LFailureText());
        return;
    }
    uint8_t header[24];
    if (LAudioReadFull(fd, header, 24) != 24) {
        out = LMakeNullSource(kSourceCorrupt, "AU header shorter than 24 bytes");
        return;
    }
    // Only the magic is checked here; the byte order of the fields is settled by the tag below.
    const bool bigMagic = std::memcmp(header, ".snd", 4) == 0;
    if (!bigMagic && std::memcmp(header, "dns.", 4) != 0) {
        out = LMakeNullSource(kSourceCorrupt, "no AU magic at byte 0");
        return;
    }
    uint8_t tag[20];
    // This read moves the offset past the header, which does no harm because the data offset is
    // sought next.
    const bool project = LAudioReadFull(fd, tag, 20) == 20 && std::memcmp(tag, "AudacityBlockFile112", 20) == 0;
    uint32_t field[6];
    for (int i = 0; i < 6; ++i)
        field[i] = project ? LLe32(header + 4 * i) : LBe32(header + 4 * i);
    const uint32_t dataOffset = field[1], dataSize = field[2], encoding = field[3];
    const int32_t rate = static_cast<int32_t>(field[4]);
    // Counts above 255 become 0 and are left for the reader to handle.
    const int channels = field[5] > 255 ? 0 : static_cast<int>(field[5]);
    // An offset below 24 would point inside the header.
    if (dataOffset < 24 || !LAudioSeek(fd, dataOffset)) {
        out =
            LMakeNullSource(kSourceCorrupt, "AU data offset " + std::to_string(dataOffset) + " out of range at byte 4");
        return;
    }
    LSoundSourceBase* reader = nullptr;
    if (project) {
        switch (encoding) {
        // Project block files: encodings 3, 4 and 6 are 16-bit, 24-bit and float samples, all
        // little-endian; dataSize goes to the reader unchanged as the length in bytes.
        case 3: reader = new LRawSoundSource16(std::move(descriptor), rate, channels, dataSize); break;
        case 4: reader = new LRawSoundSource24(std::move(descriptor), rate, channels, dataSize); break;
        case 6: reader = new LRawSoundSourceFloat(std::move(descriptor), rate, channels, dataSize); break;
        default: break;
        }
    } else {
        switch (encoding) {
        // Standard AU encodings: 1 µ-law, 2 8-bit signed, 3 16-bit big-endian, 27 A-law.
        case 1: reader = new LRawSoundSourceMuLaw(std::move(descriptor), rate, channels, dataSize); break;
        case 2: reader = new LRawSoundSource8s(std::move(descriptor), rate, channels, dataSize); break;
        case 3: reader = new LRawSoundSource16be(std::move(descriptor), rate, channels, dataSize); break;
        case 27: reader = new LRawSoundSourceALaw(std::move(descriptor), rate, channels, dataSize); break;
        default: break;
        }
    }
    // Any other encoding leaves the descriptor here, and it closes on return.
    if (!reader) {
        out =
            LMakeNullSource(kSourceUnsupported, "unsupported AU encoding " + std::to_string(encoding) + " at byte 12");
        return;
    }
    out = LSoundSource(reader);
}
