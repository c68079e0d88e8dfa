// C text into Qt strings: UTF-8 first, the valid start of a bad text next,
// Mac OS Roman last.
#include "ui/window/cocoa_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

TEST(CocoaString, converts_like_the_table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // valid UTF-8 stays
        {"caf\xE9", "caf"},              // every character before the bad byte is kept
        {"ab\xE2\x82", "ab"},            // a cut-off sequence at the end goes
        {"x\xFF"
         "yz",
         "x"},                             // a bad byte in the middle
        {"\x8E\x8F", "\xC3\xA9\xC3\xA8"},  // nothing valid first: Mac OS Roman
        {"\xA5 x", "\xE2\x80\xA2 x"},      // Mac OS Roman for the whole text
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(LCStringToNSString(c.in)), c.out) << c.in;
    EXPECT_TRUE(LCStringToNSString(nullptr).isEmpty());
}

TEST(CocoaString, mac_roman_matches_python) {
    std::string python = vd::test::SystemPython();
    auto result = vd::test::RunTool(
        {python, "-c",
         "import sys; sys.stdout.buffer.write(bytes(range(1, 256)).decode('mac_roman').encode('utf-8'))"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    EXPECT_EQ(Utf8(LMacRomanToString(all.data(), static_cast<int>(all.size()))), result.out);
}

}  // namespace
