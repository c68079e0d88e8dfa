// Wildcard matching against Python's fnmatch, and the word, span, field and
// token scanners on tables.
#include "foundation/text_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

TEST(TextScan, wildcard_matching_agrees_with_python_fnmatchcase) {
    // A fixed seed keeps the 4000 cases the same on every run, so a failure can be reproduced.
    std::mt19937 rng(99);
    auto randomText = [&](const char* alphabet, std::size_t n, int maxLen) {
        std::string s;
        const int len = static_cast<int>(rng() % (maxLen + 1));
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % n];
        return s;
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (int i = 0; i < 4000; ++i)
        cases.emplace_back(randomText("ab*?.", 5, 7), randomText("ab.*", 4, 9));
    std::string input;
    for (const auto& [pattern, name] : cases)
        input += pattern + "\t" + name + "\n";
    // Python reads all the cases at once and prints one 0 or 1 per line, in the same order as the
    // cases.
    const std::string script = "import sys, fnmatch\n"
                               "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                               "    p, n = line.split('\\t')\n"
                               "    print(1 if fnmatch.fnmatchcase(n, p) else 0)\n";
    auto r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream answers(r.out);
    int matches = 0;
    for (const auto& [pattern, name] : cases) {
        std::string answer;
        ASSERT_TRUE(std::getline(answers, answer));
        const bool expected = answer == "1";
        matches += expected;
        EXPECT_EQ(LWildcardMatch(pattern.c_str(), name.c_str()), expected)
            << "pattern '" << pattern << "' name '" << name << "'";
    }
    // Short random strings mostly fail to match, and this floor catches a matcher that passes by
    // always answering false.
    EXPECT_GT(matches, 200) << "the random cases should match often enough to mean something";
}

TEST(TextScan, wildcard_cases) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.wav", "take1.wav", true},
        {"*.wav", "take1.wave", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"*.wav", "*x.wav", true},
        {"*b", "*ab", true},
        {"**", "x", true},
        {"t?ke*", "take1.wav", true},
        {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
    };
    // The cases include a star in the name, which is matched literally, and a UTF-8 pattern made
    // only of literal bytes and a star.
    for (const auto& c : cases)
        EXPECT_EQ(LWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    // Two null pointers count as a match, just as two empty strings do.
    EXPECT_TRUE(LWildcardMatch(nullptr, nullptr));
}

TEST(TextScan, wildcard_matching_stays_fast_on_many_stars) {
    // Pattern x name steps at worst; plain recursion would take ages here.
    const std::string name(5000, 'a');
    // The pattern ends in b, which the name lacks, so every placement of the twelve stars must be
    // tried and rejected.
    EXPECT_FALSE(LWildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()));
}

TEST(TextScan, read_word_copies_the_first_word_and_skips_the_gap) {
    struct Case {
        const char* text;
        const char* word;
        std::size_t next;
    };
    // next is the offset just past the word and the gap after it. Leading blanks give an empty
    // word, and tab, CR and LF all count as gaps.
    const Case cases[] = {
        {"  word rest", "", 2}, {"word   rest", "word", 7},
        {"word", "word", 4},    {"", "", 0},
        {"a\t\r\nb", "a", 4},   {"\xc3\xa9t\xc3\xa9 x", "\xc3\xa9t\xc3\xa9", 6},
    };
    for (const auto& c : cases) {
        char word[260] = "junk";
        EXPECT_EQ(LReadWord(c.text, word), c.next) << c.text;
        EXPECT_STREQ(word, c.word) << c.text;
    }
    const std::string longWord = std::string(300, 'w') + " next";
    char word[260];
    // The 300-byte word is cut to 259 bytes plus a terminator, but the returned offset still skips
    // all 300 bytes and the space.
    EXPECT_EQ(LReadWord(longWord.c_str(), word), 301u);
    EXPECT_EQ(std::string(word), std::string(259, 'w'));
}

TEST(TextScan, spans_fields_and_tokens) {
    // LSpanOf counts the leading characters found in the set; a null string counts as 0.
    EXPECT_EQ(LSpanOf("  \tx", " \t"), 3u);
    EXPECT_EQ(LSpanOf("x", " "), 0u);
    EXPECT_EQ(LSpanOf(nullptr, " "), 0u);

    char out[260];
    // The return value is the full field length even when the copy is cut: 300 is returned while
    // only 259 bytes are copied.
    EXPECT_EQ(LCopyUntilAnyOf("key=value", "=;", out), 3u);
    EXPECT_STREQ(out, "key");
    EXPECT_EQ(LCopyUntilAnyOf("nodelim", "=", out), 7u);
    EXPECT_STREQ(out, "nodelim");
    const std::string longField(300, 'f');
    EXPECT_EQ(LCopyUntilAnyOf(longField.c_str(), "=", out), 300u);
    EXPECT_EQ(std::string(out), std::string(259, 'f'));

    LStringLongTemplate<char> s;
    // LReadToken stops at CR or LF and grows the string as needed. The capacity is at least 260
    // after the first token, and a 1000-byte token is kept whole.
    EXPECT_EQ(LReadToken("abc\r\nrest", s), 3u);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_GE(s.Capacity(), 260u);
    EXPECT_EQ(LReadToken("\nrest", s), 0u);
    EXPECT_STREQ(s.c_str(), "");
    const std::string longToken(1000, 't');
    EXPECT_EQ(LReadToken(longToken.c_str(), s), 1000u);
    EXPECT_EQ(s.View(), longToken);

    LStringLongTemplate<char> field("old");
    // LSplitField replaces the old contents. An empty first field clears the string and returns 0,
    // and with no delimiter the whole text becomes the field.
    EXPECT_EQ(LSplitField("a,b", ",", field), 1u);
    EXPECT_STREQ(field.c_str(), "a");
    EXPECT_EQ(LSplitField(",b", ",", field), 0u);
    EXPECT_STREQ(field.c_str(), "");
    EXPECT_EQ(LSplitField("all of it", ",;", field), 9u);
    EXPECT_STREQ(field.c_str(), "all of it");
}

}  // namespace
