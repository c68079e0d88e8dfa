// The DS2 decoder on arbitrary block files (with a table file of made-up
// values), and the table-file parser on arbitrary text. The first input byte
// chooses which. No crash, no sanitizer report.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/formats/ds2_decoder.h"
#include "foundation/task_context.h"

namespace {
std::string g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vd-ds2-fuzz-XXXXXX";
    if (!mkdtemp(folder)) abort();
    g_folder = folder;
    atexit([] { std::filesystem::remove_all(g_folder); });
    setenv("XDG_CACHE_HOME", folder, 1);  // the decoder's temporary files
    std::ofstream tables(g_folder + "/tables.txt");
    const char* names[] = {"mode0_reflection", "mode6_reflection", "mode6_pitch_gain", "mode6_pulse_scale"};
    const int counts[] = {448, 4096, 64, 64};
    for (int t = 0; t < 4; ++t) {
        tables << names[t] << "\n";
        for (int i = 0; i < counts[t]; ++i)
            tables << (t < 2 ? -0.9 + 1.8 * (i % 97) / 97.0 : i * 40.0) << " ";
        tables << "\n";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        LDssTables tables;
        std::string error;
        LDssParseTables(reinterpret_cast<const char*>(data + 1), size - 1, tables, error);
        return 0;
    }
    const std::string path = g_folder + "/in.ds2";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    LDefaultTaskContext task;
    LDssDecodeRequest request;
    request.sourcePath = path;
    request.tableFile = g_folder + "/tables.txt";
    LDecodeDssFile(task, request);
    if (!request.outputPath.empty()) unlink(request.outputPath.c_str());
    return 0;
}
