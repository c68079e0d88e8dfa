/*
 * Tests the formatter behind LStringLong::Format and the buffer helpers, along with a few small
 * text conversions. LFormatAccepts checks a literal format against its argument types at compile
 * time. The static_asserts show the supported subset being accepted and mismatched types, wrong
 * counts and unsupported flags or conversions being rejected. Runtime tests compare numeric output
 * with glibc's snprintf, then cover the deliberate differences: %s ignores width and precision, %U
 * and %H escape text, outputs are bounded, and runtime formats skip arguments of the wrong kind.
 * %U is also checked against Python's urllib.parse.quote, run as a child process.
 */
#include "foundation/formatter.h"
#include "foundation/unicode.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// ---- The compile-time check: a wrong argument type does not build. ----

static_assert(LFormatAccepts<"plain text">);
static_assert(LFormatAccepts<"%d items", int>);
static_assert(LFormatAccepts<"%u %x %X %o", unsigned, unsigned, std::uint16_t, std::uint8_t>);
static_assert(LFormatAccepts<"%lld %llu %ld %zu %zd", long long, unsigned long long, long, std::size_t, ssize_t>);
static_assert(LFormatAccepts<"%lld", int>);  // widening into the 64-bit slot is fine
static_assert(LFormatAccepts<"%c%c", char, int>);
static_assert(LFormatAccepts<"%5.2f %e %g", double, float, double>);
static_assert(LFormatAccepts<"%Lf %.3Le", long double, long double>);
// %U and %H take the same string arguments as %s.
static_assert(LFormatAccepts<"%s %U %H", const char*, char*, const char*>);
// Besides C strings, %s takes an LStringLong itself and nullptr, which prints nothing in the text
// test below.
static_assert(LFormatAccepts<"%s", LStringLong>);
static_assert(LFormatAccepts<"%s", decltype(nullptr)>);
static_assert(LFormatAccepts<"%p %p", void*, const char*>);
// Both %% and a width-decorated %5% print one percent sign and consume no argument.
static_assert(LFormatAccepts<"100%% %5%">);

static_assert(!LFormatAccepts<"%d", const char*>);
static_assert(!LFormatAccepts<"%s", int>);
static_assert(!LFormatAccepts<"%d", long long>);  // would keep only 32 of 64 bits
// Without a length modifier, %x takes no 64-bit value, just as %d does not.
static_assert(!LFormatAccepts<"%x", std::size_t>);
static_assert(!LFormatAccepts<"%f", int>);
// The L modifier must pair with long double exactly, in both directions.
static_assert(!LFormatAccepts<"%f", long double>);
static_assert(!LFormatAccepts<"%Lf", double>);
static_assert(!LFormatAccepts<"%s", double>);
static_assert(!LFormatAccepts<"%p", int>);
static_assert(!LFormatAccepts<"%d">);            // too few arguments
static_assert(!LFormatAccepts<"%d", int, int>);  // too many
static_assert(!LFormatAccepts<"%n", int*>);      // no conversion writes through a pointer
static_assert(!LFormatAccepts<"%-5d", int>);     // no flags but '0'
static_assert(!LFormatAccepts<"%*d", int, int>);
// No h modifier is supported, so short values have no conversion of their own.
static_assert(!LFormatAccepts<"%hd", short>);
// Only the lower-case %e is supported, while %X is allowed for hex.
static_assert(!LFormatAccepts<"%E", double>);
static_assert(!LFormatAccepts<"%5.2.1f", double>);
// The z modifier belongs only to integer conversions.
static_assert(!LFormatAccepts<"%zf", double>);
static_assert(!LFormatAccepts<"%lc", int>);
static_assert(!LFormatAccepts<"50%", int>);  // a '%' at the end takes no conversion

// ---- Agreement with glibc's snprintf. ----

#define EXPECT_AGREES_WITH_GLIBC(format, ...)                                                                          \
    do {                                                                                                               \
        LStringLong ours;                                                                                              \
        ours.Format(format, __VA_ARGS__);                                                                              \
        char theirs[600];                                                                                              \
        std::snprintf(theirs, sizeof theirs, format, __VA_ARGS__);                                                     \
        EXPECT_STREQ(ours.c_str(), theirs) << "format \"" << format << '"';                                            \
    } while (0)

