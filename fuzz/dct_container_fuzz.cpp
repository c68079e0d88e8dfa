// libFuzzer target: hostile bytes as a ".dct" container. Loading (without a
// key and with one) must give a status and a message, never crash, hang,
// read out of bounds or allocate more than the file holds; a container that
// loads has its audio opened and read a little.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/dct_channel_audio.h"
#include "dictation/dct_container.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp");
}

std::string FuzzPath() {
    static std::string path = TempRoot() + "/vd_dct_fuzz_" + std::to_string(::getpid()) + ".dct";
    return path;
}

void LoadOnce(const char* path, const char* key) {
    LDefaultTaskContext task;
    LDctReadInfo info;
    LDctReader reader;
    std::snprintf(reader.path, sizeof reader.path, "%s", path);
    std::snprintf(reader.key, sizeof reader.key, "%s", key);
    reader.info = &info;
    if (LDctLoadFile(task, reader) != kLDone || reader.channels.IsEmpty()) return;
    LSoundSource source;
    LDctOpenAudio(task, reader.channels, source);
    if (source->Status() != kSourceOk) return;
    std::vector<int32_t> buffer(static_cast<size_t>(1024) * source->Channels());
    for (int i = 0; i < 4; ++i)
        source->Read(buffer.data(), 1024);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The audio reader's temporary files go to the caches folder: keep them
    // out of the real one.
    const std::string cache = TempRoot() + "/vd_dct_fuzz_cache_" + std::to_string(::getpid());
    ::mkdir(cache.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    LoadOnce(path.c_str(), "");
    LoadOnce(path.c_str(), "fuzz");
    return 0;
}
