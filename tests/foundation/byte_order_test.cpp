/*
 * Checks the helpers that store and load 16-, 24-, 32- and 64-bit values in little- and big-endian
 * order. PythonLayouts runs one Python script that packs every test value in every width and order
 * with the struct module, and returns a map from "order width value" to the hex of the bytes. The
 * main test stores each value through Store into a buffer with guard bytes, compares the hex with
 * that map, checks the guards, and reads the value back through Load. Other tests load from odd
 * addresses and use the loaders in static_assert.
 */
#include "foundation/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using vd::test::RunTool;
using vd::test::SystemPython;
using vd::test::ToolResult;

// Values whose bytes are all different, plus the edges where a sign bit or a
// carry between bytes would show a wrong cast or shift.
const std::vector<uint64_t> kValues = {0,
                                       1,
                                       0x7F,
                                       0x80,
                                       0xFF,
                                       0x0102,
                                       0x8001,
                                       0xFFFF,
                                       0x010203,
                                       0x800000,
                                       0xFEDCBA,
                                       0x01020304,
                                       0x80000001,
                                       0xFFFFFFFF,
                                       0x0102030405060708,
                                       0x8000000000000001,
                                       0xFFFFFFFFFFFFFFFF};

struct Width {
    const char* name;
    int bytes;
    const char* pythonFormat;  // struct module code; 24-bit values are cut from 32
};

const Width kWidths[] = {{"16", 2, "H"}, {"24", 3, "I"}, {"32", 4, "I"}, {"64", 8, "Q"}};

// Shifting by 64 is undefined, so 8 bytes are special-cased as all ones; 3 bytes give (1 << 24) -
// 1 = 0xFFFFFF.
uint64_t Mask(int bytes) {
    return bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
}

// Writes two lowercase digits per byte, matching Python's bytes.hex(); two holds the digits plus
// snprintf's NUL.
std::string Hex(const uint8_t* p, int n) {
    std::string s;
    char two[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

// Narrows with casts to the width's type, and 24-bit values go through uint32_t, so the 24-bit
// store itself must drop the top byte. Every width other than 2, 3 and 4 uses the 64-bit pair.
void Store(bool big, int bytes, uint8_t* p, uint64_t v) {
    switch (bytes) {
    case 2: big ? LPutBe16(p, uint16_t(v)) : LPutLe16(p, uint16_t(v)); break;
    case 3: big ? LPutBe24(p, uint32_t(v)) : LPutLe24(p, uint32_t(v)); break;
    case 4: big ? LPutBe32(p, uint32_t(v)) : LPutLe32(p, uint32_t(v)); break;
    default: big ? LPutBe64(p, v) : LPutLe64(p, v); break;
    }
}

uint64_t Load(bool big, int bytes, const uint8_t* p) {
    switch (bytes) {
    case 2: return big ? LBe16(p) : LLe16(p);
    case 3: return big ? LBe24(p) : LLe24(p);
    case 4: return big ? LBe32(p) : LLe32(p);
    default: return big ? LBe64(p) : LLe64(p);
    }
}

// Python's struct module lays out every value in every width and order; one
// line per case: "<order> <width> <value> <hex>".
std::map<std::string, std::string> PythonLayouts() {
    std::ostringstream script;
    script << "import struct\nvalues = [";
    for (uint64_t v : kValues)
        script << v << ",";
    script << "]\nwidths = [";
    for (const Width& w : kWidths)
        script << "('" << w.name << "'," << w.bytes << ",'" << w.pythonFormat << "'),";
    script << "]\n"
              "for order, sign in (('le', '<'), ('be', '>')):\n"
              "    for name, n, code in widths:\n"
              "        for v in values:\n"
              "            v &= (1 << (8 * n)) - 1\n"
              "            b = struct.pack(sign + code, v)\n"
              "            if n == 3: b = b[:3] if sign == '<' else b[1:]\n"
              "            print(order, name, v, b.hex())\n";
    const ToolResult r = RunTool({SystemPython(), "-c", script.str()});
    // Uses EXPECT rather than ASSERT because the function returns a value; a failed run gives an
    // empty map, which then fails the size check.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> layouts;
    std::istringstream lines(r.out);
    std::string order, name, value, hex;
    // Both sides print values in decimal (Python's int, std::to_string), so keys such as "le 24
    // 66051" match.
    while (lines >> order >> name >> value >> hex)
        layouts[order + " " + name + " " + value] = hex;
    return layouts;
}

TEST(ByteOrder, stores_every_width_and_order_as_python_struct_packs_it) {
    const std::map<std::string, std::string> layouts = PythonLayouts();
    // Masking folds values together: 0xFFFF, 0xFFFFFFFF and all ones all become 65535 at width 16.
    // The map therefore holds fewer than 2 × 4 × 17 entries.
    ASSERT_GE(layouts.size(), kValues.size());  // masking makes some cases equal
    for (bool big : {false, true}) {
        for (const Width& w : kWidths) {
            for (uint64_t value : kValues) {
                const uint64_t v = value & Mask(w.bytes);
                const std::string key = std::string(big ? "be " : "le ") + w.name + " " + std::to_string(v);
                // A guard byte either side shows a store that strays.
                uint8_t buffer[10];
                std::fill(std::begin(buffer), std::end(buffer), 0xA5);
                // The unmasked value goes in, so the store's own truncation is tested; the
                // expectations use v.
                Store(big, w.bytes, buffer + 1, value);
                EXPECT_EQ(Hex(buffer + 1, w.bytes), layouts.at(key)) << key;
                EXPECT_EQ(buffer[0], 0xA5) << key;
                EXPECT_EQ(buffer[1 + w.bytes], 0xA5) << key;
                EXPECT_EQ(Load(big, w.bytes, buffer + 1), v) << key;
            }
        }
    }
}

TEST(ByteOrder, loads_from_unaligned_addresses) {
    // The leading 0xEE puts bytes + 1 and bytes + 3 at odd offsets from the start of the array.
    const uint8_t bytes[11] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(LLe16(bytes + 1), 0x0201u);
    EXPECT_EQ(LBe24(bytes + 1), 0x010203u);
    EXPECT_EQ(LLe32(bytes + 3), 0x06050403u);
    EXPECT_EQ(LBe64(bytes + 1), 0x0102030405060708u);
    EXPECT_EQ(LLe64(bytes + 3), 0x0A09080706050403u);
}

// The functions serve constant tables too.
constexpr uint8_t kRiffSize[4] = {0x24, 0x08, 0x00, 0x00};
// Compiling at all shows the loaders work in constant expressions: 24 08 00 00 read little-endian
// is 0x824.
static_assert(LLe32(kRiffSize) == 0x824);
static_assert(LBe16(kRiffSize) == 0x2408);

}  // namespace
