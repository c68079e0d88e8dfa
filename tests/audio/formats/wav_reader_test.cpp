// The WAV reader against sox's and ffmpeg's files and decodes, and against
// hand-made hostile files.
#include "audio/formats/wav_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/core/copy_job.h"
#include "audio/formats/gsm_files.h"
#include "audio/formats/wav_writer.h"
#include "foundation/byte_order.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;

namespace {

// Each call makes a fresh temporary folder, so repeated names do not collide.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
    const std::string path = MakeTempDir("wav") + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

// How the reader scales: integers up to 24 bits and G.711 by an arithmetic
// shift of the top bits, 32-bit integers rounded ((x + 2048) >> 12).
enum class Expect { kShift, kRound32, kFloat32, kFloat64 };

// One sox encoding: the flags for the WAV sox writes, the channel count, how sox's decode maps to
// the reader's scale, and the format tag expected in the fmt chunk.
struct SoxRow {
    const char* name;
    std::vector<std::string> soxArgs;
    int channels;
    Expect expect;
    uint16_t tag;  // on disk, or WAVE_FORMAT_EXTENSIBLE naming it
};

class SoxWavTable : public ::testing::TestWithParam<SoxRow> {};

}  // namespace

TEST_P(SoxWavTable, reads_what_sox_decodes) {
    const SoxRow& row = GetParam();
    const std::string dir = MakeTempDir(row.name);
    const std::string raw = dir + "/in.raw", wav = dir + "/f.wav";
    // 4000 frames at 8000 Hz, half a second, of the fixture signal.
    ASSERT_TRUE(WriteFileBytes(raw, S32ToBytes(TestSignalS32(4000, row.channels))));
    std::vector<std::string> argv = {"sox", "-D", "-t", "s32", "-r", "8000", "-c", std::to_string(row.channels), raw};
    argv.insert(argv.end(), row.soxArgs.begin(), row.soxArgs.end());
    argv.push_back(wav);
    ASSERT_TRUE(RunOk(argv));

    LSoundSource source = LOpenWavSource(wav.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    // Rate, channels and frame count must match soxi's own report, compared as text.
    EXPECT_EQ(std::to_string(source->SampleRate()), Soxi("-r", wav));
    EXPECT_EQ(std::to_string(source->Channels()), Soxi("-c", wav));
    EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", wav));
    EXPECT_FALSE(source->IsGrowing());

    const std::vector<int32_t> ours = ReadAll(source);
    const std::vector<int32_t> sox = SoxDecodeS32({wav});
    ASSERT_EQ(ours.size(), sox.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        switch (row.expect) {
        // A 16-bit sample s reaches sox's decode as s << 16 and the reader as s × 16, which equals
        // (s << 16) >> 12.
        case Expect::kShift: ASSERT_EQ(ours[i], sox[i] >> 12) << "sample " << i; break;
        case Expect::kRound32: ASSERT_EQ(ours[i], S32ToInternal(sox[i])) << "sample " << i; break;
        // The float rows allow one unit of rounding. 32-bit float maps full scale to 2^31 / 4096 =
        // 524288, while 64-bit float maps it to 524272.
        case Expect::kFloat32: ASSERT_NEAR(ours[i], sox[i] / 4096.0, 1.0) << "sample " << i; break;
        case Expect::kFloat64: ASSERT_NEAR(ours[i], sox[i] / 2147483648.0 * 524272.0, 1.0) << "sample " << i; break;
        }
    }
    LWaveFormatHeader fmt;
    ASSERT_TRUE(LParseWaveFormat(wav.c_str(), &fmt));
    // sox may write the extensible tag 65534 in place of the plain one, as the next test shows.
    EXPECT_TRUE(fmt.formatTag == row.tag || fmt.formatTag == 65534) << fmt.formatTag;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoxWavTable,
    ::testing::Values(SoxRow{"u8", {"-t", "wavpcm", "-e", "unsigned", "-b", "8"}, 1, Expect::kShift, 1},
                      SoxRow{"s16", {"-t", "wavpcm", "-e", "signed", "-b", "16"}, 1, Expect::kShift, 1},
                      SoxRow{"s24", {"-t", "wavpcm", "-e", "signed", "-b", "24"}, 1, Expect::kShift, 1},
                      SoxRow{"s32", {"-t", "wavpcm", "-e", "signed", "-b", "32"}, 1, Expect::kRound32, 1},
                      SoxRow{"f32", {"-e", "floating-point", "-b", "32"}, 1, Expect::kFloat32, 3},
                      SoxRow{"f64", {"-e", "floating-point", "-b", "64"}, 1, Expect::kFloat64, 3},
                      SoxRow{"alaw", {"-e", "a-law"}, 1, Expect::kShift, 6},
                      SoxRow{"ulaw", {"-e", "u-law"}, 1, Expect::kShift, 7},
                      SoxRow{"ext24stereo", {"-e", "signed", "-b", "24"}, 2, Expect::kShift, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Without -t wavpcm, sox writes 24-bit stereo with the extensible tag, and the name lookup reports
// it as such.
TEST(WavReader, extensible_24_bit_stereo_is_extensible_on_disk) {
    const std::string dir = MakeTempDir("ext");
    ASSERT_TRUE(
        RunOk({"sox", "-n", "-r", "8000", "-c", "2", "-b", "24", dir + "/e.wav", "synth", "0.1", "sine", "440"}));
    LWaveFormatHeader fmt;
    ASSERT_TRUE(LParseWaveFormat((dir + "/e.wav").c_str(), &fmt));
    EXPECT_EQ(fmt.formatTag, 65534);
    std::vector<uint8_t> record;
    EXPECT_EQ(LGetWaveFormatName(record, (dir + "/e.wav").c_str()), "Extensible wave format");
}

TEST(WavReader, status_codes_of_bad_and_unsupported_files) {
    // A valid file built from parts; each case below breaks one thing in it.
    const std::string goodFmt = Chunk("fmt ", Fmt(1, 1, 8000, 16));
    const std::string data = Chunk("data", Pcm16({1, 2, 3, 4}));
    // A 16-byte fmt chunk and four 16-bit samples, which open normally.
    const std::string valid = Riff(goodFmt + data);
    // Together with the next test, these cases mark exact limits: 196001 Hz fails where 196000
    // opens, and a 15-byte fmt fails where 16 opens. Odd-sized chunks get a pad byte so the next
    // chunk starts at an even offset. The remaining cases cover huge chunk sizes, an fmt that
    // claims more than the file holds, and codecs refused in three different ways.
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t status;
    } cases[] = {
        {"truncated_header.wav", valid.substr(0, 20), kSourceCorrupt},
        {"no_riff.wav", std::string("JUNK") + Le32(2) + "xx", kSourceCorrupt},
        {"no_data.wav", Riff(goodFmt), kSourceCorrupt},
        {"zero_channels.wav", Riff(Chunk("fmt ", Fmt(1, 0, 8000, 16, 2)) + data), kSourceCorrupt},
        {"256_channels.wav", Riff(Chunk("fmt ", Fmt(1, 256, 8000, 16, 2)) + data), kSourceCorrupt},
        {"zero_rate.wav", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + data), kSourceCorrupt},
        {"rate_196001.wav", Riff(Chunk("fmt ", Fmt(1, 1, 196001, 16)) + data), kSourceCorrupt},
        {"fmt_15_bytes.wav", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 15)) + " " + data), kSourceCorrupt},
        {"fmt_8193_bytes.wav",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16) + std::string(8177, '\0')) + std::string(1, '\0') + data),
         kSourceCorrupt},
        {"fmt_cut_short.wav", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16), 40)), kSourceCorrupt},
        {"4gb_chunk_size.wav", Riff(goodFmt + Chunk("LIST", "abcd", 0xFFFFFFF0u) + data), kSourceCorrupt},
        {"4gb_chunk_before_fmt.wav", Riff(Chunk("JUNK", "", 0xFFFFFFFFu) + goodFmt + data), kSourceCorrupt},
        {"true_speech.wav", Riff(Chunk("fmt ", Fmt(34, 1, 8000, 1, 32)) + data), kSourceVariantUnsupported},
        {"g726.wav", Riff(Chunk("fmt ", Fmt(69, 1, 8000, 4, 1)) + data), kSourceVariantUnsupported},
        {"gsm_stereo.wav", Riff(Chunk("fmt ", Fmt(49, 2, 8000, 0, 130)) + data), kSourceVariantUnsupported},
        {"mp3_not_mpeg_data.wav", Riff(Chunk("fmt ", Fmt(85, 1, 8000, 0, 1)) + data), kSourceCorrupt},
        {"msadpcm.wav", Riff(Chunk("fmt ", Fmt(2, 1, 8000, 4, 256)) + data), kSourceUnsupported},
        {"float24.wav", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 24)) + data), kSourceUnsupported},
        {"ima_stereo.wav", Riff(Chunk("fmt ", Fmt(17, 2, 8000, 4, 512)) + data), kSourceVariantUnsupported},
    };
    // Each case is checked for its status, a non-empty detail, a Read that still answers, and a
    // length of 0.
    for (const Case& c : cases) {
        const std::string path = WriteTemp(c.name, c.bytes);
        LSoundSource source = LOpenWavSource(path.c_str());
        EXPECT_EQ(source->Status(), c.status) << c.name << ": " << source->StatusDetail();
        EXPECT_FALSE(source->StatusDetail().empty()) << c.name;
        std::vector<int32_t> buf(64, 7);
        source->Read(buf.data(), 8);  // a failed source still answers
        EXPECT_EQ(source->GetLength(), 0) << c.name;
    }
    // The same codec again, to check that the detail names both the problem and the tag's
    // registered name.
    LSoundSource adpcm =
        LOpenWavSource(WriteTemp("msadpcm2.wav", Riff(Chunk("fmt ", Fmt(2, 1, 8000, 4, 256)) + data)).c_str());
    EXPECT_NE(adpcm->StatusDetail().find("unsupported codec"), std::string::npos);
    EXPECT_NE(adpcm->StatusDetail().find("Microsoft ADPCM Format"), std::string::npos);
    EXPECT_EQ(LOpenWavSource("/nonexistent/x.wav")->Status(), kSourceOpenFailed);
}

