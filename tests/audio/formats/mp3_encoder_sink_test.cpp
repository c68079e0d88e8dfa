// MP3 export through the system's encoder: a logging stand-in first on PATH
// shows the arguments the settings call for; a real export decodes in
// ffmpeg like its source; settings keep their stored form and rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "audio/formats/mp3_encoder_sink.h"
#include "audio/formats/wav_reader.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/formats/program_stand_ins.h"

using namespace vd::test;

namespace {

// A "lame" that writes its arguments, one a line, to log and runs the real one.
std::string MakeLoggingLame(const std::string& log) {
    // The script prints each argument on its own line, and the single > rewrites the log on every
    // run. exec then replaces the shell with /usr/bin/lame, so the real encoder's input, output
    // and exit status pass straight through. Callers put the returned folder first on PATH with
    // PathPrefix.
    const std::string dir = MakeTempDir("wrap");
    WriteScript(dir, "lame", "printf '%s\\n' \"$@\" > '" + log + "'\nexec /usr/bin/lame \"$@\"\n");
    return dir;
}

// Samples are interleaved frame by frame, and channel c sounds at 440 + 220c Hz. For example, with
// two channels, left is 440 Hz and right is 660 Hz, both at the given fraction of
// kSampleFullScale.
std::vector<int32_t> Tone(int frames, int channels, int rate, double amplitude = 0.6) {
    std::vector<int32_t> v(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f) * channels + c] =
                int32_t(amplitude * kSampleFullScale * std::sin(2 * M_PI * (440.0 + 220 * c) * f / rate));
    return v;
}

// Writes in chunks of at most 8192 frames, offsetting the pointer by at * channels because samples
// are interleaved. For example, 22050 mono frames go out as 8192, 8192 and 5666.
void WriteAllFrames(LSoundSink& sink, const std::vector<int32_t>& samples, int channels) {
    const int64_t frames = int64_t(samples.size()) / channels;
    for (int64_t at = 0; at < frames; at += 8192)
        sink->Write(samples.data() + at * channels, std::min<int64_t>(8192, frames - at));
}

// A trailing newline adds no empty last entry, because the loop stops once at reaches the end.
// Empty text gives no lines, but two newlines in a row give an empty line. The printf log always
// ends in a newline, so this matters.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// settings adjusts a default-constructed LMp3EncoderSettings, and expected is the exact argument
// list the logging lame should record.
struct CommandCase {
    uint32_t rate;
    uint8_t channels;
    void (*settings)(LMp3EncoderSettings&);
    std::vector<std::string> expected;  // after the program path; OUT is the output
};

