// The Layer III decoder core on its own: code books, every sample rate of
// MPEG-1, MPEG-2 and MPEG-2.5 against mpg123, the fast transforms against
// the direct ones, and bad input.

#include "audio/formats/mp3_decoder.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/formats/mp3_tables.h"
#include "tests/support/test_support.h"

namespace {

using vd::test::ReadFileBytes;
using vd::test::RunTool;

TEST(MpegTables, code_books_are_complete_prefix_codes) {
    for (int index : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24, 32, 33}) {
        SCOPED_TRACE(index);
        LMpegRawCodeBook book = LMpegRawBook(index);
        ASSERT_NE(book.codes, nullptr);
        int count = index >= 32 ? 16 : book.size * book.size;
        // Kraft sum in units of 2^-20: exactly 1 for a complete code.
        uint64_t kraft = 0;
        for (int i = 0; i < count; ++i) {
            ASSERT_GE(book.lengths[i], 1);
            ASSERT_LE(book.lengths[i], 19);
            ASSERT_LT(book.codes[i], 1u << book.lengths[i]);
            kraft += uint64_t(1) << (20 - book.lengths[i]);
        }
        EXPECT_EQ(kraft, uint64_t(1) << 20);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j) {
                if (i == j || book.lengths[i] > book.lengths[j]) continue;
                uint32_t prefix = book.codes[j] >> (book.lengths[j] - book.lengths[i]);
                EXPECT_FALSE(prefix == book.codes[i]) << i << " is a prefix of " << j;
            }
    }
}

struct Decoded {
    std::vector<int32_t> samples;
    int channels = 0;
    int64_t frames = 0;
};

Decoded DecodeBytes(const std::string& bytes, bool skipFirstFrame, LMpegKernels kernels = LMpegKernels::kFast) {
    Decoded d;
    LMpegMemoryInput input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    LMpegFrameHeader first;
    uint64_t offset = 0;
    if (!LMpegFindFrameHeader(input, &first, &offset)) return d;
    input.SeekTo(skipFirstFrame ? offset + first.FrameLength() : offset);
    LMpegLayer3Decoder decoder(first, kernels);
    d.channels = decoder.Channels();
    std::vector<int32_t> frame(size_t(decoder.SamplesPerFrame() * decoder.Channels()));
    int64_t passed = 0;
    while (decoder.DecodeFrame(input, frame.data(), &passed)) {
        d.samples.insert(d.samples.end(), frame.begin(), frame.end());
        ++d.frames;
    }
    return d;
}

double Snr(const std::vector<int32_t>& ours, const std::string& ref16) {
    size_t n = std::min(ours.size(), ref16.size() / 2);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t r;
        std::memcpy(&r, ref16.data() + 2 * i, 2);
        double rr = double(r) * 16.0;
        double e = double(ours[i]) - rr;
        signal += rr * rr;
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

class MpegDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("lame", "mpg123", "sox");
        dir = vd::test::MakeTempDir("mp3dec");
        source = dir + "/source.wav";
        // Different material in the two channels: a chord with noise on the
        // left, a sweep with noise on the right, and a click train for the
        // short blocks. The noise is the same on every run (-R), so the
        // cut-in-the-middle cases below always meet the same bytes, not now
        // and then a chance frame sync inside the audio data.
        ASSERT_EQ(RunTool({"sox",   "-R",      "-n",      "-r",       "48000",     "-c",  "2",    source,
                           "synth", "5",       "sine",    "300-3000", "pinknoise", "mix", "sine", "440",
                           "remix", "1,2v0.2", "2,3v0.3", "tremolo",  "3",         "90",  "vol",  "0.4"})
                      .exitCode,
                  0);
    }
    std::string dir, source;
};

TEST_F(MpegDecoder, decodes_every_sample_rate_like_mpg123) {
    struct Case {
        const char* rate;
        const char* mode;
        const char* bitrate;
    } cases[] = {{"44.1", "s", "128"},  {"48", "j", "160"}, {"32", "d", "96"},
                 {"22.05", "j", "64"},  {"24", "s", "64"},  {"16", "m", "32"},
                 {"11.025", "j", "32"}, {"12", "m", "24"},  {"8", "j", "16"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string mp3 = dir + "/r" + c.rate + ".mp3";
        ASSERT_EQ(
            RunTool({"lame", "--quiet", "--resample", c.rate, "-m", c.mode, "-b", c.bitrate, source, mp3}).exitCode, 0);
        std::string bytes = ReadFileBytes(mp3);
        // mpg123 leaves out a frame that carries the "Xing"/"Info" header.
        LMpegFrameHeader h;
        ASSERT_TRUE(LMpegParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &h));
        std::string firstFrame = bytes.substr(0, h.FrameLength());
        bool tagged = firstFrame.find("Xing") != std::string::npos || firstFrame.find("Info") != std::string::npos;
        Decoded ours = DecodeBytes(bytes, tagged);
        std::string ref = RunTool({"mpg123", "-q", "--no-gapless", "-s", mp3}).out;
        ASSERT_EQ(ours.samples.size() * 2, ref.size());
        EXPECT_GE(Snr(ours.samples, ref), 60.0);
    }
}

