// The XML document model against xmllint and Python's ElementTree, and the
// forgiving parser's own error handling.
#include "foundation/xml_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "tests/support/test_support.h"

namespace {

// Backslash is doubled before newline and tab are rewritten, the same order as the Python esc, so
// an escaped value can always be told apart from a literal backslash-n: for example "a\tb" becomes
// the five characters a, backslash, t, b, and each dump entry stays on one line.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Trims only space, tab, newline and carriage return, as the Python strip does; an empty or
// all-blank string gives an empty result. For example "  x \n" has begin 2 and last non-blank 2,
// so substr(2, 1) is "x".
std::string Strip(const std::string& s) {
    const char* blanks = " \t\n\r";
    const size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

// One line per element ("E name"), attribute ("A name=value", in name order)
// and non-blank text ("T text", stripped), the same form the Python side
// prints. Comments, declarations and the document type are left out, as
// ElementTree drops them; a CDATA section counts as text.
void Dump(const LXmlElement& element, std::string& out) {
    out += "E " + std::string(element.name) + "\n";
    for (LStringTree::Iterator it(element.attributes); it.Current(); it.Next())
        out += "A " + std::string(it.Key()) + "=" + Escape(it.Value()) + "\n";
    for (const LXmlElement* child = element.children; child; child = child->next) {
        // A CDATA section is a child whose name is "![CDATA["; it is tested before the '!' filter
        // below so it counts as text instead of being dropped with comments and the document type.
        if (child->IsText() || std::strcmp(child->name, "![CDATA[") == 0) {
            const std::string text = Strip(child->GetText());
            if (!text.empty()) out += "T " + Escape(text) + "\n";
        } else if (child->name[0] != '!' && child->name[0] != '?') {
            Dump(*child, out);
        }
    }
    out += "/E\n";
}

// The parsed root is a holder whose children are the top-level nodes. Top-level text and the '!'
// and '?' nodes are skipped, so only the document element is dumped, matching the single root
// ElementTree returns.
std::string DumpDocument(const LXmlElement& root) {
    std::string out;
    for (const LXmlElement* node = root.children; node; node = node->next) {
        if (!node->IsText() && node->name[0] != '!' && node->name[0] != '?') Dump(*node, out);
    }
    return out;
}

// Random documents (and a few written by hand) made by ElementTree, formatted
// by xmllint, and dumped by ElementTree after reading xmllint's output.
const char kMakeDocuments[] = R"PY(
import random, subprocess, sys
import xml.etree.ElementTree as ET
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1205)
first = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\u00e9\u00df'
rest = first + '0123456789-.'
chars = 'abc xyz<>&"\'\u00e9\u20ac\U0001F600\t\n;#=/?!'
def name():
    return rng.choice(first) + ''.join(rng.choice(rest) for _ in range(rng.randint(0, 8)))
def text():
    return ''.join(rng.choice(chars) for _ in range(rng.randint(0, 20)))
def build(e, depth):
    for _ in range(rng.randint(0, 3)):
        e.set(name(), text())
    if rng.random() < 0.5:
        e.text = text()
    if depth < 5:
        for _ in range(rng.randint(0, 4)):
            child = ET.SubElement(e, name())
            build(child, depth + 1)
            if rng.random() < 0.3:
                child.tail = text()
def esc(s):
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t')
def strip(s):
    return (s or '').strip(' \t\n\r')
def dump(e, out):
    out.append('E ' + e.tag)
    for k in sorted(e.attrib):
        out.append('A ' + k + '=' + esc(e.attrib[k]))
    if strip(e.text):
        out.append('T ' + esc(strip(e.text)))
    for c in e:
        dump(c, out)
        if strip(c.tail):
            out.append('T ' + esc(strip(c.tail)))
    out.append('/E')
hand = [
    '<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n<!DOCTYPE r [ <!ENTITY x "y"> ]>\n'
    '<!-- top comment -->\n<r a="1" b=\'two\'><c>&#65;&#x42;&lt;&amp;&gt;&quot;&apos;</c><d><![CDATA[x < y & z]]></d>'
    '<!-- inner --><e/></r>\n',
    '<Settings><Obscure value="mintleaf"/><Runs value="3"/></Settings>',
]
for i in range(count):
    if i < len(hand):
        source = hand[i]
    else:
        root = ET.Element(name())
        build(root, 0)
        source = ET.tostring(root, encoding='unicode')
    raw = '%s/doc%d.xml' % (folder, i)
    formatted = '%s/doc%d.fmt.xml' % (folder, i)
    with open(raw, 'w', encoding='utf-8') as f:
        f.write(source)
    subprocess.run(['xmllint', '--format', '--output', formatted, raw], check=True)
    out = []
    dump(ET.parse(formatted).getroot(), out)
    with open('%s/doc%d.dump' % (folder, i), 'w', encoding='utf-8') as f:
        f.write(''.join(line + '\n' for line in out))
)PY";