// The cases expect the sink to adjust the rate and channels it asks for. A 16 kHz mono source at
// the default 192 kbit/s is sent at 44.100, and 8 kHz at 128 kbit/s at 22.050. A 16–64 kbit/s VBR
// stereo export becomes mono at 22.050 with -b carrying the minimum. Three channels are sent as
// stereo, and channel mode 7 also falls back to stereo.
TEST(Mp3EncoderSink, the_encoder_gets_the_arguments_of_the_settings) {
    const std::string dir = MakeTempDir("args");
    const std::string log = dir + "/args.log";
    PathPrefix path(MakeLoggingLame(log));
    const CommandCase cases[] = {
        {44100,
         2,
         [](LMp3EncoderSettings& s) { s.cbrBitRate = 128; },
         {"-m", "s", "--cbr", "-b", "128", "-r", "-s", "44.100", "-S", "-", "OUT"}},
        {16000,
         1,
         [](LMp3EncoderSettings&) {},
         {"-m", "m", "--cbr", "-b", "192", "-r", "-s", "44.100", "-S", "-", "OUT"}},
        {8000,
         1,
         [](LMp3EncoderSettings& s) { s.cbrBitRate = 32; },
         {"-m", "m", "--cbr", "-b", "32", "-r", "-s", "8.000", "-S", "-", "OUT"}},
        {8000,
         1,
         [](LMp3EncoderSettings& s) { s.cbrBitRate = 128; },
         {"-m", "m", "--cbr", "-b", "128", "-r", "-s", "22.050", "-S", "-", "OUT"}},
        {44100,
         2,
         [](LMp3EncoderSettings& s) {
             s.constantBitRate = false;
             s.vbrMinBitRate = 16;
             s.vbrMaxBitRate = 64;
         },
         {"-m", "m", "-b", "16", "-V", "4", "-q", "3", "-r", "-s", "22.050", "-S", "-", "OUT"}},
        {44100,
         2,
         [](LMp3EncoderSettings& s) {
             s.channelMode = 3;
             s.cbrBitRate = 128;
         },
         {"-a", "-m", "m", "--cbr", "-b", "128", "-r", "-s", "44.100", "-S", "-", "OUT"}},
        {48000,
         2,
         [](LMp3EncoderSettings& s) {
             s.constantBitRate = false;
             s.channelMode = 1;
             s.errorProtection = true;
             s.bitRateControlMethod = 2;
             s.abrBitRate = 96;
             s.vbrQuality = 2;
             s.quality = 5;
         },
         {"-m", "j", "-p", "--abr", "96", "-V", "2", "-q", "5", "-r", "-s", "48.000", "-S", "-", "OUT"}},
        {22050,
         2,
         [](LMp3EncoderSettings& s) {
             s.channelMode = 2;
             s.cbrBitRate = 64;
         },
         {"-m", "f", "--cbr", "-b", "64", "-r", "-s", "22.050", "-S", "-", "OUT"}},
        {11025,
         3,
         [](LMp3EncoderSettings& s) {
             s.cbrBitRate = 24;
             s.channelMode = 7;
         },
         {"-m", "s", "--cbr", "-b", "24", "-r", "-s", "11.025", "-S", "-", "OUT"}},
    };
    // n names each case in the trace and gives each output its own file name.
    int n = 0;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(n);
        const std::string out = dir + "/out" + std::to_string(n++) + ".mp3";
        LMp3EncoderSettings settings;
        c.settings(settings);
        ::unlink(log.c_str());
        {
            // The sink lives only in this block, so it is gone before its log and output file are
            // read.
            LSoundSink sink = LCreateMp3EncoderSink(out.c_str(), &settings, c.rate, c.channels);
            ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
            // The tone length and layout follow the sink's own SampleRate and Channels, not the
            // case's, because the sink may have changed them (3 channels become 2). Rate / 5 gives
            // 0.2 seconds of audio.
            WriteAllFrames(sink, Tone(int(sink->SampleRate()) / 5, sink->Channels(), int(sink->SampleRate())),
                           sink->Channels());
            // Finish belongs to the concrete LMp3EncoderSink, hence the cast; 0 means the encoder
            // finished without error.
            EXPECT_EQ(static_cast<LMp3EncoderSink*>(sink.Get())->Finish(), 0) << sink->Result().Text();
        }
        // Replacing the temporary output path with OUT keeps the expected lists independent of the
        // temp folder.
        std::vector<std::string> args = Lines(ReadFileBytes(log));
        for (std::string& a : args)
            if (a == out) a = "OUT";
        EXPECT_EQ(args, c.expected);
        std::string probe;
        // ffprobe prints just the codec name of the first audio stream, so an mp3 file yields
        // "mp3" and a newline.
        RunOk({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
               "default=nw=1:nk=1", out},
              &probe);
        EXPECT_EQ(probe, "mp3\n");
    }
}

// Pearson correlation of a and b shifted by lag (b[i + lag] against a[i]).
double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag) {
    // Only pairs where b[i + lag] exists are summed. The n-scaled covariance and variances share
    // the same n, so it cancels. If b is a copied a delayed by 3 samples, lag 3 gives 1.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + lag;
        if (j < 0 || size_t(j) >= b.size()) continue;
        sa += a[i];
        sb += b[size_t(j)];
        saa += a[i] * a[i];
        sbb += b[size_t(j)] * b[size_t(j)];
        sab += a[i] * b[size_t(j)];
        ++n;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return cov / std::sqrt(va * vb);
}

// The correlation at the lag (within the encoder's delay) that fits a
// leading stretch best, over the whole signal.
double BestCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    // Only up to the first 16384 samples are used to search 2401 lags, which keeps the search
    // cheap. Lags count interleaved samples, so in stereo an odd lag pairs left with right; the
    // search simply keeps whichever lag scores best.
    const std::vector<double> head(a.begin(), a.begin() + std::min<size_t>(a.size(), 16384));
    // -2 lies below any correlation (-1 to 1), so the first lag tried becomes the starting best.
    double best = -2;
    int bestLag = 0;
    for (int lag = -1200; lag <= 1200; ++lag) {
        const double c = Correlation(head, b, lag);
        if (c > best) best = c, bestLag = lag;
    }
    return Correlation(a, b, bestLag);
}

// ffmpeg mixes or splits to the requested channel count and writes raw 16-bit little-endian
// samples. Each sample is divided by 32768 to land in -1 to 1, and a trailing odd byte is dropped.
std::vector<double> FfmpegDecode(const std::string& mp3, int channels) {
    std::string bytes;
    RunOk(
        {"ffmpeg", "-v", "error", "-i", mp3, "-ac", std::to_string(channels), "-f", "s16le", "-c:a", "pcm_s16le", "-"},
        &bytes);
    std::vector<double> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) {
        int16_t s;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        v[i] = s / 32768.0;
    }
    return v;
}

