#include "foundation/command_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/csv_line.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> Split(const char* text) {
    std::vector<std::string> args;
    LCommandLineParser parser(text);
    while (parser.Next()) args.emplace_back(parser.Current());
    return args;
}

using Args = std::vector<std::string>;

TEST(CommandLine, splits_arguments) {
    struct Case { const char* text; Args args; };
    const Case cases[] = {
        {"prog \"a b\" c\\ d", {"prog", "a b", "c d"}},
        {"  \t prog   x  ", {"prog", "x"}},
        {"", {}},
        {"   ", {}},
        {"a\\b c", {"a\\b", "c"}},           // a backslash before anything but a blank stays
        {"\"x y\"z w", {"x y", "z", "w"}},   // the closing quote ends the argument at once
        {"pre\"fix q\" r", {"prefix q", "r"}},
        {"\"a\\ b\"", {"a b"}},
        {"\"open quote", {"open quote"}},
        {"tail\\", {"tail\\"}},
        {"a\tb c", {"a\tb", "c"}},           // only the blank separates
        {"p \"\" x", {"p"}},                  // an empty argument ends the walk
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.args) << c.text;
}

TEST(CommandLine, counts_arguments_after_the_program) {
    EXPECT_EQ(LCountCommandLineArgs("prog \"a b\" c\\ d"), 2u);
    EXPECT_EQ(LCountCommandLineArgs("prog"), 0u);
    EXPECT_EQ(LCountCommandLineArgs(""), 0u);
    EXPECT_EQ(LCountCommandLineArgs(nullptr), 0u);
}

// Quoted values stay one word for the real shell, whatever they hold.
TEST(CommandLine, shell_quoting_keeps_a_value_one_word) {
    std::vector<std::string> values = {"", "plain", "two words", "it's", "'", "''", "$(echo injected)", "`id`",
                                       "a;b|c&d>e<f", "back\\slash", "new\nline", "*?[]{}~#!", "\"dq\""};
    std::mt19937 random(5);
    for (int i = 0; i < 50; ++i) {
        std::string v(random() % 16, ' ');
        for (char& c : v) c = static_cast<char>(1 + random() % 127);
        values.push_back(v);
    }
    for (const std::string& v : values) {
        LStringLong command;
        command.Append("printf '%s|%d' ");
        LShellQuoteAppend(command, v.c_str());
        command.Append(" $#");
        // One word for %s and "$#" (0 under sh -c) for %d; a value split into
        // more words would make printf repeat its format.
        const vd::test::ToolResult r = vd::test::RunTool({"/bin/sh", "-c", command.c_str()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, v + "|0") << command.c_str();
    }
}

std::string Row(const std::vector<const char*>& fields) {
    LCsvLine line;
    for (const char* f : fields) line.AddField(f);
    return line.Text().c_str();
}

TEST(CsvLine, quotes_every_field) {
    EXPECT_EQ(Row({"a"}), "\"a\"");
    EXPECT_EQ(Row({"a", "b c", ""}), "\"a\",\"b c\",\"\"");
    EXPECT_EQ(Row({"say \"hi\""}), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(Row({"tab\there", "line\r\nend"}), "\"tab here\",\"line  end\"");
    EXPECT_EQ(Row({nullptr}), "\"\"");
}

// Python's csv module reads our rows back into the same fields (with the
// control bytes as blanks).
TEST(CsvLine, python_csv_reads_the_rows_back) {
    std::mt19937 random(11);
    const char alphabet[] = "ab ,\"\t;x\xC3\xA9\n'";
    std::vector<std::vector<std::string>> rows;
    std::string file;
    for (int r = 0; r < 100; ++r) {
        LCsvLine line;
        std::vector<std::string> expected;
        const int fields = 1 + random() % 5;
        for (int f = 0; f < fields; ++f) {
            std::string field;
            const int n = random() % 10;
            for (int k = 0; k < n; ++k) field += alphabet[random() % (sizeof alphabet - 1)];
            line.AddField(field.c_str());
            for (char& c : field)
                if (static_cast<unsigned char>(c) <= 32) c = ' ';
            expected.push_back(field);
        }
        rows.push_back(expected);
        file += std::string(line.Text().c_str()) + "\r\n";
    }
    const char* script =
        "import sys, csv, io\n"
        "text = sys.stdin.buffer.read().decode('latin-1')\n"
        "for row in csv.reader(io.StringIO(text, newline='')):\n"
        "    sys.stdout.buffer.write('\\x1f'.join(row).encode('latin-1') + b'\\x1e')\n";
    const vd::test::ToolResult r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) expected += (i ? "\x1f" : "") + row[i];
        expected += "\x1e";
    }
    EXPECT_EQ(r.out, expected);
}

}  // namespace
