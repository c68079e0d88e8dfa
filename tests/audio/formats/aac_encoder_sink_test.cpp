// AAC writing through ffmpeg's encoder: a sox-made recording written at the
// bit rate of the record reads back in ffprobe as AAC at that rate and
// decodes in ffmpeg to its own length and level; a missing ffmpeg, an
// encoder that fails and a container that cannot hold AAC fail the write and
// leave no file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "audio/formats/aac_encoder_sink.h"
#include "audio/formats/platform_audio_file.h"
#include "audio/formats/wav_reader.h"
#include "foundation/result.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/formats/program_stand_ins.h"

using namespace vd::test;

namespace {

// Builds a 16-bit AAC request with fileType defaulting to m4af. kbit is the record's kbit/s
// figure, which the sink turns into an encoder rate as the bit-rate test below shows.
LExtAudioFileFormat AacFormat(uint32_t rate, uint8_t channels, uint32_t kbit, uint32_t fileType = LFourCC("m4af")) {
    LExtAudioFileFormat format;
    format.sampleRate = rate;
    format.channels = channels;
    format.bitsPerSample = 16;
    format.fileType = fileType;
    format.formatId = LFourCC("aac ");
    format.bitRate = kbit;
    return format;
}

// Feeds the sink 8192 frames at a time, with the last call taking only what is left. For example,
// 48000 frames go as five full calls and one call of 7040.
void WriteAll(LSoundSink& sink, const std::vector<int32_t>& samples, int channels) {
    const int64_t frames = int64_t(samples.size()) / channels;
    for (int64_t at = 0; at < frames; at += 8192)
        sink->Write(samples.data() + at * channels, std::min<int64_t>(8192, frames - at));
}

// ffprobe's "key=value" lines for the first audio stream.
std::string Probe(const std::string& path) {
    std::string out;
    RunOk({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
           "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=noprint_wrappers=1", path},
          &out);
    return out;
}

// Returns the number after "key=" on the first line that starts with it, or -1 when no line does.
// Matching the "=" too keeps a key from matching a longer key that begins with it.
long ProbeNumber(const std::string& probe, const std::string& key) {
    std::istringstream lines(probe);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Mean power in decibels, 10·log10 of the mean square. Both signals must be on the same scale
// before their results are compared.
double RmsDb(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return 10 * std::log10(sum / double(v.size()));
}

TEST(AacEncoderSink, a_recording_reads_back_as_aac_at_the_bit_rate_set_and_its_own_length) {
    // The record's kbit/s count for two channels: half of it per channel.
    struct Case {
        uint32_t rate;
        uint8_t channels;
        uint32_t kbit;
        long bitsPerSecond;
    } cases[] = {{44100, 2, 128, 128000}, {16000, 1, 64, 32000}, {22050, 2, 48, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string dir = MakeTempDir("aac");
        const std::string wav = dir + "/speech.wav", m4a = dir + "/speech.m4a";
        // sox writes three seconds of pink noise at -8 dB in the case's rate and channel count;
        // every check below compares against it.
        RunOk({"sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", "16", wav, "synth",
               "3", "pinknoise", "gain", "-8"});
        LSoundSource source = LOpenWavSource(wav.c_str());
        ASSERT_EQ(source->Status(), 0);
        const std::vector<int32_t> samples = ReadAll(source);
        const int64_t frames = int64_t(samples.size()) / c.channels;
        {
            LSoundSink sink = LCreateExtAudioFileSink(m4a.c_str(), AacFormat(c.rate, c.channels, c.kbit));
            ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
            WriteAll(sink, samples, c.channels);
            EXPECT_EQ(sink->FramesWritten(), frames);
            // Finish is called through the AAC sink type and must report kLDone. The block's end
            // then releases the sink before the file is inspected.
            EXPECT_EQ(static_cast<LAacEncoderSink*>(sink.Get())->Finish(), kLDone) << sink->Result().Text();
        }
        // Only the source wav and the finished m4a may remain in dir.
        EXPECT_EQ(FolderEntries(dir).size(), 2u);  // no temporary file left beside it
        const std::string probe = Probe(m4a);
        EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
        EXPECT_EQ(ProbeNumber(probe, "sample_rate"), long(c.rate));
        EXPECT_EQ(ProbeNumber(probe, "channels"), long(c.channels));
        // The probed rate may stray from the target by a tenth of it. For 128000 that allows
        // 115200 to 140800.
        EXPECT_NEAR(double(ProbeNumber(probe, "bit_rate")), double(c.bitsPerSecond), 0.1 * c.bitsPerSecond) << probe;

        std::string pcm;
        RunOk({"ffmpeg", "-v", "error", "-i", m4a, "-f", "f32le", "-c:a", "pcm_f32le", "-"}, &pcm);
        const std::vector<float> decoded = BytesToF32(pcm);
        const int64_t decodedFrames = int64_t(decoded.size()) / c.channels;
        // The decode may run longer than the input but never shorter.
        EXPECT_GE(decodedFrames, frames);
        EXPECT_LT(decodedFrames, frames + 1024);  // within one AAC frame
        // The input integers are divided by kSampleFullScale so both signals are on ffmpeg's float
        // scale before their levels are compared within 1.5 dB.
        std::vector<double> in(samples.begin(), samples.end()), out(decoded.begin(), decoded.end());
        for (double& x : in)
            x /= kSampleFullScale;
        EXPECT_NEAR(RmsDb(out), RmsDb(in), 1.5);
    }
}

TEST(AacEncoderSink, the_bit_rate_control_of_the_record) {
    // Each case gives the mode, VBR quality, kbit/s, rate and channels, the encoder arguments
    // expected, and the bit rate LSetEncoderBitRate returns (0 when it sets none). Worked: mode 0
    // with 96 kbit/s mono gives 48000. Mode 3 gives a -q:a value instead: quality 0 gives 0.10,
    // and both 127 and 500 give 2.00.
    struct Case {
        uint32_t mode, vbrQuality, kbit, rate;
        uint8_t channels;
        LArgv args;
        uint32_t set;
    } cases[] = {
        {0, 0, 128, 44100, 2, {"-b:a", "128000"}, 128000},
        {0, 0, 96, 44100, 1, {"-b:a", "48000"}, 48000},
        {0, 0, 640, 8000, 1, {"-b:a", "48000"}, 48000},  // past what 8000 Hz mono can carry
        {0, 0, 1, 44100, 2, {}, 0},                      // nothing asked: the encoder's default
        {3, 0, 128, 44100, 2, {"-q:a", "0.10"}, 0},
        {3, 127, 128, 44100, 2, {"-q:a", "2.00"}, 0},
        {3, 500, 128, 44100, 2, {"-q:a", "2.00"}, 0},
    };
    for (const Case& c : cases) {
        LExtAudioFileFormat format = AacFormat(c.rate, c.channels, c.kbit);
        format.bitRateMode = c.mode;
        format.vbrQuality = c.vbrQuality;
        LArgv args;
        EXPECT_EQ(LSetEncoderBitRate(&args, format), c.set) << c.kbit;
        EXPECT_EQ(args, c.args) << c.kbit;
    }
}

TEST(AacEncoderSink, a_missing_ffmpeg_fails_and_leaves_no_file) {
    const std::string dir = MakeTempDir("noffmpeg");
    // The search path set here leads to no ffmpeg, so creating the sink fails at once with a "not
    // installed" message and writes nothing into dir.
    PathPrefix path(MakeTempDir("empty"), true);
    LSoundSink sink = LCreateExtAudioFileSink((dir + "/x.m4a").c_str(), AacFormat(44100, 2, 128));
    EXPECT_TRUE(sink->Failed());
    EXPECT_NE(std::string(sink->Result().Text()).find("not installed"), std::string::npos) << sink->Result().Text();
    EXPECT_TRUE(FolderEntries(dir).empty());
    // Finish on a sink that never started still reports kLFailed, and the failure text names the
    // file it was to write.
    EXPECT_EQ(static_cast<LAacEncoderSink*>(sink.Get())->Finish(), kLFailed);
    EXPECT_NE(std::string(LFailureText()).find(dir + "/x.m4a"), std::string::npos) << LFailureText();
}

TEST(AacEncoderSink, an_encoder_that_fails_after_writing_leaves_no_file) {
    const std::string dir = MakeTempDir("badffmpeg");
    const std::string bin = MakeTempDir("bin");
    // Writes part of a file at its last argument ("file:" and the path),
    // reads everything, then fails.
    WriteScript(bin, "ffmpeg",
                "for a in \"$@\"; do out=\"$a\"; done\nprintf partial > \"${out#file:}\"\n"
                "cat > /dev/null\nexit 1\n");
    // With the script's folder on the path the sink starts normally. Only Finish sees exit status
    // 1, and the partial file the script wrote must then be removed.
    PathPrefix path(bin);
    LSoundSink sink = LCreateExtAudioFileSink((dir + "/x.m4a").c_str(), AacFormat(16000, 1, 32));
    ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
    // One second of silence at 16000 Hz mono gives the script input to read before it fails.
    std::vector<int32_t> silence(16000, 0);
    WriteAll(sink, silence, 1);
    EXPECT_EQ(static_cast<LAacEncoderSink*>(sink.Get())->Finish(), kLFailed);
    EXPECT_TRUE(sink->Failed());
    EXPECT_NE(std::string(sink->Result().Text()).find("status 1"), std::string::npos) << sink->Result().Text();
    EXPECT_TRUE(FolderEntries(dir).empty());
}

TEST(AacEncoderSink, containers_that_cannot_hold_aac_fail_and_leave_no_file) {
    const std::string dir = MakeTempDir("nocontainer");
    {
        // This ffmpeg refuses AAC in CAF: it exits with an error.
        LSoundSink sink = LCreateExtAudioFileSink((dir + "/x.caf").c_str(), AacFormat(44100, 1, 64, LFourCC("caff")));
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        WriteAll(sink, std::vector<int32_t>(44100, 0), 1);
        // The CAF sink opens without complaint, so the refusal only shows when Finish reports
        // kLFailed.
        EXPECT_EQ(static_cast<LAacEncoderSink*>(sink.Get())->Finish(), kLFailed);
    }
    // A WAVE container is refused as soon as the sink is created, before anything is written.
    LSoundSink wave = LCreateExtAudioFileSink((dir + "/x.wav").c_str(), AacFormat(44100, 1, 64, LFourCC("WAVE")));
    EXPECT_TRUE(wave->Failed());
    EXPECT_TRUE(FolderEntries(dir).empty());
}

}  // namespace
