// LMpegSoundSource against what mpg123 decodes from the same lame files.

#include "audio/formats/mp3_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using vd::test::HaveTool;
using vd::test::ReadFileBytes;
using vd::test::RunTool;
using vd::test::WriteFileBytes;

struct Fixtures {
    std::string dir;
    std::string speech44;  // 44.1 kHz stereo: speech left, speech and a tone right
    bool ok = false;
};

Fixtures& Fx() {
    static Fixtures fx;
    return fx;
}

bool Have() {
    return HaveTool("lame") && HaveTool("mpg123") && HaveTool("sox") && HaveTool("espeak-ng");
}

class MpegReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Have()) return;
        Fixtures& fx = Fx();
        fx.dir = vd::test::MakeTempDir("mp3");
        std::string speech = fx.dir + "/speech.wav";
        std::string text = "The quarterly report is due on Friday. Please send the signed copy to the client, "
                           "and file the original with the contracts. Call me when the typist has finished the "
                           "letters for the board meeting next week. Thank you, that is all for today.";
        if (RunTool({"espeak-ng", "-s", "140", "-w", speech, text}).exitCode != 0) return;
        std::string tone = fx.dir + "/tone.wav";
        fx.speech44 = fx.dir + "/speech44.wav";
        // Without dither (-D) and repeatable (-R): the same samples on every
        // run, so that a file one run finds odd, every run finds odd.
        if (RunTool({"sox", "-D", "-R", speech, "-r", "44100", "-c", "2", fx.dir + "/s2.wav", "remix", "1", "1"})
                .exitCode != 0)
            return;
        const std::vector<std::string> synth = {"sox",  "-D",    "-R",    "-n", "-r",   "44100", "-c",
                                                "2",    tone,    "synth", "14", "sine", "330",   "sine",
                                                "1250", "remix", "-",     "2",  "vol",  "0.3"};
        if (RunTool(synth).exitCode != 0) return;
        if (RunTool({"sox", "-D", "-R", "-m", fx.dir + "/s2.wav", tone, fx.speech44, "trim", "0", "14"}).exitCode != 0)
            return;
        fx.ok = true;
    }

    void SetUp() override {
        VD_REQUIRE_TOOLS("lame", "mpg123", "sox", "espeak-ng");
        ASSERT_TRUE(Fx().ok) << "the speech fixture could not be made";
    }

    // Encodes the fixture with lame; returns the file's path.
    static std::string Encode(const std::string& name, const std::vector<std::string>& args) {
        std::string out = Fx().dir + "/" + name;
        std::vector<std::string> argv = {"lame", "--quiet"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(Fx().speech44);
        argv.push_back(out);
        EXPECT_EQ(RunTool(argv).exitCode, 0) << name;
        return out;
    }

    // What mpg123 decodes (16-bit, gapless as it does by default).
    static std::vector<int16_t> Mpg123(const std::string& path) {
        vd::test::ToolResult r = RunTool({"mpg123", "-q", "-s", path});
        std::vector<int16_t> samples(r.out.size() / 2);
        std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
        return samples;
    }

    static std::vector<int32_t> ReadAll(LMpegSoundSource& source) {
        int64_t length = source.GetLength();
        std::vector<int32_t> all(size_t(length) * source.Channels());
        int64_t done = 0;
        while (done < length) {
            int64_t n = std::min<int64_t>(8192, length - done);
            source.Read(all.data() + done * source.Channels(), n);
            done += n;
        }
        return all;
    }

    // SNR in dB of ours (2^19 full scale) against 16-bit reference samples,
    // ours[i] against ref[i + shift].
    static double Snr(const std::vector<int32_t>& ours, const std::vector<int16_t>& ref, size_t shift) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < ours.size() && i + shift < ref.size(); ++i) {
            double r = double(ref[i + shift]) * 16.0;
            double d = double(ours[i]) - r;
            signal += r * r;
            noise += d * d;
        }
        return 10 * std::log10(signal / std::max(noise, 1e-9));
    }
};

struct EncodeCase {
    const char* name;
    std::vector<std::string> lameArgs;
    int rate;
    int channels;
};

