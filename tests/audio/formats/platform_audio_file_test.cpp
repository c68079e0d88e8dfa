// The platform audio file service: files the sound-file library reads open
// with ffprobe's format and sox's samples, MPEG-4 audio goes through the
// converter and leaves nothing behind, the writer's files read back in ffmpeg,
// and the bit-rate rule picks the documented values.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>

#include "audio/formats/codec_sink.h"
#include "audio/formats/platform_audio_file.h"
#include "audio/formats/wav_reader.h"
#include "foundation/standard_folders.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

namespace {

// Counts the entries in the caches folder whose names begin with "Temp". rfind with a start
// position of 0 can only match at index 0, so it works as a prefix test, and each match adds one
// through the bool.
int CachedTempCount() {
    char folder[260];
    LGetCachesFolder(folder);
    int count = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            count += std::string(e->d_name).rfind("Temp", 0) == 0;
        closedir(d);
    }
    return count;
}

TEST(PlatformAudioFile, a_22050_hz_stereo_caf_opens_with_its_format_and_length) {
    const std::string dir = MakeTempDir("caf");
    const std::string caf = dir + "/tone.caf";
    RunOk({"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", caf, "synth", "0.5", "sine", "300", "sine", "500"});
    LSoundSource source = LOpenExtAudioFileSource(caf.c_str());
    ASSERT_EQ(source->Status(), 0) << source->StatusDetail();
    EXPECT_EQ(source->SampleRate(), 22050);
    EXPECT_EQ(source->Channels(), 2);
    // Length is in frames, not samples: 0.5 seconds at 22050 Hz is 11025 frames, whatever the
    // channel count.
    EXPECT_EQ(source->GetLength(), 11025);
    EXPECT_EQ(source->PeakBound(), kPeakBoundUnknown);
    const std::vector<int32_t> reference = SoxDecodeS32({caf});
    const std::vector<int32_t> ours = ReadAll(source);
    ASSERT_EQ(ours.size(), reference.size());
    // sox gives the reference as 32-bit samples. S32ToInternal brings each one to the internal
    // scale, and every interleaved sample must then match exactly.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], S32ToInternal(reference[i])) << i;
}

TEST(PlatformAudioFile, reads_past_the_end_give_silence_and_move_on) {
    const std::string dir = MakeTempDir("end");
    const std::string flac = dir + "/tone.flac";
    RunOk({"sox", "-n", "-r", "8000", "-c", "1", flac, "synth", "0.1", "sine", "300"});
    LSoundSource source = LOpenExtAudioFileSource(flac.c_str());
    ASSERT_EQ(source->GetLength(), 800);
    source->Seek(700);
    // The buffer is prefilled with 12345, so a zero past the end must have been written by Read
    // and was not already there.
    std::vector<int32_t> block(300, 12345);
    // From 700, the first 100 slots are frames 700..799 and the other 200 lie past the end. The
    // position still advances by the full 300, to 1000.
    source->Read(block.data(), 300);
    EXPECT_EQ(source->GetPosition(), 1000);
    for (size_t i = 100; i < 300; ++i)
        ASSERT_EQ(block[i], 0);
    // Slot 50 is frame 750, inside the tone, so it must hold a real sample.
    EXPECT_NE(block[50], 0);
    // A read lying wholly past the end still moves the position, from 1000 to 1300.
    source->Read(block.data(), 300);
    EXPECT_EQ(source->GetPosition(), 1300);
    // Back inside, the samples are those at the position.
    source->Seek(-10);
    // From -10, slots 0..9 lie before the start and read as silence. Slots 10..19 are frames 0..9,
    // hence the reference[i - 10] comparison below.
    source->Read(block.data(), 20);
    const std::vector<int32_t> reference = SoxDecodeS32({flac});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(block[i], 0);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(block[i], S32ToInternal(reference[i - 10]));
}

TEST(PlatformAudioFile, mpeg4_audio_is_converted_and_the_converted_file_goes_with_the_source) {
    const std::string dir = MakeTempDir("m4a");
    const std::string m4a = dir + "/memo.m4a";
    // Makes one second of a 440 Hz mono tone at 44100 Hz, encoded as AAC in an MPEG-4 file.
    RunOk({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=1:sample_rate=44100", "-ac", "1", "-c:a",
           "aac", m4a});
    LSoundSource source = LOpenExtAudioFileSource(m4a.c_str());
    ASSERT_EQ(source->Status(), 0) << source->StatusDetail();
    EXPECT_EQ(source->SampleRate(), 44100);
    EXPECT_EQ(source->Channels(), 1);
    // The 1024-frame tolerance lets the decoded length differ from exactly one second by up to one
    // AAC frame.
    EXPECT_NEAR(double(source->GetLength()), 44100.0, 1024.0);
    // The count is absolute, so the caches folder must hold no other "Temp" entries while this
    // runs.
    EXPECT_EQ(CachedTempCount(), 2);  // the decoded file and its lock
    source.ResetToNull();
    // Releasing the last reference to the source removes both cached entries.
    EXPECT_EQ(CachedTempCount(), 0);
}

