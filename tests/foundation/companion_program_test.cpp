#include "foundation/companion_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

TEST(CompanionProgram, known_codec_programs_in_any_case) {
    for (const char* known :
         {"a52dec3", "AACDEC", "aacdec3", "AacEnc", "ffmpeg3", "flacdec", "flacdec2", "FLACENC", "flacenc2", "mpcenc"})
        EXPECT_FALSE(LIsNotKnownCodecProgram(known)) << known;
    for (const char* other : {"ffmpeg", "lame", "", "mpcenc ", "aacdec33"})
        EXPECT_TRUE(LIsNotKnownCodecProgram(other)) << other;
}

TEST(CompanionProgram, big_endian_mach_o_magic_as_python_packs_it) {
    const std::string dir = MakeTempDir("macho");
    struct Case {
        const char* format;  // struct format of the magic number
        int padding;         // bytes after the 4-byte magic
        bool expected;
    } cases[] = {
        {">I", 24, true},   // big-endian 0xFEEDFACE
        {"<I", 24, false},  // the same number little-endian
        {">I", 10, false},  // shorter than a header
        {">Q", 24, false},  // 64-bit magic field, wrong bytes first
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/prog" + std::to_string(n++);
        const auto r =
            RunTool({SystemPython(), "-c",
                     "import struct,sys\n"
                     "open(sys.argv[1],'wb').write(struct.pack(sys.argv[2],0xFEEDFACE)+bytes(int(sys.argv[3])))",
                     path, c.format, std::to_string(c.padding)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(LIsBigEndianMachO(path.c_str()), c.expected) << c.format << " " << c.padding;
    }
    EXPECT_FALSE(LIsBigEndianMachO((dir + "/missing").c_str()));
}

TEST(CompanionProgram, no_file_matches_a_pattern) {
    const std::string dir = MakeTempDir("match");
    ASSERT_TRUE(WriteFileBytes(dir + "/codec.bin", "x"));
    EXPECT_FALSE(LNoFileMatches((dir + "/*.bin").c_str()));
    EXPECT_TRUE(LNoFileMatches((dir + "/*.exe").c_str()));
    EXPECT_TRUE(LNoFileMatches((dir + "/nowhere/*").c_str()));
    // An empty folder named like the pattern is not searched instead of its
    // own folder, where codec.bin matches.
    ASSERT_EQ(mkdir((dir + "/*.bin").c_str(), 0700), 0);
    EXPECT_FALSE(LNoFileMatches((dir + "/*.bin").c_str()));
}

TEST(CompanionProgram, disk_images_are_refused_with_a_message) {
    EXPECT_EQ(LInstallAppFromDiskImage(nullptr, "/tmp/Tool.dmg", "Tool"), 2);
    EXPECT_NE(std::string(LFailureText()).find("disk images"), std::string::npos) << LFailureText();
}

}  // namespace
