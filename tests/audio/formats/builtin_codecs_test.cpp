// GSM 06.10 and MPEG data inside WAVE files work through the plain WAV reader
// and the codec sink factory, with no registration by the caller.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/formats/codec_sink.h"
#include "audio/formats/wav_reader.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

TEST(BuiltInCodecs, gsm_wave_from_the_codec_sink_factory_reads_in_sox) {
    const std::string dir = MakeTempDir("gsm");
    const std::string path = dir + "/tone.wav";
    LWaveFormatRecord fmt;
    fmt.formatTag = 49;
    fmt.channels = 1;
    fmt.sampleRate = 8000;
    {
        // The sink lives in its own braces so its destructor has run before soxi and the WAV
        // reader open the file; the soxi check below expects format tag 49 to read back as GSM.
        LSoundSink sink = LCreateCodecSink(path.c_str(), fmt);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        std::vector<int32_t> tone(8000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int32_t>(200000 * std::sin(2 * M_PI * 440.0 * i / 8000.0));
        // One second of a 440 Hz tone at 8000 Hz is 8000 samples, so the length checks below
        // expect exactly that count back.
        sink->Write(tone.data(), static_cast<int64_t>(tone.size()));
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
    }
    EXPECT_EQ(Soxi("-e", path), "GSM");
    EXPECT_EQ(Soxi("-s", path), "8000");  // 25 frame pairs of 320 samples

    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), 8000);
}

TEST(BuiltInCodecs, ima_adpcm_wave_from_the_codec_sink_factory_reads_in_sox) {
    const std::string path = MakeTempDir("ima") + "/tone.wav";
    LWaveFormatRecord fmt;
    fmt.formatTag = 17;
    fmt.channels = 1;
    fmt.sampleRate = 8000;
    {
        LSoundSink sink = LCreateCodecSink(path.c_str(), fmt);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        std::vector<int32_t> tone(16000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int32_t>(200000 * std::sin(2 * M_PI * 440.0 * i / 8000.0));
        sink->Write(tone.data(), static_cast<int64_t>(tone.size()));
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
    }
    EXPECT_EQ(Soxi("-e", path), "IMA ADPCM");
    const double samples = std::stod(Soxi("-s", path));
    // The encoder rounds up to whole blocks: 16000 / 505 is about 31.7, so 32 blocks hold 16160
    // samples, 160 over and inside the tolerance.
    EXPECT_NEAR(samples, 16000.0, 505.0);  // whole blocks of 505 samples
    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
}

TEST(BuiltInCodecs, mpeg_data_in_a_wave_file_reads_to_its_length) {
    VD_REQUIRE_TOOLS("ffmpeg");
    const std::string dir = MakeTempDir("mpw");
    const std::string tone = dir + "/tone.wav";
    const std::string mpw = dir + "/mpeg.wav";
    // sox synthesizes two seconds of a 1000 Hz sine at 44100 Hz mono, 88200 samples, which ffmpeg
    // then encodes to MP3 inside a WAVE file.
    ASSERT_TRUE(RunOk({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2", "sine", "1000"}));
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-y", "-i", tone, "-c:a", "libmp3lame", "-b:a", "64k", mpw}));
    std::string tag;
    RunOk({"ffprobe", "-v", "error", "-show_entries", "stream=codec_tag", "-of", "csv=p=0", mpw}, &tag);
    // ffprobe prints the stream's codec tag, and 0x0055 is the WAVE tag for MPEG Layer 3, so the
    // reader gets a WAVE container holding MP3 data rather than a bare MP3.
    ASSERT_EQ(tag.substr(0, 6), "0x0055");

    LSoundSource source = LOpenWavSource(mpw.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->SampleRate(), 44100u);
    // Two seconds, give or take the encoder's padding of at most two frames.
    EXPECT_NEAR(static_cast<double>(source->GetLength()), 88200.0, 2 * 1152.0);
    std::vector<int32_t> all = ReadAll(source);
    double energy = 0;
    // The window runs from a tenth of a second to one second, past any encoder delay at the start.
    // Its length is 44100 minus 4410, or 39690, so the check below is on mean square energy.
    for (size_t i = 4410; i < 44100 && i < all.size(); ++i)
        energy += static_cast<double>(all[i]) * all[i];
    EXPECT_GT(energy / 39690.0, 1e9);  // the tone is there, not silence
}