TEST(Formatter, integer_conversions_agree_with_glibc) {
    EXPECT_AGREES_WITH_GLIBC("%d", 0);
    EXPECT_AGREES_WITH_GLIBC("%d|%i", -42, 42);
    // INT_MIN's magnitude does not fit in an int, so this checks that the sign is handled without
    // overflow.
    EXPECT_AGREES_WITH_GLIBC("%d", INT_MIN);
    EXPECT_AGREES_WITH_GLIBC("[%5d]", 42);
    // With zero padding, the sign comes before the zeros: "-0042".
    EXPECT_AGREES_WITH_GLIBC("[%05d]", -42);
    EXPECT_AGREES_WITH_GLIBC("[%.3d]", 7);
    // Precision sets the minimum number of digits and width pads the whole result: "    -007".
    EXPECT_AGREES_WITH_GLIBC("[%8.3d]", -7);
    EXPECT_AGREES_WITH_GLIBC("%u", 4000000000u);
    EXPECT_AGREES_WITH_GLIBC("%x", 0xdeadbeefu);
    EXPECT_AGREES_WITH_GLIBC("%X", 0xabcu);
    EXPECT_AGREES_WITH_GLIBC("[%08x]", 255u);
    EXPECT_AGREES_WITH_GLIBC("%o", 8u);
    EXPECT_AGREES_WITH_GLIBC("%ld", LONG_MIN);
    EXPECT_AGREES_WITH_GLIBC("%lu", ULONG_MAX);
    EXPECT_AGREES_WITH_GLIBC("%lld", LLONG_MIN);
    EXPECT_AGREES_WITH_GLIBC("%llu", ULLONG_MAX);
    EXPECT_AGREES_WITH_GLIBC("%llx", 0x123456789abcdefULL);
    EXPECT_AGREES_WITH_GLIBC("[%20llo]", 01234567012345670ULL);
    EXPECT_AGREES_WITH_GLIBC("%zu", SIZE_MAX);
    EXPECT_AGREES_WITH_GLIBC("%zd", static_cast<ssize_t>(-5));
    EXPECT_AGREES_WITH_GLIBC("%c%c", 'A', 'z');
    EXPECT_AGREES_WITH_GLIBC("[%3c]", 'q');
}

TEST(Formatter, floating_conversions_agree_with_glibc) {
    EXPECT_AGREES_WITH_GLIBC("%e", 12345.678);
    EXPECT_AGREES_WITH_GLIBC("%.2e", -0.000123);
    EXPECT_AGREES_WITH_GLIBC("%f", 3.14159);
    // 2.5 and 3.5 are exact in binary, so this checks ties, which glibc rounds to even: 2 and 4.
    EXPECT_AGREES_WITH_GLIBC("%.0f|%.0f", 2.5, 3.5);
    EXPECT_AGREES_WITH_GLIBC("[%10.3f]", -1.5);
    EXPECT_AGREES_WITH_GLIBC("[%012.4f]", 3.14159);
    EXPECT_AGREES_WITH_GLIBC("%g|%g", 0.0001, 1e20);
    EXPECT_AGREES_WITH_GLIBC("%.3g", 1234.5);
    EXPECT_AGREES_WITH_GLIBC("%lf", 2.0);
    EXPECT_AGREES_WITH_GLIBC("%f|%f", HUGE_VAL, -HUGE_VAL);
    EXPECT_AGREES_WITH_GLIBC("%f", 1e300);  // longer than the 272-byte scratch buffer: not cut
    EXPECT_AGREES_WITH_GLIBC("%Lf", 1.25L);
    EXPECT_AGREES_WITH_GLIBC("%.10Le", 1.0L / 3.0L);
    EXPECT_AGREES_WITH_GLIBC("%Lg", 1e-300L);
    // A float passes as a double, so the promoted value must print the same.
    EXPECT_AGREES_WITH_GLIBC("%f", static_cast<double>(1.5f));
}

// ---- Where the formatter differs from C on purpose. ----

std::string Formatted(const char* format, LFormatArgs args) {
    // Runs a runtime argument list through AppendFormatV, which has no compile-time type check,
    // unlike Format.
    LStringLong s;
    AppendFormatV(s, format, args);
    return s.c_str();
}

