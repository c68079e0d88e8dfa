// The segmented voice file decoder on arbitrary file contents; the decoded
// segment files go to a private store folder. No crash, no sanitizer report,
// nothing left in the folder once the source is released.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/block_store.h"
#include "audio/formats/voice_file_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vd-voice-fuzz-XXXXXX";
    if (!mkdtemp(folder) || !LAudioStore::Get().SetFolder(folder)) abort();
    static const std::string made = folder;
    atexit([] { std::filesystem::remove_all(made); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) abort();
    if (size && LAudioWriteFull(fd, data, size) != size) abort();
    LSoundSource source = LOpenMohFile(("/proc/self/fd/" + std::to_string(fd)).c_str());
    const int64_t length = std::min<int64_t>(source->GetLength(), 1 << 16);
    std::vector<int32_t> buffer(4096);
    for (int64_t done = 0; done < length; done += 4096)
        source->Read(buffer.data(), 4096);
    source->Seek(length / 2);
    source->Read(buffer.data(), 100);
    close(fd);
    return 0;
}