TEST(WavReader, layout_edge_cases_that_open) {
    const std::string fmt = Chunk("fmt ", Fmt(1, 1, 8000, 16));
    const std::string data = Chunk("data", Pcm16({100, -200, 300}));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"leading_block.wav", std::string("ABCD") + Le32(4) + "WXYZ" + Riff(fmt + data)},
        {"odd_list_chunk.wav", Riff(fmt + Chunk("LIST", "abc") + std::string(1, '\0') + data)},
        {"rate_196000.wav", Riff(Chunk("fmt ", Fmt(1, 1, 196000, 16)) + data)},
        {"fmt_16_bytes.wav", Riff(fmt + data)},
    };
    // The cases: a 12-byte block before RIFF, an odd 3-byte LIST with its pad byte, the 196000 Hz
    // limit, and a plain 16-byte fmt. Each must read [100, -200, 300] at 16 times scale.
    for (const Case& c : cases) {
        LSoundSource source = LOpenWavSource(WriteTemp(c.name, c.bytes).c_str());
        ASSERT_EQ(source->Status(), kSourceOk) << c.name << ": " << source->StatusDetail();
        EXPECT_EQ(source->GetLength(), 3);
        EXPECT_EQ(ReadAll(source), (std::vector<int32_t>{1600, -3200, 4800})) << c.name;
    }
}

