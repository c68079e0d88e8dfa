// The VOC reader against sox's VOC files and decodes, and against hand-made
// block lists (repeats, silence, ends, too many blocks, foreign headers).
#include "audio/formats/voc_reader.h"

#include <gtest/gtest.h>

#include "audio/formats/audio_file_io.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;

namespace {

// 26 bytes: the 20-byte signature, then three 16-bit little-endian fields. The first field, 26 =
// 20 + 2 + 2 + 2, is the offset where the block list starts, right after this header.
std::string Header() {
    return std::string("Creative Voice File\x1a", 20) + Le(26, 2) + Le(0x010A, 2) + Le(0x1129, 2);
}

// Every block except the terminator is a type byte, a 24-bit little-endian body length and the
// body; a 10-byte body gets the bytes 01 0A 00 00 ahead of it.
std::string Block(uint8_t type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + Le(static_cast<uint32_t>(body.size()), 3) + body;
}

// Type 1: time constant, codec, data.
std::string Sound(uint8_t timeConstant, uint8_t codec, const std::string& data) {
    // The two leading bytes count toward the block length, so Ramp(10) makes a 12-byte body.
    return Block(1, std::string{static_cast<char>(timeConstant), static_cast<char>(codec)} + data);
}
// Type 9: rate, bits, channels, codec, 4 reserved bytes, data.
std::string Sound9(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t codec, const std::string& data) {
    // The fields before the data take 4 + 1 + 1 + 2 + 4 = 12 bytes, all counted in the block
    // length.
    return Block(9, Le(rate, 4) + Le(bits, 1) + Le(channels, 1) + Le(codec, 2) + Le(0, 4) + data);
}
std::string Silence(uint16_t length, uint8_t timeConstant) {
    // Length and time constant make a 3-byte body; the tests expect length + 1 silent samples.
    return Block(3, Le(length, 2) + Le(timeConstant, 1));
}
std::string Repeat(uint16_t count) {
    // A 2-byte count; the tests expect the blocks up to the repeat end to play count + 1 times.
    return Block(6, Le(count, 2));
}
std::string Terminator() {
    // The terminator is type 0 with no length field.
    return std::string(1, '\0');
}

// Byte i is i × step modulo 256, so long ramps wrap; Ramp(100, 3) has 14 at byte 90 (270 & 0xFF).
std::string Ramp(size_t n, int step = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * static_cast<size_t>(step)) & 0xFF);
    return s;
}

// Each call makes its own temporary folder, so repeated file names do not collide.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
    const std::string path = MakeTempDir("voc") + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

// Maps an unsigned 8-bit sample to the reader's scale: 128 → 0, 0 → -524288, 255 → 520192.
int32_t U8(uint8_t b) {
    return (static_cast<int32_t>(b) - 128) * 4096;
}

// One sox conversion: a name that also labels the folder, the rate and channel count of the raw
// input, and the encoding flags sox writes the VOC with.
struct SoxVoc {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> encoding;
};

class SoxVocTable : public ::testing::TestWithParam<SoxVoc> {};

}  // namespace

