// MD5 digests against coreutils md5sum.
#include "foundation/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/test_support.h"

// The sizes sit at the edges of MD5's 64-byte blocks. At 55 bytes the 0x80 marker and the 8-byte
// length still fit in one block, and at 56 they need a second. 119 and 120 mark the same edge one
// block later, and 1 MiB covers many blocks. The fixed seed keeps the bytes the same on every run.
TEST(Md5, agrees_with_md5sum_around_the_block_and_padding_edges) {
    std::mt19937 rng(7);
    for (uint32_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1024u * 1024u}) {
        std::string data(n, '\0');
        for (auto& c : data)
            c = static_cast<char>(rng());
        const auto result = vd::test::RunTool({"md5sum"}, data);
        ASSERT_EQ(result.exitCode, 0);
        char digest[33];
        LMD5HexDigest(data.data(), n, digest);
        // md5sum prints the 32 hex digits first. The 33-byte buffer holds those digits and the
        // terminator.
        EXPECT_EQ(std::string(digest), result.out.substr(0, 32)) << n << " bytes";
    }
}

// A null pointer with length 0 must produce the same digest md5sum gives for no input.
TEST(Md5, empty_input_may_have_no_data_pointer) {
    const auto result = vd::test::RunTool({"md5sum"}, "");
    char digest[33];
    LMD5HexDigest(nullptr, 0, digest);
    EXPECT_EQ(std::string(digest), result.out.substr(0, 32));
}