TEST(Mp3EncoderSink, an_exported_sox_tone_decodes_in_ffmpeg_like_its_source) {
    const std::string dir = MakeTempDir("export");
    const std::string wav = dir + "/tone.wav";
    const std::string mp3 = dir + "/tone.mp3";
    // sox makes 2 seconds of 44.1 kHz stereo 16-bit audio, so 88200 frames, with 330 Hz and 550 Hz
    // tones.
    RunOk({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "330", "sine", "550", "gain",
           "-4"});
    LSoundSource source = LOpenWavSource(wav.c_str());
    ASSERT_EQ(source->Status(), 0);
    const std::vector<int32_t> samples = ReadAll(source);
    LMp3EncoderSettings settings;
    // Load takes whatever settings are stored, or their defaults when none are.
    settings.Load();
    {
        LSoundSink sink = LCreateMp3EncoderSink(mp3.c_str(), &settings, 44100, 2);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        WriteAllFrames(sink, samples, 2);
        EXPECT_EQ(sink->FramesWritten(), 88200);
    }
    const std::vector<double> decoded = FfmpegDecode(mp3, 2);
    std::vector<double> reference(samples.size());
    // The reference is scaled to the same -1 to 1 range as the decoded samples.
    for (size_t i = 0; i < samples.size(); ++i)
        reference[i] = samples[i] / double(kSampleFullScale);
    // The decoded length may differ from the source by up to one 1152-sample Layer III frame,
    // allowing for encoder delay and padding.
    EXPECT_NEAR(double(decoded.size() / 2), 88200.0, 1152.0);
    EXPECT_GE(BestCorrelation(reference, decoded), 0.95);
}

TEST(Mp3EncoderSink, full_scale_samples_saturate_instead_of_wrapping) {
    const std::string mp3 = MakeTempDir("full") + "/square.mp3";
    // A square wave at full scale: +2^19 would become -32768 if only the low
    // 16 bits were kept.
    std::vector<int32_t> square(22050);
    // The sign flips every 50 samples, giving a 100-sample period, which is 220.5 Hz at 22050 Hz.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? -kSampleFullScale : kSampleFullScale;
    LMp3EncoderSettings settings;
    {
        LSoundSink sink = LCreateMp3EncoderSink(mp3.c_str(), &settings, 22050, 1);
        ASSERT_FALSE(sink->Failed());
        WriteAllFrames(sink, square, 1);
    }
    // The reference stays in raw full-scale units, since correlation is unchanged by scaling.
    std::vector<double> reference(square.begin(), square.end());
    EXPECT_GE(BestCorrelation(reference, FfmpegDecode(mp3, 1)), 0.9);
}

TEST(Mp3EncoderSink, no_encoder_starts_for_an_unwritable_folder_or_a_missing_program) {
    const std::string dir = MakeTempDir("fail");
    const std::string log = dir + "/args.log";
    {
        PathPrefix path(MakeLoggingLame(log));
        LMp3EncoderSettings settings;
        // The output folder does not exist, so the sink must fail before starting the encoder.
        LSoundSink sink = LCreateMp3EncoderSink((dir + "/no/such/folder/x.mp3").c_str(), &settings, 44100, 2);
        EXPECT_TRUE(sink->Failed());
        // Even a failed sink reports the requested rate and a single channel.
        EXPECT_EQ(sink->SampleRate(), 44100u);
        EXPECT_EQ(sink->Channels(), 1);
        EXPECT_FALSE(LIsFolderWritable((dir + "/no/such/folder").c_str()));
        EXPECT_TRUE(LIsFolderWritable(dir.c_str()));
    }
    // No log means the logging lame was never started for the unwritable folder.
    EXPECT_FALSE(LFileExists(log.c_str()));
    {
        PathPrefix path(MakeTempDir("empty"), true);
        LMp3EncoderSettings settings;
        // Here no lame can be found on the search path, and the result text must say "not
        // installed".
        LSoundSink sink = LCreateMp3EncoderSink((dir + "/x.mp3").c_str(), &settings, 44100, 2);
        EXPECT_TRUE(sink->Failed());
        EXPECT_NE(std::string(sink->Result().Text()).find("not installed"), std::string::npos);
    }
}

TEST(Mp3EncoderSink, an_encoder_that_fails_fails_the_export) {
    const std::string dir = MakeTempDir("bad");
    // This lame exits with status 3 at once.
    WriteScript(dir, "lame", "exit 3\n");
    PathPrefix path(dir);
    LMp3EncoderSettings settings;
    LSoundSink sink = LCreateMp3EncoderSink((dir + "/x.mp3").c_str(), &settings, 44100, 1);
    // Writes go to an encoder that has already exited; only Finish is checked.
    WriteAllFrames(sink, Tone(44100, 1, 44100), 1);
    // Finish reports 2 for the encoder's non-zero exit, and the sink is marked failed afterwards.
    EXPECT_EQ(static_cast<LMp3EncoderSink*>(sink.Get())->Finish(), 2);
    EXPECT_TRUE(sink->Failed());
}