TEST(Formatter, text_conversions_ignore_width_and_precision) {
    char out[260];
    // Width and precision are dropped for %s: "%5s" does not pad and "%.1s" does not cut. An empty
    // string and nullptr both print nothing.
    LFormatToBuffer(out, "[%5s][%.1s][%s][%s]", "ab", "abc", "", nullptr);
    EXPECT_STREQ(out, "[ab][abc][][]");
    LFormatToBuffer(out, "%%|%5%|100%%");
    EXPECT_STREQ(out, "%|%|100%");
}

TEST(Formatter, url_and_html_conversions) {
    char out[260];
    LFormatToBuffer(out, "%U", "a b/c");
    EXPECT_STREQ(out, "a%20b%2Fc");
    // Letters, digits, -._~ and ! pass through, while *'() are escaped.
    LFormatToBuffer(out, "%U", "AZaz09!-._~*'()");
    EXPECT_STREQ(out, "AZaz09!-._~%2A%27%28%29");
    // %H escapes <, & and the double quote as entities and turns a newline into <br>.
    LFormatToBuffer(out, "<p>%H</p>", "a<b & \"c\"\nd");
    EXPECT_STREQ(out, "<p>a&lt;b &amp; &quot;c&quot;<br>d</p>");

    LStringLong s;
    // %H writes the single quote as a numeric entity. %U encodes bytes above ASCII one by one as
    // %XX.
    s.Format("%H|%U", "x'y", "\xC3\xA9");
    EXPECT_STREQ(s.c_str(), "x&#39;y|%C3%A9");
}

TEST(Formatter, bounded_outputs_drop_what_does_not_fit) {
    const std::string longText(400, 'w');
    char out[260];
    // A 260-byte buffer keeps 259 characters and the terminator, and the return value counts what
    // was written.
    EXPECT_EQ(LFormatToBuffer(out, "%s", longText.c_str()), 259u);
    EXPECT_EQ(std::string(out), longText.substr(0, 259));

    char small[6];
    // With six bytes, "12345" fills the five characters that fit, "-abc" is dropped, and 5 is
    // returned.
    EXPECT_EQ(LFormatToBufferN(small, sizeof small, "%d-%s", 12345, "abc"), 5u);
    EXPECT_STREQ(small, "12345");
    // A size of zero writes nothing, not even a terminator.
    EXPECT_EQ(LFormatToBufferN(small, 0, "%d", 1), 0u);

    // A URL built piece by piece; the owner terminates.
    char url[40];
    // The fields are the buffer, the length written so far, and a limit of 39, which leaves one
    // byte for the terminator. Each append continues from the length, and Terminate writes the end
    // byte at that length.
    LBoundedText b{url, 0, sizeof url - 1};
    LFormatAppendToBuffer(b, "http://%s/", "host");
    LFormatAppendToBuffer(b, "?q=%U", "two words");
    b.Terminate();
    EXPECT_STREQ(url, "http://host/?q=two%20words");
    LFormatAppendToBuffer(b, "&more=%s", "this will not all fit in forty bytes");
    b.Terminate();
    // The overflowing append fills up to the limit and stops at 39.
    EXPECT_EQ(b.length, 39u);
}

TEST(Formatter, runtime_formats_skip_arguments_of_the_wrong_kind) {
    const LFormatArg args[] = {LMakeFormatArg("text"), LMakeFormatArg(5), LMakeFormatArg(2.5)};
    // Each conversion takes one slot; a mismatch writes nothing but keeps the others in step.
    EXPECT_EQ(Formatted("[%d][%s][%.1f]", args), "[][][2.5]");
    EXPECT_EQ(Formatted("[%s][%d][%.1f]", args), "[text][5][2.5]");
    // %n and %q each consume a slot and write nothing: %n takes "text", %d gets 5, and %q takes
    // 2.5.
    EXPECT_EQ(Formatted("[%n][%d][%q]", args), "[][5][]");
    EXPECT_EQ(Formatted("[%s][%d][%f][%d][%s]", args), "[text][5][2.500000][][]");  // missing arguments
    EXPECT_EQ(Formatted("[%l5d]", LFormatArgs(args + 1, 1)), "[]");                 // spec out of order
    // A '%' at the very end of a runtime format is dropped.
    EXPECT_EQ(Formatted("end %", args), "end ");
    LStringLong s;
    EXPECT_EQ(AppendFormatV(s, nullptr, args), 0u);

    LStringLong viaRuntime;
    // LRuntimeFormat passes a format that is not a literal, so its arguments are matched at run
    // time.
    viaRuntime.Format(LRuntimeFormat("%s=%d"), "n", 3);
    EXPECT_STREQ(viaRuntime.c_str(), "n=3");
}