// The error buffer starts zeroed, so a parse that reports nothing leaves it as the empty string
// the tests compare against.
struct Parsed {
    LXmlElement root;
    char error[260] = {};
};

// The return value of Parse is dropped; these tests judge a parse only by the error text and the
// tree it built.
void ParseText(Parsed& parsed, const char* text) {
    LXmlDocument::Parse(text, parsed.root, parsed.error);
}

// Writes the whole tree, including any declaration node, into a growable buffer and copies it into
// a std::string for comparison.
std::string Written(const LXmlElement& root) {
    LStringLongTemplate<char> out;
    LXmlDocument::Write(root, out);
    return std::string(out.View());
}

}  // namespace

TEST(XmlDocument, xmllint_formatted_documents_read_as_elementtree_reads_them) {
    VD_REQUIRE_TOOLS("xmllint");
    // Each run gets its own folder for the generated sources, xmllint's formatted copies, the
    // expected dumps and our written files.
    const std::string folder = vd::test::MakeTempDir("xml");
    // The first two documents are the hand-written ones in the script; the other 38 are random.
    const int count = 40;
    const auto made =
        vd::test::RunTool({vd::test::SystemPython(), "-c", kMakeDocuments, folder, std::to_string(count)});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The xmllint command is gathered first and every written file is appended to it, so a single
    // --noout run checks all of them at the end.
    std::vector<std::string> writtenFiles = {"xmllint", "--noout"};
    for (int i = 0; i < count; ++i) {
        const std::string base = folder + "/doc" + std::to_string(i);
        LXmlElement root;
        char error[260];
        LDefaultTaskContext task;
        // LoadFile gives 0 on success; the error text is still checked next, because a load can
        // succeed and report a problem at the same time.
        ASSERT_EQ(LXmlDocument::LoadFile(root, &task, (base + ".fmt.xml").c_str(), error), 0) << error;
        EXPECT_STREQ(error, "") << base;
        const std::string expected = vd::test::ReadFileBytes(base + ".dump");
        const std::string ours = DumpDocument(root);
        // EXPECT_TRUE keeps the failure message short; when the dumps differ, ours is saved beside
        // the expected dump so the two files can be compared.
        EXPECT_TRUE(ours == expected) << "see " << base << ".ours";
        if (ours != expected) vd::test::WriteFileBytes(base + ".ours", ours);

        // What we write reads back the same and is well-formed for xmllint.
        const std::string out = base + ".out.xml";
        // The round trip: our writer's output must load again without error and dump exactly as
        // ElementTree dumped the xmllint copy.
        ASSERT_TRUE(vd::test::WriteFileBytes(out, Written(root)));
        writtenFiles.push_back(out);
        LXmlElement again;
        ASSERT_EQ(LXmlDocument::LoadFile(again, &task, out.c_str(), error), 0);
        EXPECT_STREQ(error, "") << out;
        EXPECT_TRUE(DumpDocument(again) == expected) << out;
    }
    // One xmllint --noout over all written files; a nonzero exit code means at least one of them
    // is not well-formed.
    const auto lint = vd::test::RunTool(writtenFiles);
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
}

