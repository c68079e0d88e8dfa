// Parses arbitrary bytes as an INI file, then writes a value into it and
// checks that it reads back: the parser and the writer must agree whatever the
// file held before.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::string folder;
    static std::string path = [] {
        char made[] = "/tmp/vd-ini-fuzz.XXXXXX";
        if (!mkdtemp(made)) std::abort();
        folder = made;
        std::atexit([] { LDeleteFolderTree(folder.c_str()); });
        return folder + "/fuzz.ini";
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // The first line's text (up to 40 bytes) names the section and key asked for.
    std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    name = name.substr(0, name.find_first_of("\r\n"));
    char out[kLPathSize];
    LIniGetString(path.c_str(), name.c_str(), name.c_str(), "", out);
    if (std::strlen(out) > kLPathSize - 1) std::abort();
    if (LIniSetString(path.c_str(), name.c_str(), "FuzzKey", "value")) {
        LIniCacheDestroy();
        LIniGetString(path.c_str(), name.c_str(), "FuzzKey", "", out);
        if (std::strcmp(out, "value") != 0 && name.size() <= kLPathSize - 1) std::abort();
    }
    LIniCacheDestroy();
    return 0;
}
