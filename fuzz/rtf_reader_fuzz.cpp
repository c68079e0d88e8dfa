// The edit view's RTF reader on arbitrary bytes (RTF comes from files and
// the clipboard). A document it accepts has UTF-8 run texts and sane
// formats, and what the writer makes of it reads back to the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/controls/text/rtf_document.h"

namespace {

// Names the broken promise's line before stopping.
void Require(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "rtf_reader_fuzz.cpp:%d: promise broken\n", line);
    std::abort();
}

// Well-formed UTF-8 without surrogates.
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size() + (extra == 0)) return false;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c >= 0xD800 && c < 0xE000) return false;
        i += extra + 1;
    }
    return true;
}

std::string Texts(const LRtfDocument& document) {
    std::string all;
    for (const LRtfParagraph& paragraph : document.paragraphs) {
        for (const LRtfRun& run : paragraph.runs)
            all += run.text;
        all += '\n';
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LRtfDocument document;
    if (LRtfRead(std::string_view(reinterpret_cast<const char*>(data), size), document) != kLDone) {
        Require(document.paragraphs.empty());
        return 0;
    }
    Require(!document.paragraphs.empty());
    for (const LRtfParagraph& paragraph : document.paragraphs) {
        Require(paragraph.alignment >= 0 && paragraph.alignment <= 3);
        for (const LRtfRun& run : paragraph.runs) {
            Require(!run.text.empty() && IsUtf8(run.text));
            Require(run.format.halfPoints >= 2 && run.format.halfPoints <= 3276);
        }
    }
    LRtfDocument again;
    Require(LRtfRead(LRtfWrite(document), again) == kLDone);
    Require(Texts(again) == Texts(document));
    return 0;
}