TEST(Formatter, huge_widths_are_bounded) {
    LStringLong s;
    // The huge width is capped, so the result is 4095 pad characters followed by the digit, 4096
    // in all.
    s.Format("%99999999d", 1);
    EXPECT_EQ(s.Length(), 4096u);
    EXPECT_EQ(s.c_str()[4095], '1');
}

// '%U' against Python's urllib.parse.quote with the same safe set.
TEST(Formatter, url_conversion_agrees_with_python_quote) {
    // A fixed seed makes the random cases repeat on every run.
    std::mt19937 random(20261212);
    std::vector<std::string> texts = {"", "plain", "a b/c", "~user/../x?y=z&w#f", "\x7F\x80\xFF"};
    for (int i = 0; i < 400; ++i) {
        // Bytes are drawn from 1 to 255 and never 0, so c_str carries the whole text.
        std::string t(random() % 40, ' ');
        for (char& c : t)
            c = static_cast<char>(1 + random() % 255);
        texts.push_back(t);
    }
    std::string input;
    for (const std::string& t : texts) {
        // Each text is sent to Python as 'x' followed by its bytes in hex, so newlines and control
        // bytes cannot break the line-based input. The 'x' also keeps an empty text from becoming
        // an empty line.
        static const char kHex[] = "0123456789abcdef";
        input += 'x';
        for (unsigned char c : t) {
            input += kHex[c >> 4];
            input += kHex[c & 15];
        }
        input += '\n';
    }
    // Python decodes the hex after the 'x' and quotes it with '!' added to quote's always-safe
    // set. It prints each result with an 'x' in front as well.
    const char* script = "import sys, urllib.parse\n"
                         "for line in sys.stdin.read().splitlines():\n"
                         "    print('x' + urllib.parse.quote(bytes.fromhex(line[1:]), safe='!'))\n";
    const vd::test::ToolResult r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the output on '\n', and start + 1 drops the 'x' at the start of each line.
    for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(r.out.substr(start + 1, nl - start - 1));
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        LStringLong s;
        s.Format("%U", texts[i].c_str());
        EXPECT_EQ(s.c_str(), lines[i]) << "case " << i;
        EXPECT_EQ(LUrlEncoded(texts[i].c_str()), lines[i]) << "case " << i;
        // The cut keeps the longest run of whole groups (a byte kept as it
        // is, or "%XX") of Python's quoting that fits the limit.
        for (std::size_t limit : {0u, 1u, 2u, 3u, 10u, 11u, 259u}) {
            // Walks the expected quoting group by group, 3 for "%XX" and 1 otherwise, and stops
            // before the limit is passed. For "a%20b" with limit 3: "a" brings next to 1, "%20"
            // brings it to 4, which is over 3, so whole stays 1 and the cut is "a".
            std::size_t whole = 0;
            for (std::size_t next = 0; next < lines[i].size(); whole = next) {
                next += lines[i][next] == '%' ? 3 : 1;
                if (next > limit) break;
            }
            EXPECT_EQ(LUrlEncodedCut(texts[i].c_str(), limit), lines[i].substr(0, whole))
                << "case " << i << " limit " << limit;
        }
    }
}

// ---- Small conversions. ----

TEST(Formatter, parse_int64_saturates_instead_of_wrapping) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // Leading blanks and control bytes such as \x01 are skipped, and a sign must be followed
    // directly by a digit ("- 5" gives 0). Reading stops at the first character that is not a
    // digit. Past the range, the result stays at plus or minus INT64_MAX.
    const Case cases[] = {
        {"  -12abc", -12},
        {"+", 0},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"\t\n\x01 42", 42},
        {"007", 7},
        {"-0", 0},
        {"99999999999999999999", INT64_MAX},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775807", -INT64_MAX},
        {"-9223372036854775808", -INT64_MAX},  // the limit is symmetric
        {"-99999999999999999999999", -INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LParseInt64(c.text), c.value) << '"' << c.text << '"';
    // A null pointer reads as 0.
    EXPECT_EQ(LParseInt64(nullptr), 0);

    // Within range it reads like strtoll.
    std::mt19937_64 random(7);
    for (int i = 0; i < 500; ++i) {
        // Shifting by 0 to 62 bits spreads the magnitudes from one digit up to nineteen.
        const std::int64_t v = static_cast<std::int64_t>(random() >> (random() % 63));
        // The cases alternate a "-" prefix and a " +" prefix, and each text ends with an 'x' that
        // parsing must stop at.
        const std::string text = (i % 2 ? "-" : " +") + std::to_string(v) + "x";
        EXPECT_EQ(LParseInt64(text.c_str()), std::strtoll(text.c_str(), nullptr, 10)) << text;
    }
}

