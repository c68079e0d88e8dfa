// The small RTF reader and writer: hand-written files in the styles word
// processors write read back to their texts, runs and paragraph formats;
// tables, pictures and broken files are refused with the byte offset; what
// the writer produces converts with unrtf --html (an independent reader) to
// the same text and bold, italic and underline runs, and reads back equal.
#include "ui/controls/text/rtf_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Reads a test data file whole, as raw bytes, from the directory named by VD_TEST_DATA_DIR.
std::string Fixture(const std::string& name) {
    return vd::test::ReadFileBytes(std::string(VD_TEST_DATA_DIR) + "/" + name);
}

// Joins a paragraph's runs so a test can check its text whatever the run boundaries; a paragraph
// with no runs gives an empty string.
std::string ParagraphText(const LRtfParagraph& paragraph) {
    std::string text;
    for (const LRtfRun& run : paragraph.runs)
        text += run.text;
    return text;
}

// "b", "i", "u", "s" letters for the run's flags, then "|" and its text.
std::string Describe(const LRtfRun& run) {
    // The letters come in the fixed order b, i, u, s, so each set of flags has one spelling: a
    // bold italic run "well" gives "bi|well" and a plain "." gives "|.".
    std::string flags;
    if (run.format.bold) flags += 'b';
    if (run.format.italic) flags += 'i';
    if (run.format.underline) flags += 'u';
    if (run.format.strike) flags += 's';
    return flags + "|" + run.text;
}

// Lets a whole paragraph be compared with one vector literal, one entry per run in order.
std::vector<std::string> Describe(const LRtfParagraph& paragraph) {
    std::vector<std::string> runs;
    for (const LRtfRun& run : paragraph.runs)
        runs.push_back(Describe(run));
    return runs;
}

TEST(RtfReader, reads_a_file_in_the_style_of_a_mac_word_processor) {
    LRtfDocument document;
    ASSERT_EQ(LRtfRead(Fixture("cocoa_style_paragraphs.rtf"), document), kLDone) << LFailureText();
    ASSERT_EQ(document.paragraphs.size(), 3u);
    EXPECT_EQ(ParagraphText(document.paragraphs[0]), "Dear Dr. Smith,");
    EXPECT_EQ(document.paragraphs[0].alignment, 1);
    EXPECT_EQ(document.paragraphs[1].alignment, 0);
    // Describe shows no colour, so "|t red" and "|." look alike here; they are separate runs
    // because only the first is coloured, which the checks below confirm.
    EXPECT_EQ(Describe(document.paragraphs[1]),
              (std::vector<std::string>{"|The patient is ", "b|well", "|, ", "i|very", "| ", "u|well", "| and ", "s|no",
                                        "|t red", "|."}));
    // Index 8 is the "|t red" run in the list above.
    const LRtfRun& red = document.paragraphs[1].runs[8];
    EXPECT_TRUE(red.format.color.set);
    EXPECT_EQ(red.format.color.red, 200);
    EXPECT_FALSE(document.paragraphs[1].runs[9].format.color.set);
    const LRtfRun& big = document.paragraphs[2].runs.at(0);
    EXPECT_EQ(big.text, "Big");
    EXPECT_EQ(big.format.family, "Courier");
    // 36 half points is an 18 point font.
    EXPECT_EQ(big.format.halfPoints, 36);
    // An empty family means the run keeps the default font.
    EXPECT_EQ(document.paragraphs[1].runs[0].format.family, "");  // the default font
}

TEST(RtfReader, reads_code_page_bytes_unicode_escapes_and_their_fallbacks) {
    LRtfDocument document;
    ASSERT_EQ(LRtfRead(Fixture("code_page_and_unicode_escapes.rtf"), document), kLDone) << LFailureText();
    ASSERT_EQ(document.paragraphs.size(), 3u);
    EXPECT_EQ(ParagraphText(document.paragraphs[0]),
              "Caf\u00e9 costs 5\u20ac \u201c\"quoted\"\u201d and G\u0308 \u2014 end");
    EXPECT_EQ(ParagraphText(document.paragraphs[1]), "Right");
    EXPECT_EQ(document.paragraphs[1].alignment, 2);
    // At 20 twips a point, 720 twips is 36 points (half an inch), 240 is 12 points and 120 is 6
    // points.
    EXPECT_EQ(document.paragraphs[1].firstIndentTwips, 720);
    EXPECT_EQ(document.paragraphs[1].spaceBeforeTwips, 240);
    EXPECT_EQ(document.paragraphs[1].spaceAfterTwips, 120);
    EXPECT_TRUE(document.paragraphs[2].runs.empty());  // the file ends with \par
}