TEST(XmlDocument, entities_decode_as_the_program_expects) {
    // Each case gives the source, the text element a must end up with, and whether an error
    // message is expected.
    struct Case {
        const char* text;
        const char* content;
        bool error;
    } cases[] = {
        {"<a>&nbsp;</a>", "&", false},
        {"<a>&#x41;</a>", "A", false},
        {"<a>&#65;</a>", "A", false},
        {"<a>&#x1F600;</a>", "\xF0\x9F\x98\x80", false},  // beyond 16 bits: the whole code point
        {"<a>&#0;x</a>", "\xEF\xBF\xBDx", false},         // NUL would cut the text short
        {"<a>x &amp y</a>", "x  y", true},
        {"<a>&abcdefghijklmnopqrstuvwxyz;</a>", "xyz;", true},  // a name over 23 characters is dropped
    };
    // The text is checked even in the cases that report an error, since the forgiving parser keeps
    // going and still builds element a.
    for (const Case& c : cases) {
        Parsed parsed;
        ParseText(parsed, c.text);
        const LXmlElement* a = parsed.root.FindChildElement("a");
        ASSERT_NE(a, nullptr) << c.text;
        EXPECT_STREQ(a->GetText(), c.content) << c.text;
        EXPECT_EQ(parsed.error[0] != 0, c.error) << c.text << ": " << parsed.error;
    }
}

// Without xml:space the tab and newlines around "word" are trimmed; with xml:space="preserve" the
// leading tab and newline are kept.
TEST(XmlDocument, text_keeps_control_characters_only_with_xml_space) {
    Parsed plain;
    ParseText(plain, "<a>\t\nword\n</a>");
    EXPECT_STREQ(plain.root.FindChildElement("a")->GetText(), "word");

    Parsed kept;
    ParseText(kept, "<a xml:space=\"preserve\">\t\nword</a>");
    const LXmlElement* a = kept.root.FindChildElement("a");
    EXPECT_STREQ(a->GetText(), "\t\nword");
    // The xml:space attribute steers the parse but is not kept among the element's attributes.
    EXPECT_FALSE(a->attributes.Contains("xml:space"));
}

TEST(XmlDocument, errors_carry_line_and_column_and_the_first_one_stays) {
    // A self-closing element has no children and gives no error.
    Parsed empty;
    ParseText(empty, "<a/>");
    EXPECT_EQ(empty.root.FindChildElement("a")->children, nullptr);
    EXPECT_STREQ(empty.error, "");

    Parsed mismatched;
    // Lines count from 1 after the newline; "  <a></b>" is nine characters, so column 10 is just
    // past the wrong closing tag.
    ParseText(mismatched, "<r>\n  <a></b>\n</r>");
    EXPECT_STREQ(mismatched.error,
                 "Ln 2, Col 10: Element <a> should be terminated with </a>, was with b. Check you have terminated "
                 "your element properly.");

    Parsed twice;
    // The bad ampersand comes before the stray </q>; the message still names the ampersand,
    // because later errors do not replace the first.
    ParseText(twice, "<a>x &y z</a></q>");
    EXPECT_NE(std::strstr(twice.error, "ampersand"), nullptr) << twice.error;

    Parsed unterminated;
    // At the end of input the open element is reported, yet b keeps the text read before the input
    // ran out.
    ParseText(unterminated, "<a><b>text");
    EXPECT_NE(std::strstr(unterminated.error, "(EOF) Element <b> should be terminated with </b>"), nullptr)
        << unterminated.error;
    EXPECT_STREQ(unterminated.root.FindChildElement("a")->FindChildElement("b")->GetText(), "text");

    Parsed stray;
    // A '<' followed by a space is not a tag, and it is reported as misplaced.
    ParseText(stray, "<a>1 < 2</a>");
    EXPECT_NE(std::strstr(stray.error, "Misplaced < without name"), nullptr) << stray.error;

    Parsed open;
    // The input ends inside the start tag, before any closing '>'.
    ParseText(open, "<a b=\"1\"");
    EXPECT_NE(std::strstr(open.error, "Tag <a> does not have a closing '>'"), nullptr) << open.error;
}

