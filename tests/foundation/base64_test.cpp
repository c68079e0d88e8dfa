// Base64 against coreutils base64, with the program's own line framing.
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string Encode(const std::string& data, uint32_t flags) {
    LStringLongTemplate<char> out;
    LBase64Encode(data.data(), data.size(), out, flags);
    return std::string(out.View());
}

std::string Decode(const std::string& text) {
    LArray<char> out;
    // count starts nonzero, so the result depends on LBase64Decode setting it; when it reports
    // zero bytes, out.Data() is never read.
    uint64_t count = 99;
    LBase64Decode(text.c_str(), text.size(), out, count);
    return count ? std::string(out.Data(), count) : std::string();
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so replacing "\n" with "\r\n" never matches the
    // "\n" it just wrote: at lands on the insert, then moves on by 2.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

std::string Erase(std::string s, char c) {
    std::erase(s, c);
    return s;
}

}  // namespace

TEST(Base64, agrees_with_coreutils_for_lengths_0_to_300) {
    for (size_t n = 0; n <= 300; ++n) {
        const std::string data = RandomBytes(n, static_cast<unsigned>(n));
        const auto wrapped = vd::test::RunTool({"base64", "-w", "76"}, data);
        const auto single = vd::test::RunTool({"base64", "-w", "0"}, data);
        ASSERT_EQ(wrapped.exitCode, 0);

        // Every complete 76-character line ends in CR LF; the final partial
        // line (if any) has no line end.
        std::string expected = Replace(wrapped.out, "\n", "\r\n");
        // A full line is 76 characters, which is 57 input bytes (19 groups of 3), so only
        // multiples of 57 end on a full line. At n = 57 the CR LF stays; at n = 58 the trailing
        // one is cut.
        const bool endsOnFullLine = n % 3 == 0 && n / 3 % 19 == 0;
        // Drops the "\r\n" that Replace made of the tool's final newline.
        if (n > 0 && !endsOnFullLine) expected.erase(expected.size() - 2);
        EXPECT_EQ(Encode(data, 0), expected) << n << " bytes";
        EXPECT_EQ(Encode(data, kLBase64NoLineBreaks), single.out) << n << " bytes";
        EXPECT_EQ(Encode(data, kLBase64NoLineBreaks | kLBase64NoPadding), Erase(single.out, '=')) << n;
        EXPECT_EQ(Encode(data, kLBase64NoPadding), Erase(expected, '=')) << n << " bytes";

        // Decoding must accept the tool's LF framing, the program's CR LF framing, and text with
        // every '=' removed.
        EXPECT_EQ(Decode(wrapped.out), data) << n << " bytes";
        EXPECT_EQ(Decode(expected), data) << n << " bytes";
        EXPECT_EQ(Decode(Erase(single.out, '=')), data) << n << " bytes";
    }
}

TEST(Base64, line_framing_at_57_and_58_bytes) {
    const std::string line57 = Encode(RandomBytes(57, 1), 0);
    // 57 bytes fill exactly one 76-character line, and a full line keeps its CR LF: 76 + 2 = 78.
    ASSERT_EQ(line57.size(), 78u);
    EXPECT_EQ(line57.substr(76), "\r\n");

    const std::string line58 = Encode(RandomBytes(58, 1), 0);
    // 58 bytes give one full line with CR LF (78 characters), then the leftover byte as two
    // characters plus "==", 82 in all.
    ASSERT_EQ(line58.size(), 82u);
    EXPECT_EQ(line58.substr(76, 2), "\r\n");
    EXPECT_EQ(line58.substr(80), "==");
}

TEST(Base64, reserved_length_always_holds_the_text) {
    // Flags 0 to 3 cover every combination of the two low flag bits.
    for (uint32_t flags = 0; flags < 4; ++flags) {
        for (size_t n = 0; n < 1000; ++n) {
            const std::string text = Encode(RandomBytes(n, 3), flags);
            // LBase64EncodedLength is checked only as an upper bound, so it may reserve more than
            // the encoder writes.
            EXPECT_LE(text.size(), LBase64EncodedLength(n, flags)) << n << " flags " << flags;
        }
    }
}

TEST(Base64, decoding_is_lenient) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TW=Fu", "Man"},       // '=' ignored wherever it stands
        {"T W\r\nF u", "Man"},  // blanks and line ends skipped
        {"TWE", "Ma"},          // group without padding
        {"TQ", "M"},
        {"T", ""},  // one character gives nothing
        {"TWFuTQ==", "ManM"},
        {"TWFu\0TWFu"s, "Man"},  // a NUL at the start of a group ends the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    LArray<char> out;
    uint64_t count = 7;
    // A null pointer with a nonzero length must still report zero bytes.
    LBase64Decode(nullptr, 10, out, count);
    EXPECT_EQ(count, 0u);
}

TEST(Base64, encoding_nothing_gives_the_empty_string) {
    // out starts as "old", so the checks show that encoding nothing clears earlier content, for a
    // null pointer and for zero length alike.
    LStringLongTemplate<char> out("old");
    LBase64Encode(nullptr, 5, out, 0);
    EXPECT_EQ(out.Length(), 0u);
    LBase64Encode("x", 0, out, 0);
    EXPECT_EQ(out.Length(), 0u);
}