TEST(RtfReader, refuses_what_it_cannot_show_and_broken_files_naming_the_place) {
    struct Case {
        std::string rtf;
        std::string message;
    };
    // Each case pairs an input with a piece of the failure text; an empty piece means the input
    // must read successfully. In the picture case the offset counts from 0: "{\rtf1 a {" fills
    // bytes 0 to 9, so byte 10 is the backslash of \pict.
    const std::vector<Case> cases = {
        {Fixture("table_cells.rtf"), "holds a table"},
        {Fixture("unclosed_group.rtf"), "ends inside a group"},
        {"{\\rtf1 a {\\pict\\pngblip 89504e47}}", "holds a picture, which this view cannot show (byte 10)"},
        {"{\\rtf1 a {\\object\\objemb x}}", "embedded object"},
        {"plain text", "not RTF"},
        {"", "not RTF"},
        {"{\\rtf1 a}}", ""},  // text after the document's group is not read
        {"{\\rtf1 a \\'4", "ends inside a \\' escape"},
        {"{\\rtf1 " + std::string(300, '{'), "nested too deeply"},
    };
    for (const Case& c : cases) {
        LRtfDocument document;
        const LResult result = LRtfRead(c.rtf, document);
        if (c.message.empty()) {
            EXPECT_EQ(result, kLDone) << c.rtf;
            continue;
        }
        EXPECT_EQ(result, kLFailed) << c.rtf;
        // Only a substring is matched, so the failure text may carry more, such as the byte
        // offset.
        EXPECT_NE(std::string(LFailureText()).find(c.message), std::string::npos) << LFailureText();
        // A refused file leaves the document with no paragraphs, so nothing of it is shown.
        EXPECT_TRUE(document.paragraphs.empty());
    }
}

TEST(RtfReader, a_starred_destination_hides_even_content_it_would_refuse) {
    LRtfDocument document;
    // A group that opens with \* is dropped with all it holds, so the \pict inside, which fails a
    // read on its own in the test above, does not fail this one.
    ASSERT_EQ(LRtfRead("{\\rtf1 {\\*\\shppict{\\pict 00}}{\\*\\unknown x}seen}", document), kLDone);
    EXPECT_EQ(ParagraphText(document.paragraphs.at(0)), "seen");
    // A destination word inside running text starts nothing: the text stays.
    ASSERT_EQ(LRtfRead("{\\rtf1 v\\fonttbl x\\*y\\'01z{}\\info w}", document), kLDone);
    // The space after a control word ends the word and is not text, so "x" and "w" join the other
    // letters with no space.
    EXPECT_EQ(ParagraphText(document.paragraphs.at(0)), "vxyzw");
}

// Two paragraphs cover bold, italic with a family, underline with a background, all three flags
// with size and colour, characters beyond ASCII, and the characters RTF must escape: backslash and
// braces.
LRtfDocument SampleDocument() {
    LRtfDocument document;
    LRtfParagraph first;
    LRtfCharFormat plain;
    LRtfCharFormat bold = plain;
    bold.bold = true;
    LRtfCharFormat italic = plain;
    italic.italic = true;
    italic.family = "Courier";
    LRtfCharFormat all = bold;
    all.italic = all.underline = true;
    all.halfPoints = 36;
    // The order is set, then red, green and blue, matching color.set and color.red as the first
    // test reads them.
    all.color = {true, 200, 0, 0};
    first.runs = {{"Plain ", plain}, {"bold", bold}, {" and ", plain}, {"italic \u20ac", italic}};
    LRtfParagraph second;
    second.alignment = 1;
    second.spaceAfterTwips = 240;
    LRtfCharFormat under = plain;
    under.underline = true;
    under.background = {true, 255, 255, 0};
    second.runs = {{"caf\u00e9 \\ {braces}", under}, {"all three", all}, {" \u2014 end", plain}};
    document.paragraphs = {first, second};
    return document;
}