// 100000 nested openings must end in an error about nesting, which shows the parser bounds its
// depth instead of exhausting the stack.
TEST(XmlDocument, hostile_nesting_is_an_error_not_a_crash) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    Parsed parsed;
    ParseText(parsed, deep.c_str());
    EXPECT_NE(std::strstr(parsed.error, "nested"), nullptr) << parsed.error;
}

// The declaration is written without the space before "?>", attributes come in name order (a
// before z), the child is indented by one tab, and '<' and '"' are escaped in values while the
// apostrophe is not.
TEST(XmlDocument, writer_indents_with_tabs_and_orders_attributes) {
    Parsed parsed;
    ParseText(parsed, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r z=\"1\" a=\"&lt;&quot;'\"><c/></r>");
    EXPECT_EQ(Written(parsed.root), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<r a=\"&lt;&quot;'\" z=\"1\">\n"
                                    "\t<c/>\n"
                                    "</r>\n");

    // Writing r directly with depth -1 puts everything on one line: no indentation or line breaks
    // inside it, only the final newline.
    LStringLongTemplate<char> flat;
    parsed.root.FindChildElement("r")->Write(flat, -1);
    EXPECT_EQ(std::string(flat.View()), "<r a=\"&lt;&quot;'\" z=\"1\"><c/></r>\n");
}

TEST(XmlDocument, only_a_declaration_loses_the_question_mark_before_the_closing_bracket) {
    Parsed parsed;
    // The '?' before '>' is dropped for the '?'-named nodes, so "?pi a=b?" gives a the value "b".
    // In the elements q and r it stays part of the value, both quoted and unquoted.
    ParseText(parsed, "<?xml version=\"1.0\"?><?pi a=b?><q ask=\"why?\"><r ask=why?></r></q>");
    EXPECT_STREQ(parsed.root.FindChildElement("?xml")->GetAttribute("version", ""), "1.0");
    EXPECT_STREQ(parsed.root.FindChildElement("?pi")->GetAttribute("a", ""), "b");
    const LXmlElement* q = parsed.root.FindChildElement("q");
    EXPECT_STREQ(q->GetAttribute("ask", ""), "why?");
    EXPECT_STREQ(q->FindChildElement("r")->GetAttribute("ask", ""), "why?");
}

TEST(XmlDocument, special_nodes_keep_their_raw_contents) {
    // The document type and comment keep their raw contents after their names. Inside t the CRLF
    // becomes a single newline, and the CRLF after the CDATA section is blank text, which the
    // writer does not repeat.
    const char* text = "<!DOCTYPE r [<!ENTITY e \"v\">]><!-- a < b --><r><![CDATA[1 < 2 & 3]]>\r\n<t>x\r\ny</t></r>";
    Parsed parsed;
    ParseText(parsed, text);
    EXPECT_STREQ(parsed.error, "");
    EXPECT_STREQ(parsed.root.FindChildElement("!DOCTYPE")->GetText(), " r [<!ENTITY e \"v\">]");
    EXPECT_STREQ(parsed.root.FindChildElement("!--")->GetText(), " a < b ");
    EXPECT_EQ(Written(parsed.root), "<!DOCTYPE r [<!ENTITY e \"v\">]>\n"
                                    "<!-- a < b -->\n"
                                    "<r>\n"
                                    "\t<![CDATA[1 < 2 & 3]]>\n"
                                    "\t<t>x\ny</t>\n"
                                    "</r>\n");
}

