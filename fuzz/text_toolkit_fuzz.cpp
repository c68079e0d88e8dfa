// Feeds arbitrary bytes to the text toolkit: the UTF-8 decoder (checked
// against itself: valid text round-trips), bounded copies, the command-line
// splitter, template expansion, the HTML escaper and the formatter with a
// format only known at run time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/command_line.h"
#include "foundation/formatter.h"
#include "foundation/html_escape.h"
#include "foundation/template_expand.h"
#include "foundation/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();  // stops at the first NUL, as every caller does
    const std::size_t n = std::strlen(t);

    std::vector<char32_t> wide(n + 1);
    const LUtfResult r = LUtf8ToUtf32(wide.data(), t, wide.size());
    if (r == kLUtfNoRoom) __builtin_trap();  // strlen + 1 code points always suffice
    if ((r == kLUtfDone) != LUtf8IsValid(t)) __builtin_trap();
    if (r == kLUtfDone) {
        std::vector<char> back(4 * n + 1);
        if (LUtf32ToUtf8(back.data(), wide.data(), back.size()) != kLUtfDone) __builtin_trap();
        if (std::strcmp(back.data(), t) != 0) __builtin_trap();
    }
    std::vector<char16_t> units(n + 1);
    LUtf8ToUtf16(units.data(), t, units.size());
    LStringLong narrow;
    LUtf16ToStringLong(narrow, units.data());

    char small[7];
    const std::size_t copied = LUtf8CopyBounded(small, t, sizeof small);
    if (copied > sizeof small - 1 || std::strlen(small) != copied) __builtin_trap();

    LCommandLineParser parser(t);
    std::size_t args = 0;
    while (parser.Next() && args < 100000)
        ++args;

    LTemplateVar vars[3];
    LTemplateVarSet(vars[0], "filepath", "'/tmp/a b.wav'");
    LTemplateVarSet(vars[1], "x", t);
    char expanded[260];
    LTemplateExpand(expanded, t, vars);
    if (std::strlen(expanded) > 259) __builtin_trap();

    char html[64];
    LBoundedText bounded{html, 0, sizeof html - 1};
    LHtmlEscapeBounded(bounded, t);
    bounded.Terminate();

    const LFormatArg formatArgs[] = {LMakeFormatArg(42), LMakeFormatArg("text"), LMakeFormatArg(1.5),
                                     LMakeFormatArg(static_cast<const void*>(t))};
    LStringLong formatted;
    AppendFormatV(formatted, t, formatArgs);
    char formattedBounded[32];
    LBoundedText fb{formattedBounded, 0, sizeof formattedBounded - 1};
    LFormatV(fb, t, formatArgs);
    fb.Terminate();
    return 0;
}
