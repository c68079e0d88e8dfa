// Reads arbitrary bytes as a name from outside (a received attachment, a
// dropped file) and as a line for the debug log. The repaired name must be
// valid UTF-8 within 259 bytes and hold no control, reordering character or
// separator; the log's text must be valid UTF-8 with none of those either.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/unicode.h"

namespace {

// Valid UTF-8 with no control or reordering character.
bool PlainText(const char* text) {
    for (const char* p = text; *p;) {
        char32_t c = 0;
        const std::size_t n = LUtf8DecodeNext(p, &c);
        if (n == 0 || LIsControlOrBidiCharacter(c)) return false;
        p += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string escaped = LEscapeLogText(text);
    if (!PlainText(escaped.c_str()) || escaped.size() != std::strlen(escaped.c_str())) std::abort();

    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());  // names are C strings
    char name[kLPathSize];
    const bool kept = LMakeValidFileName(text.c_str(), name);
    if (kept != (name[0] != 0) || std::strlen(name) > kLPathSize - 1 || !PlainText(name) || name[0] == '.' ||
        std::strpbrk(name, ":/\\"))
        std::abort();
    return 0;
}