TEST_F(MpegReader, decodes_lame_files_like_mpg123_with_the_lengths_it_reports) {
    const EncodeCase cases[] = {
        {"cbr44.mp3", {"-b", "128"}, 44100, 2},
        {"vbr44.mp3", {"-V", "2"}, 44100, 2},
        {"joint44.mp3", {"-m", "j", "-b", "112", "--resample", "44.1"}, 44100, 2},
        {"dual44.mp3", {"-m", "d", "-b", "192"}, 44100, 2},
        {"crc44.mp3", {"-p", "-V", "3"}, 44100, 2},
        {"cbr16.mp3", {"--resample", "16", "-m", "m", "-b", "32"}, 16000, 1},
        {"vbr16.mp3", {"--resample", "16", "-m", "m", "-V", "5"}, 16000, 1},
        {"cbr8.mp3", {"--resample", "8", "-m", "m", "-b", "16"}, 8000, 1},
        {"vbr8.mp3", {"--resample", "8", "-m", "m", "-V", "6"}, 8000, 1},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Encode(c.name, c.lameArgs);
        std::vector<int16_t> ref = Mpg123(path);
        LMpegSoundSource source(path.c_str(), false, true);
        ASSERT_EQ(source.Status(), 0);
        EXPECT_EQ(source.SampleRate(), c.rate);
        EXPECT_EQ(source.Channels(), c.channels);
        std::vector<int32_t> ours = ReadAll(source);
        if (source.EncoderDelay() > 0) {
            // mpg123 removes the encoder delay, the decoder delay and the
            // padding too: the same samples, the same length.
            EXPECT_EQ(source.GetLength() * c.channels, int64_t(ref.size()));
            EXPECT_GE(Snr(ours, ref, 0), 60.0);
        } else {
            // No "LAME" tag (frames too small for one): every frame counts and
            // positions run 529 samples behind mpg123's output.
            EXPECT_EQ(source.GetLength() * c.channels, int64_t(ref.size()));
            EXPECT_GE(Snr(ours, ref, size_t(LMpegSoundSource::kDecoderDelay) * c.channels), 60.0);
            std::vector<int32_t> tail(ours.end() - LMpegSoundSource::kDecoderDelay * c.channels, ours.end());
            EXPECT_EQ(tail, std::vector<int32_t>(tail.size(), 0));
        }
    }
}

TEST_F(MpegReader, seek_to_ten_seconds_matches_the_continuous_decode) {
    for (const char* name : {"seek_cbr.mp3", "seek_vbr.mp3", "seek_vbr8.mp3"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"-b", "128"};
        if (std::string(name) == "seek_vbr.mp3") args = {"-V", "4"};
        if (std::string(name) == "seek_vbr8.mp3") args = {"--resample", "8", "-m", "m", "-V", "6"};
        std::string path = Encode(name, args);
        for (bool scan : {false, true}) {
            LMpegSoundSource whole(path.c_str(), scan, true);
            ASSERT_EQ(whole.Status(), 0);
            std::vector<int32_t> all = ReadAll(whole);
            int64_t at = 10 * int64_t(whole.SampleRate());
            const int ch = whole.Channels();
            LMpegSoundSource seeker(path.c_str(), scan, true);
            seeker.Seek(at);
            EXPECT_EQ(seeker.GetPosition(), at);
            std::vector<int32_t> part(size_t(3000) * ch);
            seeker.Read(part.data(), 3000);
            std::vector<int32_t> expected(all.begin() + at * ch, all.begin() + (at + 3000) * ch);
            EXPECT_EQ(part, expected) << "scan " << scan;
            // Back to the start after reading elsewhere.
            seeker.Seek(0);
            seeker.Read(part.data(), 3000);
            EXPECT_EQ(part, std::vector<int32_t>(all.begin(), all.begin() + 3000 * ch));
        }
    }
}

