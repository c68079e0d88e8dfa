// libFuzzer target: hostile bytes as a sound file for the platform audio
// file service. The first byte picks the file's extension (the library
// guesses some formats from it). The reader must give a status or samples,
// never crash, hang or read out of bounds. Extensions that would start the
// converter program are left out: the target exercises the library and our
// reader, not process starts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/formats/platform_audio_file.h"

namespace {

std::string FuzzPath(const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vd_platform_fuzz_" + std::to_string(::getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {".xyz", ".flac", ".ogg", ".aiff", ".au", ".wav", ".opus", ".raw"};
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
    const std::string path = FuzzPath(extension);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    LSoundSource source = LOpenExtAudioFileSource(path.c_str());
    const int ch = source->Channels();
    std::vector<int32_t> buffer(static_cast<size_t>(2048) * ch);
    const int64_t length = source->GetLength();
    for (int64_t at : {int64_t(-100), int64_t(0), length / 2, length - 10, length + 5}) {
        source->Seek(at);
        source->Read(buffer.data(), 2048);
    }
    source.ResetToNull();
    ::unlink(path.c_str());
    return 0;
}