TEST(XmlDocument, copy_and_iteration) {
    Parsed parsed;
    ParseText(parsed, "<r><i n=\"1\"/><j/><i n=\"2\">t</i><i n=\"3\"/></r>");
    const LXmlElement* r = parsed.root.FindChildElement("r");
    std::string seen;
    // The iterator visits only children named i, in document order, so j is skipped and the n
    // values join to "123".
    for (LXmlElementIter it(*r, "i"); it.current; it.Next())
        seen += it.current->GetAttribute("n", "?");
    EXPECT_EQ(seen, "123");

    LXmlElement copy;
    // The stale attribute is set before CopyFrom; the written copy must equal the whole document,
    // so the copy must have replaced it and not merged with it.
    copy.SetAttribute("stale", "1");
    copy.CopyFrom(*r);
    // parsed.root holds only r here, so writing the whole document and writing the copy at depth 0
    // must give the same text.
    EXPECT_EQ(Written(parsed.root), [&] {
        LStringLongTemplate<char> out;
        copy.Write(out, 0);
        return std::string(out.View());
    }());

    // Copying a child over its own parent keeps the child's contents.
    LXmlElement* r2 = parsed.root.FindChildElement("r");
    // The children of r are i(n=1), j and i(n=2); the third is copied over r itself even though it
    // lives inside r.
    r2->CopyFrom(*r2->children->next->next);
    EXPECT_STREQ(r2->name, "i");
    EXPECT_STREQ(r2->GetAttribute("n", ""), "2");
    EXPECT_STREQ(r2->GetText(), "t");
}

TEST(XmlDocument, load_file_reports_missing_files_and_reads_utf16) {
    LXmlElement root;
    char error[260];
    const std::string missing = vd::test::MakeTempDir("x") + "/none.xml";
    // A missing file gives 2, and the message names the path exactly as it was given.
    EXPECT_EQ(LXmlDocument::LoadFile(root, nullptr, missing.c_str(), error), 2);
    EXPECT_EQ(std::string(error), "File does not exist: " + missing);

    // "<a>é</a>" as UTF-16 big-endian with its byte-order mark.
    const std::string path = vd::test::MakeTempDir("x") + "/utf16.xml";
    // FE FF is the big-endian byte-order mark; each UTF-16 unit follows as its high byte and then
    // its low byte.
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : std::u16string(u"<a>\u00e9</a>")) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    ASSERT_TRUE(vd::test::WriteFileBytes(path, bytes));
    EXPECT_EQ(LXmlDocument::LoadFile(root, nullptr, path.c_str(), error), 0);
    // U+00E9 read as UTF-16 must come out as its two UTF-8 bytes, C3 A9.
    EXPECT_STREQ(root.FindChildElement("a")->GetText(), "\xC3\xA9");
}

// The message in error stays as it was; the thread's failure record names the
// file and gives the reason Python's open gives for it.
TEST(XmlDocument, a_file_that_cannot_be_loaded_records_its_path_and_the_reason) {
    const std::string dir = vd::test::MakeTempDir("unreadable");
    ASSERT_TRUE(vd::test::WriteFileBytes(dir + "/file.xml", "<a/>"));
    // The three cases are a missing file, a path that goes on below a regular file, and a folder,
    // which exists but cannot be read as a file.
    const struct Case {
        std::string path;
        std::string error;
        const char* failure;  // what failed, before the path
    } cases[] = {
        {dir + "/none.xml", "File does not exist: " + dir + "/none.xml", "Cannot open the XML file"},
        {dir + "/file.xml/child.xml", "File does not exist: " + dir + "/file.xml/child.xml",
         "Cannot open the XML file"},
        {dir, "Cannot open xml file: " + dir, "Cannot open"},
    };
    for (const Case& c : cases) {
        // Python's open is asked to read the same path, and its strerror is the reason the failure
        // record must end with.
        const auto python = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                               "import sys\n"
                                               "try:\n"
                                               "    open(sys.argv[1], 'rb').read()\n"
                                               "except OSError as e:\n"
                                               "    print(e.strerror, end='')\n",
                                               c.path});
        // Python must fail on every path; an empty output would leave no reason to compare
        // against.
        ASSERT_FALSE(python.out.empty()) << c.path;
        LXmlElement root;
        char error[260];
        EXPECT_EQ(LXmlDocument::LoadFile(root, nullptr, c.path.c_str(), error), kLFailed) << c.path;
        EXPECT_EQ(std::string(error), c.error);
        // The record is the failure text, the path in double quotes, a colon, and Python's reason
        // for the same path.
        EXPECT_EQ(std::string(LFailureText()), std::string(c.failure) + " \"" + c.path + "\": " + python.out);
    }
}

