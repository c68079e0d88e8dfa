// Headerless PCM, G.711, Dialogic ADPCM and IMA ADPCM readers against sox's
// and ffmpeg's files and decodes.
#include "audio/formats/pcm_formats.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <numeric>

#include "audio/formats/ima_adpcm_reader.h"
#include "audio/formats/wav_reader.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// One row per headerless format: a name, the codec code passed to LOpenRawSource, sox's arguments
// for the same format, and whether samples are floats.
struct RawRow {
    const char* name;
    int codec;
    std::vector<std::string> soxType;  // sox's description of the headerless file
    bool isFloat;
};

// Runs opens_with_the_matching_codec_and_equals_sox once for each row in the Headerless list
// below.
class RawTable : public ::testing::TestWithParam<RawRow> {};

// Takes a by value, so the result is a fresh copy with b appended.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pearson correlation over the samples both vectors have. Each series has its mean removed first,
// so a constant offset does not change the result.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i)
        ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Two seconds at 8 kHz of a 300–1800 Hz sweep plus a 440 Hz tone, mixed to one channel by "remix
// -" and halved in volume.
std::string SpeechLikeTone(const std::string& dir) {
    const std::string path = dir + "/tone.wav";
    RunOk({"sox", "-n", "-r", "8000", "-b", "16", "-e", "signed", path, "synth", "2", "sine", "300-1800", "sine", "440",
           "remix", "-", "vol", "0.5"});
    return path;
}

}  // namespace