TEST_F(MpegReader, skips_id3v2_tags_and_stops_before_an_id3v1_tag) {
    std::string plain = Encode("tags.mp3", {"-b", "64"});
    std::string bytes = ReadFileBytes(plain);
    // Two tags in a row, the first larger than the header search's reach, as
    // embedded cover pictures make them.
    auto tag = [](uint32_t size) {
        std::string t = "ID3";
        t += char(4);
        t += char(0);
        t += char(0);
        for (int shift : {21, 14, 7, 0})
            t += char((size >> shift) & 0x7F);
        t += std::string(size, '\x55');
        return t;
    };
    std::string v1 = "TAG" + std::string(125, 'x');
    std::string tagged = Fx().dir + "/tagged.mp3";
    ASSERT_TRUE(WriteFileBytes(tagged, tag(100000) + tag(300) + bytes + v1));
    LMpegSoundSource a(plain.c_str(), false, true);
    LMpegSoundSource b(tagged.c_str(), false, true);
    ASSERT_EQ(a.Status(), 0);
    ASSERT_EQ(b.Status(), 0);
    EXPECT_EQ(a.GetLength(), b.GetLength());
    EXPECT_EQ(ReadAll(a), ReadAll(b));
}

TEST_F(MpegReader, honours_xing_and_vbri_counts_and_ignores_an_implausible_one) {
    std::string path = Encode("xing.mp3", {"-V", "3"});
    LMpegSoundSource source(path.c_str(), false, true);
    ASSERT_EQ(source.Status(), 0);
    EXPECT_TRUE(source.HasCountedLength());
    EXPECT_TRUE(source.IsVariableBitRate());
    std::string bytes = ReadFileBytes(path);
    size_t xing = bytes.find("Xing");
    ASSERT_NE(xing, std::string::npos);
    uint32_t count = uint32_t(uint8_t(bytes[xing + 8])) << 24 | uint32_t(uint8_t(bytes[xing + 9])) << 16 |
                     uint32_t(uint8_t(bytes[xing + 10])) << 8 | uint8_t(bytes[xing + 11]);
    EXPECT_EQ(source.FrameCount(), int64_t(count));
    EXPECT_EQ(source.GetLength() * source.Channels(), int64_t(Mpg123(path).size()));

    // Three frames for the whole file would mean far more than 45,000 bytes
    // per second of audio: the count is refused and the frames are measured
    // by walking them.
    bytes[xing + 8] = 0;
    bytes[xing + 9] = 0;
    bytes[xing + 10] = 0;
    bytes[xing + 11] = 3;
    std::string bad = Fx().dir + "/xing_bad.mp3";
    ASSERT_TRUE(WriteFileBytes(bad, bytes));
    LMpegSoundSource measured(bad.c_str(), false, true);
    ASSERT_EQ(measured.Status(), 0);
    EXPECT_FALSE(measured.HasCountedLength());
    EXPECT_GT(measured.FrameCount(), int64_t(count) / 2);
    // A full scan counts every frame after the VBR header frame.
    LMpegSoundSource scanned(bad.c_str(), true, true);
    EXPECT_EQ(scanned.FrameCount(), int64_t(count));

    // The same header frame as "VBRI": its count is taken as it stands.
    std::string vbri = ReadFileBytes(path);
    std::string fields = "VBRI" + std::string(10, '\x01');
    fields += char(0);
    fields += char(0);
    fields += char((count - 5) >> 8);
    fields += char((count - 5) & 0xFF);
    vbri.replace(xing, fields.size(), fields);
    std::string vbriPath = Fx().dir + "/vbri.mp3";
    ASSERT_TRUE(WriteFileBytes(vbriPath, vbri));
    LMpegSoundSource fromVbri(vbriPath.c_str(), false, false);
    ASSERT_EQ(fromVbri.Status(), 0);
    EXPECT_TRUE(fromVbri.HasCountedLength());
    EXPECT_EQ(fromVbri.FrameCount(), int64_t(count) - 5);
    EXPECT_EQ(fromVbri.GetLength(), (int64_t(count) - 5) * 1152);
}

TEST_F(MpegReader, without_gapless_every_frame_counts_and_the_last_529_samples_are_silent) {
    std::string path = Encode("nogap.mp3", {"-b", "128"});
    LMpegSoundSource gapless(path.c_str(), false, true);
    LMpegSoundSource plain(path.c_str(), false, false);
    ASSERT_EQ(plain.Status(), 0);
    ASSERT_GT(gapless.EncoderDelay(), 0);
    EXPECT_EQ(plain.GetLength(), plain.FrameCount() * 1152);
    EXPECT_EQ(gapless.GetLength(), plain.FrameCount() * 1152 - gapless.EncoderDelay() - gapless.EncoderPadding());
    std::vector<int32_t> all = ReadAll(plain);
    std::vector<int32_t> tail(all.end() - 529 * 2, all.end());
    EXPECT_EQ(tail, std::vector<int32_t>(tail.size(), 0));
    // The gapless source starts at the first real sample: the plain one's
    // sample at the encoder delay.
    std::vector<int32_t> g(2000 * 2);
    gapless.Read(g.data(), 2000);
    EXPECT_EQ(g, std::vector<int32_t>(all.begin() + gapless.EncoderDelay() * 2,
                                      all.begin() + (gapless.EncoderDelay() + 2000) * 2));
}