TEST(WavReader, extensible_float_subformat_opens_as_float) {
    // The extension after the 16 base bytes: size 22 (2 + 4 + 16), 32 valid bits, channel mask 4,
    // then a 16-byte sub-format whose first four bytes hold 3.
    std::string ext = Fmt(65534, 1, 8000, 32) + Le16(22) + Le16(32) + Le32(4) + Le32(3) +
                      std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    float f[2] = {0.5f, -0.25f};
    // Two floats copied as raw bytes make 8 bytes of data.
    std::string body(reinterpret_cast<const char*>(f), 8);
    LSoundSource source =
        LOpenWavSource(WriteTemp("extfloat.wav", Riff(Chunk("fmt ", ext) + Chunk("data", body))).c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->PeakBound(), kPeakBoundFloat32);
    // Full scale is 524288 here: 0.5 → 262144 and -0.25 → -131072.
    EXPECT_EQ(ReadAll(source), (std::vector<int32_t>{262144, -131072}));
}

TEST(WavReader, consecutive_data_chunks_read_as_one_stream) {
    // Data chunks of 3 and 2 samples read as one 5-frame stream at 16 times scale.
    const std::string bytes =
        Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", Pcm16({1, 2, 3})) + Chunk("data", Pcm16({4, 5})));
    LSoundSource source = LOpenWavSource(WriteTemp("two_data.wav", bytes).c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->GetLength(), 5);
    EXPECT_EQ(ReadAll(source), (std::vector<int32_t>{16, 32, 48, 64, 80}));
    source->Seek(3);  // in the second chunk, past its 8-byte header
    EXPECT_EQ(ReadAll(source, 2), (std::vector<int32_t>{64, 80}));
    // Reads across the chunk boundary: the last frame of the first chunk, then the first of the
    // second.
    source->Seek(2);
    EXPECT_EQ(ReadAll(source, 2), (std::vector<int32_t>{48, 64}));
}

