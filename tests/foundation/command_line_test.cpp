#include "foundation/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/csv_line.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> Split(const char* text) {
    std::vector<std::string> args;
    LCommandLineParser parser(text);
    while (parser.Next())
        args.emplace_back(parser.Current());
    return args;
}

using Args = std::vector<std::string>;

TEST(CommandLine, splits_arguments) {
    struct Case {
        const char* text;
        Args args;
    };
    const Case cases[] = {
        {"prog \"a b\" c\\ d", {"prog", "a b", "c d"}},
        {"  \t prog   x  ", {"prog", "x"}},
        {"", {}},
        {"   ", {}},
        {"a\\b c", {"a\\b", "c"}},          // a backslash before anything but a blank stays
        {"\"x y\"z w", {"x y", "z", "w"}},  // the closing quote ends the argument at once
        {"pre\"fix q\" r", {"prefix q", "r"}},
        {"\"a\\ b\"", {"a b"}},
        {"\"open quote", {"open quote"}},
        {"tail\\", {"tail\\"}},
        {"a\tb c", {"a\tb", "c"}},  // only the blank separates
        {"p \"\" x", {"p"}},        // an empty argument ends the walk
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text), c.args) << c.text;
}

TEST(CommandLine, counts_arguments_after_the_program) {
    EXPECT_EQ(LCountCommandLineArgs("prog \"a b\" c\\ d"), 2u);
    EXPECT_EQ(LCountCommandLineArgs("prog"), 0u);
    EXPECT_EQ(LCountCommandLineArgs(""), 0u);
    EXPECT_EQ(LCountCommandLineArgs(nullptr), 0u);
}

// Quoted values stay one word for the real shell, whatever they hold.
TEST(CommandLine, shell_quoting_keeps_a_value_one_word) {
    std::vector<std::string> values = {
        "",     "plain",       "two words",   "it's",      "'",         "''",    "$(echo injected)",
        "`id`", "a;b|c&d>e<f", "back\\slash", "new\nline", "*?[]{}~#!", "\"dq\""};
    std::mt19937 random(5);
    for (int i = 0; i < 50; ++i) {
        std::string v(random() % 16, ' ');
        for (char& c : v)
            c = static_cast<char>(1 + random() % 127);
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

// Each place a variable can stand, with what a command that prints its
// arguments as [arg] must print (V: the value), run by the real shell with
// names built to break out of their quoting.
TEST(CommandLine, substituted_values_stay_one_word_and_run_nothing_in_every_quoting) {
    // The command is a 260-byte text that names the printer up to twice: its
    // folder's path is short whatever TMPDIR is.
    const std::string folder = vd::test::MakeShortTempDir("shell");
    const std::string printer = folder + "/args";
    vd::test::WriteFileBytes(printer, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    ASSERT_EQ(chmod(printer.c_str(), 0700), 0);
    const std::string mark = folder + "/made";
    struct Place {
        std::string templ;
        std::string output;
    };
    const Place places[] = {
        {"P %filepath%", "[V]"},
        {"P \"x%filepath%y\"", "[xVy]"},
        {"P 'x%filepath%y'", "[xVy]"},
        {"P \"$(P %filepath%)\"", "[[V]]"},
        {"P \"`P %filepath%`\"", "[[V]]"},
        {"P \"$(P '%filepath%')\" '\"' \"'\"", "[[V]][\"][']"},
        {"P \\%filepath% \"\\%filepath%\"", "[V][V]"},
        {"P 'it''s' %filepath% # it's a 'comment'\nP 'x'", "[its][V][x]"},
    };
    const std::string values[] = {
        "$(touch " + mark + ")",
        "`touch " + mark + "`",
        "; touch " + mark + " ;",
        "'; touch " + mark + "; '",
        "\"; touch " + mark + "; \"",
        "a\nb; touch " + mark,
        "*",
        "${IFS}x $HOME",
        "two  words ",
        "end\\",
        "/data/Send/7-12 O'Brien \"$(touch " + mark + ")\".dct",
    };
    // The shell the program runs the user's command with.
    const std::string shell = "/bin/sh";
    for (const Place& place : places) {
        std::string templ = place.templ;
        for (size_t at = 0; (at = templ.find("P ", at)) != std::string::npos; at += printer.size())
            templ.replace(at, 1, printer);
        for (const std::string& value : values) {
            LTemplateVar vars[2];
            ASSERT_TRUE(LTemplateVarSet(vars[0], "filepath", value.c_str()));
            char command[kLTextBufferSize];
            std::vector<std::string> environment;
            ASSERT_TRUE(LShellTemplateExpand(command, templ.c_str(), vars, &environment)) << templ;
            ASSERT_EQ(environment, std::vector<std::string>{"VD_FILEPATH=" + value});
            std::vector<std::string> argv = {"env", environment[0], shell, "-c", command};
            const vd::test::ToolResult r = vd::test::RunTool(argv);
            std::string expected = place.output;
            for (size_t at = 0; (at = expected.find('V', at)) != std::string::npos; at += value.size())
                expected.replace(at, 1, value);
            EXPECT_EQ(r.out, expected) << shell << " -c " << command << "\n" << r.err;
            EXPECT_NE(access(mark.c_str(), F_OK), 0) << shell << " -c " << command;
            unlink(mark.c_str());
        }
    }
    // The form shown in messages has the value in place, single-quoted.
    LTemplateVar vars[2];
    ASSERT_TRUE(LTemplateVarSet(vars[0], "filepath", "/x/it's.dct"));
    char shown[kLTextBufferSize];
    ASSERT_TRUE(LShellTemplateExpandForDisplay(shown, "/bin/false %filepath%", vars));
    EXPECT_STREQ(shown, "/bin/false '/x/it'\\''s.dct'");
}

std::string Row(const std::vector<const char*>& fields) {
    LCsvLine line;
    for (const char* f : fields)
        line.AddField(f);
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
            for (int k = 0; k < n; ++k)
                field += alphabet[random() % (sizeof alphabet - 1)];
            line.AddField(field.c_str());
            for (char& c : field)
                if (static_cast<unsigned char>(c) <= 32) c = ' ';
            expected.push_back(field);
        }
        rows.push_back(expected);
        file += std::string(line.Text().c_str()) + "\r\n";
    }
    const char* script = "import sys, csv, io\n"
                         "text = sys.stdin.buffer.read().decode('latin-1')\n"
                         "for row in csv.reader(io.StringIO(text, newline='')):\n"
                         "    sys.stdout.buffer.write('\\x1f'.join(row).encode('latin-1') + b'\\x1e')\n";
    const vd::test::ToolResult r = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            expected += (i ? "\x1f" : "") + row[i];
        expected += "\x1e";
    }
    EXPECT_EQ(r.out, expected);
}

}  // namespace
