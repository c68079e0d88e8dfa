// The WAV, G.711 and headerless writers: exact bytes, files that sox and
// ffprobe read back sample for sample, saturation and failures.
#include "audio/formats/wav_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "audio/core/g711.h"
#include "audio/formats/codec_sink.h"
#include "audio/formats/raw_sink.h"
#include "audio/formats/wav_reader.h"
#include "foundation/result.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/support/test_support.h"

using namespace vd::test;

namespace {

// Assembles the little-endian 32-bit field that starts at byte offset at. Each byte passes through
// uint8_t first, so a char above 0x7F is not sign-extended into the higher bits. The caller must
// leave four bytes from at.
uint32_t Le32At(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Despite the name, fills frames*channels interleaved values with a sine of the given peak. The
// sine is indexed by sample rather than by frame, so the channels of one frame hold different
// values and a swapped channel order would show.
std::vector<int32_t> Ramp(int frames, int channels, int32_t amplitude) {
    std::vector<int32_t> v(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int32_t>(amplitude * std::sin(0.05 * static_cast<double>(i)));
    return v;
}

// The fields of the file's fmt chunk as Python's struct reads them, found by
// walking the chunks: "tag channels rate byte-rate block-align bits".
std::string FmtChunkFields(const std::string& path) {
    // The script starts at offset 12, past the RIFF size and the WAVE form type. It skips each
    // chunk's body plus one pad byte when the size is odd, so a chunk placed before fmt does not
    // break the walk. If no fmt chunk is found it prints nothing, and the caller's comparison
    // fails.
    const ToolResult read = RunTool({SystemPython(), "-c", R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 12
while at + 8 <= len(data):
    name, size = struct.unpack_from("<4sI", data, at)
    if name == b"fmt ":
        print(*struct.unpack_from("<HHIIHH", data, at + 8))
        break
    at += 8 + size + (size & 1)
)",
                                     path});
    // A failed script leaves out empty. Its error text is attached here, so the later mismatch
    // shows a cause.
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
}

}  // namespace

// Mono 8-bit gives a 46-byte header with an 18-byte fmt chunk, then three data bytes and one pad
// byte. Samples on the 20-bit internal scale shift right by 12, so 4096 becomes 1 and -4096
// becomes -1. They are stored unsigned with 128 added, as 0x81 and 0x7F.
TEST(WavWriter, three_frames_of_8_bit_leave_header_data_and_pad) {
    const std::string path = MakeTempDir("w8") + "/t.wav";
    {
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 8000, 1, 8);
        const int32_t s[3] = {0, 4096, -4096};
        sink->Write(s, 3);
    }
    const std::string b = ReadFileBytes(path);
    ASSERT_EQ(b.size(), 50u);
    // The RIFF size is 4 + 26 + 11 = 41. It counts the form type, the fmt chunk with its header
    // and the data chunk with its header, and leaves out the pad byte.
    EXPECT_EQ(Le32At(b, 4), 41u);
    EXPECT_EQ(Le32At(b, 42), 3u);
    EXPECT_EQ(b.substr(46), std::string("\x80\x81\x7f\x00", 4));
}

TEST(WavWriter, empty_file_and_open_form_header) {
    const std::string path = MakeTempDir("w0") + "/e.wav";
    {
        // The header exists as soon as the sink opens, with placeholder sizes. A data size of
        // 0xFFFFFFD9 is the largest that keeps the RIFF size, data size plus 38, within 32 bits at
        // 0xFFFFFFFF.
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 22050, 2, 16);
        ASSERT_FALSE(sink->Failed());
        const std::string open = ReadFileBytes(path);
        ASSERT_EQ(open.size(), 46u);
        EXPECT_EQ(Le32At(open, 4), 0xFFFFFFFFu);
        EXPECT_EQ(Le32At(open, 42), 0xFFFFFFD9u);
    }
    // Ending the sink's scope rewrites both sizes with the real ones: 38 for the header alone and
    // 0 bytes of data.
    const std::string b = ReadFileBytes(path);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(Le32At(b, 4), 38u);
    EXPECT_EQ(Le32At(b, 42), 0u);
    std::string out;
    // Even with no samples, ffprobe must accept the closed file and read its rate and channel
    // count.
    ASSERT_TRUE(RunOk(
        {"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", path}, &out));
    EXPECT_EQ(out, "22050,2\n");
}