TEST(WavReader, negative_position_and_past_the_end_read_zeros) {
    // Stereo, so the 12 samples are 6 frames.
    const std::string bytes =
        Riff(Chunk("fmt ", Fmt(1, 2, 8000, 16)) + Chunk("data", Pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
    LSoundSource source = LOpenWavSource(WriteTemp("neg.wav", bytes).c_str());
    // Starts 4 frames before the first frame.
    source->Seek(-4);
    std::vector<int32_t> buf(20, 99);
    // 10 frames: 4 frames (8 samples) of zeros, then all 6 real frames (12 samples). The position
    // ends at -4 + 10 = 6.
    source->Read(buf.data(), 10);
    EXPECT_EQ(source->GetPosition(), 6);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buf[i], 0);
    for (int i = 8; i < 20; ++i)
        EXPECT_EQ(buf[i], (i - 7) * 16);
    // Past the end, the read fills with zeros.
    source->Read(buf.data(), 3);
    EXPECT_EQ(buf[0], 0);
}

TEST(WavReader, data_chunk_longer_than_the_file_reads_zeros_for_the_missing_frames) {
    // The data size claims 2000 bytes while only 4 follow.
    const std::string bytes = Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", Pcm16({7, 8}), 2000));
    LSoundSource source = LOpenWavSource(WriteTemp("long_data.wav", bytes).c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->GetLength(), 2) << "the length is what the file holds, not what the header claims";
    // Reading 1000 frames past the two real ones must not fail; the missing frames come back as
    // zeros. The real ones scale as 7 → 112 and 8 → 128.
    const auto all = ReadAll(source, 1000);
    EXPECT_EQ(all[0], 112);
    EXPECT_EQ(all[1], 128);
    for (size_t i = 2; i < all.size(); ++i)
        ASSERT_EQ(all[i], 0);
}

namespace {

// A sox-made 1 KB file whose data size (and RIFF size) is patched to claim
// nearly 4 GB: 74 hours of 16-bit audio at 8 kHz.
struct ClaimingFile {
    // Paths of sox's file and of the patched copy, and where the data size sits in them.
    std::string real, claiming;
    size_t dataSizeAt = 0;  // offset of the data chunk's size field
};

// The offset of the data chunk's size field; 0 when there is none.
uint32_t DataSizeOffset(const std::string& bytes) {
    // Walks the chunks from byte 12, past "RIFF", its size and the form type. A chunk header needs
    // 8 bytes, so a truncated last header ends the walk.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        if (bytes.compare(at, 4, "data") == 0) return static_cast<uint32_t>(at + 4);
        const uint32_t size = uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8 | uint8_t(bytes[at + 6]) << 16 |
                              uint32_t(uint8_t(bytes[at + 7])) << 24;
        // Skips the header and the body padded to even; a size of 3 moves 8 + 4 = 12 bytes. 64-bit
        // arithmetic keeps a size near 4 GB from wrapping to a small step, so such a chunk ends
        // the walk instead.
        at += 8 + ((uint64_t(size) + 1) & ~uint64_t(1));
    }
    return 0;
}

ClaimingFile MakeClaimingFile(const std::string& dir, const std::vector<std::string>& encoding) {
    ClaimingFile f{dir + "/real.wav", dir + "/claims_4gb.wav"};
    std::vector<std::string> argv = {"sox", "-n", "-r", "8000", "-c", "1"};
    argv.insert(argv.end(), encoding.begin(), encoding.end());
    // 0.06 s at 8000 Hz is 480 frames, so the file stays under the 1100 bytes the test checks.
    argv.insert(argv.end(), {"-t", "wav", f.real, "synth", "0.06", "sine", "440", "vol", "0.5"});
    EXPECT_TRUE(RunOk(argv));
    std::string bytes = ReadFileBytes(f.real);
    f.dataSizeAt = DataSizeOffset(bytes);
    EXPECT_NE(f.dataSizeAt, 0u);
    // Offset 4 holds the RIFF size. Both sizes now claim nearly 4 GB while the file keeps its real
    // length.
    bytes.replace(4, 4, Le32(0xFFFFFF00u));
    // Taking off the field's own offset makes the claimed data end at 0xFFFFFF04, 4 bytes before
    // the claimed RIFF end of 8 + 0xFFFFFF00.
    bytes.replace(f.dataSizeAt, 4, Le32(0xFFFFFF00u - static_cast<uint32_t>(f.dataSizeAt)));
    EXPECT_TRUE(WriteFileBytes(f.claiming, bytes));
    return f;
}

// Python's standard wave module acts as a third frame counter; trailing newlines are stripped so
// its text matches soxi's.
std::string PythonWaveFrames(const std::string& path) {
    const auto result =
        RunTool({SystemPython(), "-c", "import sys,wave; print(wave.open(sys.argv[1]).getnframes())", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

struct ClaimRow {
    const char* name;
    std::vector<std::string> encoding;
};

class ClaimingWavTable : public ::testing::TestWithParam<ClaimRow> {};

}  // namespace

TEST_P(ClaimingWavTable, file_claiming_4_gb_reports_and_converts_only_what_it_holds) {
    const ClaimRow& row = GetParam();
    const ClaimingFile f = MakeClaimingFile(MakeTempDir(row.name), row.encoding);
    // Patching the sizes must not change the file's length.
    ASSERT_EQ(ReadFileBytes(f.claiming).size(), ReadFileBytes(f.real).size());
    ASSERT_LT(ReadFileBytes(f.real).size(), 1100u);
    if (std::string(row.name) == "s16") {  // Python's wave reads PCM only
        ASSERT_EQ(Soxi("-s", f.real), PythonWaveFrames(f.real));
    }

    LSetWavGrowSettleTime(0);  // a file that does not grow is complete at the second look
    LSoundSource source = LOpenWavSource(f.claiming.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", f.real));
    // The first call takes a look. With a settle time of 0, the second call sees no growth and
    // treats the file as complete.
    source->IsGrowing();
    EXPECT_FALSE(source->IsGrowing());
    EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", f.real));

    // Converted, it gives sox's samples of the real file and nothing more.
    const std::string out = MakeTempDir(std::string(row.name) + "_out") + "/out.wav";
    // Copies the claiming source into a fresh 16-bit WAV. Run returns 0 on success and otherwise
    // leaves the reason in job.failure.
    LPRSourceToSink job;
    job.source = source;
    job.sink = LCreateWavPcmSink(out.c_str(), 8000, 1, 16);
    LDefaultTaskContext task;
    ASSERT_EQ(LPRSourceToSink::Run(task, job), 0) << job.failure.Text();
    // Every handle is released before soxi reads the output, because the sink finishes its file
    // when released.
    job.sink.ResetToNull();
    job.source.ResetToNull();
    source.ResetToNull();
    // The settle time is a global setting, so the later tests get 1500 back.
    LSetWavGrowSettleTime(1500);
    EXPECT_EQ(Soxi("-s", out), Soxi("-s", f.real));
    EXPECT_EQ(SoxDecodeS32({out}), SoxDecodeS32({f.real}));
}

INSTANTIATE_TEST_SUITE_P(Encodings, ClaimingWavTable,
                         ::testing::Values(ClaimRow{"s16", {"-b", "16", "-e", "signed"}},
                                           ClaimRow{"alaw", {"-e", "a-law"}}, ClaimRow{"ima", {"-e", "ima-adpcm"}}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Coded data (GSM pairs, MPEG frames) in a WAVE file whose data size is
// wrong (it claims nearly 4 GB, or the file was cut inside its data), or
// right with another chunk after the data that holds a copy of it. What the
// data chunk holds in the file is read; the reference tool decodes the same
// file.
enum class Damage { kClaims4Gb, kCutShort, kChunkAfterData };

// GSM made by sox, which reads it back; MPEG made by ffmpeg, which does.
enum class Codec { kGsm, kMpeg };

struct CodedRow {
    const char* name;
    Codec codec;
    Damage damage;
};

class CodedClaimTable : public ::testing::TestWithParam<CodedRow> {};

// The exit status is not checked; a failed run yields an empty vector, which the caller's size
// check catches.
std::vector<int32_t> FfmpegDecodeS32(const std::string& path) {
    std::string out;
    RunOk({"ffmpeg", "-v", "quiet", "-i", path, "-f", "s32le", "-"}, &out);
    return BytesToS32(out);
}

}  // namespace

TEST_P(CodedClaimTable, coded_data_with_a_wrong_size_reads_what_the_file_holds) {
    const CodedRow& row = GetParam();
    const std::string dir = MakeTempDir(row.name);
    const std::string real = dir + "/real.wav", damaged = dir + "/damaged.wav";
    // GSM rows are made and read back with sox, MPEG rows with ffmpeg.
    const bool sox = row.codec == Codec::kGsm;
    if (sox)
        ASSERT_TRUE(RunOk({"sox", "-n", "-r", "8000", "-c", "1", "-e", "gsm-full-rate", "-t", "wav", real, "synth",
                           "0.3", "sine", "440", "vol", "0.5"}));
    else
        ASSERT_TRUE(RunOk({"ffmpeg", "-v", "quiet", "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.5:r=22050", "-c:a",
                           "libmp3lame", "-b:a", "32k", "-f", "wav", real}));
    std::string bytes = ReadFileBytes(real);
    const uint32_t sizeAt = DataSizeOffset(bytes);
    ASSERT_NE(sizeAt, 0u);
    const uint32_t dataSize = LLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + sizeAt);
    // More than 400 data bytes, so the cut-short case still keeps over 200.
    ASSERT_GT(dataSize, 400u);
    // The same patch as in MakeClaimingFile: RIFF and data sizes claim nearly 4 GB.
    if (row.damage == Damage::kClaims4Gb) {
        bytes.replace(4, 4, Le32(0xFFFFFF00u));
        bytes.replace(sizeAt, 4, Le32(0xFFFFFF00u - sizeAt));
    } else if (row.damage == Damage::kCutShort) {
        bytes.resize(sizeAt + 4 + dataSize / 2);  // half the data; the sizes still name all of it
    } else {
        // Pads the data chunk to an even length, appends a LIST chunk holding a copy of the data,
        // and corrects the RIFF size; the copy must not be read as more audio.
        const std::string data = bytes.substr(sizeAt + 4, dataSize);
        bytes.resize(sizeAt + 4 + ((uint64_t(dataSize) + 1) & ~uint64_t(1)), '\0');
        bytes += "LIST" + Le32(dataSize) + data + std::string(dataSize & 1, '\0');
        bytes.replace(4, 4, Le32(static_cast<uint32_t>(bytes.size() - 8)));
    }
    ASSERT_TRUE(WriteFileBytes(damaged, bytes));

    // The reference tool decodes the damaged file itself, so both sides see the same damage.
    const std::vector<int32_t> theirs = sox ? SoxDecodeS32({damaged}) : FfmpegDecodeS32(damaged);
    ASSERT_GT(theirs.size(), 0u);
    LSoundSource source = LOpenWavSource(damaged.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    const int64_t length = source->GetLength();
    // The reader's length may not exceed what the reference decoded.
    ASSERT_LE(length, static_cast<int64_t>(theirs.size())) << "hours of silence from a size the file does not hold";
    const std::vector<int32_t> ours = ReadAll(source);
    EXPECT_EQ(static_cast<int64_t>(ours.size()), length);
    if (sox) {
        // The same GSM pairs, decoded by sox. The two decoders round
        // differently (some 35 dB apart on this tone), but a missing, added
        // or shifted pair would leave no likeness at all.
        ASSERT_EQ(ours.size(), theirs.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            // sox's 32-bit value is shifted to the reader's scale. The ratio of signal power to
            // difference power must exceed 20 dB, and max(noise, 1) keeps an exact match from
            // dividing by zero.
            const double t = theirs[i] >> 12;
            signal += t * t;
            noise += (ours[i] - t) * (ours[i] - t);
        }
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0);
    } else {
        // ffmpeg keeps the decoder's delay and every frame's samples; ours
        // starts at the first real sample: the lengths differ by less than
        // a frame plus that delay, not by hours.
        EXPECT_GE(length, static_cast<int64_t>(theirs.size()) - 1152 - 1105);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodedClaimTable,
                         ::testing::Values(CodedRow{"gsm_claims_4gb", Codec::kGsm, Damage::kClaims4Gb},
                                           CodedRow{"gsm_cut_short", Codec::kGsm, Damage::kCutShort},
                                           CodedRow{"gsm_chunk_after_data", Codec::kGsm, Damage::kChunkAfterData},
                                           CodedRow{"mpeg_claims_4gb", Codec::kMpeg, Damage::kClaims4Gb},
                                           CodedRow{"mpeg_cut_short", Codec::kMpeg, Damage::kCutShort},
                                           CodedRow{"mpeg_chunk_after_data", Codec::kMpeg, Damage::kChunkAfterData}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavReader, file_claiming_more_follows_its_growth_and_is_fixed_once_filled) {
    // sox's file as a program that stores the final size first would write it.
    const ClaimingFile f = MakeClaimingFile(MakeTempDir("fill"), {"-b", "16", "-e", "signed"});
    // A size field at offset 40 puts the samples after a 44-byte header.
    ASSERT_EQ(f.dataSizeAt, 40u);
    const std::string bytes = ReadFileBytes(f.real);
    const std::string path = MakeTempDir("fill_grow") + "/filling.wav";
    // Writes part of the real, unpatched file. Its header names all 480 frames, yet only 200
    // bytes, 100 frames, follow.
    ASSERT_TRUE(WriteFileBytes(path, bytes.substr(0, 44 + 200)));  // another program wrote 100 frames so far

    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), 100);
    EXPECT_TRUE(source->IsGrowing());  // it has not stood still for the settle time yet
    // Rewrites the whole file as if the other program had finished; the same source must pick up
    // the new length.
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    EXPECT_EQ(std::to_string(source->GetLength()), Soxi("-s", f.real));
    EXPECT_FALSE(source->IsGrowing()) << "filled to its size, the length is fixed";
    const std::vector<int32_t> ours = ReadAll(source), sox = SoxDecodeS32({f.real});
    ASSERT_EQ(ours.size(), sox.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], sox[i] >> 12) << "sample " << i;
}

TEST(WavReader, open_size_from_streaming_ffmpeg_reads_to_its_end) {
    const std::string dir = MakeTempDir("ffpipe");
    std::string out;
    // ffmpeg writes to stdout, a pipe it cannot seek back on, so the WAV's sizes stay open. 1.5 s
    // at 8000 Hz is 12000 frames.
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=8000:duration=1.5",
                       "-c:a", "pcm_s16le", "-f", "wav", "-"},
                      &out));
    ASSERT_TRUE(WriteFileBytes(dir + "/piped.wav", out));
    // sox's raw 16-bit decode is the reference.
    ASSERT_TRUE(RunOk({"sox", dir + "/piped.wav", "-t", "s16", dir + "/ref.raw"}));
    // A short settle time, so the sleep below lasts longer than it.
    LSetWavGrowSettleTime(100);
    LSoundSource source = LOpenWavSource((dir + "/piped.wav").c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), 12000);
    EXPECT_TRUE(source->IsGrowing());  // the size is open: wait and see
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(source->IsGrowing());  // the file stood still: it is complete
    const auto ours = ReadAll(source);
    const auto ref = ReadFileBytes(dir + "/ref.raw");
    ASSERT_EQ(ours.size() * 2, ref.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], 16 * static_cast<int16_t>(uint8_t(ref[2 * i]) | uint8_t(ref[2 * i + 1]) << 8));
    LSetWavGrowSettleTime(1500);
}

