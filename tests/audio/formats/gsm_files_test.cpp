// GSM 06.10 files: headerless ".gsm" files against toast and untoast, WAVE
// tag 49 against sox's and ffmpeg's readers and writers, and the reading
// rules (seeks, ends, open headers) on small hand-made files.
#include "audio/formats/gsm_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "audio/formats/audio_file_io.h"
#include "audio/formats/codec_sink.h"
#include "audio/formats/wav_reader.h"
#include "tests/audio/formats/gsm_test_support.h"
#include "tests/support/byte_builders.h"
#include "tests/support/test_support.h"

using namespace vd::test;

namespace {

// The WAV reader and LCreateCodecSink reach tag 49 through their registries;
// every test (ctest runs each on its own) finds them filled.
const bool kGsmRegistered = LRegisterGsmWavCodecs();

// Shared suite fixture, built once and read by every test: the speech, a WAV copy of it for sox
// and ffmpeg to encode, toast's frames of it, and the SNR of libgsm's own round trip. A quality
// test passes when its SNR is no more than 2 dB under s_untoastSnr, or under the decoder it is set
// against.
class GsmFiles : public ::testing::Test {
protected:
    // The order of steps matters: the WAV and toast's frames are both made from the speech, and
    // the bar s_untoastSnr comes from decoding those same frames with untoast. Unlike the codec
    // test, the speech is not cut to whole frames here.
    static void SetUpTestSuite() {
        s_dir = new std::string(MakeTempDir("gsmfiles"));
        s_speech = new std::vector<int16_t>(MakeSpeech8k(*s_dir));
        s_speechWav = new std::string(*s_dir + "/speech.8k.wav");
        // sox reads the raw 16-bit samples from standard input and writes them as an 8 kHz mono
        // WAV. That WAV is what sox and ffmpeg encode in the tag-49 tests.
        RunTool({"sox", "-D", "-t", "s16", "-r", "8000", "-c", "1", "-", *s_speechWav}, S16ToBytes(*s_speech));
        s_toastFrames = new std::string(Toast(*s_speech));
        s_untoastSnr = SnrDb(*s_speech, S16ToDouble(Untoast(*s_toastFrames)));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        delete s_speech;
        delete s_speechWav;
        delete s_toastFrames;
    }
    // MakeSpeech8k returns an empty vector when espeak-ng or sox is missing. The length check
    // (more than 3 s at 8 kHz) therefore stops each test before it measures against no speech. The
    // registration check stops it before the WAV reader or the codec sink looks up tag 49.
    void SetUp() override {
        ASSERT_TRUE(kGsmRegistered);
        ASSERT_GT(s_speech->size(), 8000u * 3) << "no speech fixture";
    }

    // Each file goes in a directory made by MakeTempDir("f"), apart from s_dir.
    static std::string Path(const std::string& name) { return MakeTempDir("f") + "/" + name; }

    // Writes the speech through a sink in uneven blocks and releases it.
    static void WriteSpeech(LSoundSink sink, size_t count) {
        // Sinks take internal samples, which are the 16-bit values times 16, so the speech is
        // scaled first.
        const std::vector<int32_t> input = S16ToInternal(*s_speech);
        for (size_t i = 0; i < count;) {
            // The block sizes 1000 + i % 777 are uneven and are not multiples of 160 or 320. The
            // first three are 1000 (i = 0), 1223 (i = 1000) and 1669 (i = 2223), so the sink must
            // carry part-filled frames across Write calls. The last block is cut to what is left
            // of count.
            const size_t n = std::min<size_t>(count - i, 1000 + i % 777);
            sink->Write(input.data() + i, static_cast<int64_t>(n));
            i += n;
        }
        EXPECT_FALSE(sink->Failed()) << sink->Result().Text();
        // FramesWritten must equal the samples handed in, not the padded count that reaches the
        // file.
        EXPECT_EQ(sink->FramesWritten(), static_cast<int64_t>(count));
    }

