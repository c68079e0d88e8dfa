// AIFF, AIFC and AU files made by sox and ffmpeg decode to sox's own samples;
// crafted headers give the statuses their faults call for.
#include <gtest/gtest.h>

#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;

namespace {

// Names the file to make and the tool command that makes it.
struct Fixture {
    const char* name;
    std::vector<std::string> make;  // the tool's arguments; "OUT" is the file
};

// Replaces each "OUT" argument with the file's path in dir, runs the tool and returns that path.
std::string Make(const std::string& dir, const Fixture& f) {
    const std::string out = dir + "/" + f.name;
    std::vector<std::string> argv;
    for (const std::string& a : f.make)
        argv.push_back(a == "OUT" ? out : a);
    RunOk(argv);
    return out;
}

// Picks the reader from the extension after the last dot: ".au" uses the AU reader and anything
// else the AIFF reader.
LSoundSource Open(const std::string& path) {
    LSoundSource source;
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".au")
        LOpenAuSource(source, path.c_str());
    else
        LOpenAiffSource(source, path.c_str());
    return source;
}

// Integers of up to 24 bits and G.711 samples reach the internal form by an
// arithmetic shift of sox's 32-bit samples.
std::vector<int32_t> SoxInternal(const std::string& path) {
    std::vector<int32_t> v = SoxDecodeS32({path});
    for (int32_t& s : v)
        s >>= 12;
    return v;
}

// Every sox fixture starts from no input at 16000 Hz with two channels.
const std::vector<std::string> kSox = {"sox", "-n", "-r", "16000", "-c", "2"};
// The format options go before OUT so they describe the written file. They are followed by 0.3 s
// of 440 Hz and 3000 Hz sines at -1 dB.
std::vector<std::string> SoxMake(std::initializer_list<std::string> format) {
    std::vector<std::string> argv = kSox;
    argv.insert(argv.end(), format);
    for (const char* a : {"OUT", "synth", "0.3", "sine", "440", "sine", "3000", "gain", "-1"})
        argv.push_back(a);
    return argv;
}
// ffmpeg makes 0.3 s of a 523 Hz sine at 22050 Hz in two channels with the named codec. A
// non-empty format adds -f to set the container explicitly.
std::vector<std::string> FfMake(const std::string& codec, const std::string& format = {}) {
    std::vector<std::string> argv = {"ffmpeg", "-v",    "error", "-y",
                                     "-f",     "lavfi", "-i",    "sine=f=523:d=0.3:sample_rate=22050",
                                     "-ac",    "2",     "-c:a",  codec};
    if (!format.empty()) {
        argv.push_back("-f");
        argv.push_back(format);
    }
    argv.push_back("OUT");
    return argv;
}

TEST(AiffAuReaderTest, tool_made_files_decode_to_sox_samples) {
    const std::string dir = MakeTempDir("aiff");
    const Fixture fixtures[] = {
        {"sox16.aiff", SoxMake({"-b", "16"})},
        {"sox24.aiff", SoxMake({"-b", "24"})},
        {"ff16.aiff", FfMake("pcm_s16be")},
        {"ff24.aiff", FfMake("pcm_s24be")},
        {"ffsowt.aiff", FfMake("pcm_s16le", "aiff")},  // AIFC with compression "sowt"
        {"soxulaw.au", SoxMake({"-e", "mu-law"})},     // annotation: data at byte 44
        {"sox16.au", SoxMake({"-b", "16"})},
        {"ffulaw.au", FfMake("pcm_mulaw")},  // data at byte 32
        {"ff16.au", FfMake("pcm_s16be")},
    };
    for (const Fixture& f : fixtures) {
        const std::string path = Make(dir, f);
        LSoundSource source = Open(path);
        // Rate, channel count and length in frames must match soxi's report, and the samples must
        // match sox's own decoding.
        ASSERT_EQ(source->Status(), kSourceOk) << f.name << ": " << source->StatusDetail();
        EXPECT_EQ(std::to_string(source->SampleRate()), Soxi("-r", path)) << f.name;
        EXPECT_EQ(std::to_string(source->Channels()), Soxi("-c", path)) << f.name;
        EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", path)) << f.name;
        EXPECT_EQ(ReadAll(source), SoxInternal(path)) << f.name;
    }
    // These checks confirm the sowt fixture really is AIFC with sowt compression, so the loop
    // above exercised that path.
    std::string sowt = ReadFileBytes(dir + "/ffsowt.aiff");
    EXPECT_NE(sowt.find("AIFC"), std::string::npos);
    EXPECT_NE(sowt.find("sowt"), std::string::npos);
}