TEST(WavReader, reads_growing_wav_until_writer_closes) {
    const std::string path = MakeTempDir("grow") + "/g.wav";
    // The sink stays open in this process while the source reads, so the file grows under the
    // reader.
    LSoundSink sink = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
    ASSERT_FALSE(sink->Failed());
    std::vector<int32_t> block(800);
    // Values i × 16 survive the 16-bit file unchanged.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int32_t>(i) * 16;
    sink->Write(block.data(), 800);

    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_TRUE(source->IsGrowing());
    EXPECT_EQ(source->GetLength(), 800);
    // ReadAll with a count reads the next 800 frames from the current position.
    EXPECT_EQ(ReadAll(source, 800), block);
    sink->Write(block.data(), 800);
    EXPECT_EQ(source->GetLength(), 1600);  // follows the file
    EXPECT_TRUE(source->IsGrowing());      // the writer in this process still holds it
    EXPECT_EQ(ReadAll(source, 800), block);
    sink->Write(block.data(), 400);
    sink.ResetToNull();  // completes the file
    // 800 + 800 + 400 = 2000 once the sink has finished the file.
    EXPECT_EQ(source->GetLength(), 2000);
    EXPECT_FALSE(source->IsGrowing());
    EXPECT_EQ(Soxi("-s", path), "2000");
}