TEST_F(MpegReader, reads_from_the_offset_of_a_handed_over_descriptor) {
    std::string path = Encode("inwave.mp3", {"-b", "64"});
    std::string bytes = ReadFileBytes(path);
    std::string wrapped = Fx().dir + "/wrapped.bin";
    std::string prefix = "RIFF....WAVEfmt " + std::string(40, '\0');
    ASSERT_TRUE(WriteFileBytes(wrapped, prefix + bytes));
    LUniqueFd fd(open(wrapped.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.Get(), 0);
    ASSERT_EQ(lseek(fd.Get(), off_t(prefix.size()), SEEK_SET), off_t(prefix.size()));
    LMpegSoundSource viaFd(std::move(fd), true, true);
    EXPECT_EQ(fd.Get(), -1);  // taken
    LMpegSoundSource viaPath(path.c_str(), false, true);
    ASSERT_EQ(viaFd.Status(), 0);
    EXPECT_EQ(viaFd.GetLength(), viaPath.GetLength());
    EXPECT_EQ(ReadAll(viaFd), ReadAll(viaPath));
}

TEST_F(MpegReader, open_failures_give_their_status) {
    std::string dir = Fx().dir;
    std::string text = dir + "/notes.mp3";
    ASSERT_TRUE(WriteFileBytes(text, std::string(5000, 'a') + "this is not audio at all\n"));
    std::string empty = dir + "/empty.mp3";
    ASSERT_TRUE(WriteFileBytes(empty, ""));
    // Four bytes that read as a Layer III header (128 kbit/s at 44.1 kHz: 417
    // bytes a frame) with no frame after them, and two such a frame apart
    // with none after the second.
    const std::string header = "\xFF\xFB\x90\x44";
    std::string lone = dir + "/lone_sync.mp3";
    ASSERT_TRUE(WriteFileBytes(lone, std::string(300, 'z') + header + std::string(3000, 'q')));
    std::string pair = dir + "/sync_pair.mp3";
    ASSERT_TRUE(
        WriteFileBytes(pair, std::string(300, 'z') + header + std::string(413, 'q') + header + std::string(3000, 'q')));
    struct Case {
        std::string path;
        int status;
    } cases[] = {{dir + "/missing.mp3", 4}, {text, 3}, {empty, 3}, {lone, 3}, {pair, 3}};
    for (const Case& c : cases) {
        LMpegSoundSource s(c.path.c_str(), false, true);
        EXPECT_EQ(s.Status(), c.status) << c.path;
        EXPECT_EQ(s.GetLength(), 0);
        int32_t buffer[32] = {1};  // 16 frames of up to two channels
        s.Read(buffer, 16);
        EXPECT_EQ(buffer[0], 0);
    }
    LMpegSoundSource none(LUniqueFd(), false, true);
    EXPECT_EQ(none.Status(), 4);
}

// Layer II audio data holds bytes that read as Layer III headers, now and
// then two of them a frame's length apart (at 384 kbit/s and a gain of 1.155
// here, 10 KB into the file). ffmpeg's Layer II files at each sample rate, at
// low and high bit rates and at several gains, are refused all the same.
TEST_F(MpegReader, refuses_layer_ii_files_of_every_rate_and_gain) {
    VD_REQUIRE_TOOLS("ffmpeg");
    const struct {
        const char* sampleRate;
        const char* bitRate;
    } kinds[] = {{"44100", "64k"}, {"44100", "192k"}, {"44100", "384k"}, {"48000", "320k"}, {"32000", "256k"}};
    for (const auto& kind : kinds) {
        for (const char* gain : {"0.5", "1", "1.155"}) {
            const std::string name = std::string("layer2_") + kind.sampleRate + "_" + kind.bitRate + "_" + gain;
            SCOPED_TRACE(name);
            const std::string mp2 = Fx().dir + "/" + name + ".mp2";
            const vd::test::ToolResult made =
                RunTool({"ffmpeg", "-v", "error", "-y", "-i", Fx().speech44, "-af", std::string("volume=") + gain,
                         "-ar", kind.sampleRate, "-c:a", "mp2", "-b:a", kind.bitRate, mp2});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            LMpegSoundSource layer2(mp2.c_str(), false, true);
            EXPECT_EQ(layer2.Status(), 3) << "opened with " << layer2.FrameCount() << " frames";
            ASSERT_EQ(unlink(mp2.c_str()), 0);
        }
    }
}

TEST_F(MpegReader, truncated_and_damaged_files_read_to_their_end_without_failing) {
    std::string path = Encode("cut.mp3", {"-V", "4"});
    std::string bytes = ReadFileBytes(path);
    std::vector<int32_t> full;
    {
        LMpegSoundSource whole(path.c_str(), false, true);
        full = ReadAll(whole);
    }
    // Cut in the middle of a frame.
    std::string cut = Fx().dir + "/cut_half.mp3";
    ASSERT_TRUE(WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2 + 77)));
    LMpegSoundSource s(cut.c_str(), false, true);
    ASSERT_EQ(s.Status(), 0);
    int64_t claimed = s.GetLength();  // from the Xing count: the whole file
    std::vector<int32_t> got(size_t(claimed) * 2);
    for (int64_t done = 0; done < claimed; done += 4096)
        s.Read(got.data() + done * 2, std::min<int64_t>(4096, claimed - done));
    EXPECT_LT(s.GetLength(), claimed);  // shortened to the frames found
    EXPECT_EQ(s.GetPosition(), claimed);
    int64_t good = s.GetLength() - 2000;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + good * 2, full.begin()));

    // Damage in the middle: bytes overwritten with noise.
    std::string damaged = bytes;
    uint32_t seed = 12345;
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        damaged[i] = char(seed >> 16);
    }
    std::string hurt = Fx().dir + "/damaged.mp3";
    ASSERT_TRUE(WriteFileBytes(hurt, damaged));
    LMpegSoundSource d(hurt.c_str(), false, true);
    ASSERT_EQ(d.Status(), 0);
    int64_t before = d.GetLength();
    std::vector<int32_t> dGot = ReadAll(d);
    // The frames the noise destroyed are gone, so the stream ends earlier
    // than its "Xing" count said; after the damage it decodes as before.
    int64_t after = d.GetLength();
    EXPECT_LT(after, before);
    EXPECT_GT(after, before - 20 * 1152);
    size_t tail = 44100 * 2;
    EXPECT_TRUE(std::equal(dGot.begin() + (after * 2 - tail), dGot.begin() + after * 2, full.end() - tail));
}