TEST(PlatformAudioFile, unreadable_files_give_the_services_statuses) {
    const std::string dir = MakeTempDir("bad");
    EXPECT_EQ(LOpenExtAudioFileSource((dir + "/none.caf").c_str())->Status(), kSourceEmpty);
    EXPECT_EQ(LOpenExtAudioFileSource("")->Status(), kSourceEmpty);
    ASSERT_TRUE(WriteFileBytes(dir + "/junk.m4a", std::string(5000, 'j')));
    // 5000 bytes of 'j' under an .m4a name fail conversion. Like a missing file or an empty path,
    // they give kSourceEmpty rather than a status of their own.
    EXPECT_EQ(LOpenExtAudioFileSource((dir + "/junk.m4a").c_str())->Status(), kSourceEmpty);
    // A failed conversion must leave no decoded file or lock behind.
    EXPECT_EQ(CachedTempCount(), 0);
}

TEST(PlatformAudioFile, the_writer_makes_files_ffmpeg_reads) {
    const std::string dir = MakeTempDir("write");
    // Builds 4000 interleaved stereo frames at 0.7 of full scale. Even indices carry 300 Hz and
    // odd indices 500 Hz, and i / 2 is the frame number at 16000 Hz.
    const std::vector<int32_t> signal = [] {
        std::vector<int32_t> v(2 * 4000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int32_t>(0.7 * kSampleFullScale *
                                        std::sin(2 * M_PI * (300 + 200 * (i % 2)) * (i / 2) / 16000.0));
        return v;
    }();
    struct Case {
        const char* name;
        uint32_t fileType;
        uint32_t formatId;
        uint8_t bits;
        double minSnr;  // dB; lossless cases are exact
    } cases[] = {
        {"pcm.wav", LFourCC("WAVE"), LFourCC("lpcm"), 16, 1e9},
        {"pcm24.aiff", LFourCC("AIFF"), LFourCC("lpcm"), 24, 1e9},
        {"alac.caf", LFourCC("caff"), LFourCC("alac"), 16, 1e9},
        {"ulaw.wav", LFourCC("WAVE"), LFourCC("ulaw"), 8, 30},
        {"ima.wav", LFourCC("WAVE"), LFourCC("ima4"), 4, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        LExtAudioFileFormat format;
        format.sampleRate = 16000;
        format.channels = 2;
        format.bitsPerSample = c.bits;
        format.fileType = c.fileType;
        format.formatId = c.formatId;
        {
            // The braces end the sink's life before ffprobe and ffmpeg open the file.
            LSoundSink sink = LCreateExtAudioFileSink(path.c_str(), format);
            ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
            sink->Write(signal.data(), 2500);
            // Write counts frames: 2500 from the start, then 1500 from sample 5000, which is frame
            // 2500. Together they write all 4000 frames.
            sink->Write(signal.data() + 5000, 1500);
            EXPECT_FALSE(sink->Failed());
            EXPECT_EQ(sink->FramesWritten(), 4000);
        }
        // ffmpeg reads every one of these (sox has no ALAC).
        std::string probe, bytes;
        RunOk({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", path},
              &probe);
        EXPECT_EQ(probe, "16000,2\n");
        // Decodes to raw signed 32-bit little-endian samples on stdout, so every format comes back
        // in one layout.
        RunOk({"ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-c:a", "pcm_s32le", "-"}, &bytes);
        const std::vector<int32_t> decoded = BytesToS32(bytes);
        // The decoded stream may be longer than the signal; only the first signal.size() samples
        // are compared.
        ASSERT_GE(decoded.size(), signal.size());
        double error = 0, power = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            // Both sides are scaled to ±1: ours by kSampleFullScale and ffmpeg's 32-bit samples by
            // 2^31.
            const double expected = signal[i] / double(kSampleFullScale);
            const double got = decoded[i] / 2147483648.0;
            error += (got - expected) * (got - expected);
            power += expected * expected;
        }
        if (c.minSnr > 1e6) {
            // 16 bits keep the top 16 of our 20: the error stays below one step.
            EXPECT_LT(std::sqrt(error / signal.size()), c.bits == 16 ? 1.0 / 32768 : 1.0 / 500000);
        } else {
            // SNR in dB is 10·log10(signal power / error power). μ-law must exceed 30 dB and IMA
            // ADPCM 20 dB.
            EXPECT_GT(10 * std::log10(power / error), c.minSnr);
        }
    }
}

TEST(PlatformAudioFile, tag_17_through_the_codec_factory_writes_ima_adpcm_that_our_reader_reads) {
    ASSERT_TRUE(LRegisterPlatformAudioFileCodecs());
    const std::string path = MakeTempDir("ima") + "/ima.wav";
    LWaveFormatRecord format;
    format.formatTag = 17;
    format.channels = 1;
    format.sampleRate = 8000;
    format.bitsPerSample = 4;
    std::vector<int32_t> signal(8000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<int32_t>(0.5 * kSampleFullScale * std::sin(2 * M_PI * 400 * i / 8000.0));
    {
        LSoundSink sink = LCreateCodecSink(path.c_str(), format);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        sink->Write(signal.data(), int64_t(signal.size()));
    }
    std::string out;
    RunOk({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path}, &out);
    // ffprobe names the codec independently of our reader, so this proves the file really is IMA
    // ADPCM in WAV.
    EXPECT_EQ(out, "adpcm_ima_wav\n");
    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), 0) << source->StatusDetail();
    const std::vector<int32_t> ours = ReadAll(source, 8000);
    double error = 0, power = 0;
    // The first 100 samples are left out of the SNR, so only the rest of the adaptive ADPCM decode
    // counts toward the 20 dB bound.
    for (size_t i = 100; i < 8000; ++i) {
        error += std::pow(double(ours[i]) - signal[i], 2);
        power += std::pow(double(signal[i]), 2);
    }
    EXPECT_GT(10 * std::log10(power / error), 20.0);
    LRegisterCodecSinkFactory(17, nullptr);
}

TEST(PlatformAudioFile, formats_this_system_cannot_write_give_a_failed_sink) {
    const std::string dir = MakeTempDir("nowrite");
    // A codec this system has no writer for (AAC is written through ffmpeg).
    LExtAudioFileFormat qdesign;
    qdesign.sampleRate = 44100;
    qdesign.channels = 2;
    qdesign.fileType = LFourCC("caff");
    // No writer exists for QDM2, so creating the sink fails instead of producing a file.
    qdesign.formatId = LFourCC("QDM2");
    LSoundSink sink = LCreateExtAudioFileSink((dir + "/x.caf").c_str(), qdesign);
    EXPECT_TRUE(sink->Failed());
    LExtAudioFileFormat unknownTag;
    // Filling from tag 49 leaves formatId at 0, and a sink asked for formatId 0 fails.
    LFillExtAudioFileFormat(&unknownTag, 8000, 1, 16, 49);
    EXPECT_EQ(unknownTag.formatId, 0u);
    EXPECT_TRUE(LCreateExtAudioFileSink((dir + "/y.wav").c_str(), unknownTag)->Failed());
    LExtAudioFileFormat pcm;
    LFillExtAudioFileFormat(&pcm, 8000, 1, 16, 1);
    // The format here is valid PCM, so the failure comes only from the folder "no" not existing.
    EXPECT_TRUE(LCreateExtAudioFileSink((dir + "/no/folder.wav").c_str(), pcm)->Failed());
}

TEST(PlatformAudioFile, nearest_applicable_bit_rate) {
    // Ranges are in bits per second, while requests are in kbit/s with a channel count. The
    // request 128 on two channels, for example, lands on 128000.
    const std::vector<LBitRateRange> ranges = {{32000, 96000}, {128000, 256000}};
    EXPECT_EQ(LNearestApplicableBitRate(ranges, 128, 2), 128000u);
    // Mono requests land below their own value times 1000 (200 gives 128000, and 64 gives 32000),
    // so the channel count enters the rule.
    EXPECT_EQ(LNearestApplicableBitRate(ranges, 200, 1), 128000u);
    EXPECT_EQ(LNearestApplicableBitRate(ranges, 64, 1), 32000u);
    EXPECT_EQ(LNearestApplicableBitRate(ranges, 320, 2), 256000u);
    // An empty range list still returns a rate rather than zero.
    EXPECT_EQ(LNearestApplicableBitRate({}, 97, 2), 96000u);
}

}  // namespace
