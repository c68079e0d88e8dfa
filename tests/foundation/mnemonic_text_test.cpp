/*
 * Checks that LStripMnemonicAmpersands drops single ampersand markers, turns "&&" into one
 * ampersand, cuts input to 259 characters in a 260-byte buffer, and writes an empty string for
 * null input.
 */
#include "foundation/mnemonic_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "&&&x" gives "&x": the pair becomes one ampersand and the third marks x. A trailing marker is
// dropped.
TEST(StripMnemonicAmpersands, drops_markers_and_keeps_doubled_ones) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"&Send", "Send"},
        {"Save &As...", "Save As..."},
        {"Tom && Jerry", "Tom & Jerry"},
        {"&&&x", "&x"},
        {"end&", "end"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[260];
        LStripMnemonicAmpersands(out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char out[260];
    LStripMnemonicAmpersands(out, std::string(400, 'l').c_str());
    EXPECT_EQ(std::string(out).size(), 259u);
    LStripMnemonicAmpersands(out, nullptr);
    EXPECT_STREQ(out, "");
}

}  // namespace