TEST_P(SoxVocTable, decodes_sox_voc_files_to_soxs_samples) {
    const SoxVoc& row = GetParam();
    const std::string dir = MakeTempDir(row.name);
    const std::string raw = dir + "/in.raw", voc = dir + "/f.voc";
    // 3000 frames of the fixture signal, written as raw signed 32-bit samples for sox to encode.
    ASSERT_TRUE(WriteFileBytes(raw, S32ToBytes(TestSignalS32(3000, row.channels))));
    // -D turns off sox's dither, so sox encodes the same samples on every run and its own decode
    // serves as the reference.
    std::vector<std::string> argv = {
        "sox", "-D", "-t", "s32", "-r", std::to_string(row.rate), "-c", std::to_string(row.channels), raw};
    argv.insert(argv.end(), row.encoding.begin(), row.encoding.end());
    argv.push_back(voc);
    ASSERT_TRUE(RunOk(argv));

    LSoundSource source = LOpenVocSource(voc.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    // sox states a time constant's rate with its fraction (22222.2).
    EXPECT_EQ(source->SampleRate(), std::lround(std::stod(Soxi("-r", voc))));
    EXPECT_EQ(std::to_string(source->Channels()), Soxi("-c", voc));
    const std::vector<int32_t> ours = ReadAll(source);
    const std::vector<int32_t> sox = SoxDecodeS32({voc});
    // Lengths are compared first, then every sample after converting sox's 32-bit values to the
    // reader's scale.
    ASSERT_EQ(ours.size(), sox.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], S32ToInternal(sox[i])) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Voc, SoxVocTable,
                         ::testing::Values(SoxVoc{"u8_mono_8000", 8000, 1, {"-e", "unsigned", "-b", "8"}},
                                           SoxVoc{"u8_mono_22050", 22050, 1, {"-e", "unsigned", "-b", "8"}},
                                           SoxVoc{"u8_stereo_11025", 11025, 2, {"-e", "unsigned", "-b", "8"}},
                                           SoxVoc{"s16_mono_16000", 16000, 1, {"-e", "signed", "-b", "16"}},
                                           SoxVoc{"s16_stereo_44100", 44100, 2, {"-e", "signed", "-b", "16"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VocReader, decodes_g711_blocks_as_sox_does) {
    // Each codec number gets every byte value 0..255 once, in a type 9 block at 8000 Hz, 8-bit
    // mono, so every code word is checked against sox.
    for (uint16_t codec : {6, 7}) {
        SCOPED_TRACE(codec);
        std::string data;
        for (int i = 0; i < 256; ++i)
            data += static_cast<char>(i);
        const std::string path = WriteTemp("g711.voc", Header() + Sound9(8000, 8, 1, codec, data) + Terminator());
        LSoundSource source = LOpenVocSource(path.c_str());
        ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
        // One byte per sample, so 256 samples.
        ASSERT_EQ(source->GetLength(), 256);
        const std::vector<int32_t> ours = ReadAll(source);
        const std::vector<int32_t> sox = SoxDecodeS32({path});
        ASSERT_EQ(sox.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], S32ToInternal(sox[i])) << "byte " << i;
    }
}

// By the VOC rule the rate is 1,000,000 / (256 − 131) = 8000, and with codec 0 each byte is one
// sample, so 8000 bytes last one second.
TEST(VocReader, one_block_of_8000_bytes_at_time_constant_131_is_one_second_at_8000_hz) {
    const std::string path = WriteTemp("one.voc", Header() + Sound(131, 0, Ramp(8000)) + Terminator());
    LSoundSource source = LOpenVocSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->SampleRate(), 8000);
    EXPECT_EQ(source->Channels(), 1);
    EXPECT_EQ(source->GetLength(), 8000);
    EXPECT_EQ(source->PeakBound(), 0x7FFF0u);
}

TEST(VocReader, a_repeat_count_plays_the_block_count_plus_one_times) {
    // The different steps keep a and b apart in the output.
    const std::string a = Ramp(100, 3), b = Ramp(40, 7);
    // Layout: repeat(2), a, repeat end (type 7, empty body), b, terminator.
    const std::string path =
        WriteTemp("rep.voc", Header() + Repeat(2) + Sound(131, 0, a) + Block(7, "") + Sound(131, 0, b) + Terminator());
    LSoundSource source = LOpenVocSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    // The repeat end block (which has no body) closes the loop and does not
    // end the list: b plays once.
    ASSERT_EQ(source->GetLength(), 3 * 100 + 40);
    // The passes cover samples 0–99, 100–199 and 200–299; b follows at 300.
    const std::vector<int32_t> got = ReadAll(source);
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(got[pass * 100 + i], U8(static_cast<uint8_t>(a[i])));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(got[300 + i], U8(static_cast<uint8_t>(b[i])));

    // A seek into the second pass plays the rest of that pass and the third.
    source->Seek(150);
    // Frame 150 is halfway through the second pass: 50 frames finish it, 100 make the third pass
    // and 40 are b, giving 190.
    std::vector<int32_t> rest(190);
    source->Read(rest.data(), 190);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), got.begin() + 150));
}

TEST(VocReader, a_silence_block_adds_its_length_plus_one_samples) {
    // Silence(999) should put 1000 zero samples between the two 50-byte ramps.
    const std::string path = WriteTemp("sil.voc", Header() + Sound(131, 0, Ramp(50, 5)) + Silence(999, 131) +
                                                      Sound(131, 0, Ramp(50, 5)) + Terminator());
    LSoundSource source = LOpenVocSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->GetLength(), 50 + 1000 + 50);
    const std::vector<int32_t> got = ReadAll(source);
    EXPECT_TRUE(std::all_of(got.begin() + 50, got.begin() + 1050, [](int32_t v) { return v == 0; }));
    // The second ramp's first byte is 0, which decodes to U8(0) = -524288, not 0, so this also
    // shows that the silence ends exactly at sample 1050.
    EXPECT_EQ(got[1050], U8(0));
}

TEST(VocReader, a_block_of_size_zero_ends_the_list) {
    // The four bytes form a type 1 block with length 0; the 500-byte block after it must be
    // ignored.
    const std::string path = WriteTemp("end.voc", Header() + Sound(131, 0, Ramp(10)) + std::string("\x01\0\0\0", 4) +
                                                      Sound(131, 0, Ramp(500)));
    LSoundSource source = LOpenVocSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->GetLength(), 10);
}

TEST(VocReader, takes_49_sound_blocks_and_refuses_50) {
    // 49 blocks of 10 samples give 490; one more exceeds what the reader accepts.
    std::string blocks;
    for (int i = 0; i < 49; ++i)
        blocks += Sound(131, 0, Ramp(10));
    EXPECT_EQ(LOpenVocSource(WriteTemp("49.voc", Header() + blocks + Terminator()).c_str())->GetLength(), 490);
    blocks += Sound(131, 0, Ramp(10));
    EXPECT_EQ(LOpenVocSource(WriteTemp("50.voc", Header() + blocks + Terminator()).c_str())->Status(),
              kSourceTooManyBlocks);
}

