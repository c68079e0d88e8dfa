// libFuzzer target: hostile bytes as a WAV file. The reader must give a
// status or samples, never crash, hang or read out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/formats/wav_reader.h"

namespace {

std::string FuzzPath() {
    static std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/vd_wav_fuzz_" + std::to_string(::getpid()) + ".wav";
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    LSetWavGrowSettleTime(0);
    LSoundSource source = LOpenWavSource(path.c_str());
    const int ch = source->Channels();
    std::vector<int32_t> buffer(static_cast<size_t>(4096) * ch);
    const int64_t length = source->GetLength();
    (void)source->IsGrowing();
    // A bounded amount from the start, around the middle and past the end.
    for (int64_t at : {int64_t(-100), length / 2, length - 10, length + 5}) {
        source->Seek(at);
        for (int i = 0; i < 4; ++i)
            source->Read(buffer.data(), 4096);
    }
    std::vector<uint8_t> record;
    (void)LGetWaveFormatName(record, path.c_str());
    return 0;
}