// The fast transforms give the samples of the direct matrix products within
// one unit, and their AVX2 build exactly the samples of their plain build, on
// speech, tones and noise at every sample rate in mono and stereo.
TEST(MpegDecoderKernels, fast_transforms_match_the_direct_ones_within_one_unit) {
    VD_REQUIRE_TOOLS("lame", "sox", "espeak-ng");
    std::string dir = vd::test::MakeTempDir("mp3kern");
    std::string speech = dir + "/espeak.wav";
    ASSERT_EQ(RunTool({"espeak-ng", "-w", speech, "Please send this dictation to the typist by tomorrow."}).exitCode,
              0);
    struct Material {
        const char* name;
        std::vector<std::string> sox;  // arguments after "sox", the output file last but one
    } materials[] = {
        {"speech", {speech, "-r", "48000", "-c", "2", "OUT", "remix", "1", "1v0.7"}},
        {"tones",
         {"-n", "-r", "48000", "-c", "2", "OUT", "synth", "1.5", "sine", "440", "sine", "3000-9000", "vol", "0.7"}},
        {"noise", {"-n", "-r", "48000", "-c", "2", "OUT", "synth", "1.5", "whitenoise", "pinknoise", "vol", "0.9"}},
    };
    const char* rates[] = {"48", "44.1", "32", "24", "22.05", "16", "12", "11.025", "8"};
    for (const Material& m : materials) {
        std::string wav = dir + "/" + m.name + ".wav";
        std::vector<std::string> args = {"sox"};
        for (const std::string& a : m.sox)
            args.push_back(a == "OUT" ? wav : a);
        ASSERT_EQ(RunTool(args).exitCode, 0) << m.name;
        for (const char* rate : rates)
            for (const char* mode : {"m", "j"}) {
                SCOPED_TRACE(std::string(m.name) + " " + rate + " kHz " + mode);
                std::string mp3 = dir + "/k.mp3";
                ASSERT_EQ(RunTool({"lame", "--quiet", "--resample", rate, "-m", mode, wav, mp3}).exitCode, 0);
                std::string bytes = ReadFileBytes(mp3);
                Decoded fast = DecodeBytes(bytes, false, LMpegKernels::kFast);
                Decoded plain = DecodeBytes(bytes, false, LMpegKernels::kPlain);
                Decoded direct = DecodeBytes(bytes, false, LMpegKernels::kDirect);
                ASSERT_GT(direct.frames, 10);
                ASSERT_EQ(fast.samples.size(), direct.samples.size());
                EXPECT_TRUE(fast.samples == plain.samples);
                int64_t worst = 0;
                bool nonSilent = false;
                for (size_t i = 0; i < fast.samples.size(); ++i) {
                    worst = std::max<int64_t>(worst, std::abs(int64_t(fast.samples[i]) - direct.samples[i]));
                    nonSilent = nonSilent || std::abs(direct.samples[i]) > 4096;
                }
                EXPECT_LE(worst, 1);
                EXPECT_TRUE(nonSilent);
            }
    }
}

TEST_F(MpegDecoder, garbage_and_truncated_data_end_the_stream_without_harm) {
    std::string mp3 = dir + "/t.mp3";
    ASSERT_EQ(RunTool({"lame", "--quiet", "-b", "128", source, mp3}).exitCode, 0);
    std::string bytes = ReadFileBytes(mp3);
    Decoded whole = DecodeBytes(bytes, false);
    ASSERT_GT(whole.frames, 100);

    // Cut in the middle of a frame: the frames before the cut decode as before.
    Decoded cut = DecodeBytes(bytes.substr(0, bytes.size() / 2 + 101), false);
    EXPECT_GT(cut.frames, whole.frames / 2 - 3);
    EXPECT_LT(cut.frames, whole.frames / 2 + 3);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin()));

    // Noise, and noise behind a valid first header, decode to whatever they
    // are without reading outside the data (the sanitisers watch this).
    std::string noise(200000, '\0');
    uint32_t seed = 7;
    for (char& ch : noise) {
        seed = seed * 1664525 + 1013904223;
        ch = char(seed >> 24);
    }
    DecodeBytes(noise, false);
    DecodeBytes(bytes.substr(0, 4) + noise, false);

    // Frames whose reservoir lies before the data are passed over and counted.
    std::string tail = bytes.substr(bytes.size() / 3);
    LMpegMemoryInput input(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    LMpegFrameHeader first;
    uint64_t offset = 0;
    ASSERT_TRUE(LMpegFindFrameHeader(input, &first, &offset));
    input.SeekTo(offset);
    LMpegLayer3Decoder decoder(first);
    std::vector<int32_t> frame(1152 * 2);
    int64_t passed = -1;
    ASSERT_TRUE(decoder.DecodeFrame(input, frame.data(), &passed));
    EXPECT_GE(passed, 0);
    EXPECT_LE(passed, 2);
}

}  // namespace