    static std::string* s_dir;
    static std::vector<int16_t>* s_speech;
    static std::string* s_speechWav;
    static std::string* s_toastFrames;
    // The SNR in dB of toast's frames, decoded by untoast, against the speech.
    static double s_untoastSnr;
};

std::string* GsmFiles::s_dir;
std::vector<int16_t>* GsmFiles::s_speech;
std::string* GsmFiles::s_speechWav;
std::string* GsmFiles::s_toastFrames;
double GsmFiles::s_untoastSnr;

// Reads a little-endian field at a byte offset of a file's bytes, such as the RIFF size at 4 or
// the data size at 44.
uint32_t Le32At(const std::string& s, size_t at) {
    return LLe32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
uint16_t Le16At(const std::string& s, size_t at) {
    return LLe16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

// Raw s16 output from sox or ffmpeg has two bytes per mono sample.
int64_t SamplesOf(const std::string& bytes16) {
    return static_cast<int64_t>(bytes16.size() / 2);
}

// A WAVE tag-49 reader on a file whose data start is known.
LSoundSource OpenWav49At(const std::string& path, uint32_t dataStart, uint32_t dataLength, int32_t rate = 8000) {
    LUniqueFd fd(LAudioOpenRead(path.c_str()));
    EXPECT_GE(fd.Get(), 0);
    // The source reads from wherever the descriptor stands, so the seek to the first pair must
    // come before the descriptor is handed over.
    EXPECT_TRUE(LAudioSeek(fd.Get(), dataStart));
    LSoundSource s = LCreateWav49GsmSource(std::move(fd), dataLength, rate);
    EXPECT_EQ(fd.Get(), -1);  // taken
    return s;
}

}  // namespace

TEST_F(GsmFiles, reads_toast_files_as_well_as_untoast) {
    const std::string path = Path("toast.gsm");
    ASSERT_TRUE(WriteFileBytes(path, *s_toastFrames));
    LSoundSource source = LOpenGsmFile(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    EXPECT_EQ(source->SampleRate(), 8000);
    EXPECT_EQ(source->Channels(), 1);
    EXPECT_EQ(source->PeakBound(), 0xFFFE0u);
    // The length counts whole 33-byte frames at 160 samples each; for example, 3300 bytes give 100
    // frames and 16000 samples.
    EXPECT_EQ(source->GetLength(), static_cast<int64_t>(s_toastFrames->size() / 33 * 160));
    const double ours = SnrDb(*s_speech, InternalToDouble(ReadAll(source)));
    EXPECT_GE(ours, s_untoastSnr - 2.0) << "untoast " << s_untoastSnr << " dB, ours " << ours << " dB";
}

TEST_F(GsmFiles, writes_gsm_files_that_untoast_decodes) {
    const std::string path = Path("ours.gsm");
    const size_t count = s_speech->size() - 77;  // a partial last frame
    WriteSpeech(LCreateGsmFileSink(path.c_str()), count);
    const std::string bytes = ReadFileBytes(path);
    // Frames are rounded up by (count + 159) / 160. With count = 1000 that is 1159 / 160 = 7
    // frames, so 231 bytes and 1120 samples from untoast, with the last frame padded.
    EXPECT_EQ(bytes.size(), (count + 159) / 160 * 33);
    const std::vector<int16_t> decoded = Untoast(bytes);
    EXPECT_EQ(decoded.size(), (count + 159) / 160 * 160);
    const double ours = SnrDb(*s_speech, S16ToDouble(decoded));
    EXPECT_GE(ours, s_untoastSnr - 2.0) << "toast " << s_untoastSnr << " dB, ours " << ours << " dB";
}

TEST_F(GsmFiles, wav49_written_here_reads_in_sox_and_ffmpeg_with_its_length) {
    const std::string path = Path("ours49.wav");
    const size_t count = s_speech->size();
    WriteSpeech(LCreateWav49GsmSink(path.c_str(), 8000), count);
    // A pair holds 320 samples and the count is rounded up: 8000 samples would give (8000 + 319) /
    // 320 = 25 pairs.
    const int64_t pairs = static_cast<int64_t>((count + 319) / 320);
    const std::string bytes = ReadFileBytes(path);
    // The file is a 48-byte header, 65 bytes per pair, and one pad byte after an odd number of
    // pairs. For example, 25 pairs make 48 + 1625 + 1 = 1674 bytes.
    ASSERT_EQ(bytes.size(), 48 + pairs * 65 + (pairs & 1));
    // The RIFF size counts everything after its own 8-byte tag and size field, without the pad
    // byte: 48 − 8 = 40, plus 65 per pair.
    EXPECT_EQ(Le32At(bytes, 4), pairs * 65 + 40);
    EXPECT_EQ(Le32At(bytes, 44), pairs * 65);
    // The byte rate is the sample rate times 65 over 320: 8000 · 65 / 320 = 1625.
    EXPECT_EQ(Le32At(bytes, 28), 1625u);

    // The readers decode whole pairs, so the padding samples of the last pair count. The length is
    // pairs × 320, not count.
    EXPECT_EQ(Soxi("-s", path), std::to_string(pairs * 320));
    std::string sox, ffmpeg;
    ASSERT_TRUE(RunOk({"sox", "-D", path, "-t", "s16", "-"}, &sox));
    ASSERT_TRUE(RunOk({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"}, &ffmpeg));
    EXPECT_EQ(SamplesOf(sox), pairs * 320);
    EXPECT_EQ(SamplesOf(ffmpeg), pairs * 320);
    const double soxSnr = SnrDb(*s_speech, S16ToDouble(BytesToS16(sox)));
    EXPECT_GE(soxSnr, s_untoastSnr - 2.0) << "toast " << s_untoastSnr << " dB, ours via sox " << soxSnr << " dB";

    // And back through the WAV reader.
    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
    EXPECT_EQ(source->GetLength(), pairs * 320);
    EXPECT_GE(SnrDb(*s_speech, InternalToDouble(ReadAll(source))), s_untoastSnr - 2.0);
}

// Files from both makers are decoded by sox to set the bar. Ours is therefore measured against
// sox's decoding of the very same frames.
TEST_F(GsmFiles, reads_wav49_from_sox_and_ffmpeg_within_2_db_of_their_decoders) {
    struct Maker {
        const char* name;
        std::vector<std::string> argv;  // the output path follows
    };
    const Maker makers[] = {
        {"sox", {"sox", "-D", *s_speechWav, "-e", "gsm-full-rate"}},
        {"ffmpeg", {"ffmpeg", "-v", "error", "-y", "-i", *s_speechWav, "-c:a", "libgsm_ms"}},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.name);
        const std::string path = Path(std::string(m.name) + "49.wav");
        std::vector<std::string> argv = m.argv;
        argv.push_back(path);
        ASSERT_TRUE(RunOk(argv));
        std::string theirs;
        ASSERT_TRUE(RunOk({"sox", "-D", path, "-t", "s16", "-"}, &theirs));
        const double theirSnr = SnrDb(*s_speech, S16ToDouble(BytesToS16(theirs)));

        LSoundSource source = LOpenWavSource(path.c_str());
        ASSERT_EQ(source->Status(), kSourceOk) << source->StatusDetail();
        // Our reader must report the same length as sox's decoding.
        EXPECT_EQ(source->GetLength(), SamplesOf(theirs));
        EXPECT_EQ(source->PeakBound(), 0xFFFE0u);
        const double ours = SnrDb(*s_speech, InternalToDouble(ReadAll(source)));
        EXPECT_GE(ours, theirSnr - 2.0) << "theirs " << theirSnr << " dB, ours " << ours << " dB";
    }
}

TEST_F(GsmFiles, sox_pairs_unpack_and_pack_to_the_same_bytes) {
    const std::string path = Path("sox49.wav");
    ASSERT_TRUE(RunOk({"sox", "-D", *s_speechWav, "-e", "gsm-full-rate", path}));
    const std::string bytes = ReadFileBytes(path);
    // Only the first "data" in the bytes is taken as the chunk tag. The size that follows it
    // bounds the loop to whole 65-byte pairs.
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t size = Le32At(bytes, data + 4);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + data + 8;
    for (uint32_t i = 0; i + 65 <= size; i += 65) {
        LGsmFrameParams a, b;
        LGsmUnpackPair65(p + i, &a, &b);
        uint8_t again[65];
        LGsmPackPair65(a, b, again);
        ASSERT_EQ(0, std::memcmp(again, p + i, 65)) << "pair " << i / 65;
    }
}

TEST_F(GsmFiles, codec_sink_factory_makes_the_wav49_writer) {
    const std::string path = Path("factory49.wav");
    LWaveFormatRecord format;
    format.formatTag = 49;
    format.channels = 1;
    format.sampleRate = 11025;
    {
        LSoundSink sink = LCreateCodecSink(path.c_str(), format);
        ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
        EXPECT_EQ(sink->SampleRate(), 11025u);
        std::vector<int32_t> samples(640, 1000);
        sink->Write(samples.data(), 640);
    }
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(Le16At(bytes, 20), 49);
    EXPECT_EQ(Le32At(bytes, 24), 11025u);
    // This is integer arithmetic: 11025 · 65 / 320 = 716625 / 320 = 2239.
    EXPECT_EQ(Le32At(bytes, 28), 11025u * 65 / 320);
    EXPECT_EQ(Soxi("-r", path), "11025");
    // 640 samples fill exactly two pairs, so no padding shows in the count.
    EXPECT_EQ(Soxi("-s", path), "640");
}

TEST(GsmFileEdges, closing_after_100_samples_writes_one_padded_pair) {
    const std::string path = MakeTempDir("w49") + "/short.wav";
    {
        LSoundSink sink = LCreateWav49GsmSink(path.c_str(), 8000);
        std::vector<int32_t> samples(100, 5000);
        // 100 samples are fewer than a pair's 320, so only the 48-byte header has been written
        // while the sink is open.
        sink->Write(samples.data(), 100);
        // While open the header carries the open sizes.
        const std::string open = ReadFileBytes(path);
        ASSERT_EQ(open.size(), 48u);
        // The open RIFF size is 0xFFFFFFFF and the open data size 40 less. This keeps the relation
        // RIFF size = data size + 40 that a finished file has.
        EXPECT_EQ(Le32At(open, 4), 0xFFFFFFFFu);
        EXPECT_EQ(Le32At(open, 44), 0xFFFFFFD7u);
    }
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 48u + 65 + 1);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // 65 bytes of the one pair plus 40.
    EXPECT_EQ(Le32At(bytes, 4), 105u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // The fmt chunk is 20 bytes: a plain format's 16, then an extra size of 2 and the 320 samples
    // per block. Bits per sample are 0.
    EXPECT_EQ(Le32At(bytes, 16), 20u);
    EXPECT_EQ(Le16At(bytes, 20), 49);
    EXPECT_EQ(Le16At(bytes, 22), 1);
    EXPECT_EQ(Le16At(bytes, 32), 65);
    EXPECT_EQ(Le16At(bytes, 34), 0);
    EXPECT_EQ(Le16At(bytes, 36), 2);
    EXPECT_EQ(Le16At(bytes, 38), 320);
    EXPECT_EQ(bytes.substr(40, 4), "data");
    EXPECT_EQ(Le32At(bytes, 44), 65u);
    // One pair is an odd count, so a pad byte follows, and it is zero.
    EXPECT_EQ(bytes.back(), '\0');
    // ffprobe agrees on the format.
    std::string probe;
    ASSERT_TRUE(RunOk(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path},
        &probe));
    EXPECT_EQ(probe, "gsm_ms,8000,1\n");
}

TEST(GsmFileEdges, an_unfinished_wav49_header_reaches_to_the_end_of_the_file) {
    const std::string dir = MakeTempDir("open49");
    const std::string done = dir + "/done.wav", open = dir + "/open.wav";
    {
        LSoundSink sink = LCreateWav49GsmSink(done.c_str(), 8000);
        // 960 samples are exactly three pairs, an odd count, so the finished file ends in a pad
        // byte.
        std::vector<int32_t> samples(320 * 3, 2000);
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
    }
    // The same file as a writer that never closed leaves it.
    std::string bytes = ReadFileBytes(done);
    // These are the same open sizes an unclosed writer leaves, as the test above checks.
    PutLe32(bytes, 4, 0xFFFFFFFFu);
    PutLe32(bytes, 44, 0xFFFFFFD7u);
    bytes.pop_back();  // pad byte
    ASSERT_TRUE(WriteFileBytes(open, bytes));
    // With the open data size, the length must come from the file size instead: (file size − 48) /
    // 65 = 3 pairs, or 960 samples.
    LSoundSource source = OpenWav49At(open, 48, 0xFFFFFFD7u);
    EXPECT_EQ(source->GetLength(), 960);
    LSoundSource viaWav = LOpenWavSource(open.c_str());
    ASSERT_EQ(viaWav->Status(), kSourceOk) << viaWav->StatusDetail();
    EXPECT_EQ(viaWav->GetLength(), 960);
    EXPECT_EQ(ReadAll(viaWav), ReadAll(LOpenWavSource(done.c_str())));
}

TEST(GsmFileEdges, a_headerless_file_counts_whole_frames_only) {
    const std::string path = MakeTempDir("g") + "/65.gsm";
    // 65 bytes hold one whole 33-byte frame and 32 bytes of a second frame. The part frame is not
    // counted, so the length is 160 samples.
    ASSERT_TRUE(WriteFileBytes(path, std::string(65, '\xD5')));
    LSoundSource source = LOpenGsmFile(path.c_str());
    EXPECT_EQ(source->GetLength(), 160);
}

// The same fixture, under its own suite name.
class GsmSeek : public GsmFiles {};

TEST_F(GsmSeek, seeks_decode_from_a_fresh_state_at_the_target_frame) {
    const std::string path = Path("seek.gsm");
    ASSERT_TRUE(WriteFileBytes(path, *s_toastFrames));
    // A file that starts at frame 1 decodes frame 1 from a fresh state: the
    // same as a seek into frame 1.
    const std::string tail = Path("tail.gsm");
    // Dropping the first 33 bytes leaves frame 1 onward.
    ASSERT_TRUE(WriteFileBytes(tail, s_toastFrames->substr(33)));
    const std::vector<int32_t> fromFrame1 = ReadAll(LOpenGsmFile(tail.c_str()));

    LSoundSource source = LOpenGsmFile(path.c_str());
    // 161 is sample 1 of frame 1, since frames hold 160 samples. The read must therefore match
    // fromFrame1 from its index 1.
    source->Seek(161);
    EXPECT_EQ(source->GetPosition(), 161);
    std::vector<int32_t> got(1000);
    source->Read(got.data(), 1000);
    // The position advances by the samples read: 161 + 1000.
    EXPECT_EQ(source->GetPosition(), 1161);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fromFrame1.begin() + 1));

    // Seeking to 0 starts over from the first frame.
    const std::vector<int32_t> whole = ReadAll(LOpenGsmFile(path.c_str()));
    source->Seek(0);
    source->Read(got.data(), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));

    // Before the start: silence, then the file from its first sample.
    source->Seek(-100);
    source->Read(got.data(), 150);
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 100, [](int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(got.begin() + 100, got.begin() + 150, whole.begin()));
    EXPECT_EQ(source->GetPosition(), 50);
    source->Read(got.data(), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 50));
}