TEST_F(MpegReader, leading_frames_whose_reservoir_is_missing_leave_the_length) {
    std::string path = Encode("cutstart.mp3", {"-b", "128"});
    std::string bytes = ReadFileBytes(path);
    // Walk the frames to one whose main data begins in an earlier frame.
    size_t at = 0;
    for (int frame = 0; frame < 400 && at + 6 < bytes.size(); ++frame) {
        LMpegFrameHeader h;
        ASSERT_TRUE(LMpegParseFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h));
        uint32_t mainDataBegin = uint32_t(uint8_t(bytes[at + 4])) << 1 | uint8_t(bytes[at + 5]) >> 7;
        if (frame > 50 && mainDataBegin > 0) break;
        at += h.FrameLength();
    }
    std::string cut = Fx().dir + "/starts_mid_reservoir.mp3";
    ASSERT_TRUE(WriteFileBytes(cut, bytes.substr(at)));
    LMpegSoundSource source(cut.c_str(), false, true);
    ASSERT_EQ(source.Status(), 0);
    EXPECT_GE(source.UndecodableLeadingFrames(), 1);
    EXPECT_EQ(source.GetLength(), (source.FrameCount() - source.UndecodableLeadingFrames()) * 1152);
    std::vector<int32_t> all = ReadAll(source);
    EXPECT_EQ(int64_t(all.size()), source.GetLength() * 2);
}

}  // namespace
