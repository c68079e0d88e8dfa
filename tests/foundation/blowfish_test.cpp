// Blowfish against an independent implementation (Python's cryptography
// package, which uses OpenSSL) with the program's little-endian halves.
#include "foundation/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Writes two lowercase digits per byte, the same text Python's bytes.hex() prints, so results can
// be compared as strings.
std::string ToHex(const std::vector<unsigned char>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

// Reads two digits at a time with base-16 stoul; a trailing odd digit is dropped.
std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The usual framing reads each half big-endian; ours reads it little-endian.
std::vector<unsigned char> SwapHalves(std::vector<unsigned char> block) {
    // Reverses each 4-byte group, so 01 02 03 04 becomes 04 03 02 01. Bytes after the last whole
    // group stay as they are, and applying the function twice restores the input.
    for (size_t at = 0; at + 4 <= block.size(); at += 4) {
        std::swap(block[at], block[at + 3]);
        std::swap(block[at + 1], block[at + 2]);
    }
    return block;
}

struct Case {
    std::vector<unsigned char> key;
    std::vector<unsigned char> plain;
};

}  // namespace

TEST(Blowfish, agrees_with_python_cryptography_on_1000_random_blocks) {
    // A fixed seed keeps the 1000 vectors the same on every run.
    std::mt19937 rng(20261212);
    std::vector<Case> cases(1000);
    std::string input;
    for (Case& c : cases) {
        // OpenSSL takes 4 to 56 key bytes; a key text never holds a NUL.
        c.key.resize(4 + rng() % 53);
        for (auto& b : c.key)
            b = static_cast<unsigned char>(1 + rng() % 255);
        c.plain.resize(8);
        for (auto& b : c.plain)
            b = static_cast<unsigned char>(rng());
        // Writes one line per case as "key plain", with the plaintext turned into the big-endian
        // halves the reference cipher reads.
        input += ToHex(c.key) + " " + ToHex(SwapHalves(c.plain)) + "\n";
    }
    // The script encrypts each line's block in ECB mode and prints its hex on a line of its own,
    // so output line i answers cases[i].
    const std::string script = "import sys, warnings\n"
                               "warnings.simplefilter('ignore')\n"
                               "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                               "for line in sys.stdin:\n"
                               "    k, p = line.split()\n"
                               "    e = Cipher(algorithms.Blowfish(bytes.fromhex(k)), modes.ECB()).encryptor()\n"
                               "    print((e.update(bytes.fromhex(p)) + e.finalize()).hex())\n";
    const auto result = vd::test::RunTool({vd::test::SystemPython(), "-c", script}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    for (const Case& c : cases) {
        std::string expectedHex;
        ASSERT_TRUE(std::getline(lines, expectedHex));
        // Brings the reference ciphertext back into the program's little-endian halves before
        // comparing.
        const auto expected = SwapHalves(FromHex(expectedHex));

        LBlowfish bf;
        bf.SetKey(c.key.data(), c.key.size());
        std::vector<unsigned char> block = c.plain;
        bf.EncryptBuffer(block.data(), block.size());
        ASSERT_EQ(ToHex(block), ToHex(expected)) << "key " << ToHex(c.key);
        // Decrypting the block with the same key must give back the plaintext.
        bf.DecryptBuffer(block.data(), block.size());
        ASSERT_EQ(block, c.plain);
    }
}

TEST(Blowfish, agrees_with_openssl_enc_with_a_16_byte_key) {
    VD_REQUIRE_TOOLS("openssl");
    const std::string key = "0123456789abcdef";
    std::string plain;
    for (int i = 0; i < 64; ++i)
        plain += static_cast<char>(i * 7 + 3);
    // openssl reads standard big-endian halves, so the plaintext is swapped before it goes in and
    // the output is swapped after it comes back.
    std::vector<unsigned char> standard = SwapHalves(std::vector<unsigned char>(plain.begin(), plain.end()));
    std::string keyHex = ToHex(std::vector<unsigned char>(key.begin(), key.end()));
    const auto result = vd::test::RunTool(
        {"openssl", "enc", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-nopad", "-K", keyHex},
        std::string(standard.begin(), standard.end()));
    // A failing openssl run is treated as the legacy provider being absent, and openssl's error
    // text is passed on.
    if (result.exitCode != 0) VD_REQUIRE_PRESENT("openssl's legacy provider (" + result.err + ")");
    const auto expected = SwapHalves(std::vector<unsigned char>(result.out.begin(), result.out.end()));

    LBlowfish bf;
    bf.SetKey(key.c_str());
    std::vector<unsigned char> buffer(plain.begin(), plain.end());
    bf.EncryptBuffer(buffer.data(), buffer.size());
    EXPECT_EQ(ToHex(buffer), ToHex(expected));
}

TEST(Blowfish, buffer_blocks_are_independent_and_round_trip) {
    LBlowfish bf;
    bf.SetKey("mintleafgarden482");
    std::vector<unsigned char> original(40);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<unsigned char>(i);
    auto changed = original;
    // Byte 17 lies in bytes 16..23, which is block index 2.
    changed[17] ^= 1;  // inside the third block

    auto a = original;
    auto b = changed;
    bf.EncryptBuffer(a.data(), a.size());
    bf.EncryptBuffer(b.data(), b.size());
    // Each 8-byte block is encrypted on its own, so only block 2 may differ between the two
    // ciphertexts.
    for (size_t block = 0; block < 5; ++block) {
        const bool same = std::memcmp(a.data() + 8 * block, b.data() + 8 * block, 8) == 0;
        EXPECT_EQ(same, block != 2) << "block " << block;
    }
    bf.DecryptBuffer(a.data(), a.size());
    EXPECT_EQ(a, original);
}

TEST(Blowfish, a_short_tail_is_left_untouched) {
    LBlowfish bf;
    bf.SetKey("key");
    unsigned char buffer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // With length 11, bytes 0..7 form the only whole block, and bytes 8..10 must stay as they
    // were.
    bf.EncryptBuffer(buffer, 11);
    EXPECT_EQ(buffer[8], 9);
    EXPECT_EQ(buffer[10], 11);
    EXPECT_NE(buffer[0], 1);
}

TEST(Blowfish, key_bytes_past_the_72nd_have_no_effect_and_an_empty_key_changes_nothing) {
    std::string longKey(80, 'k');
    // The differing byte sits at index 75, past the 72 key bytes Blowfish's key schedule uses, so
    // a and b must encrypt alike.
    longKey[75] = 'x';
    LBlowfish a, b, fresh, emptyKeyed;
    a.SetKey(longKey.c_str());
    b.SetKey(longKey.substr(0, 72).c_str());
    // An empty key must leave the cipher as it is in a never-keyed object, so fresh and emptyKeyed
    // give the same block.
    emptyKeyed.SetKey("");
    uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2, l3 = 5, r3 = 6, l4 = 5, r4 = 6;
    a.EncryptBlock(l1, r1);
    b.EncryptBlock(l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    fresh.EncryptBlock(l3, r3);
    emptyKeyed.EncryptBlock(l4, r4);
    EXPECT_EQ(l3, l4);
    EXPECT_EQ(r3, r4);
}