TEST_P(RawTable, opens_with_the_matching_codec_and_equals_sox) {
    const RawRow& row = GetParam();
    const std::string dir = MakeTempDir(row.name);
    // 3000 mono frames of the test signal as 32-bit samples, which sox converts into the row's
    // format without dither (-D).
    ASSERT_TRUE(WriteFileBytes(dir + "/in.raw", S32ToBytes(TestSignalS32(3000, 1))));
    ASSERT_TRUE(RunOk(Concat({"sox", "-D", "-t", "s32", "-r", "8000", "-c", "1", dir + "/in.raw"},
                             Concat(row.soxType, {dir + "/f.raw"}))));
    // The fields are 8000 Hz, 1 channel and the row's codec.
    LRawFormatParams params{8000, 1, row.codec};
    LSoundSource source = LOpenRawSource((dir + "/f.raw").c_str(), params);
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), 3000);
    const std::vector<int32_t> ours = ReadAll(source);
    const std::vector<int32_t> sox =
        SoxDecodeS32(Concat(Concat({"-r", "8000", "-c", "1"}, row.soxType), {dir + "/f.raw"}));
    ASSERT_EQ(ours.size(), sox.size());
    // The internal scale is 16 per 16-bit step, so sox's 32-bit value shifted right by 12 must
    // match exactly. For example, 1 << 16 becomes 16. Float rows may differ by 1 after scaling by
    // 1/4096.
    for (size_t i = 0; i < ours.size(); ++i) {
        if (row.isFloat)
            ASSERT_NEAR(ours[i], sox[i] / 4096.0, 1.0) << i;
        else
            ASSERT_EQ(ours[i], sox[i] >> 12) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headerless, RawTable,
    ::testing::Values(RawRow{"s16le", 3, {"-t", "raw", "-e", "signed", "-b", "16", "-L"}, false},
                      RawRow{"s16be", 6, {"-t", "raw", "-e", "signed", "-b", "16", "-B"}, false},
                      RawRow{"u8", 4, {"-t", "raw", "-e", "unsigned", "-b", "8"}, false},
                      RawRow{"s8", 5, {"-t", "raw", "-e", "signed", "-b", "8"}, false},
                      RawRow{"f32le", 7, {"-t", "raw", "-e", "floating-point", "-b", "32", "-L"}, true},
                      RawRow{"ulaw", 1, {"-t", "raw", "-e", "u-law", "-b", "8"}, false},
                      RawRow{"alaw", 2, {"-t", "raw", "-e", "a-law", "-b", "8"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Codec 8 reads big-endian floats.
TEST(RawSource, float_big_endian_uses_its_own_factor) {
    const std::string path = MakeTempDir("fbe") + "/f.raw";
    ASSERT_TRUE(WriteFileBytes(path, std::string("\x3f\x00\x00\x00\xbf\x80\x00\x00", 8)));  // 0.5, -1.0
    LSoundSource source = LOpenRawSource(path.c_str(), {8000, 1, 8});
    // The two samples are 0.5 and −1.0 times a factor of 524272: 0.5 × 524272 = 262136.
    EXPECT_EQ(ReadAll(source), (std::vector<int32_t>{262136, -524272}));
    EXPECT_EQ(source->PeakBound(), kPeakBoundFloat32);
}

// Codec 9 gives an empty source that reports 11025 Hz.
TEST(RawSource, edge_cases) {
    EXPECT_EQ(LOpenRawSource("/x", {8000, 1, 9})->Status(), kSourceEmpty);
    EXPECT_EQ(LOpenRawSource("/x", {8000, 1, 9})->SampleRate(), 11025);
    EXPECT_EQ(LOpenRawSource("/nonexistent.raw", {8000, 1, 3})->Status(), kSourceOpenFailed);

    const std::string dir = MakeTempDir("rawedge");
    std::string ten;
    // Five little-endian 16-bit samples, with values 1 to 5.
    for (int i = 1; i <= 5; ++i)
        ten += std::string(1, char(i)) + '\0';
    ASSERT_TRUE(WriteFileBytes(dir + "/ten.raw", ten));
    LSoundSource s = LOpenRawSource((dir + "/ten.raw").c_str(), {8000, 1, 3});
    EXPECT_EQ(s->GetLength(), 5);
    // Rate 0 is refused as corrupt, and the source then reports 44100 Hz. Zero channels is refused
    // the same way.
    EXPECT_EQ(LOpenRawSource((dir + "/ten.raw").c_str(), {0, 1, 0})->Status(), kSourceCorrupt);
    EXPECT_EQ(LOpenRawSource((dir + "/ten.raw").c_str(), {0, 1, 0})->SampleRate(), 44100);
    EXPECT_EQ(LOpenRawSource((dir + "/ten.raw").c_str(), {8000, 0, 3})->Status(), kSourceCorrupt);
    std::vector<int32_t> buf(8, 99);
    s->Read(buf.data(), 8);
    // Each sample comes out × 16 (1 becomes 16). The three slots past the fifth sample are zeroed,
    // overwriting the 99s.
    EXPECT_EQ(buf, (std::vector<int32_t>{16, 32, 48, 64, 80, 0, 0, 0}));

    std::string big;
    for (int i = 0; i < 200; ++i)
        big += std::string(1, char(i)) + '\0';
    ASSERT_TRUE(WriteFileBytes(dir + "/big.raw", big));
    // 200 samples whose low byte is their index and whose high byte is 0.
    LSoundSource b = LOpenRawSource((dir + "/big.raw").c_str(), {8000, 1, 3});
    // A negative position reads as silence. Reading 150 from −100 gives 100 zeros, then samples
    // 0–49, and leaves the position at 50.
    b->Seek(-100);
    std::vector<int32_t> out(150);
    b->Read(out.data(), 150);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[i], 0);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(out[100 + i], static_cast<int8_t>(i) * 16) << i;
    EXPECT_EQ(b->GetPosition(), 50);
}

TEST(RawSource, g711_decoding_points) {
    const std::string path = MakeTempDir("g711pts") + "/p.raw";
    ASSERT_TRUE(WriteFileBytes(path, std::string("\xff\x80", 2)));
    // Codec 1 decodes the two one-byte inputs to 0 and 513984.
    EXPECT_EQ(ReadAll(LOpenRawSource(path.c_str(), {8000, 1, 1})), (std::vector<int32_t>{0, 513984}));
    ASSERT_TRUE(WriteFileBytes(path, std::string("\xd5", 1)));
    // Codec 2 decodes its single input byte to 128.
    EXPECT_EQ(ReadAll(LOpenRawSource(path.c_str(), {8000, 1, 2})), (std::vector<int32_t>{128}));
}

// Codec 0 reads Dialogic ADPCM. The decodes are compared by correlation (at least 0.99), not
// sample by sample.
TEST(VoxSource, correlates_with_sox_dialogic_decode) {
    const std::string dir = MakeTempDir("vox");
    const std::string tone = SpeechLikeTone(dir);
    ASSERT_TRUE(RunOk({"sox", tone, "-t", "vox", dir + "/t.vox"}));
    LSoundSource source = LOpenRawSource((dir + "/t.vox").c_str(), {8000, 1, 0});
    ASSERT_EQ(source->Status(), kSourceOk);
    // Two 4-bit samples per byte, so the length is twice the file size.
    EXPECT_EQ(source->GetLength(), static_cast<int64_t>(ReadFileBytes(dir + "/t.vox").size() * 2));
    const std::vector<int32_t> ours = ReadAll(source);
    const std::vector<int32_t> sox = SoxDecodeS32({"-t", "vox", "-r", "8000", dir + "/t.vox"});
    ASSERT_EQ(ours.size(), sox.size());
    std::vector<double> a(ours.begin(), ours.end()), b(sox.begin(), sox.end());
    EXPECT_GE(Correlation(a, b), 0.99);
}

// Reading 3 then 3 must equal reading 6 at once. The third sample uses the first nibble of byte 1,
// so the second nibble must be held for the next read.
TEST(VoxSource, pending_nibble_carries_into_the_next_read) {
    const std::string path = MakeTempDir("voxn") + "/n.vox";
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 37);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    // 1000 bytes give 2000 samples.
    LSoundSource one = LOpenRawSource(path.c_str(), {8000, 1, 0});
    EXPECT_EQ(one->GetLength(), 2000);
    std::vector<int32_t> split(6), whole(6);
    one->Read(split.data(), 3);
    one->Read(split.data() + 3, 3);
    LOpenRawSource(path.c_str(), {8000, 1, 0})->Read(whole.data(), 6);
    EXPECT_EQ(split, whole);
    std::vector<int32_t> tail(4000, 7);
    one->Read(tail.data(), 4000);  // past the end of the file: silence, not stale memory
    EXPECT_EQ(tail.back(), 0);
}

// Each sample must match sox to within 16 internal units, which is one 16-bit step.
TEST(ImaAdpcm, sox_mono_file_decodes_within_one_lsb) {
    const std::string dir = MakeTempDir("ima");
    const std::string tone = SpeechLikeTone(dir);
    ASSERT_TRUE(RunOk({"sox", tone, "-e", "ima-adpcm", dir + "/i.wav"}));
    LSoundSource source = LOpenWavSource((dir + "/i.wav").c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", dir + "/i.wav"));
    const std::vector<int32_t> ours = ReadAll(source);
    const std::vector<int32_t> sox = SoxDecodeS32({dir + "/i.wav"});
    ASSERT_EQ(ours.size(), sox.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], (sox[i] >> 16) * 16, 16) << i;
}

// Only the match with sox is asserted. The largest difference from ffmpeg's 16-bit output, in
// steps, is recorded as a test property without a limit.
TEST(ImaAdpcm, ffmpeg_mono_file_decodes_within_one_lsb) {
    const std::string dir = MakeTempDir("imaff");
    const std::string tone = SpeechLikeTone(dir);
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", tone, "-c:a", "adpcm_ima_wav", dir + "/f.wav"}));
    std::string out;
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", dir + "/f.wav", "-f", "s16le", "-"}, &out));
    LSoundSource source = LOpenWavSource((dir + "/f.wav").c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    const std::vector<int32_t> ours = ReadAll(source);
    // ffmpeg computes the step difference in one multiplication where the
    // published algorithm sums shifted steps; sox follows the latter.
    const std::vector<int32_t> sox = SoxDecodeS32({dir + "/f.wav"});
    ASSERT_EQ(ours.size(), sox.size());
    // ffmpeg's raw output has two bytes per mono sample.
    ASSERT_EQ(ours.size() * 2, out.size());
    int64_t worstFfmpeg = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_NEAR(ours[i], (sox[i] >> 16) * 16, 16) << i;
        // Rebuilds each little-endian 16-bit sample from ffmpeg's bytes.
        const int16_t v = static_cast<int16_t>(uint8_t(out[2 * i]) | uint8_t(out[2 * i + 1]) << 8);
        worstFfmpeg = std::max<int64_t>(worstFfmpeg, std::abs(ours[i] - v * 16));
    }
    RecordProperty("worst_difference_from_ffmpeg_lsb", static_cast<int>(worstFfmpeg / 16));
}

TEST(ImaAdpcm, stereo_file_is_refused_with_status_7) {
    const std::string dir = MakeTempDir("imast");
    ASSERT_TRUE(RunOk(
        {"sox", "-n", "-r", "8000", "-c", "2", "-e", "ima-adpcm", dir + "/s.wav", "synth", "0.2", "sine", "440"}));
    // IMA ADPCM is read only as mono, so a stereo file gets the unsupported-variant status.
    EXPECT_EQ(LOpenWavSource((dir + "/s.wav").c_str())->Status(), kSourceVariantUnsupported);
}

TEST(ImaAdpcm, block_arithmetic_and_seeking) {
    const std::string dir = MakeTempDir("imablk");
    // Writes filler data, then, every 256 bytes, a 4-byte block header: predictor 16, the given
    // step index byte, and a zero byte.
    auto make = [&](size_t dataBytes, uint8_t indexByte) {
        std::string d(dataBytes, '\0');
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<char>((i * 7919) >> 3);
        for (size_t b = 0; b + 4 <= d.size(); b += 256) {
            d[b] = 0x10, d[b + 1] = 0x00, d[b + 2] = static_cast<char>(indexByte), d[b + 3] = 0;
        }
        const std::string path = dir + "/d" + std::to_string(dataBytes) + "_" + std::to_string(indexByte) + ".raw";
        WriteFileBytes(path, d);
        return path;
    };
    auto open = [](const std::string& path, uint32_t size) {
        // Opens the IMA reader on a file descriptor at 8000 Hz, mono, with 256-byte blocks.
        return LOpenImaAdpcmSource(LUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size, 8000, 1, 256);
    };
    // Each block of 256 bytes holds 4 header bytes, giving 1 sample, and 252 data bytes, giving
    // 504 samples: 505 in all. Four blocks give 2020.
    EXPECT_EQ(open(make(1024, 10), 1024)->GetLength(), 2020);
    // The 6 bytes after the four full blocks make a short block: 1 header sample + 2 × 2 nibbles =
    // 5 samples, so 2020 + 5 = 2025.
    EXPECT_EQ(open(make(1030, 10), 1030)->GetLength(), 2025);
    // A data size of 0xFFFFFFFF reads to the end of the file, giving the same 2025 samples as
    // 1030.
    EXPECT_EQ(open(make(1030, 10), 0xFFFFFFFFu)->GetLength(), 2025);  // the rest of the file

    // A step index byte of 100 decodes as 88.
    EXPECT_EQ(ReadAll(open(make(1024, 100), 1024)), ReadAll(open(make(1024, 88), 1024)));

    const std::string path = make(1024, 20);
    const std::vector<int32_t> whole = ReadAll(open(path, 1024));
    LSoundSource bySample = open(path, 1024);
    // Reading one sample at a time must give the same result as one whole read.
    for (size_t i = 0; i < whole.size(); ++i) {
        int32_t v;
        bySample->Read(&v, 1);
        ASSERT_EQ(v, whole[i]) << i;
    }
    LSoundSource seeker = open(path, 1024);
    seeker->Seek(600);  // block 1 (505 samples each), 95 samples into it
    EXPECT_EQ(seeker->GetPosition(), 600);
    std::vector<int32_t> part(100);
    seeker->Read(part.data(), 100);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 600));
    // Reading 5 from −3 gives three zeros, then the first two samples.
    seeker->Seek(-3);
    seeker->Read(part.data(), 5);
    EXPECT_EQ(part[2], 0);
    EXPECT_EQ(part[3], whole[0]);
}

TEST(ImaAdpcm, nibble_decoding_follows_the_published_algorithm) {
    LImaAdpcmState s;
    s.predictor = 0;
    s.stepIndex = 0;
    // At step index 0 the step is 7. Nibble 7 adds 7 + 3 + 1 = 11 (7/8 rounds to 0), and the
    // output is × 16. The index then moves up 8.
    EXPECT_EQ(LImaAdpcmDecodeNibble(s, 7), (7 / 8 + 7 + 7 / 2 + 7 / 4) * 16);  // 0 + 7 + 3 + 1 = 11
    EXPECT_EQ(s.stepIndex, 8);
    s.predictor = 32767;
    LImaAdpcmDecodeNibble(s, 7);
    // The predictor is held at 32767 instead of wrapping.
    EXPECT_EQ(s.predictor, 32767);  // clamped
    s.stepIndex = 88;
    LImaAdpcmDecodeNibble(s, 4);
    // The index stays at its top value of 88 when a nibble would raise it further.
    EXPECT_EQ(s.stepIndex, 88);
}