TEST(Formatter, number_to_text_keeps_the_low_32_bits) {
    struct Case {
        std::int64_t value;
        int base;
        const char* text;
    };
    // Base 10 reads the low 32 bits as signed (-1 gives "-1"), while base 16 prints them unsigned
    // ("ffffffff"). The bits above 32 are dropped: 0x100000005 gives "5".
    const Case cases[] = {
        {255, 16, "ff"},
        {8, 8, "10"},
        {-1, 10, "-1"},
        {-1, 16, "ffffffff"},
        {0x1FFFFFFFFLL, 16, "ffffffff"},
        {0x100000005LL, 10, "5"},
        {0x80000000LL, 2, "-2147483648"},
    };
    for (const Case& c : cases) {
        // Twelve bytes hold the longest case, "-2147483648", which is 11 characters, plus its
        // terminator.
        char buffer[12];
        EXPECT_STREQ(LNumberToText(c.value, buffer, c.base), c.text) << c.value << " base " << c.base;
    }
}

TEST(Formatter, trim_spaces_and_lower_case_in_place) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only spaces are trimmed, at both ends; a tab at either end stays.
    for (const Case c : {Case{"  a b  ", "a b"}, Case{"   ", ""}, Case{"\tab", "\tab"}, Case{"x\t ", "x\t"}}) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", c.in);
        EXPECT_STREQ(LStringTrimSpaces(buffer), c.out) << '"' << c.in << '"';
    }
    char mixed[] = "MiXeD \xC3\x84 Text";
    // Only ASCII letters are lowered; the bytes of a multibyte character stay as they are.
    EXPECT_STREQ(LStringToLower(mixed), "mixed \xC3\x84 text");
}

TEST(Formatter, copy_to_260_cuts_and_reports_the_whole_length) {
    char buffer[260];
    const std::string longText(400, 'c');
    // The return value is the full length of the source, 400, while the buffer keeps 259
    // characters and the terminator.
    EXPECT_EQ(LCopyToBuffer260(buffer, longText.c_str()), 400u);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 259));
    EXPECT_EQ(LCopyToBuffer260(buffer, "short"), 5u);
    EXPECT_STREQ(buffer, "short");
    // nullptr leaves an empty string and reports 0.
    EXPECT_EQ(LCopyToBuffer260(buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "");
}

}  // namespace

TEST(EllipsizeMiddle, keeps_head_and_tail_around_three_dots) {
    struct Case {
        const char* text;
        size_t n;
        const char* expected;
    };
    const Case cases[] = {
        {"short.wav", 20, "short.wav"},
        {"0123456789", 11, "0123456789"},  // fits with its terminator
        {"0123456789", 10, "012...789"},   // head (10-4)/2 = 3, tail 3
        {"0123456789", 9, "012...89"},     // odd size: head 2 + 1, tail 2
        {"0123456789", 4, "..."},
        {"0123456789", 2, "."},
        // Names with accents or other scripts keep whole characters on each side.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", 10, "\u00e9...\u00e9"},            // both cuts inside a 2-byte letter
        {"ab\u00e9cdefgh", 9, "ab...gh"},                                     // the head's cut inside it
        {"abcdefgh\u00e9i", 9, "abc...i"},                                    // the tail's start inside it
        {"\u65e5\u672c\u8a9e\u306e\u30e1\u30e2 memo", 14, "\u65e5... memo"},  // 3-byte characters
        {"a\U0001F600bcdefghij\U0001F600", 12, "a...\U0001F600"},             // a 4-byte one
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Every result must be shorter than n, which leaves room for the terminator, and must stay
        // valid UTF-8.
        LEllipsizeMiddle(buffer, c.text, c.n);
        EXPECT_STREQ(buffer, c.expected) << c.text << " in " << c.n;
        EXPECT_LT(std::strlen(buffer), c.n);
        EXPECT_TRUE(LUtf8IsValid(buffer)) << c.text << " in " << c.n;
    }
}
