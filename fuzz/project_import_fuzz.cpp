// The project import on arbitrary project XML beside a real data folder with
// one block file (so fuzzed names can reach it, and must stay inside the
// project's folder). No crash, no sanitizer report.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/formats/block_store.h"
#include "audio/formats/project_import.h"
#include "foundation/task_context.h"

namespace {
std::string g_project;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vd-project-fuzz-XXXXXX";
    if (!mkdtemp(folder)) abort();
    const std::string root = folder;
    static const std::string made = folder;
    atexit([] { std::filesystem::remove_all(made); });
    if (!LAudioStore::Get().SetFolder((root + "/store").c_str())) abort();
    mkdir((root + "/p").c_str(), 0700);
    mkdir((root + "/p/d").c_str(), 0700);
    mkdir((root + "/p/d/e00").c_str(), 0700);
    mkdir((root + "/p/d/e00/d00").c_str(), 0700);
    std::string block = "dns.";
    const uint32_t header[5] = {64, 32, 3, 8000, 1};
    block.append(reinterpret_cast<const char*>(header), sizeof header);
    block += "AudacityBlockFile112" + std::string(52, '\x11');
    std::ofstream(root + "/p/d/e00/d00/e0000a.au", std::ios::binary) << block;
    g_project = root + "/p/fuzz.aup";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(g_project, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    LDefaultTaskContext task;
    LSoundSource source;
    LImportAudacityProject(source, task, g_project.c_str());
    std::vector<int32_t> buffer(4096);
    if (source->GetLength() > 0) source->Read(buffer.data(), 4096);
    return 0;
}
