/*
 * Checks the UTF-8, UTF-32 and UTF-16 converters against Python's own codecs, which run as a child
 * process and get one hex-encoded case per line on standard input. AskPython sends the cases and
 * returns one answer line per case, so the answers are matched to the cases by position.
 * OurVerdict puts the decoder's result in the same words the Python script prints, so each case is
 * a single string comparison. Fixed-seed random inputs add volume next to hand-picked edge cases,
 * and smaller tests pin the results for a full buffer and for values that are out of range.
 */
#include "foundation/unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Two lower-case hex digits per byte, high nibble first, so byte 0xC3 becomes "c3". This is the
// same form that Python's bytes.hex() prints and bytes.fromhex() reads.
std::string Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Splits on '\n' only, and a final newline adds no empty entry, so N printed lines give N entries.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs a Python script that reads one hex-encoded case per line ("x" + hex,
// so empty cases survive) and answers one line per case.
std::vector<std::string> AskPython(const char* script, const std::vector<std::string>& cases) {
    std::string input;
    for (const std::string& c : cases)
        input += "x" + Hex(c) + "\n";
    // A failed script still returns whatever lines it printed, so the size assertions in the
    // callers catch a short answer.
    const vd::test::ToolResult r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
}

// What our decoder says, in the form the Python script below prints:
// "ok <code points>" or "bad <offset of the first invalid sequence>".
std::string OurVerdict(const std::string& bytes) {
    // Every code point takes at least one byte, so bytes.size() slots plus one for the terminator
    // are always enough, and kLUtfNoRoom should not occur.
    std::vector<char32_t> out(bytes.size() + 1);
    const LUtfResult r = LUtf8ToUtf32(out.data(), bytes.c_str(), out.size());
    std::ostringstream s;
    if (r == kLUtfDone) {
        s << "ok";
        for (std::size_t i = 0; out[i] != 0; ++i)
            s << ' ' << std::hex << static_cast<unsigned long>(out[i]);
        return s.str();
    }
    // The decoded part ends where the invalid sequence starts.
    std::vector<char> back(4 * bytes.size() + 1);
    // The decoder leaves the code points it decoded before the bad sequence, terminated, in out.
    // Encoding them back gives exactly the bytes in front of the bad sequence, and their length is
    // the offset Python reports as e.start. For example, "ok\xED\xB0\x80" decodes "ok", and
    // re-encoding it gives 2.
    LUtf32ToUtf8(back.data(), out.data(), back.size());
    // Adding " (no room?)" makes the verdict differ from any Python line, so an unexpected
    // kLUtfNoRoom fails the comparison instead of passing as "bad".
    s << "bad " << std::strlen(back.data()) << (r == kLUtfInvalid ? "" : " (no room?)");
    return s.str();
}

// Prints code points as '%x', lower case without leading zeros, which matches std::hex in
// OurVerdict.
const char* kPythonVerdict = "import sys\n"
                             "for line in sys.stdin.read().splitlines():\n"
                             "    b = bytes.fromhex(line[1:])\n"
                             "    try:\n"
                             "        t = b.decode('utf-8', 'strict')\n"
                             "        print(' '.join(['ok'] + ['%x' % ord(c) for c in t]))\n"
                             "    except UnicodeDecodeError as e:\n"
                             "        print('bad %d' % e.start)\n";

// Python's strict decoder is the reference: for each case both the verdict and the offset of the
// first invalid sequence must agree, and so must LUtf8IsValid.
TEST(Unicode, utf8_checks_agree_with_pythons_strict_decoder) {
    std::vector<std::string> cases = {
        "",
        "plain ascii",
        "caf\xC3\xA9",
        "\xE2\x82\xAC\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBF",
        "\xED\x9F\xBF",
        "\xEE\x80\x80",
        // overlong forms
        "\xC0\xAF",
        "\xC1\xBF",
        "\xE0\x80\xAF",
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\xAF",
        "\xF0\x8F\xBF\xBF",
        // surrogates
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "ok\xED\xB0\x80",
        // above U+10FFFF, and leads that can never start a character
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFC\x84\x80\x80\x80\x80",
        "\xFE",
        "\xFF",
        // cut-off sequences and stray continuation bytes
        "\xC3",
        "ab\xE2\x82",
        "\xF0\x9F\x98",
        "\x80",
        "a\xBFz",
        "\xC3\x28",
        "\xE2\x28\xA1",
        "\xF0\x9F\x28\x80",
    };
    // Random byte strings shaped like UTF-8, so most cases reach deep into sequences.
    std::mt19937 random(42);
    // Leads mix ASCII, stray continuation bytes, the edges of each lead range and bytes that can
    // never start a character, so random cases hit overlong, surrogate and out-of-range checks.
    const unsigned char leads[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1,
                                   0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    for (int i = 0; i < 1500; ++i) {
        std::string s;
        // The fixed seed 42 makes the 1500 cases the same on every run, so a failure can be
        // reproduced. Each case has 1 to 4 leads, and each lead has 0 to 3 following bytes.
        const int chars = 1 + random() % 4;
        for (int c = 0; c < chars; ++c) {
            s += static_cast<char>(leads[random() % sizeof leads]);
            const int tail = random() % 4;
            for (int t = 0; t < tail; ++t) {
                const unsigned pick = random() % 10;
                // Eight picks in ten are continuation bytes 0x80..0xBF. The rest are any byte from
                // 1 to 255, never 0, because the converters take NUL-terminated strings and a 0
                // would end the case early.
                s += static_cast<char>(pick < 8 ? 0x80 + random() % 64 : 1 + random() % 255);
            }
        }
        cases.push_back(s);
    }
    const std::vector<std::string> python = AskPython(kPythonVerdict, cases);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(OurVerdict(cases[i]), python[i]) << "bytes " << Hex(cases[i]);
        // A case counts as valid exactly when Python's line starts with "ok".
        EXPECT_EQ(LUtf8IsValid(cases[i].c_str()), python[i].rfind("ok", 0) == 0) << Hex(cases[i]);
    }
}

// Random code points from all four UTF-8 lengths must survive UTF-32 to UTF-8 to UTF-32 unchanged,
// and the UTF-8 bytes must equal Python's encoding of the same code points.
TEST(Unicode, utf8_and_utf32_round_trip_and_match_python) {
    std::mt19937 random(1);
    std::vector<std::u32string> texts;
    for (int i = 0; i < 300; ++i) {
        std::u32string t;
        // Lengths run from 0 to 11, so empty texts are included.
        const int n = random() % 12;
        for (int k = 0; k < n; ++k) {
            char32_t c;
            switch (random() % 4) {
            // Starts at 1, so no code point is 0, which would end the NUL-terminated text.
            case 0: c = 1 + random() % 0x7F; break;
            case 1: c = 0x80 + random() % (0x800 - 0x80); break;
            case 2: c = 0x800 + random() % (0x10000 - 0x800); break;
            default: c = 0x10000 + random() % (0x110000 - 0x10000); break;
            }
            // Values that land in the surrogate range 0xD800..0xDFFF move down to 0xD000..0xD7FF,
            // so every text is encodable by Python's strict codec.
            if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
            t += c;
        }
        texts.push_back(t);
    }
    std::vector<std::string> encoded;
    std::string codePoints;
    for (const std::u32string& t : texts) {
        // Four bytes per code point is the longest UTF-8 form, plus one for the terminator.
        std::vector<char> utf8(4 * t.size() + 1);
        ASSERT_EQ(LUtf32ToUtf8(utf8.data(), t.c_str(), utf8.size()), kLUtfDone);
        encoded.emplace_back(utf8.data());
        std::vector<char32_t> back(encoded.back().size() + 1);
        ASSERT_EQ(LUtf8ToUtf32(back.data(), utf8.data(), back.size()), kLUtfDone);
        EXPECT_EQ(std::u32string(back.data()), t);
    }
    // Python encodes the same code points to the same bytes.
    std::vector<std::string> asText;
    for (const std::u32string& t : texts) {
        std::string s;
        for (char32_t c : t)
            s += std::to_string(static_cast<unsigned long>(c)) + ",";
        asText.push_back(s);
    }
    const char* script = "import sys\n"
                         "for line in sys.stdin.read().splitlines():\n"
                         "    cps = bytes.fromhex(line[1:]).decode().split(',')[:-1]\n"
                         "    print(''.join(chr(int(c)) for c in cps).encode('utf-8').hex())\n";
    const std::vector<std::string> python = AskPython(script, asText);
    ASSERT_EQ(python.size(), encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i)
        EXPECT_EQ(Hex(encoded[i]), python[i]);
}

// Pins single values: a four-byte character, an out-of-range value, a lone surrogate, and a buffer
// that is too small.
TEST(Unicode, utf32_to_utf8_edge_values) {
    char out[16];
    const char32_t emoji[] = {0x1F600, 0};
    EXPECT_EQ(LUtf32ToUtf8(out, emoji, sizeof out), kLUtfDone);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
    const char32_t tooBig[] = {0x110000, 0};
    EXPECT_EQ(LUtf32ToUtf8(out, tooBig, sizeof out), kLUtfInvalid);
    // The out-of-range value is still written, as this three-byte sequence, while the call returns
    // kLUtfInvalid.
    EXPECT_STREQ(out, "\xEF\xBF\xBD");
    const char32_t surrogate[] = {0xD800, 0};  // written like any three-byte value
    EXPECT_EQ(LUtf32ToUtf8(out, surrogate, sizeof out), kLUtfDone);
    EXPECT_STREQ(out, "\xED\xA0\x80");
    const char32_t two[] = {'a', 0x20AC, 0};
    // A size of 3 counts the terminator: 'a' takes 1 byte, and the three-byte euro sign would need
    // 3 more plus the terminator. The output keeps only the whole character before it.
    EXPECT_EQ(LUtf32ToUtf8(out, two, 3), kLUtfNoRoom);  // the euro sign does not fit in 2 bytes
    EXPECT_STREQ(out, "a");
}

// On kLUtfNoRoom the output keeps the whole characters decoded so far, terminated. Here a size of
// 9 lets two of the three euro signs through, and 10 lets all three through.
TEST(Unicode, decoding_stops_for_lack_of_room) {
    char32_t out[9];
    EXPECT_EQ(LUtf8ToUtf32(out, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 9), kLUtfNoRoom);
    EXPECT_EQ(std::u32string(out), U"\u20AC\u20AC");
    char32_t room[10];
    EXPECT_EQ(LUtf8ToUtf32(room, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 10), kLUtfDone);
    EXPECT_EQ(std::u32string(room), U"\u20AC\u20AC\u20AC");
    EXPECT_EQ(LUtf8ToUtf32(out, "\xC3\x28", 9), kLUtfInvalid);
    // "\xC3\x28" is invalid at offset 0, so nothing comes before it and the output is an empty,
    // terminated string.
    EXPECT_EQ(out[0], 0u);
}

// The size includes the terminator, and the return value is the number of bytes copied, without
// the terminator.
TEST(Unicode, bounded_copy_keeps_whole_characters) {
    struct Case {
        const char* text;
        std::size_t size;
        const char* copied;
    };
    const Case cases[] = {
        {"a\xC3\xA9", 3, "a"}, {"a\xC3\xA9", 4, "a\xC3\xA9"}, {"\xF0\x9F\x98\x80z", 4, ""},
        {"abc", 1, ""},        {"ab\xE2\x82", 10, "ab"},  // a cut-off character is not copied
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(LUtf8CopyBounded(out, c.text, c.size), std::strlen(c.copied));
        EXPECT_STREQ(out, c.copied);
    }
}

// UTF-16 works unit by unit; within the Basic Multilingual Plane that is
// exactly UTF-16, which Python checks.
TEST(Unicode, utf16_conversion_matches_python_within_the_bmp) {
    std::mt19937 random(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        std::u32string t;
        const int n = 1 + random() % 10;
        for (int k = 0; k < n; ++k) {
            char32_t c = 1 + random() % 0xFFFD;
            // A surrogate pick is replaced by one fixed BMP character, so the text stays valid
            // UTF-8.
            if (c >= 0xD800 && c <= 0xDFFF) c = 0x4E2D;
            t += c;
        }
        std::vector<char> utf8(4 * t.size() + 1);
        LUtf32ToUtf8(utf8.data(), t.c_str(), utf8.size());
        texts.emplace_back(utf8.data());
    }
    const char* script = "import sys\n"
                         "for line in sys.stdin.read().splitlines():\n"
                         "    print(bytes.fromhex(line[1:]).decode('utf-8').encode('utf-16-le').hex())\n";
    const std::vector<std::string> python = AskPython(script, texts);
    ASSERT_EQ(python.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each unit comes from at least one UTF-8 byte, so byte length plus one is always enough.
        std::vector<char16_t> units(texts[i].size() + 1);
        ASSERT_EQ(LUtf8ToUtf16(units.data(), texts[i].c_str(), units.size()), kLUtfDone);
        std::string le;
        for (std::size_t k = 0; units[k] != 0; ++k) {
            // Low byte first, to match Python's little-endian 'utf-16-le' output.
            le += static_cast<char>(units[k] & 0xFF);
            le += static_cast<char>(units[k] >> 8);
        }
        EXPECT_EQ(Hex(le), python[i]);

        LStringLong back;
        LUtf16ToStringLong(back, units.data());
        EXPECT_EQ(back.View(), texts[i]);
        // Length is compared with the UTF-8 byte count, so it counts bytes.
        EXPECT_EQ(back.Length(), texts[i].size());
    }
}

TEST(Unicode, utf16_outside_the_bmp_goes_unit_by_unit) {
    char16_t units[8];
    // The code point 0x1F600 keeps only its low 16 bits, 0xF600, and is not split into a surrogate
    // pair.
    LUtf8ToUtf16(units, "\xF0\x9F\x98\x80", 8);
    EXPECT_EQ(units[0], 0xF600);
    EXPECT_EQ(units[1], 0);

    // A surrogate pair becomes two three-byte sequences, one per unit.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    char narrow[16];
    EXPECT_EQ(LUtf16ToNarrow(narrow, pair, sizeof narrow), kLUtfDone);
    EXPECT_STREQ(narrow, "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Unicode, utf16_to_narrow_limits) {
    const char16_t text[] = {'a', 0xE9, 'b', 0};
    char out[4];
    // 'a' and the two-byte 0xE9 take 3 of the 4 bytes. Only the terminator's byte is left, so 'b'
    // is dropped and the call reports kLUtfNoRoom.
    EXPECT_EQ(LUtf16ToNarrow(out, text, sizeof out), kLUtfNoRoom);  // 'b' does not fit after a two-byte character
    EXPECT_STREQ(out, "a\xC3\xA9");
    char tiny[3];
    // With 3 bytes, 'a' takes 1, and the two-byte character plus the terminator would need 3 more,
    // so only "a" is written.
    EXPECT_EQ(LUtf16ToNarrow(tiny, text, sizeof tiny), kLUtfNoRoom);  // never half a character
    EXPECT_STREQ(tiny, "a");
    char16_t small[3];
    // A size of 3 units keeps two characters and the terminator, and the rest of the text is
    // dropped.
    LUtf8ToUtf16(small, "abcdef", 3);
    EXPECT_EQ(std::u16string(small), u"ab");  // at most size - 1 units
}

}  // namespace