// A sox AIFF whose bytes the test rearranges.
class CraftedAiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base file is a 16-bit sox AIFF, and comm is the offset of its COMM tag that the
        // tests edit around.
        dir = MakeTempDir("craft");
        base = Make(dir, {"base.aiff", SoxMake({"-b", "16"})});
        bytes = ReadFileBytes(base);
        comm = bytes.find("COMM");
        ASSERT_NE(comm, std::string::npos);
    }
    LSoundSource OpenBytes(const std::string& data, const char* name) {
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, data);
        return Open(path);
    }
    // The FORM size at byte 4 counts everything after the 8-byte FORM header, so it must be
    // rewritten after any insertion.
    static void SetFormSize(std::string& data) { PutBe32(data, 4, static_cast<uint32_t>(data.size() - 8)); }
    std::string dir, base, bytes;
    size_t comm = 0;
};

TEST_F(CraftedAiffTest, odd_sized_chunk_before_comm_is_passed_through_its_pad_byte) {
    // The inserted chunk is 8 header bytes, 3 data bytes and one pad byte, 12 in all. It sits
    // right after the 12-byte FORM header, so the reader meets it before COMM.
    std::string data = bytes.substr(0, 12) + std::string("ANNO\0\0\0\3abc\0", 12) + bytes.substr(12);
    SetFormSize(data);
    LSoundSource source = OpenBytes(data, "odd.aiff");
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(ReadAll(source), SoxInternal(base));
}

TEST_F(CraftedAiffTest, header_faults_give_their_statuses) {
    std::string twelveBit = bytes;
    // COMM's data starts 8 bytes past its tag. After the 2-byte channel count and the 4-byte frame
    // count, offset 7 is the low byte of the sample size.
    twelveBit[comm + 8 + 7] = 12;  // sample size field
    EXPECT_EQ(OpenBytes(twelveBit, "twelve.aiff")->Status(), kSourceVariantUnsupported);

    // SSND moved before COMM: the forward walk does not find it.
    const size_t ssnd = bytes.find("SSND");
    // The total length is unchanged, so the FORM size still fits and only the chunk order is at
    // fault.
    std::string reordered = bytes.substr(0, 12) + bytes.substr(ssnd) + bytes.substr(12, ssnd - 12);
    EXPECT_EQ(OpenBytes(reordered, "reordered.aiff")->Status(), kSourceCorrupt);

    // The file stops 12 bytes into COMM, short of its fields.
    EXPECT_EQ(OpenBytes(bytes.substr(0, comm + 12), "cut.aiff")->Status(), kSourceCorrupt);
    EXPECT_EQ(OpenBytes("RIFF0000WAVE", "riff.aiff")->Status(), kSourceCorrupt);
    EXPECT_EQ(Open(dir + "/missing.aiff")->Status(), kSourceOpenFailed);
    // Even a source that failed to open reports the fixed defaults checked here: rate 11025 and
    // this peak bound.
    LSoundSource failed = Open(dir + "/missing.aiff");
    EXPECT_EQ(failed->SampleRate(), 11025);
    EXPECT_EQ(failed->PeakBound(), 0x200000u);
}

TEST_F(CraftedAiffTest, au_faults_give_their_statuses) {
    std::string au(".snd\0\0\0\x18\0\0\0\x08\0\0\0\x05\0\0\x1f\x40\0\0\0\x01"
                   "12345678",
                   32);
    // The file name gives the encoding this header names. The reader rejects it as unsupported,
    // while a 20-byte header or a wrong magic counts as corrupt.
    EXPECT_EQ(OpenBytes(au, "linear32.au")->Status(), kSourceUnsupported);
    EXPECT_EQ(OpenBytes(au.substr(0, 20), "short.au")->Status(), kSourceCorrupt);
    EXPECT_EQ(OpenBytes("RIFF" + au.substr(4), "magic.au")->Status(), kSourceCorrupt);
    std::string pcm = au;
    pcm[15] = 3;  // 16-bit big-endian: 0x3132, 0x3334, ...
    LSoundSource source = OpenBytes(pcm, "pcm.au");
    ASSERT_EQ(source->Status(), kSourceOk);
    // The 8 data bytes give four 16-bit samples, each brought to the internal form by a left shift
    // of 4.
    EXPECT_EQ(ReadAll(source), (std::vector<int32_t>{0x3132 << 4, 0x3334 << 4, 0x3536 << 4, 0x3738 << 4}));
}

// LAiffExtendedToRate converts the ten-byte rate field, and the value named huge yields -1.
TEST(AiffRateTest, extended_rates) {
    const uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const uint8_t r8000[10] = {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0};
    const uint8_t huge[10] = {0x40, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(LAiffExtendedToRate(r44100), 44100);
    EXPECT_EQ(LAiffExtendedToRate(r8000), 8000);
    EXPECT_EQ(LAiffExtendedToRate(huge), -1);
}

}  // namespace
