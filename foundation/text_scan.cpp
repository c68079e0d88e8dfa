#include "foundation/text_scan.h"

#include <cstring>
#include <string_view>

namespace {

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Bytes are compared as unsigned so UTF-8 text counts as word bytes.
bool IsWordByte(char c) {
    return static_cast<unsigned char>(c) > 32;
}
bool IsGapByte(char c) {
    return c != 0 && static_cast<unsigned char>(c) < 33;
}

}  // namespace

bool LWildcardMatch(const char* pattern, const char* name) {
    const char* p = OrEmpty(pattern);
    const char* n = OrEmpty(name);
    // Greedy walk with one back-tracking point: the latest '*' seen. Moving
    // that star one byte further is all a failed match needs, so no pattern
    // costs more than pattern x name steps.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            starP = ++p;
            starN = n;
        } else if (*p && (*p == '?' || *p == *n)) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

std::size_t LReadWord(const char* text, char (&word)[kLTextBufferSize]) {
    const char* t = OrEmpty(text);
    std::size_t i = 0, kept = 0;
    for (; IsWordByte(t[i]); ++i) {
        if (kept < kLTextBufferSize - 1) word[kept++] = t[i];
    }
    word[kept] = 0;
    while (IsGapByte(t[i]))
        ++i;
    return i;
}

std::size_t LSpanOf(const char* text, const char* set) {
    return std::strspn(OrEmpty(text), OrEmpty(set));
}

std::size_t LCopyUntilAnyOf(const char* text, const char* delimiters, char (&out)[kLTextBufferSize]) {
    const char* t = OrEmpty(text);
    const std::size_t n = std::strcspn(t, OrEmpty(delimiters));
    const std::size_t kept = n < kLTextBufferSize - 1 ? n : kLTextBufferSize - 1;
    std::memcpy(out, t, kept);
    out[kept] = 0;
    return n;
}

std::uint64_t LReadToken(const char* text, LStringLongTemplate<char>& out) {
    const char* t = OrEmpty(text);
    const std::size_t n = std::strcspn(t, "\n\r");
    out.Reserve(260);
    out.Clear();
    out.Append(std::string_view(t, n));
    return n;
}

std::uint64_t LSplitField(const char* text, const char* delimiters, LStringLongTemplate<char>& out) {
    const char* t = OrEmpty(text);
    const std::size_t n = std::strcspn(t, OrEmpty(delimiters));
    out.Clear();
    out.Append(std::string_view(t, n));
    return n;
}