// The name becomes both the test's suffix and its temp folder, so it may hold only letters, digits
// and underscores.
struct RoundTripRow {
    const char* name;
    int16_t tag;
    uint16_t bits;
    int channels;
    int frames;
};

class WavRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(WavRoundTrip, sox_and_ffprobe_read_what_was_written) {
    const RoundTripRow& row = GetParam();
    const std::string path = MakeTempDir(row.name) + "/r.wav";
    // 524287 is 2^19 - 1, the peak of the 20-bit scale that the shifts below assume.
    const std::vector<int32_t> samples = Ramp(row.frames, row.channels, 524287);
    {
        LWaveFormatRecord fmt;
        fmt.formatTag = row.tag;
        fmt.channels = static_cast<uint16_t>(row.channels);
        fmt.sampleRate = 16000;
        fmt.bitsPerSample = row.bits;
        LSoundSink sink = LCreateCodecSink(path.c_str(), fmt);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        // Write takes a frame count, while samples holds frames*channels interleaved values.
        sink->Write(samples.data(), row.frames);
        EXPECT_EQ(sink->FramesWritten(), row.frames);
    }
    // soxi -s counts samples per channel, which is the number of frames.
    EXPECT_EQ(Soxi("-s", path), std::to_string(row.frames));
    EXPECT_EQ(Soxi("-c", path), std::to_string(row.channels));
    std::string probe;
    ASSERT_TRUE(RunOk({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=sample_rate,channels",
                       "-of", "csv=p=0", path},
                      &probe));
    EXPECT_EQ(probe, "16000," + std::to_string(row.channels) + "\n");
    // A frame holds one sample of each channel: the byte rate and the block
    // align count whole frames.
    const int frameBytes = row.channels * row.bits / 8;
    // For the s16 row with two channels, frameBytes is 4, so the expected line is "1 2 16000 64000
    // 4 16".
    EXPECT_EQ(FmtChunkFields(path), std::to_string(row.tag) + " " + std::to_string(row.channels) + " 16000 " +
                                        std::to_string(16000 * frameBytes) + " " + std::to_string(frameBytes) + " " +
                                        std::to_string(row.bits) + "\n");
    const std::vector<int32_t> sox = SoxDecodeS32({path});
    ASSERT_EQ(sox.size(), samples.size());
    for (size_t i = 0; i < sox.size(); ++i) {
        // Tag 3 is IEEE float; every other row is integer PCM.
        if (row.tag == 3) {
            ASSERT_NEAR(sox[i] / 4096.0, samples[i], 1.0) << i;  // float holds 24 bits of the sample
        } else {
            // The shift brings the 20-bit scale to the written width: 20 - 8 = 12 and 20 - 16 = 4.
            const int shift = row.bits == 8 ? 12 : 4;
            // The writer rounds to its width, sox widens it to 32 bits.
            int64_t expect = ((int64_t(samples[i]) + (1 << (shift - 1))) >> shift);
            const int64_t top = row.bits == 8 ? 127 : 32767;
            expect = std::min(expect, top);
            // Shifting sox's 32-bit value right by 32 - bits undoes its widening and leaves the
            // integer that was stored.
            ASSERT_EQ(int64_t(sox[i]) >> (32 - row.bits), expect) << i;
        }
    }
    // And the program's own reader agrees with what it wrote.
    LSoundSource back = LOpenWavSource(path.c_str());
    // The program's own reader must count exactly the frames written.
    ASSERT_EQ(back->GetLength(), row.frames);
}