TEST_F(GsmSeek, reading_across_the_end_gives_the_rest_then_zeros) {
    const std::string path = Path("end.wav");
    ASSERT_TRUE(RunOk({"sox", "-D", *s_speechWav, "-e", "gsm-full-rate", path}));
    LSoundSource source = LOpenWavSource(path.c_str());
    ASSERT_EQ(source->Status(), kSourceOk);
    const int64_t length = source->GetLength();
    const std::vector<int32_t> whole = ReadAll(source);
    source->Seek(length - 500);
    // The buffer is filled with 7, so the zeros checked below must have been written by Read.
    std::vector<int32_t> got(2000, 7);
    source->Read(got.data(), 2000);
    // The position still advances by the whole request, past the end: length − 500 + 2000.
    EXPECT_EQ(source->GetPosition(), length + 1500);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 500, whole.end() - 500));
    EXPECT_TRUE(std::all_of(got.begin() + 500, got.end(), [](int32_t v) { return v == 0; }));
    // Past the end a seek lands nowhere and reads silence.
    source->Seek(length + 10);
    source->Read(got.data(), 100);
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 100, [](int32_t v) { return v == 0; }));
}

TEST(GsmFileEdges, failures_carry_their_status) {
    LSoundSource missing = LOpenGsmFile("/nonexistent/x.gsm");
    EXPECT_EQ(missing->Status(), kSourceOpenFailed);
    // A source that failed to open reports length 0. Reads still fill the buffer with zeros, over
    // the 9s put there.
    EXPECT_EQ(missing->GetLength(), 0);
    std::vector<int32_t> buf(10, 9);
    missing->Read(buf.data(), 10);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](int32_t v) { return v == 0; }));

    // A default LUniqueFd holds no descriptor.
    EXPECT_EQ(LCreateWav49GsmSource(LUniqueFd(), 65, 8000)->Status(), kSourceOpenFailed);

    // Sinks report failure at creation when the file cannot be made.
    EXPECT_TRUE(LCreateGsmFileSink("/nonexistent/x.gsm")->Failed());
    EXPECT_TRUE(LCreateWav49GsmSink("/nonexistent/x.wav", 8000)->Failed());
}

