// The log view's buffer: whole lines leave from the front when it is full, a
// line longer than the buffer is cut between characters, and eight writers
// with a reader taking copies meanwhile never see more than 4096 bytes or a
// broken line.
#include "foundation/log_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/unicode.h"

namespace {

constexpr LLogColour kRed{0xF600, 0x2800, 0x5000};

// A line as the writers below write it: "writer T\tline N " and N % 37 dots.
bool IsWholeLine(const std::string& line) {
    int writer = -1, number = -1, used = 0;
    if (std::sscanf(line.c_str(), "writer %d\tline %d %n", &writer, &number, &used) != 2 || used == 0) return false;
    if (writer < 0 || writer > 7 || number < 0 || number >= 500) return false;
    return line.size() - static_cast<std::size_t>(used) == static_cast<std::size_t>(number % 37) &&
           line.find_first_not_of('.', static_cast<std::size_t>(used)) == std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(LogBuffer, keeps_lines_with_a_tab_between_the_texts_and_the_newest_level_and_colour) {
    LLogBuffer buffer;
    EXPECT_TRUE(buffer.Append("10:00", "started", 0, LLogColour{}));
    EXPECT_FALSE(buffer.Append(nullptr, "no time", 1, kRed));
    LLogBuffer::Contents contents = buffer.Take();
    EXPECT_EQ(contents.text, "10:00\tstarted\n\tno time\n");
    EXPECT_EQ(contents.level, 1);
    EXPECT_EQ(contents.colour, kRed);
    // Taken: the next change wakes the reader again.
    EXPECT_TRUE(buffer.SetColour(LLogColour{}));
}

TEST(LogBuffer, a_full_buffer_drops_whole_lines_from_the_front) {
    LLogBuffer buffer;
    // 100-byte lines: "NNN\t" + 95 x's + "\n".
    for (int i = 0; i < 100; ++i) {
        std::string number = std::to_string(1000 + i).substr(1);
        buffer.Append(number.c_str(), std::string(95, 'x').c_str(), 0, LLogColour{});
    }
    std::string text = buffer.Text();
    EXPECT_LE(text.size() + 1, LLogBuffer::kCapacity);
    // 40 lines are 4000 bytes; a 41st would pass 4095.
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.front().substr(0, 3), "060");
    EXPECT_EQ(lines.back().substr(0, 3), "099");
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), 99u);
}

TEST(LogBuffer, a_line_longer_than_the_buffer_is_cut_between_characters_and_keeps_its_line_end) {
    struct Case {
        const char* name;
        std::string character;  // repeated past the buffer's size
    };
    const Case cases[] = {
        {"ascii", "a"}, {"two-byte", "\xC3\xA9"}, {"three-byte", "\xE2\x82\xAC"}, {"four-byte", "\xF0\x9F\x8E\xA4"}};
    for (const Case& c : cases) {
        LLogBuffer buffer;
        buffer.Append("old", "line", 0, LLogColour{});
        std::string long_text;
        while (long_text.size() < 5000)
            long_text += c.character;
        buffer.Append("t", long_text.c_str(), 0, LLogColour{});
        std::string text = buffer.Text();
        EXPECT_LE(text.size(), LLogBuffer::kCapacity - 1) << c.name;
        EXPECT_GE(text.size(), LLogBuffer::kCapacity - 1 - c.character.size()) << c.name;
        EXPECT_EQ(text.rfind("t\t", 0), 0u) << c.name << ": the old line went";
        EXPECT_EQ(text.back(), '\n') << c.name;
        EXPECT_TRUE(LUtf8IsValid(text.c_str())) << c.name;
    }
}

TEST(LogBuffer, eight_writers_and_a_reader_never_see_more_than_the_buffer_or_a_broken_line) {
    constexpr int kWriters = 8;
    constexpr int kLines = 500;
    LLogBuffer buffer;
    std::atomic<int> running{kWriters};
    std::atomic<int> wakes{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string first = "writer " + std::to_string(t);
                std::string second = "line " + std::to_string(i) + " " + std::string(i % 37, '.');
                if (buffer.Append(first.c_str(), second.c_str(), i % 2, i % 2 ? kRed : LLogColour{})) ++wakes;
            }
            --running;
        });
    int takes = 0;
    bool oversized = false, broken = false;
    while (running.load() > 0 || takes == 0) {
        LLogBuffer::Contents contents = buffer.Take();
        ++takes;
        oversized = oversized || contents.text.size() + 1 > LLogBuffer::kCapacity;
        broken = broken || (!contents.text.empty() && contents.text.back() != '\n');
        for (const std::string& line : Lines(contents.text))
            broken = broken || !IsWholeLine(line);
        std::this_thread::yield();
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_FALSE(oversized);
    EXPECT_FALSE(broken);
    EXPECT_GE(wakes.load(), 1);
    // The last line of the last take is one a writer wrote whole.
    std::string text = buffer.Text();
    std::vector<std::string> lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(IsWholeLine(lines.back())) << lines.back();
    EXPECT_LE(text.size() + 1, LLogBuffer::kCapacity);
}

}  // namespace
