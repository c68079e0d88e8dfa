// The reply reader's line limits, line ends and byte budget, fed from memory
// in pieces of every size a socket could hand over.
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/task_context.h"

namespace {

// The lines a reader gives for bytes, then the status that ended it and its
// error text.
struct Outcome {
    std::vector<std::string> lines;
    int status = 0;
    std::string error;
};

Outcome ReadAll(const std::string& bytes, std::size_t piece, std::size_t replyLimit = kLReplyLimit) {
    LMemoryReplySource source(bytes.data(), bytes.size(), piece);
    LReplyReader reader(source, "ftp.example.com", 60000, replyLimit);
    LDefaultTaskContext task;
    Outcome outcome;
    std::string line;
    while ((outcome.status = reader.ReadLine(task, line)) == 0)
        outcome.lines.push_back(line);
    outcome.error = reader.Result().Text();
    return outcome;
}

TEST(ReplyReader, limits_lines_and_replies) {
    const std::string longest(kLReplyLineLimit - 2, 'a');  // with its CR LF exactly 64 KiB
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t replyLimit;
        std::vector<std::string> lines;
        const char* error;
    } cases[] = {
        {"CR LF and bare LF ends, partial last line",
         "220-a\r\n220 b\nrest",
         kLReplyLimit,
         {"220-a", "220 b", "rest"},
         ""},
        {"a CR inside a line stays", "a\rb\r\n", kLReplyLimit, {"a\rb"}, ""},
        {"a line of 64 KiB with its end", longest + "\r\nok\r\n", kLReplyLimit, {longest, "ok"}, ""},
        {"one byte more",
         longest + "a\r\n",
         kLReplyLimit,
         {},
         "The server ftp.example.com sent a reply line longer than 64 KiB."},
        {"a reply past its cap",
         std::string(300, 'x') + "\r\n" + std::string(300, 'y') + "\r\n",
         500,
         {std::string(300, 'x')},
         "The server ftp.example.com sent a reply longer than 500 bytes."},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            const Outcome outcome = ReadAll(c.bytes, piece, c.replyLimit);
            EXPECT_EQ(outcome.lines, c.lines) << c.name << ", pieces of " << piece;
            EXPECT_EQ(outcome.status, 2) << c.name;
            EXPECT_EQ(outcome.error, c.error) << c.name << ", pieces of " << piece;
        }
    }
}

}  // namespace