TEST(GsmFileEdges, a_full_disk_sets_the_failed_flag) {
    const std::string dir = vd::test::MakeTempDir("full");
    vd::test::FileSizeLimit full(0);
    // Under FileSizeLimit(0) the headerless sink still opens, since it has written nothing yet;
    // its first frames then fail. The WAV sink writes its 48-byte header on creation, as the
    // open-header test shows, so it fails at once.
    LSoundSink sink = LCreateGsmFileSink((dir + "/x.gsm").c_str());
    ASSERT_FALSE(sink->Failed()) << sink->Result().Text();
    std::vector<int32_t> samples(8192, 100);
    sink->Write(samples.data(), 8192);
    EXPECT_TRUE(sink->Failed());
    EXPECT_TRUE(sink->Result().HasText());
    EXPECT_TRUE(LCreateWav49GsmSink((dir + "/x.wav").c_str(), 8000)->Failed());
}

TEST(GsmFileEdges, wav49_with_two_channels_is_a_variant_not_decoded) {
    // fmt: tag 49, 2 channels, 8000 Hz, block align 65.
    const std::string fmt = Le16(49) + Le16(2) + Le32(8000) + Le32(1625) + Le16(65) + Le16(0) + Le16(2) + Le16(320);
    const std::string file = Riff(Chunk("fmt ", fmt) + Chunk("data", std::string(65, '\0')));
    const std::string path = MakeTempDir("st49") + "/stereo.wav";
    ASSERT_TRUE(WriteFileBytes(path, file));
    // A tag-49 file with two channels is reported as an unsupported variant, not as an open
    // failure.
    EXPECT_EQ(LOpenWavSource(path.c_str())->Status(), kSourceVariantUnsupported);
}