// u8_odd writes 7777 one-byte frames, an odd data size that needs the pad byte. The three- and
// six-channel rows give 12-byte frames, a width that is not a power of two.
INSTANTIATE_TEST_SUITE_P(Formats, WavRoundTrip,
                         ::testing::Values(RoundTripRow{"s16", 1, 16, 2, 20001}, RoundTripRow{"f32", 3, 32, 1, 12345},
                                           RoundTripRow{"u8_odd", 1, 8, 1, 7777},
                                           RoundTripRow{"u8_stereo", 1, 8, 2, 4001},
                                           RoundTripRow{"f32_three", 3, 32, 3, 3001},
                                           RoundTripRow{"s16_six", 1, 16, 6, 2001}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavWriter, g711_files_decode_in_sox_within_the_quantisation_step) {
    const std::string dir = MakeTempDir("g711");
    // sox makes one second of a 1000 Hz tone at 0.7 of full scale. Reading it back through the
    // program's reader puts it on the same internal scale as any other input.
    ASSERT_TRUE(RunOk({"sox", "-n", "-r", "8000", "-b", "16", "-e", "signed", dir + "/tone.wav", "synth", "1", "sine",
                       "1000", "vol", "0.7"}));
    LSoundSource tone = LOpenWavSource((dir + "/tone.wav").c_str());
    const std::vector<int32_t> samples = ReadAll(tone);
    for (bool aLaw : {true, false}) {
        const std::string path = dir + (aLaw ? "/a.wav" : "/u.wav");
        {
            LWaveFormatRecord fmt;
            // In the fmt chunk, tag 6 is A-law and tag 7 is mu-law.
            fmt.formatTag = aLaw ? 6 : 7;
            fmt.sampleRate = 8000;
            fmt.bitsPerSample = 8;
            LSoundSink sink = LCreateCodecSink(path.c_str(), fmt);
            ASSERT_FALSE(sink->Failed());
            sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        }
        const std::string b = ReadFileBytes(path);
        // The 58 header bytes are the RIFF header (12), fmt chunk (26), fact chunk (12) and data
        // chunk header (8). One byte follows per sample, and 8000 samples leave no pad byte.
        ASSERT_EQ(b.size(), 58 + samples.size());
        EXPECT_EQ(Le32At(b, 46), samples.size());  // the fact chunk's frame count
        EXPECT_EQ(Soxi("-e", path), aLaw ? "A-law" : "u-law");
        const std::vector<int32_t> sox = SoxDecodeS32({path});
        ASSERT_EQ(sox.size(), samples.size());
        for (size_t i = 0; i < sox.size(); ++i) {
            const double x = samples[i];
            // The step of the segment the sample falls in (internal scale).
            const double step = std::max(256.0, std::fabs(x) / 16.0) * 1.0;
            ASSERT_NEAR(sox[i] / 4096.0, x, step) << (aLaw ? "A-law " : "mu-law ") << i;
        }
    }
}

TEST(WavWriter, g711_encoders_at_the_edges) {
    EXPECT_EQ(LEncodeMuLaw(0), 0xFF);
    // The ends of the 20-bit range, 524287 and -524288, must give the outermost codes of each law.
    EXPECT_EQ(LEncodeMuLaw(524287), 0x80);
    EXPECT_EQ(LEncodeALaw(0), 0xD5);
    EXPECT_EQ(LEncodeALaw(-524288), 0x2A);
    EXPECT_EQ(LEncodeMuLaw(INT32_MAX), 0x80);  // far beyond full scale: the top code, not a wrapped one
    EXPECT_EQ(LEncodeALaw(INT32_MIN), 0x2A);
    EXPECT_EQ(LDecodeMuLaw(0xFF), 0);
    // A-law has no exact zero: the code that 0 encodes to decodes to 128 on the internal scale.
    EXPECT_EQ(LDecodeALaw(0xD5), 128);
    for (int b = 0; b < 256; ++b) {  // every code survives encode(decode(code)) but mu-law's two zeros
        // Encoding 0 gives 0xFF, so 0x7F, the other mu-law code for zero, cannot map back to
        // itself.
        if (b == 0x7F) continue;
        EXPECT_EQ(LEncodeMuLaw(LDecodeMuLaw(static_cast<uint8_t>(b))), b) << b;
        EXPECT_EQ(LEncodeALaw(LDecodeALaw(static_cast<uint8_t>(b))), b) << b;
    }
}

TEST(WavWriter, full_scale_input_saturates_instead_of_wrapping) {
    const std::string dir = MakeTempDir("sat");
    struct Row {
        const char* name;
        std::vector<std::string> soxArgs;  // the full-scale source file
        unsigned bits;
        // Full scale after writing at row.bits, shifted to 32 bits as sox reports it, e.g. 127 <<
        // 24 for 8-bit.
        int32_t top;  // the written full-scale value as sox widens it
    } rows[] = {
        {"full-scale 16-bit to 8-bit", {"-e", "signed", "-b", "16"}, 8, 127 << 24},
        {"24-bit full scale to 16-bit", {"-e", "signed", "-b", "24"}, 16, 32767 << 16},
        {"32-bit full scale to 16-bit", {"-e", "signed", "-b", "32"}, 16, 32767 << 16},
    };
    for (const Row& row : rows) {
        const std::string in = dir + "/in.wav", out = dir + "/out.wav";
        // The source holds both full-scale extremes. sox's -D turns off dither, so the full-scale
        // values reach in.wav unchanged at each source width.
        const std::vector<int32_t> full = {INT32_MAX, INT32_MIN, INT32_MAX};
        ASSERT_TRUE(WriteFileBytes(dir + "/full.raw", S32ToBytes(full)));
        std::vector<std::string> argv = {"sox", "-D",    "-t", "s32", "-r", "8000", "-c", "1", dir + "/full.raw",
                                         "-t",  "wavpcm"};
        argv.insert(argv.end(), row.soxArgs.begin(), row.soxArgs.end());
        argv.push_back(in);
        ASSERT_TRUE(RunOk(argv));
        // Reading through the program's reader gives the internal-scale samples a real full-scale
        // file produces. The writer must then round these down to row.bits without passing the
        // top.
        LSoundSource source = LOpenWavSource(in.c_str());
        const std::vector<int32_t> samples = ReadAll(source);
        {
            LSoundSink sink = LCreateWavPcmSink(out.c_str(), 8000, 1, row.bits);
            sink->Write(samples.data(), 3);
        }
        const std::vector<int32_t> sox = SoxDecodeS32({out});
        ASSERT_EQ(sox.size(), 3u) << row.name;
        // Positive full scale must land on the top code. Rounding it up would reach one past the
        // top and wrap to the most negative value.
        EXPECT_EQ(sox[0], row.top) << row.name;
        EXPECT_EQ(sox[2], row.top) << row.name;
        // For the negative extreme only the sign is checked.
        EXPECT_LT(sox[1], 0) << row.name;
    }
}

TEST(WavWriter, truncate_cuts_and_the_next_write_continues_there) {
    const std::string path = MakeTempDir("trunc") + "/t.wav";
    // At 16 bits, 1600 becomes (1600 + 8) >> 4 = 100 and -1600 rounds to -100, so sox reports ±100
    // << 16.
    std::vector<int32_t> a(1000, 1600), b(10, -1600);
    {
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
        sink->Write(a.data(), 1000);
        sink->Truncate(2000);  // beyond what was written: nothing changes
        EXPECT_EQ(sink->FramesWritten(), 1000);
        // Cutting below the written length moves the write position back, so the next Write lands
        // at frame 600 and the file holds 610 frames.
        sink->Truncate(600);
        EXPECT_EQ(sink->FramesWritten(), 600);
        sink->Write(b.data(), 10);
    }
    const std::vector<int32_t> sox = SoxDecodeS32({path});
    ASSERT_EQ(sox.size(), 610u);
    EXPECT_EQ(sox[599], 100 << 16);
    EXPECT_EQ(sox[600], -100 << 16);
}

TEST(WavWriter, existing_frames_continue_a_file_without_claiming_more_than_it_holds) {
    const std::string path = MakeTempDir("cont") + "/c.wav";
    std::vector<int32_t> a(100, 160);
    { LCreateWavPcmSink(path.c_str(), 8000, 1, 16)->Write(a.data(), 100); }
    {
        // The fourth argument is the number of frames already in the file. Writing resumes after
        // frame 60 and the 40 frames past it are dropped, so the file ends at 65.
        LSoundSink sink(new LWavSoundSink16(path.c_str(), 8000, 1, 60));
        EXPECT_EQ(sink->FramesWritten(), 60);
        sink->Write(a.data(), 5);
    }
    EXPECT_EQ(Soxi("-s", path), "65");
    {
        // When 5000 existing frames are asked for but 65 are present, the sink counts only the 65.
        // Closing it leaves the header at 65.
        LSoundSink sink(new LWavSoundSink16(path.c_str(), 8000, 1, 5000));
        EXPECT_EQ(sink->FramesWritten(), 65);
    }
    EXPECT_EQ(Soxi("-s", path), "65");
}

TEST(WavWriter, codec_sink_factory_refuses_what_it_cannot_write) {
    const std::string dir = MakeTempDir("codec");
    LWaveFormatRecord fmt;
    fmt.formatTag = 3;
    // A 64-bit float format is refused.
    fmt.bitsPerSample = 64;
    EXPECT_TRUE(LCreateCodecSink((dir + "/d.wav").c_str(), fmt)->Failed());
    // Tags 34 and 2 have no writer. Read as an unsigned 16-bit tag, -2 is 0xFFFE, the Extensible
    // tag.
    for (int16_t tag : {int16_t(34), int16_t(2), int16_t(-2)}) {
        fmt.formatTag = tag;
        LSoundSink sink = LCreateCodecSink((dir + "/x.wav").c_str(), fmt);
        EXPECT_TRUE(sink->Failed());
        EXPECT_NE(std::string(sink->Result().Text()).find("unsupported codec"), std::string::npos)
            << sink->Result().Text();
        // A refused sink still answers SampleRate, here with 44100.
        EXPECT_EQ(sink->SampleRate(), 44100u);
    }
    // fmt.formatTag is still -2 from the last pass of the loop, and the refusal for that tag names
    // the Extensible form.
    EXPECT_NE(std::string(LCreateCodecSink((dir + "/y.wav").c_str(), fmt)->Result().Text()).find("Extensible"),
              std::string::npos);
    fmt.formatTag = 1;
    EXPECT_TRUE(LCreateCodecSink("/nonexistent-folder/z.wav", fmt)->Failed());
    LCodecSinkFactory plugged = [](const char*, const LWaveFormatRecord&) { return LSoundSink(new LCountingSink); };
    // Registration is process-wide. A free tag such as 49 is accepted, while a built-in tag like 1
    // cannot be replaced. The plugged factory ignores path and format and returns an
    // LCountingSink.
    ASSERT_TRUE(LRegisterCodecSinkFactory(49, plugged));
    EXPECT_FALSE(LRegisterCodecSinkFactory(1, plugged));
    fmt.formatTag = 49;
    EXPECT_FALSE(LCreateCodecSink((dir + "/g.wav").c_str(), fmt)->Failed());
    // Registering nullptr removes the factory, so tag 49 is refused again. This also leaves the
    // registry as the other tests expect it.
    LRegisterCodecSinkFactory(49, nullptr);
    EXPECT_TRUE(LCreateCodecSink((dir + "/g.wav").c_str(), fmt)->Failed());
}

TEST(WavWriter, short_writes_mark_the_sink_failed) {
    const std::string dir = MakeTempDir("short");
    // The limit holds until small is reset. Each block is larger than 4096 bytes, 16384 for 16-bit
    // PCM and 8192 for A-law, so every sink gets a short write.
    auto small = std::make_unique<vd::test::FileSizeLimit>(4096);
    std::vector<int32_t> block(8192, 1234);
    LSoundSink wav = LCreateWavPcmSink((dir + "/w.wav").c_str(), 8000, 1, 16);
    wav->Write(block.data(), 8192);
    LSoundSink raw(new LRawSoundSink16((dir + "/r.dau").c_str(), 8000, 1, 0));
    raw->Write(block.data(), 8192);
    LSoundSink alaw = LCreateG711WavSink((dir + "/a.wav").c_str(), 8000, 1, true);
    alaw->Write(block.data(), 8192);
    // The sinks are still open when the limit is lifted, so Failed must already report the short
    // write before any close.
    small.reset();
    EXPECT_TRUE(wav->Failed());
    EXPECT_TRUE(raw->Failed());
    EXPECT_TRUE(alaw->Failed());
    EXPECT_TRUE(raw->Result().HasText());
}

TEST(WavWriter, a_full_disk_names_the_file_and_the_reason) {
    // Every write fails, as on a full disk.
    const std::string path = vd::test::MakeTempDir("full") + "/full.wav";
    struct Case {
        const char* what;
        LSoundSink (*make)(const char* path);
    } cases[] = {
        {"16-bit PCM", [](const char* path) { return LCreateWavPcmSink(path, 8000, 1, 16); }},
        {"32-bit float", [](const char* path) { return LCreateWavFloatSink(path, 44100, 2); }},
    };
    for (const Case& c : cases) {
        // LFailureText is process-wide, so clearing it keeps one case's text from satisfying the
        // next case. A limit of zero makes even the header write fail.
        LClearFailure();
        vd::test::FileSizeLimit full(0);
        LSoundSink sink = c.make(path.c_str());
        std::vector<int32_t> block(512, 1234);
        sink->Write(block.data(), 256);
        EXPECT_TRUE(sink->Failed()) << c.what;
        EXPECT_STREQ(sink->Result().Text(), "cannot write the WAV header") << c.what;
        const std::string failure = LFailureText();
        // The shared failure text must quote the path and include the system's message for EFBIG,
        // the error this test expects from the size limit.
        EXPECT_NE(failure.find("\"" + path + "\""), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find(std::strerror(EFBIG)), std::string::npos) << c.what << ": " << failure;
    }
}

TEST(WavWriter, headerless_16_bit_writer_and_existing_segments) {
    const std::string path = MakeTempDir("dau") + "/s.dau";
    // 16 and -16 become 1 and -1. 524287 rounds to 32768 and saturates at 32767 (ff 7f), and
    // -524288 + 8 shifts to -32768 (00 80). With no header, the little-endian samples start at
    // byte 0.
    const int32_t s[4] = {16, -16, 524287, -524288};
    {
        LSoundSink sink(new LRawSoundSink16(path.c_str(), 8000, 1, 0));
        sink->Write(s, 4);
    }
    EXPECT_EQ(ReadFileBytes(path), std::string("\x01\x00\xff\xff\xff\x7f\x00\x80", 8));
    {
        // Continuing after two frames keeps the first four bytes, writes one frame and cuts the
        // rest. The old fourth frame is gone and the file is six bytes.
        LSoundSink sink(new LRawSoundSink16(path.c_str(), 8000, 1, 2));  // continue after two frames
        EXPECT_EQ(sink->FramesWritten(), 2);
        sink->Write(s, 1);
    }
    EXPECT_EQ(ReadFileBytes(path), std::string("\x01\x00\xff\xff\x01\x00", 6));
}

TEST(WavWriter, data_past_4_gb_continues_in_further_data_chunks) {
    // A sparse file stands in for four gigabytes of 8-bit audio already written.
    const std::string path = MakeTempDir("big") + "/big.wav";
    // At one byte per mono 8-bit frame, this many frames is this many data bytes.
    const int64_t before = 0xFFFFFFD0LL;
    { LSoundSink first = LCreateWavPcmSink(path.c_str(), 8000, 1, 8); }
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Extends the file to header plus before bytes of zeros without writing them.
        ASSERT_EQ(::ftruncate(fd, 46 + before), 0);
        ::close(fd);
    }
    std::vector<int32_t> block(100);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int32_t>(i) * 4096;
    {
        // The first data chunk stops at 0xFFFFFFD8 bytes, which keeps the RIFF size at 0xFFFFFFD8
        // + 38 = 0xFFFFFFFE. That leaves room for 0xFFFFFFD8 - 0xFFFFFFD0 = 8 frames, and the
        // other 92 go into a second data chunk.
        LSoundSink sink(new LWavSoundSink8(path.c_str(), 8000, 1, before));
        ASSERT_EQ(sink->FramesWritten(), before);
        sink->Write(block.data(), 100);  // crosses 0xFFFFFFD8 bytes after 8 frames

        // While the sink is still open, a reader of the same file reports it as growing and
        // already counts all 100 new frames.
        LSoundSource growing = LOpenWavSource(path.c_str());
        ASSERT_EQ(growing->Status(), kSourceOk);
        EXPECT_TRUE(growing->IsGrowing());
        EXPECT_EQ(growing->GetLength(), before + 100);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char h[46], c[8];
    ASSERT_EQ(::pread(fd, h, 46, 0), 46);
    const std::string head(h, 46);
    EXPECT_EQ(Le32At(head, 42), 0xFFFFFFD8u);
    EXPECT_EQ(Le32At(head, 4), 0xFFFFFFD8u + 38);
    // The second chunk's header sits right after the first chunk's body, with no pad byte because
    // that size is even.
    ASSERT_EQ(::pread(fd, c, 8, 46 + 0xFFFFFFD8LL), 8);
    ::close(fd);
    EXPECT_EQ(std::string(c, 4), "data");
    EXPECT_EQ(Le32At(std::string(c, 8), 4), 92u);

    LSoundSource back = LOpenWavSource(path.c_str());
    ASSERT_EQ(back->Status(), kSourceOk);
    EXPECT_FALSE(back->IsGrowing());
    EXPECT_EQ(back->GetLength(), before + 100);
    // Reading from before crosses into the second chunk. block[i] = i * 4096 is i at 8 bits, small
    // enough to come back exact.
    back->Seek(before);
    EXPECT_EQ(ReadAll(back, 100), block);
}

TEST(WavWriter, a_recording_is_private_under_an_empty_umask) {
    const std::string path = MakeTempDir("mode") + "/r.wav";
    // With a zero umask, the file's mode shows only what the sink requests. The old mask is
    // restored before the check, and 0600 means owner read and write alone.
    const mode_t old = umask(0);
    {
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
    }
    umask(old);
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WavWriter, never_records_through_a_link_another_user_planted) {
    const std::string shared = MakeReachableTempDir();
    ASSERT_FALSE(shared.empty());
    // Writable by all without the sticky bit: the kernel's own link
    // protection covers sticky folders only.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string profile = TestHome() + "/.profile";
    ASSERT_TRUE(WriteFileBytes(profile, "export PATH=/usr/bin\n"));
    // The link at shared/r.wav belongs to another user and points at a file in the test home. The
    // folder is removed before skipping.
    if (!PlantLinkAsAnotherUser(profile, shared + "/r.wav")) {
        RunTool({"rm", "-rf", shared});
        GTEST_SKIP() << "needs root and setpriv";
    }
    {
        LSoundSink sink = LCreateWavPcmSink((shared + "/r.wav").c_str(), 8000, 1, 16);
        // Opening must refuse the link instead of following it, and the error must mention the
        // link.
        EXPECT_TRUE(sink->Failed());
        EXPECT_NE(std::string(sink->Result().Text()).find("link"), std::string::npos) << sink->Result().Text();
    }
    // The target is unchanged, so no header was written through the link.
    EXPECT_EQ(ReadFileBytes(profile), "export PATH=/usr/bin\n");
    RunTool({"rm", "-rf", shared});
}