namespace {
// Reports cancellation from the very first check, so a load stops at its first look at the task.
class CancelledTask : public LDefaultTaskContext {
public:
    bool IsCancelled() override { return true; }
};
}  // namespace

// A cancelled load gives 1, set apart from success (0) and from a missing file (2).
TEST(XmlDocument, a_cancelled_load_gives_1) {
    const std::string path = vd::test::MakeTempDir("x") + "/big.xml";
    std::string text = "<r>";
    for (int i = 0; i < 1000; ++i)
        text += "<item value=\"" + std::to_string(i) + "\"/>";
    text += "</r>";
    ASSERT_TRUE(vd::test::WriteFileBytes(path, text));
    LXmlElement root;
    char error[260];
    CancelledTask task;
    EXPECT_EQ(LXmlDocument::LoadFile(root, &task, path.c_str(), error), 1);
}

namespace {
// Cancels a parse once the thread has spent its CPU budget, so a parser that
// went quadratic again fails here in seconds instead of running for an hour.
class CpuBudgetTask : public LDefaultTaskContext {
public:
    // The limit is an absolute reading of this thread's CPU clock: the time already spent plus the
    // budget.
    explicit CpuBudgetTask(double seconds)
        : m_limit(vd::test::ThreadCpuSeconds() + seconds) {}
    // Cancelled once this thread has used more CPU time than the budget allows, however long the
    // wall clock has run.
    bool IsCancelled() override { return vd::test::ThreadCpuSeconds() > m_limit; }

private:
    double m_limit;
};
}  // namespace

TEST(XmlDocument, a_million_siblings_parse_in_linear_time_and_keep_their_order) {
    // Elements with text between them: two million siblings under one
    // parent. Walking the child list for each of them took hours; a linear
    // parse takes a few seconds even under the sanitizers, so two minutes of
    // CPU time leave a wide margin.
    constexpr int kSiblings = 1000000;
    std::string text = "<r>";
    // Each sibling and its text take at most 17 characters ("<i n=\"999999\"/>t"), so 20 per
    // sibling is enough to build the source without reallocating.
    text.reserve(static_cast<size_t>(kSiblings) * 20);
    for (int i = 0; i < kSiblings; ++i)
        text += "<i n=\"" + std::to_string(i) + "\"/>t";
    text += "</r>";

    LXmlElement root;
    char error[260] = {};
    CpuBudgetTask task(120.0);
    // Parse gives true on success; the task lets the CPU budget stop a slow parse part way
    // through.
    EXPECT_TRUE(LXmlDocument::Parse(text.c_str(), root, error, &task)) << error;
    // The budget is checked again afterwards: if the parse had been cancelled, this gives a clear
    // reason instead of only a failed parse.
    ASSERT_FALSE(task.IsCancelled()) << "parsing took more than two minutes of CPU time";

    const LXmlElement* r = root.FindChildElement("r");
    ASSERT_NE(r, nullptr);
    int elements = 0, texts = 0;
    // Elements and "t" texts must alternate; each element's n must equal the count of elements
    // seen so far, so any reordering shows up at the first misplaced sibling.
    for (const LXmlElement* child = r->children; child; child = child->next) {
        if (child->IsText()) {
            ASSERT_STREQ(child->text, "t");
            ++texts;
        } else {
            ASSERT_EQ(child->GetAttribute("n", ""), std::to_string(elements)) << "siblings out of order";
            ++elements;
        }
    }
    EXPECT_EQ(elements, kSiblings);
    EXPECT_EQ(texts, kSiblings);
}