TEST(Mp3EncoderSink, settings_keep_their_stored_form_and_rules) {
    // With the MP3Encoder tree removed, Load must fall back to every default checked below.
    LSettingsDeleteTree(kLSettingsCurrentUser, "MP3Encoder");
    LMp3EncoderSettings loaded;
    loaded.Load();
    EXPECT_TRUE(loaded.constantBitRate);
    EXPECT_EQ(loaded.cbrBitRate, 192);
    EXPECT_TRUE(loaded.highQuality);
    EXPECT_EQ(loaded.vbrMinBitRate, 32);
    EXPECT_EQ(loaded.vbrMaxBitRate, 320);
    EXPECT_EQ(loaded.vbrQuality, 4);
    EXPECT_FALSE(loaded.errorProtection);
    EXPECT_EQ(loaded.quality, 3);
    EXPECT_EQ(loaded.bitRateControlMethod, 1);

    // An empty stored value leaves the default (ConstantBitRate stays true, ErrorProtection stays
    // false), while "0" reads as false.
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "ConstantBitRate", ""));
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "HighQuality", "0"));
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "ErrorProtection", ""));
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "VBRMinBitRate", "16"));
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "VBRMaxBitRate", "192"));
    // Load keeps only the first 9 characters of the version text.
    ASSERT_TRUE(LSettingsWrite("MP3Encoder", "VersionStr", "3.100.1-debian"));
    loaded.Load();
    EXPECT_TRUE(loaded.constantBitRate);
    EXPECT_FALSE(loaded.highQuality);
    EXPECT_FALSE(loaded.errorProtection);
    EXPECT_EQ(loaded.vbrMinBitRate, 32);  // raised: 161 and more need 32
    EXPECT_STREQ(loaded.versionText, "3.100.1-d");

    LMp3EncoderSettings saved;
    saved.constantBitRate = false;
    saved.vbrMinBitRate = 40;
    saved.vbrMaxBitRate = 160;
    saved.errorProtection = true;
    saved.channelMode = 2;
    // Save stores booleans as "0" or "1" and numbers in decimal, as the reads below confirm.
    ASSERT_TRUE(saved.Save());
    // The buffer of 260 characters holds any value read back here.
    char text[260];
    LSettingsRead("MP3Encoder", "ConstantBitRate", "", text);
    EXPECT_STREQ(text, "0");
    LSettingsRead("MP3Encoder", "VBRMaxBitRate", "", text);
    EXPECT_STREQ(text, "160");
    loaded.Load();
    EXPECT_FALSE(loaded.constantBitRate);
    EXPECT_EQ(loaded.vbrMinBitRate, 40);
    EXPECT_TRUE(loaded.errorProtection);
    EXPECT_EQ(loaded.channelMode, 2);
    // The version written earlier is expected to be gone once this default-constructed settings
    // object has been saved.
    EXPECT_STREQ(loaded.versionText, "");
}

TEST(Mp3EncoderSink, sample_rate_and_channel_rules) {
    LMp3EncoderSettings cbr192, cbr32, cbr128, vbr;
    cbr32.cbrBitRate = 32;
    cbr128.cbrBitRate = 128;
    vbr.constantBitRate = false;
    vbr.vbrMinBitRate = 16;
    vbr.vbrMaxBitRate = 64;
    // These cases expect sample-rate rules. A 192 kbit/s export moves 16000 up to 44100, 128
    // kbit/s lifts 8000 to 22050, and 32 kbit/s keeps 8000 and 16000. Unsupported rates go to a
    // neighbouring standard one (96000→48000, 46000→44100, 30000→32000, 12000→11025, 6000→8000).
    // The 16–64 kbit/s VBR settings turn 44100 into 22050.
    EXPECT_EQ(LMp3EncoderSampleRate(cbr192, 16000), 44100u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 8000), 8000u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr128, 8000), 22050u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 16000), 16000u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 96000), 48000u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 46000), 44100u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 30000), 32000u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 12000), 11025u);
    EXPECT_EQ(LMp3EncoderSampleRate(cbr32, 6000), 8000u);
    EXPECT_EQ(LMp3EncoderSampleRate(vbr, 44100), 22050u);
    // failed is set only by the zero-channel request; two or six channels leave it false.
    bool failed = false;
    // Low-rate VBR forces mono, more than two channels give stereo, and zero channels give one
    // channel and set failed.
    EXPECT_EQ(LMp3EncoderChannels(vbr, 2, &failed), 1);
    EXPECT_EQ(LMp3EncoderChannels(cbr192, 6, &failed), 2);
    EXPECT_FALSE(failed);
    EXPECT_EQ(LMp3EncoderChannels(cbr192, 0, &failed), 1);
    EXPECT_TRUE(failed);
}

}  // namespace
