// The Layer III decoder and the MPEG file reader on arbitrary bytes: no crash,
// no read outside a buffer, every Read fills what it was asked for.
//
// The first byte picks how the rest is used: as it is (through the decoder
// and through LMpegSoundSource on a memory file, with seeks), or cut into
// frames that each get a valid header of one stream kind, so that side
// information, scale factors, Huffman data and stereo processing are reached
// without the fuzzer having to find a frame header first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/formats/mp3_decoder.h"
#include "audio/formats/mp3_reader.h"

namespace {

void DecodeAll(const uint8_t* data, size_t size) {
    LMpegMemoryInput input(data, size);
    LMpegFrameHeader first;
    uint64_t offset = 0;
    if (!LMpegFindFrameHeader(input, &first, &offset)) return;
    input.SeekTo(offset);
    LMpegLayer3Decoder decoder(first);
    std::vector<int32_t> out(size_t(decoder.SamplesPerFrame() * decoder.Channels()));
    int64_t passed = 0;
    for (int frames = 0; frames < 64 && decoder.DecodeFrame(input, out.data(), &passed); ++frames) {
        if (frames == 7) decoder.Reset();
    }
}

void ReadThroughSource(const uint8_t* data, size_t size) {
    LUniqueFd fd(memfd_create("mp3fuzz", MFD_CLOEXEC));
    if (!fd) return;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd.Get(), data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    if (lseek(fd.Get(), 0, SEEK_SET) != 0) return;
    bool scan = size > 1 && (data[1] & 1);
    LMpegSoundSource source(std::move(fd), scan, true);
    if (source.Status() != 0) return;
    std::vector<int32_t> buffer(size_t(2048) * source.Channels());
    int64_t length = source.GetLength();
    for (int i = 0; i < 3; ++i) {
        source.Read(buffer.data(), 2048);
        if (size > size_t(8 + i)) source.Seek(int64_t(data[8 + i]) * 97 % (length + 3000) - 1000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int mode = data[0] & 3;
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    if (mode == 0) {
        DecodeAll(body, bodySize);
        ReadThroughSource(body, bodySize);
        return 0;
    }
    // Valid headers: MPEG-1 44.1 kHz 128 kbit/s joint stereo with intensity
    // and middle/side; MPEG-2 22.05 kHz 64 kbit/s the same; MPEG-2.5 8 kHz
    // 16 kbit/s mono.
    static const uint8_t kHeaders[3][4] = {
        {0xFF, 0xFB, 0x90, 0x70}, {0xFF, 0xF3, 0x80, 0x70}, {0xFF, 0xE3, 0x28, 0xC0}};
    const uint8_t* header = kHeaders[mode - 1];
    LMpegFrameHeader h;
    LMpegParseFrameHeader(header, &h);
    size_t frameLength = h.FrameLength();
    std::vector<uint8_t> stream;
    for (size_t at = 0; at < bodySize; at += frameLength - 4) {
        stream.insert(stream.end(), header, header + 4);
        size_t n = std::min(frameLength - 4, bodySize - at);
        stream.insert(stream.end(), body + at, body + at + n);
    }
    DecodeAll(stream.data(), stream.size());
    return 0;
}
