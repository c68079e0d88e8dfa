// The FTP listing parsers on arbitrary server output: every line of the
// input through the LIST parsers and the MLSD fact parser. An accepted entry
// has a non-empty name without control bytes, sane date fields, and a local
// name made from it is a plain base name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ftp_listing.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckEntry(const LFtpListEntry& entry) {
    const std::size_t n = strnlen(entry.name, sizeof entry.name);
    Require(n > 0 && n < sizeof entry.name);
    for (std::size_t i = 0; i < n; ++i)
        Require(static_cast<unsigned char>(entry.name[i]) >= 32);
    if (entry.hasDate) Require(entry.month >= 1 && entry.month <= 12 && entry.day >= 1 && entry.day <= 31);
    if (entry.hasTime) Require(entry.hour >= 0 && entry.hour <= 24 && entry.minute >= 0 && entry.minute <= 59);
    char local[kLTextBufferSize];
    if (LFtpMakeLocalFileName(entry.name, local)) {
        Require(std::strchr(local, '/') == nullptr && std::strchr(local, '\\') == nullptr);
        Require(std::strcmp(local, ".") != 0 && std::strcmp(local, "..") != 0 && local[0] != 0);
        for (const char* p = local; *p; ++p)
            Require(static_cast<unsigned char>(*p) >= 32);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const LFtpListDay today{2024, 2, 29};
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        LFtpListEntry entry;
        if (LFtpParseListLineOn(line.c_str(), entry, today)) CheckEntry(entry);
        if (LFtpParseFactLine(line.c_str(), entry)) CheckEntry(entry);
        char mode[kLTextBufferSize];
        LFtpParseUnixPermissions(line.c_str(), mode);
        Require(std::strlen(mode) < sizeof mode);
        LFtpListEntry dated;
        LFtpParseListDate(line.data(), line.size(), dated);
        LFtpParseListTime(line.data(), line.size(), dated);
        uint64_t value = 0;
        LParseSize(line.data(), line.size(), &value);
        start = end + 1;
    }
    return 0;
}