TEST(VocReader, bad_files_carry_their_status) {
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t status;
    };
    // The copy keeps the signature's length but changes part of its text. Unlike the RIFF case, it
    // must be reported as unsupported, not corrupt.
    std::string variant = Header();
    variant.replace(6, 9, "_VOC_File");
    // The cases are: a header one byte short of 26, a foreign signature, a list whose only block
    // is text, a type 2 block with no earlier block stating a rate, zero channels, and time
    // constant 255, which by the VOC rule gives 1,000,000 / 1 Hz.
    const Case cases[] = {
        {"short_header", Header().substr(0, 25), kSourceCorrupt},
        {"foreign_header", "RIFF" + Header().substr(4) + Sound(131, 0, Ramp(10)), kSourceCorrupt},
        {"variant", variant + Sound(131, 0, Ramp(10)), kSourceUnsupported},
        {"no_sound", Header() + Block(5, std::string("hello\0", 6)) + Terminator(), kSourceCorrupt},
        {"sound_without_rate", Header() + Block(2, Ramp(10)) + Terminator(), kSourceCorrupt},
        {"zero_channels", Header() + Sound9(8000, 16, 0, 4, Ramp(10)) + Terminator(), kSourceCorrupt},
        {"rate_out_of_range", Header() + Sound(255, 0, Ramp(10)) + Terminator(), kSourceCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSoundSource source = LOpenVocSource(WriteTemp(std::string(c.name) + ".voc", c.bytes).c_str());
        EXPECT_EQ(source->Status(), c.status);
        // Every failure must explain itself in its detail text.
        EXPECT_FALSE(source->StatusDetail().empty());
    }
    EXPECT_EQ(LOpenVocSource("/nonexistent/x.voc")->Status(), kSourceOpenFailed);
}

TEST(VocReader, a_block_longer_than_the_file_plays_what_is_there) {
    // The block states a 1002-byte body; cutting 400 bytes leaves 600 data bytes and no
    // terminator.
    std::string bytes = Header() + Sound(131, 0, Ramp(1000));
    bytes.resize(bytes.size() - 400);
    LSoundSource source = LOpenVocSource(WriteTemp("cut.voc", bytes).c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->GetLength(), 600);
}

TEST(VocReader, creative_4_bit_adpcm_starts_from_the_reference_byte) {
    // Reference level 128, then codes +1, +2 (0x12) and -1, -2 (0x9A).
    const std::string path =
        WriteTemp("adpcm4.voc", Header() + Sound(131, 1, std::string("\x80\x12\x9a", 3)) + Terminator());
    LSoundSource source = LOpenVocSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    // One sample for the reference byte plus two 4-bit codes per later byte: 1 + 2 × 2 = 5.
    ASSERT_EQ(source->GetLength(), 5);
    const std::vector<int32_t> got = ReadAll(source);
    // From 128, the codes +1 and +2 give 129 and 131, then -1 and -2 give 130 and 128.
    EXPECT_EQ(got, (std::vector<int32_t>{U8(128), U8(129), U8(131), U8(130), U8(128)}));
}

TEST(VocReader, creative_4_and_2_bit_adpcm_decode_as_ffmpeg_does) {
    // ffmpeg's Sound Blaster Pro decoders keep the level in steps of 128.
    std::string data(1, '\x80');
    // A fixed-seed linear congruential sequence gives 400 repeatable pseudo-random bytes, each the
    // top byte of the state, after the reference byte 0x80.
    uint32_t x = 12345;
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>(x >> 24);
    }
    // Codecs 1 and 3 read the same 401 bytes; the number of samples per byte differs and comes
    // from LVocBlockSamples.
    for (uint8_t codec : {1, 3}) {
        SCOPED_TRACE(static_cast<int>(codec));
        const std::string path = WriteTemp("adpcm.voc", Header() + Sound(131, codec, data) + Terminator());
        LSoundSource source = LOpenVocSource(path.c_str());
        ASSERT_EQ(source->Status(), kSourceOk);
        EXPECT_EQ(static_cast<uint64_t>(source->GetLength()), LVocBlockSamples(401, codec));
        const std::vector<int32_t> ours = ReadAll(source);
        std::string ff;
        // ffmpeg decodes the same file to raw 16-bit little-endian samples, which serve as the
        // reference.
        ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"}, &ff));
        // Mono, so two bytes per ffmpeg sample.
        ASSERT_EQ(ff.size(), ours.size() * 2);
        for (size_t i = 0; i < ours.size(); ++i) {
            const int16_t v = static_cast<int16_t>(LLe16(reinterpret_cast<const uint8_t*>(ff.data()) + 2 * i));
            // The reader's value is expected to be ffmpeg's 16-bit sample times 32.
            ASSERT_EQ(ours[i], v * 32) << "sample " << i;
        }
    }
}
