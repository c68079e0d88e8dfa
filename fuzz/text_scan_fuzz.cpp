// Wildcard matching against a plain dynamic-programming matcher, and the
// scanners and date-text parser on arbitrary bytes (no crash, buffers kept).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/text_scan.h"

namespace {

// Filled from the end backwards. A '*' matches nothing (i+1, j) or one more name character (i,
// j+1). For "a*" against "ab", match[1][2], match[1][1] and match[0][0] all become 1.
bool ReferenceMatch(const std::string& p, const std::string& n) {
    // match[i][j]: pattern from i matches name from j.
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(n.size() + 1, 0));
    match[p.size()][n.size()] = 1;
    for (std::size_t i = p.size(); i-- > 0;) {
        // j counts down so that match[i][j+1] is ready before match[i][j].
        for (std::size_t j = n.size() + 1; j-- > 0;) {
            if (p[i] == '*') {
                match[i][j] = match[i + 1][j] || (j < n.size() && match[i][j + 1]);
            } else if (j < n.size() && (p[i] == '?' || p[i] == n[j])) {
                match[i][j] = match[i + 1][j + 1];
            }
        }
    }
    return match[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    // When there is no NUL, cut is npos: the pattern is the first 64 bytes and the name is empty.
    const std::string pattern = all.substr(0, std::min<std::size_t>(cut, 64));
    std::string name = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    // The name stops at its own next NUL and keeps at most 256 bytes.
    name = name.substr(0, std::min<std::size_t>(std::strlen(name.c_str()), 256));

    if (LWildcardMatch(pattern.c_str(), name.c_str()) != ReferenceMatch(pattern, name)) std::abort();

    char word[kLTextBufferSize];
    const std::size_t next = LReadWord(all.c_str(), word);
    // The returned position must stay inside the C text, and the word must fit 259 characters.
    if (next > std::strlen(all.c_str()) || std::strlen(word) > 259) std::abort();
    char field[kLTextBufferSize];
    LCopyUntilAnyOf(all.c_str(), pattern.c_str(), field);
    LStringLongTemplate<char> s;
    LReadToken(all.c_str(), s);
    LSplitField(name.c_str(), pattern.c_str(), s);

    LDateTime t = 0;
    if (LDateTimeTextToTime(&t, pattern.c_str(), name.c_str())) {
        char d[kLDateTimeTextSize], h[kLDateTimeTextSize];
        LTimeToDateTimeText(t, d, h);
        // The month shift runs from -100 upward with the input size.
        LTimeAddMonths(t, static_cast<int>(size) - 100);
    }
    char duration[kLDateTimeTextSize];
    std::int64_t ms = 0;
    // The first up to 8 bytes, in native order, with the rest left zero.
    std::memcpy(&ms, data, std::min<std::size_t>(size, sizeof ms));
    LFormatTimeHundredths(ms, duration);
    return 0;
}