// unrtf's HTML as runs "flags|text" (b, i, u), through Python's HTML parser;
// paragraphs end with "<br>".
std::vector<std::string> RunsOfUnrtfHtml(const std::string& rtf) {
    // unrtf reads a file path, so the written RTF goes to a fresh temp file.
    const std::string path = vd::test::MakeTempDir("rtf") + "/written.rtf";
    EXPECT_TRUE(vd::test::WriteFileBytes(path, rtf));
    const vd::test::ToolResult html = vd::test::RunTool({"unrtf", "--html", path});
    EXPECT_EQ(html.exitCode, 0) << html.err;
    // The parser counts open b, i and u tags so nested ones stay on, keeps only text inside body,
    // turns <br> into a newline and merges neighbouring text with equal flags; each newline is
    // printed as "<br>" so every run stays on one output line.
    const char* script = R"PY(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.on = {'b': 0, 'i': 0, 'u': 0}
        self.body = False
        self.runs = []
    def handle_starttag(self, tag, attrs):
        if tag == 'body': self.body = True
        if tag in self.on: self.on[tag] += 1
        if tag == 'br': self.add('\n')
    def handle_endtag(self, tag):
        if tag in self.on: self.on[tag] -= 1
    def handle_data(self, data):
        if self.body and data.strip('\n'): self.add(data.strip('\n'))
    def add(self, text):
        flags = ''.join(t for t in 'biu' if self.on[t] > 0)
        if self.runs and self.runs[-1][0] == flags: self.runs[-1][1] += text
        else: self.runs.append([flags, text])
p = P()
p.feed(sys.stdin.read())
for flags, text in p.runs:
    sys.stdout.write(flags + '|' + text.replace('\n', '<br>') + '\n')
)PY";
    // unrtf's HTML goes to the script on its standard input.
    const vd::test::ToolResult runs = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, html.out);
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at newlines; anything after the last newline would be dropped, but the script ends
    // every run with one.
    for (std::size_t end; (end = runs.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(runs.out.substr(start, end - start));
    return lines;
}

TEST(RtfWriter, written_rtf_reads_in_unrtf_as_the_same_text_and_runs) {
    VD_REQUIRE_TOOLS("unrtf");
    // The paragraph break shows as the plain run "|<br>"; size, colour, font and background are
    // not compared, since the script sees only b, i and u.
    const std::vector<std::string> expected = {"|Plain ",         "b|bold",      "| and ",
                                               "i|italic \u20ac", "|<br>",       "u|caf\u00e9 \\ {braces}",
                                               "biu|all three",   "| \u2014 end"};
    EXPECT_EQ(RunsOfUnrtfHtml(LRtfWrite(SampleDocument())), expected);
}

TEST(RtfWriter, written_rtf_reads_back_equal) {
    LRtfDocument document = SampleDocument();
    // Characters beyond 16 bits go as two \u escapes (a surrogate pair).
    document.paragraphs.push_back({0, 0, 0, 0, {{"\U0001F600 \t tab", LRtfCharFormat{}}}});
    LRtfDocument read;
    ASSERT_EQ(LRtfRead(LRtfWrite(document), read), kLDone) << LFailureText();
    ASSERT_EQ(read.paragraphs.size(), document.paragraphs.size());
    for (std::size_t p = 0; p < read.paragraphs.size(); ++p) {
        const LRtfParagraph& a = read.paragraphs[p];
        const LRtfParagraph& b = document.paragraphs[p];
        EXPECT_EQ(a.alignment, b.alignment);
        EXPECT_EQ(a.spaceAfterTwips, b.spaceAfterTwips);
        ASSERT_EQ(a.runs.size(), b.runs.size());
        for (std::size_t r = 0; r < a.runs.size(); ++r) {
            EXPECT_EQ(a.runs[r].text, b.runs[r].text);
            // The whole format is compared, not only the flags, so family, size and colours must
            // survive too.
            EXPECT_TRUE(a.runs[r].format == b.runs[r].format) << "paragraph " << p << " run " << r;
        }
    }
}

}  // namespace
