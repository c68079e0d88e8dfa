// The GSM 06.10 and VOC readers on arbitrary file contents (headerless
// ".gsm", tag-49 data with any data size, a tag-49 WAVE file with fuzzed
// format fields, VOC block lists), read to the end and seeked about; and the
// GSM encoder on arbitrary 32-bit samples. No crash, no sanitizer report,
// every read fills the whole request.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/gsm_codec.h"
#include "audio/formats/gsm_files.h"
#include "audio/formats/voc_reader.h"
#include "audio/formats/wav_reader.h"

namespace {

// An in-memory file reachable by path.
struct MemFile {
    int fd = -1;
    std::string path;
    MemFile(const uint8_t* data, size_t size) {
        fd = memfd_create("fuzz", MFD_CLOEXEC);
        if (fd < 0) abort();
        if (size && LAudioWriteFull(fd, data, size) != size) abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { close(fd); }
};

void Exercise(const LSoundSource& source, const uint8_t* ctl, size_t ctlSize) {
    const int ch = source->Channels();
    std::vector<int32_t> buf(static_cast<size_t>(8192) * ch + 1);
    const int64_t length = source->GetLength();
    int64_t left = std::min<int64_t>(length, 100000);
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, 4000 + left % 4192);
        buf[static_cast<size_t>(n * ch)] = 0x5A5A5A5A;
        source->Read(buf.data(), n);
        if (buf[static_cast<size_t>(n * ch)] != 0x5A5A5A5A) abort();  // wrote past the request
        left -= n;
    }
    for (size_t i = 0; i + 3 <= ctlSize && i < 24; i += 3) {
        const int64_t target = (static_cast<int64_t>(ctl[i] | ctl[i + 1] << 8) - 1000) * (1 + ctl[i + 2] % 7);
        source->Seek(target);
        const int64_t n = 1 + ctl[i + 2] * 31;
        source->Read(buf.data(), n);
        if (source->Status() == 0 && target >= 0 && source->GetPosition() != target + n) abort();
    }
}

std::string Le(uint32_t v, int bytes) {
    std::string s(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = LRegisterGsmWavCodecs();
    (void)registered;
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 5;
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    switch (mode) {
    case 0: {  // VOC: the input after the standard header
        std::string file = std::string("Creative Voice File\x1a\x1a\0\x0a\x01\x29\x11", 26);
        file.append(reinterpret_cast<const char*>(body), bodySize);
        MemFile f(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        Exercise(LOpenVocSource(f.path.c_str()), body, bodySize);
        break;
    }
    case 1: {  // headerless GSM
        MemFile f(body, bodySize);
        Exercise(LOpenGsmFile(f.path.c_str()), body, bodySize);
        break;
    }
    case 2: {  // tag-49 data with a fuzzed data size and start
        if (bodySize < 5) return 0;
        const uint32_t dataSize = LLe32(body);
        MemFile f(body + 4, bodySize - 4);
        LUniqueFd fd(LAudioOpenRead(f.path.c_str()));
        LAudioSeek(fd.Get(), body[4] % 8);
        Exercise(LCreateWav49GsmSource(std::move(fd), dataSize, 8000), body, bodySize);
        break;
    }
    case 3: {  // a tag-49 WAVE file with fuzzed channels, rate and data size
        if (bodySize < 10) return 0;
        const std::string fmt = Le(49, 2) + Le(body[0] % 4, 2) + Le(LLe32(body + 1) % 200000, 4) + Le(1625, 4) +
                                Le(65, 2) + Le(0, 2) + Le(2, 2) + Le(320, 2);
        std::string file = "RIFF" + Le(0xFFFFFFFFu, 4) + "WAVEfmt " + Le(20, 4) + fmt + "data" + Le(LLe32(body + 5), 4);
        file.append(reinterpret_cast<const char*>(body + 9), bodySize - 9);
        MemFile f(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        Exercise(LOpenWavSource(f.path.c_str()), body, bodySize);
        break;
    }
    default: {  // the encoder and decoder on arbitrary samples
        std::vector<int32_t> samples(kGsmPairSamples, 0);
        std::memcpy(samples.data(), body, std::min(bodySize, samples.size() * 4));
        LGsmEncoderState enc;
        LGsmDecoderState dec;
        uint8_t pair[kGsmPairBytes];
        int32_t out[kGsmPairSamples];
        for (int i = 0; i < 3; ++i) {
            LGsmEncodePair65(enc, samples.data(), pair);
            LGsmDecodePair65(dec, pair, out);
        }
        break;
    }
    }
    return 0;
}