TEST(WavReader, temp_file_source_deletes_its_file) {
    const std::string path =
        WriteTemp("tmp.wav", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", Pcm16({1, 2}))));
    {
        // Released at the end of this scope, the source deletes its file, so access fails
        // afterwards.
        LSoundSource source = LOpenTempFileWavSource(path.c_str());
        EXPECT_EQ(source->Status(), kSourceOk);
        EXPECT_EQ(source->GetLength(), 2);
        EXPECT_EQ(source->PeakBound(), kPeakBoundUnknown);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(WavReader, format_names) {
    EXPECT_STREQ(LWaveFormatTagName(1), "Microsoft PCM Format");
    EXPECT_STREQ(LWaveFormatTagName(17), "Intel DVI ADPCM (IMA ADPCM)");
    EXPECT_STREQ(LWaveFormatTagName(85), "MPEG-1 Layer 3 (MP3)");
    EXPECT_STREQ(LWaveFormatTagName(65535), "In Development / Unregistered");
    // Tag 12 has no name in the table.
    EXPECT_EQ(LWaveFormatTagName(12), nullptr);
    std::vector<uint8_t> record;
    // A file that cannot be read gets the generic unknown name.
    EXPECT_EQ(LGetWaveFormatName(record, "/nonexistent.wav"), "Microsoft Unknown Wave Format");
    const std::string path = WriteTemp("gsmname.wav", Riff(Chunk("fmt ", Fmt(49, 1, 8000, 0, 65)) + Chunk("data", "")));
    EXPECT_EQ(LGetWaveFormatName(record, path.c_str()), "Microsoft GSM 6.10");
    // For this file, the lookup leaves 18 bytes in the record.
    EXPECT_EQ(record.size(), 18u);
}

TEST(WavReader, registered_codec_opener_is_used_for_its_tag) {
    // The lambda captures nothing, so its call count lives in a static.
    static int calls = 0;
    LWavCodecOpener opener = [](const LWavCodecParams& p) -> LSoundSource {
        ++calls;
        EXPECT_EQ(p.formatTag, 49);
        EXPECT_EQ(p.dataSize, 4u);
        // Marks the source as made by this opener; the test expects Status() to be 9, so kSourceOk
        // + 9 is 9.
        return LMakeNullSource(kSourceOk + 9);
    };
    ASSERT_TRUE(LRegisterWavCodecOpener(49, opener));
    // Tag 1 does not accept an opener.
    EXPECT_FALSE(LRegisterWavCodecOpener(1, opener));
    const std::string path =
        WriteTemp("gsm3.wav", Riff(Chunk("fmt ", Fmt(49, 1, 8000, 0, 65)) + Chunk("data", "abcd")));
    EXPECT_EQ(LOpenWavSource(path.c_str())->Status(), 9);
    EXPECT_EQ(calls, 1);
    // nullptr removes the opener; tag 49 then opens as unsupported.
    LRegisterWavCodecOpener(49, nullptr);
    EXPECT_EQ(LOpenWavSource(path.c_str())->Status(), kSourceUnsupported);
    // Registration is global, so the GSM opener is put back for the later tests.
    LRegisterWavCodecOpener(49, &LOpenWav49GsmCodec);  // the later tests read GSM data
}
