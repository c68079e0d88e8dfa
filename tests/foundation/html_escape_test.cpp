/*
 * Checks the HTML escaper three ways: against a table of inputs, against a fixed-size bounded
 * buffer, and against Python's html.unescape as an independent inverse. Escaped wraps the
 * growable-string path so each case compares plain std::strings. The Python test sends every
 * escaped line through one child process and compares the results in order.
 */
#include "foundation/html_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/formatter.h"
#include "tests/support/test_support.h"

namespace {

// Returns a std::string built from the terminated buffer, which copies the text, so the
// LStringLong can go out of scope when the function returns.
std::string Escaped(const char* text) {
    LStringLong s;
    s.Reserve(1);
    LHtmlEscapeAppend(s, text);
    s.Terminate();
    return s.c_str();
}

TEST(HtmlEscape, entities_and_line_breaks) {
    struct Case {
        const char* text;
        const char* html;
    };
    // A lone CR or LF, or a CR LF or LF CR pair, counts as one break and gives <br>. A run of two
    // breaks gives <p>, and each further break in the run adds a <br> before it, so four LFs give
    // <br><br><p>. Bytes above 0x7F pass through unchanged.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"&", "&amp;"},
        {"\"q\"", "&quot;q&quot;"},
        {"it's", "it&#39;s"},
        {"<b>", "&lt;b&gt;"},
        {"a\nb", "a<br>b"},
        {"a\rb", "a<br>b"},
        {"a\r\nb", "a<br>b"},
        {"a\n\rb", "a<br>b"},
        {"a\r\n\r\nb", "a<p>b"},
        {"a\n\nb", "a<p>b"},
        {"a\n\n\nb", "a<br><p>b"},
        {"a\n\n\n\nb", "a<br><br><p>b"},
        {"a\r\n\r\n\r\nb", "a<br><p>b"},
        {"a\n", "a<br>"},
        {"a\n\n", "a<p>"},
        {"\nx", "<br>x"},
        {"a\n\r\nb", "a<p>b"},  // the CR is the other half of the run's LFs
        {"1 < 2\n& 3 > 2", "1 &lt; 2<br>&amp; 3 &gt; 2"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escaped(c.text), c.html) << '"' << c.text << '"';
    // A null text is handled like an empty one.
    EXPECT_EQ(Escaped(nullptr), "");
}

TEST(HtmlEscape, bounded_output_drops_the_rest) {
    // The capacity is 7, one less than the buffer, to leave room for the terminator. "a&amp;b"
    // fills it exactly, so neither part of "&lt;" nor 'c' is written.
    char out[8];
    LBoundedText b{out, 0, sizeof out - 1};
    LHtmlEscapeBounded(b, "a&b<c");
    b.Terminate();
    EXPECT_STREQ(out, "a&amp;b");
}

// Without line breaks the escaper is undone by Python's html.unescape.
TEST(HtmlEscape, python_unescapes_to_the_original) {
    // The fixed seed gives the same 200 texts on every run.
    std::mt19937 random(9);
    const char alphabet[] = "ab &<>\"'#;x\xC3\xA9";
    std::vector<std::string> texts;
    std::string input;
    for (int i = 0; i < 200; ++i) {
        std::string t;
        // Lengths run from 0 to 19, so empty texts are included.
        const int n = random() % 20;
        for (int k = 0; k < n; ++k)
            t += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(t);
        // The 'x' prefix keeps even an empty escaped text as a line of its own, and the script
        // strips it again with line[1:].
        input += "x" + Escaped(t.c_str()) + "\n";
    }
    const char* script =
        "import sys, html\n"
        "data = sys.stdin.buffer.read().decode('utf-8', 'surrogateescape')\n"
        "for line in data.split('\\n')[:-1]:\n"
        "    sys.stdout.buffer.write(html.unescape(line[1:]).encode('utf-8', 'surrogateescape') + b'\\n')\n";
    const vd::test::ToolResult r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (const std::string& t : texts) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, t);
    }
}

}  // namespace
