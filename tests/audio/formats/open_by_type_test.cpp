// Opening files by type: files made by sox and ffmpeg open through the
// route their extension calls for (own reader, platform service, decoder
// program) with ffprobe's rate, channels and length; temporary files are
// locked while open and gone after release; hostile names reach no shell;
// failures give the texts the user is shown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/external_decoder.h"
#include "audio/formats/gsm_files.h"
#include "audio/formats/mp3_reader.h"
#include "audio/formats/open_by_type.h"
#include "audio/formats/pcm_formats.h"
#include "audio/formats/platform_audio_file.h"
#include "audio/formats/voc_reader.h"
#include "audio/formats/voice_file_reader.h"
#include "audio/formats/wav_reader.h"
#include "foundation/file_lock.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/audio/audio_fixtures.h"
#include "tests/audio/formats/program_stand_ins.h"
#include "tests/support/byte_builders.h"

using namespace vd::test;

namespace {

// Stream format as ffprobe reports it; every field stays 0 when ffprobe prints no matching line.
struct Probe {
    int rate = 0;
    int channels = 0;
    double seconds = 0;
};

// Runs ffprobe on the first audio stream, asking for bare key=value lines (nw=1 drops the section
// headers), and keeps only sample_rate, channels and duration.
Probe FfProbe(const std::string& path) {
    std::string out;
    RunOk({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
           "stream=sample_rate,channels:format=duration", "-of", "default=nw=1", path},
          &out);
    Probe p;
    // Walks the output one line at a time. A last line with no newline still counts, because a
    // missing '\n' makes the line end at the string's end.
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        // rfind(prefix, 0) tests for a prefix; the offsets 12 and 9 skip "sample_rate=" and
        // "channels="/"duration=", so "sample_rate=22050" gives 22050.
        if (line.rfind("sample_rate=", 0) == 0) p.rate = std::atoi(line.c_str() + 12);
        if (line.rfind("channels=", 0) == 0) p.channels = std::atoi(line.c_str() + 9);
        if (line.rfind("duration=", 0) == 0) p.seconds = std::atof(line.c_str() + 9);
        at = end + 1;
    }
    return p;
}

// LGetCachesFolder fills a 260-byte buffer, and the string is copied out of it before the buffer
// goes out of scope.
std::string CachesFolder() {
    char folder[260];
    LGetCachesFolder(folder);
    return folder;
}

// Entries of the caches folder that decoders leave (the folder also holds
// other programs' folders).
std::set<std::string> CachedTempFiles() {
    // Keeps names that start with "Temp" or "0". The checks compare this set with an empty set or
    // with {"Temp1.lck", "Temp1.wav"}, so other entries must not be counted.
    std::set<std::string> temps;
    for (const std::string& name : FolderEntries(CachesFolder()))
        if (name.rfind("Temp", 0) == 0 || name.rfind("0", 0) == 0) temps.insert(name);
    return temps;
}

// result starts at -1, which no checked outcome uses, so a result that was never set cannot pass
// as success (0) or failure (2).
struct OpenResult {
    int result = -1;
    LSoundSource source;
    std::string message;
};

// Wraps one LOpenSoundFileByType call. Each call gets a fresh ask flag set to 1 and its own
// context, and the context's last message is captured before the context is destroyed.
OpenResult Open(const std::string& path, const std::string& tempFolder, bool quiet = false) {
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    OpenResult r;
    r.result = LOpenSoundFileByType(r.source, path.c_str(), context, quiet, tempFolder.c_str());
    r.message = context.LastMessage();
    return r;
}

class OpenByTypeTest : public ::testing::Test {
protected:
    // Builds the fixtures once for the whole suite: one sox-made stereo WAV, then sox and ffmpeg
    // conversions of it into each container the route table names.
    static void SetUpTestSuite() {
        s_dir = new std::string(MakeTempDir("obt"));
        const std::string d = *s_dir;
        // One second of two tones at 22050 Hz in stereo, the source of most fixtures.
        RunOk({"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", d + "/tone.wav", "synth", "1", "sine", "440", "sine",
               "660", "gain", "-3"});
        // Runs ffmpeg on tone.wav with the given codec arguments. ffmpeg takes the container from
        // the output name unless the arguments carry -f, as the caf and adts cases do.
        auto ff = [&](std::vector<std::string> codec, const std::string& name) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", d + "/tone.wav"};
            argv.insert(argv.end(), codec.begin(), codec.end());
            argv.push_back(d + "/" + name);
            RunOk(argv);
        };
        RunOk({"sox", d + "/tone.wav", d + "/sox.flac"});
        RunOk({"sox", d + "/tone.wav", d + "/sox.caf"});
        RunOk({"sox", d + "/tone.wav", d + "/sox.ogg"});
        RunOk({"sox", d + "/tone.wav", d + "/sox.aiff"});
        RunOk({"sox", d + "/tone.wav", d + "/sox.au"});
        // This is the only fixture converted to 8000 Hz mono before writing, so its ffprobe rate
        // and channels differ from the others.
        RunOk({"sox", d + "/tone.wav", "-r", "8000", "-c", "1", d + "/sox.gsm"});
        ff({"-c:a", "flac"}, "ff.flac");
        ff({"-c:a", "pcm_s16le", "-f", "caf"}, "ff.caf");
        ff({"-c:a", "libvorbis"}, "ff.ogg");
        ff({"-c:a", "aac"}, "ff.m4a");
        ff({"-c:a", "aac", "-f", "adts"}, "ff.aac");
        ff({"-c:a", "wmav2"}, "ff.wma");
    }
    // Only the folder name is freed; the fixture files stay on disk.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Each test gets its own empty decode folder, so the checks that a folder is empty see only
    // this test's files.
    void SetUp() override { m_temp = MakeTempDir("tmp"); }
    static std::string Fixture(const std::string& name) { return *s_dir + "/" + name; }

    static std::string* s_dir;
    std::string m_temp;
};

std::string* OpenByTypeTest::s_dir = nullptr;

// Where the decoded audio of a route lives while its source is open.
// The program's own readers (of the files, or of what a decoder program
// wrote) report the peak bound of their sample format; the platform service
// reports the bound of sources that cannot tell.
enum class Route { kOwnReader, kPlatformLibrary, kPlatformConverter, kDecoderProgram };

struct RouteCase {
    const char* file;
    Route route;
    double lengthTolerance;  // frames; lossy coders pad or trim a little
};

TEST_F(OpenByTypeTest, opens_files_of_sox_and_ffmpeg_by_their_routes_with_ffprobes_format) {
    // Tolerances are in frames. The lossless cases allow 0, and the fixed 0.5 added below absorbs
    // ffprobe's non-integer duration × rate. The lossy coders allow up to 2100 frames of padding
    // or trimming.
    const RouteCase cases[] = {
        {"sox.flac", Route::kPlatformLibrary, 0},    {"ff.flac", Route::kPlatformLibrary, 0},
        {"sox.caf", Route::kPlatformLibrary, 0},     {"ff.caf", Route::kPlatformLibrary, 0},
        {"sox.ogg", Route::kPlatformLibrary, 1},     {"ff.ogg", Route::kPlatformLibrary, 1},
        {"sox.aiff", Route::kOwnReader, 0},          {"sox.au", Route::kOwnReader, 0},
        {"sox.gsm", Route::kOwnReader, 160},         {"tone.wav", Route::kOwnReader, 0},
        {"ff.m4a", Route::kPlatformConverter, 1100}, {"ff.wma", Route::kDecoderProgram, 2100},
        {"ff.aac", Route::kDecoderProgram, 2100},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Probe probe = FfProbe(Fixture(c.file));
        OpenResult r = Open(Fixture(c.file), m_temp);
        ASSERT_EQ(r.result, 0) << r.message;
        EXPECT_EQ(r.source->Status(), 0);
        EXPECT_EQ(r.source->SampleRate(), probe.rate);
        EXPECT_EQ(r.source->Channels(), probe.channels);
        // Expected length in frames is ffprobe's seconds × rate. For example, 1 s at 22050 Hz
        // gives 22050 ± (tolerance + 0.5).
        EXPECT_NEAR(double(r.source->GetLength()), probe.seconds * probe.rate, c.lengthTolerance + 0.5);

        // The peak bound is unknown exactly on the two platform routes; own readers and decoded
        // copies report a known bound.
        const bool platform = c.route == Route::kPlatformLibrary || c.route == Route::kPlatformConverter;
        EXPECT_EQ(r.source->PeakBound() == kPeakBoundUnknown, platform);
        // The decoded copy is where its route puts it, and locked.
        const std::set<std::string> temps = FolderEntries(m_temp);
        // Only the decoder-program route writes into the folder passed to Open. The platform
        // converter writes into the caches folder instead, and every other route writes nothing.
        if (c.route == Route::kDecoderProgram) {
            EXPECT_EQ(temps, (std::set<std::string>{"Temp1.lck", "Temp1.wav"}));
            EXPECT_TRUE(LIsFileLocked((m_temp + "/Temp1.lck").c_str()));
        } else {
            EXPECT_TRUE(temps.empty());
        }
        if (c.route == Route::kPlatformConverter) {
            EXPECT_EQ(CachedTempFiles(), (std::set<std::string>{"Temp1.lck", "Temp1.wav"}));
        }
        // The audio is the file's: its first block is not silence.
        std::vector<int32_t> block = ReadAll(r.source, 4096);
        int32_t peak = 0;
        for (int32_t s : block)
            peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, kSampleFullScale / 4);

        // Releasing the source must delete the decoded copy and its lock in both folders before
        // the next case checks them.
        r.source.ResetToNull();
        EXPECT_TRUE(FolderEntries(m_temp).empty());
        EXPECT_TRUE(CachedTempFiles().empty());
    }
}

TEST_F(OpenByTypeTest, lossless_routes_deliver_soxs_samples) {
    // The samples come from sox's decode of the WAV the lossless files were made from, converted
    // by S32ToInternal to the program's internal scale before comparing.
    const std::vector<int32_t> reference = SoxDecodeS32({Fixture("tone.wav")});
    for (const char* file : {"sox.flac", "ff.flac", "sox.caf", "sox.aiff", "sox.au"}) {
        SCOPED_TRACE(file);
        OpenResult r = Open(Fixture(file), m_temp);
        ASSERT_EQ(r.result, 0) << r.message;
        const std::vector<int32_t> ours = ReadAll(r.source);
        ASSERT_EQ(ours.size(), reference.size());
        size_t differing = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            differing += ours[i] != S32ToInternal(reference[i]);
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(OpenByTypeTest, upper_case_extensions_open_like_lower_case) {
    // Upper-cases only from the last dot on, so "sox.flac" becomes "in.FLAC" and "ff.wma" becomes
    // "in.WMA". One case takes the platform-library route and the other the decoder-program route.
    for (const char* file : {"sox.flac", "ff.wma"}) {
        std::string upper = file;
        const size_t dot = upper.rfind('.');
        for (size_t i = dot; i < upper.size(); ++i)
            upper[i] = static_cast<char>(std::toupper(upper[i]));
        const std::string copy = m_temp + "/in" + upper.substr(dot);
        ASSERT_TRUE(WriteFileBytes(copy, ReadFileBytes(Fixture(file))));
        // A separate decode folder per file keeps the decoder's Temp files apart from the copies
        // in m_temp.
        const std::string decodeFolder = MakeTempDir("dec");
        OpenResult r = Open(copy, decodeFolder);
        EXPECT_EQ(r.result, 0) << r.message;
        EXPECT_EQ(r.source->Channels(), 2);
    }
}

TEST_F(OpenByTypeTest, two_open_decodes_get_their_own_names_and_release_only_their_own) {
    OpenResult first = Open(Fixture("ff.wma"), m_temp);
    // Both sources stay open, so the second decode must pick a name other than the locked Temp1.
    OpenResult second = Open(Fixture("ff.wma"), m_temp);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(FolderEntries(m_temp), (std::set<std::string>{"Temp1.lck", "Temp1.wav", "Temp2.lck", "Temp2.wav"}));
    // Releasing the first source removes only its own pair; Temp2's files and lock stay in place.
    first.source.ResetToNull();
    EXPECT_EQ(FolderEntries(m_temp), (std::set<std::string>{"Temp2.lck", "Temp2.wav"}));
    // The survivor still reads its own audio.
    std::vector<int32_t> block = ReadAll(second.source, 2048);
    int32_t peak = 0;
    for (int32_t s : block)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, kSampleFullScale / 4);
}

// A Temp1.wav with no lock file beside it counts as free, so the decode reuses the name Temp1 and
// overwrites the file instead of moving on to Temp2.
TEST_F(OpenByTypeTest, a_leftover_decoded_file_nobody_locks_is_replaced) {
    ASSERT_TRUE(WriteFileBytes(m_temp + "/Temp1.wav", "left over by a program that died"));
    OpenResult r = Open(Fixture("ff.wma"), m_temp);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(FolderEntries(m_temp), (std::set<std::string>{"Temp1.lck", "Temp1.wav"}));
    r.source.ResetToNull();
    EXPECT_TRUE(FolderEntries(m_temp).empty());
}

// Any /tmp/p1, /tmp/p2 or /tmp/p3 left from an earlier run is deleted first, so the final checks
// see only files a shell run during this test would make.
TEST_F(OpenByTypeTest, hostile_file_names_reach_no_shell) {
    ::unlink("/tmp/p1");
    ::unlink("/tmp/p2");
    ::unlink("/tmp/p3");
    const std::string dir = MakeTempDir("hostile");
    // Valid Ogg data (the library reads it) and WMA data named ".ogg" (the
    // decoder program is run on the name and refuses the content) and an
    // MPEG-4 file for the platform service's converter.
    struct Case {
        std::string name;
        const char* content;
    } cases[] = {
        {"$(touch /tmp/p1).ogg", "ff.ogg"},   {"a\";touch /tmp/p2;\".ogg", "ff.ogg"},
        {"$(touch /tmp/p1) x.ogg", "ff.wma"}, {"b\";touch /tmp/p2;\".ogg", "ff.wma"},
        {"`touch /tmp/p3`.m4a", "ff.m4a"},    {"-i file:x $(touch /tmp/p3).wma", "ff.wma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names hold '/', so they lie in folders named by their parts.
        const std::string path = dir + "/" + c.name;
        LCreateDirectoryPath(path.substr(0, path.rfind('/')).c_str());
        ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(Fixture(c.content))));
        // quiet is true, so the expected failures show no message.
        OpenResult r = Open(path, m_temp, true);
        // Compares the content fixture's extension with the name's. For example, "b\";touch
        // /tmp/p2;\".ogg" holding ff.wma gives ".wma" ≠ ".ogg", so result 2 is expected; matching
        // pairs must open with 0.
        const bool matching =
            std::string(c.content).substr(std::string(c.content).rfind('.')) == c.name.substr(c.name.rfind('.'));
        EXPECT_EQ(r.result, matching ? 0 : 2);
    }
    EXPECT_FALSE(LFileExists("/tmp/p1"));
    EXPECT_FALSE(LFileExists("/tmp/p2"));
    EXPECT_FALSE(LFileExists("/tmp/p3"));
    // Each case's source is released at the end of its loop pass, so no decoded copy may remain.
    EXPECT_TRUE(FolderEntries(m_temp).empty());
}

TEST_F(OpenByTypeTest, failures_give_the_texts_users_see) {
    const std::string dir = MakeTempDir("bad");
    // 4000 copies of one byte: content that none of these formats accepts.
    const std::string garbage(4000, '\x5a');
    const std::string mp3 = dir + "/garbage.mp3";
    const std::string unknown = dir + "/notes.xyz";
    const std::string ogg = dir + "/broken.ogg";
    const std::string missing = dir + "/missing.wav";
    const std::string missingOgg = dir + "/missing.ogg";
    const std::string midi = dir + "/song.mid";
    const std::string m4a = dir + "/broken.m4a";
    // The two missing paths are never written, which gives the not-found texts for both the
    // own-reader and the platform routes.
    for (const std::string& p : {mp3, unknown, ogg, midi, m4a})
        ASSERT_TRUE(WriteFileBytes(p, garbage));

    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {mp3, "Cannot open the file \"" + mp3 + "\". It is possibly either corrupt or not a true layer-3 MPEG file."},
        {unknown, "Cannot open the file \"" + unknown +
                      "\". It is possible the file format is not supported by Vantrel Dictate. Please see "
                      "https://www.korvanesoftware.com/dictate/formats.html for the list of formats Vantrel Dictate "
                      "supports."},
        {missing, "Cannot open the file \"" + missing + "\". Check it exists and you have read access."},
        {missingOgg, "Cannot open the file \"" + missingOgg + "\". Check it exists and you have read access."},
        {ogg, "The decoder process failed when decompressing the file \"" + ogg +
                  "\" to wave format. It is possible your logon account does not have write access to the folder \"" +
                  m_temp + "\""},
        {midi, "MIDI decoding is not currently supported in our products on Linux."},
        {m4a, "This system's audio file service was unable to decode the file \"" + m4a +
                  "\". Please load the file into a media player and verify it plays correctly."},
    };
    // Every failure must return 2, leave the source empty, show the exact text and leave no
    // temporary files in either folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenResult r = Open(c.path, m_temp);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.source->Status(), kSourceEmpty);
        EXPECT_EQ(r.message, c.text);
        EXPECT_TRUE(FolderEntries(m_temp).empty());
        EXPECT_TRUE(CachedTempFiles().empty());
    }
}

TEST_F(OpenByTypeTest, a_ds2_file_that_does_not_decode_says_why_after_the_text) {
    const std::string ds2 = MakeTempDir("ds2") + "/memo.ds2";
    ASSERT_TRUE(WriteFileBytes(ds2, std::string(3000, '\x03')));
    OpenResult r = Open(ds2, m_temp);
    EXPECT_EQ(r.result, 2);
    // Only the start of the text is fixed. The reason follows after a blank line and must be at
    // least one character long.
    const std::string base = "Cannot open the file \"" + ds2 + "\". It is possible the file format is not supported";
    EXPECT_EQ(r.message.substr(0, base.size()), base);
    const size_t gap = r.message.find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    EXPECT_GT(r.message.size(), gap + 2);
    EXPECT_TRUE(CachedTempFiles().empty());
}

// A WAVE file of a codec neither the program nor the library decodes.
std::string Msg723Wav() {
    // fmt body in WAVE field order: format tag 66, 1 channel, 8000 Hz, 800 bytes/s, block align
    // 24, 0 bits per sample, then 10 extra bytes (count and zeros). The data chunk holds 320
    // bytes.
    const std::string fmt =
        Le16(66) + Le16(1) + Le32(8000) + Le32(800) + Le16(24) + Le16(0) + Le16(10) + std::string(10, '\0');
    return Riff(Chunk("fmt ", fmt) + Chunk("data", std::string(320, '\x11')));
}

TEST_F(OpenByTypeTest, a_wav_of_a_missing_codec_names_the_codec_and_a_corrupt_one_says_corrupt) {
    const std::string dir = MakeTempDir("codec");
    const std::string wav = dir + "/speech.wav";
    ASSERT_TRUE(WriteFileBytes(wav, Msg723Wav()));
    OpenResult r = Open(wav, m_temp);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.message, "Cannot open the file \"" + wav +
                             "\" because the required codec (\"Microsoft MSG723\") is not installed. Please "
                             "check https://www.korvanesoftware.com/dictate/codecs.html to see whether this codec is "
                             "supported in Vantrel Dictate on Linux.");

    // A RIFF header cut short: the WAV reader finds it corrupt, and the
    // platform service's "cannot open" does not hide that.
    const std::string cut = dir + "/cut.wav";
    // Thirty bytes keep the 12-byte RIFF header and only part of the fmt chunk.
    ASSERT_TRUE(WriteFileBytes(cut, ReadFileBytes(Fixture("tone.wav")).substr(0, 30)));
    r = Open(cut, m_temp);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.message, "Cannot open the file \"" + cut + "\" because it is corrupt.");
}

TEST_F(OpenByTypeTest, the_ask_flag_lets_one_message_through_per_load_and_quiet_shows_none) {
    // The presenter is a captureless lambda, so it reaches the list through a static pointer. The
    // list is cleared first in case the test runs more than once.
    static std::vector<std::string>* shown = new std::vector<std::string>;
    shown->clear();
    LSetOpenFileMessagePresenter([](void*, const char* text) { shown->push_back(text); });
    const std::string dir = MakeTempDir("ask");
    const std::string a = dir + "/a.xyz", b = dir + "/b.xyz";
    ASSERT_TRUE(WriteFileBytes(a, "nothing"));
    ASSERT_TRUE(WriteFileBytes(b, "nothing"));
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    LSoundSource source;
    // A quiet failure shows nothing and leaves the ask flag at 1 for a later non-quiet open.
    EXPECT_EQ(LOpenSoundFileByType(source, a.c_str(), context, true, m_temp.c_str()), 2);
    EXPECT_TRUE(shown->empty());
    EXPECT_EQ(ask, 1);
    // The first non-quiet failure shows its text and clears the flag. The next failure, for b, is
    // recorded in the context but not shown.
    EXPECT_EQ(LOpenSoundFileByType(source, a.c_str(), context, false, m_temp.c_str()), 2);
    EXPECT_EQ(LOpenSoundFileByType(source, b.c_str(), context, false, m_temp.c_str()), 2);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_NE((*shown)[0].find(a), std::string::npos);
    EXPECT_NE(context.LastMessage().find(b), std::string::npos);
    LSetOpenFileMessagePresenter(nullptr);
}

TEST_F(OpenByTypeTest, raw_files_open_with_the_saved_raw_options) {
    const std::string raw = m_temp + "/speech.raw";
    // The raw file is 16 kHz signed 16-bit, and it stays stereo because tone.wav is stereo.
    RunOk({"sox", Fixture("tone.wav"), "-r", "16000", "-b", "16", "-e", "signed", "-t", "raw", raw});
    ASSERT_TRUE(LSettingsWrite("RawAudio", "SampleRate", "16000"));
    ASSERT_TRUE(LSettingsWrite("RawAudio", "Channels", "2"));
    // Codec 3 is the code RawTable pairs with signed 16-bit little-endian.
    ASSERT_TRUE(LSettingsWrite("RawAudio", "Codec", "3"));
    const std::string decodeFolder = MakeTempDir("dec");
    OpenResult r = Open(raw, decodeFolder);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.source->SampleRate(), 16000);
    EXPECT_EQ(r.source->Channels(), 2);
    // Frames are bytes / 4: two channels of two bytes each.
    EXPECT_EQ(r.source->GetLength(), int64_t(ReadFileBytes(raw).size() / 4));
    // No dialog was shown, so the flag is still there for a message.
    EXPECT_EQ(LLoadRawOpenParams(true).sampleRate, 8000);
}

TEST_F(OpenByTypeTest, an_installed_raw_options_dialog_is_asked_once_and_can_cancel) {
    const std::string vox = m_temp + "/call.vox";
    ASSERT_TRUE(WriteFileBytes(vox, std::string(4000, '\x37')));
    // Static, so the captureless dialog lambda can count calls and read the answer to give.
    static int asked = 0;
    static bool accept = false;
    asked = 0;
    // The dialog sees the default rate 8000 and changes it to 6000. The change takes effect only
    // when the dialog returns true.
    LSetRawOptionsDialog([](void*, bool isVox, LRawOpenParams* params) {
        ++asked;
        EXPECT_TRUE(isVox);
        EXPECT_EQ(params->sampleRate, 8000);
        params->sampleRate = 6000;
        return accept;
    });
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr);
    LSoundSource source;
    const std::string decodeFolder = MakeTempDir("dec");
    accept = false;
    // Cancelling returns 1 with no message, and the 6000 written by the dialog is not used.
    EXPECT_EQ(LOpenSoundFileByType(source, vox.c_str(), context, false, decodeFolder.c_str()), 1);
    EXPECT_EQ(asked, 1);
    // A cancel is not a failure, so there is no text.
    EXPECT_TRUE(context.LastMessage().empty());
    // The flag was taken: the next file of the load opens with the settings.
    EXPECT_EQ(LOpenSoundFileByType(source, vox.c_str(), context, false, decodeFolder.c_str()), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(source->SampleRate(), 8000);
    ask = 1;
    accept = true;
    // Setting the flag again lets the dialog run once more; this time it accepts, so its 6000 is
    // used.
    EXPECT_EQ(LOpenSoundFileByType(source, vox.c_str(), context, false, decodeFolder.c_str()), 0);
    EXPECT_EQ(source->SampleRate(), 6000);
    LSetRawOptionsDialog(nullptr);
}

// A context stopped while the decoder program runs: its waits end at once as
// cancelled.
class StoppedContext : public LDefaultTaskContext {
public:
    // Not cancelled by query. Only the waits and the sleep report cancellation, which tests the
    // decoder-wait path by itself.
    bool IsCancelled() override { return false; }
    LResult WaitPollSet(LPollSet&, uint32_t) override { return kLCancelled; }
    LResult WaitSignal(LSignalObject&, uint32_t) override { return kLCancelled; }
    LResult Sleep(uint32_t) override { return kLCancelled; }
};

TEST_F(OpenByTypeTest, a_cancelled_decoding_returns_cancelled_and_leaves_nothing) {
    const std::string fake = MakeTempDir("slow");
    WriteScript(fake, "ffmpeg", "exec sleep 30\n");
    PathPrefix path(fake);
    StoppedContext stopped;
    uint8_t ask = 1;
    LOpenFileContext context(&ask, nullptr, &stopped);
    LSoundSource source;
    // A cancelled decode returns 1, shows no message, leaves the ask flag and leaves no Temp files
    // anywhere.
    EXPECT_EQ(LOpenSoundFileByType(source, Fixture("ff.wma").c_str(), context, false, m_temp.c_str()), 1);
    EXPECT_EQ(source->Status(), kSourceEmpty);
    EXPECT_TRUE(context.LastMessage().empty());
    EXPECT_EQ(ask, 1);
    EXPECT_TRUE(FolderEntries(m_temp).empty());
    EXPECT_TRUE(CachedTempFiles().empty());
}

TEST_F(OpenByTypeTest, pc_dart_files_are_rewrapped_as_truespeech_wave) {
    const std::string dart = m_temp + "/memo.dart";
    // 1024 bytes of 0x01, then 3200 bytes of a repeating pattern that the output must carry
    // unchanged.
    std::string content(1024, '\x01');
    for (int i = 0; i < 3200; ++i)
        content.push_back(char(i * 7));
    ASSERT_TRUE(WriteFileBytes(dart, content));
    LDefaultTaskContext task;
    LDecodeTaskData data;
    data.inputPath = dart;
    data.outputPath = m_temp + "/out.wav";
    ASSERT_EQ(LPcDartConvertTask(task, data), 0) << data.failure.Text();
    const std::string wav = ReadFileBytes(data.outputPath);
    // Python's wave module reads the header fields independently.
    std::string out;
    RunOk({SystemPython(), "-c",
           "import struct,sys; b=open(sys.argv[1],'rb').read(); "
           "print(b[:4], struct.unpack('<I',b[4:8])[0], b[8:16], struct.unpack('<IHHIIHHHHH',b[16:42]), b[70:74], "
           "struct.unpack('<I',b[74:78])[0], len(b))",
           data.outputPath},
          &out);
    // Total size 3278 = 78-byte header + 3200 data bytes, and the RIFF size is 3278 − 8 = 3270.
    // The fmt chunk (size 50) sits at offset 12 and "data" at offset 70.
    EXPECT_EQ(out, "b'RIFF' 3270 b'WAVEfmt ' (50, 34, 1, 8000, 1067, 32, 1, 32, 1, 240) b'data' 3200 3278\n");
    // Everything after the 78-byte header is the input with its first 1024 bytes skipped.
    EXPECT_EQ(wav.substr(78), content.substr(1024));

    // A file of no more than its header gives an empty data chunk.
    ASSERT_TRUE(WriteFileBytes(dart, std::string(1000, '\x02')));
    ASSERT_EQ(LPcDartConvertTask(task, data), 0);
    // A 1000-byte input gives the 78-byte header with an empty data chunk.
    EXPECT_EQ(ReadFileBytes(data.outputPath).size(), 78u);

    // An output that cannot be made fails instead of passing an absent file on.
    data.outputPath = m_temp + "/no/such/folder/out.wav";
    // Writing into a folder that does not exist must return 2.
    EXPECT_EQ(LPcDartConvertTask(task, data), 2);
}

// A named pipe opened for reading waits for a writer: every opener of a
// sound file by its path refuses one at once instead, the dispatcher with a
// message that says what the file is.
TEST_F(OpenByTypeTest, a_named_pipe_under_a_sound_files_name_is_refused_at_once) {
    // Each case makes a fresh FIFO under the given name and requires the open to finish and report
    // that it did not wait.
    const std::string dir = MakeTempDir("fifo");
    struct Case {
        const char* name;
        std::function<LSoundSource(const char*)> open;
    } cases[] = {
        {"by-type.wav", nullptr},
        {"x.wav", [](const char* p) { return LOpenWavSource(p); }},
        {"x.aiff",
         [](const char* p) {
             LSoundSource s;
             LOpenAiffSource(s, p);
             return s;
         }},
        {"x.au",
         [](const char* p) {
             LSoundSource s;
             LOpenAuSource(s, p);
             return s;
         }},
        {"x.gsm", [](const char* p) { return LOpenGsmFile(p); }},
        {"x.voc", [](const char* p) { return LOpenVocSource(p); }},
        {"x.moh", [](const char* p) { return LOpenMohFile(p); }},
        {"x.raw", [](const char* p) { return LOpenRawSource(p, LRawFormatParams()); }},
        {"x.mp3", [](const char* p) { return LSoundSource(new LMpegSoundSource(p, false, true)); }},
        {"x.flac", [](const char* p) { return LOpenExtAudioFileSource(p); }},
        {"x.m4a", [](const char* p) { return LOpenExtAudioFileSource(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = dir + "/" + c.name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        OpenResult r;
        // A case with no opener goes through the by-type dispatcher via Open; the others call that
        // format's opener directly.
        EXPECT_TRUE(EndsWithoutWaitingOnFifo(fifo, [&] {
            if (c.open)
                r.source = c.open(fifo.c_str());
            else
                r = Open(fifo, m_temp);
        }));
        EXPECT_NE(r.source->Status(), kSourceOk);
        if (!c.open) {
            // Only the dispatcher returns a result and message. Its text is the general
            // open-failure text, a blank line, then the named-pipe reason.
            EXPECT_EQ(r.result, kOpenSoundFileFailed);
            EXPECT_EQ(r.message, "Cannot open the file \"" + fifo +
                                     "\". Check it exists and you have read access.\n\n" + "Cannot open \"" + fifo +
                                     "\": it is a named pipe, not a regular file");
        }
    }
    EXPECT_TRUE(CachedTempFiles().empty());
}

TEST_F(OpenByTypeTest, supported_extensions_are_matched_without_case) {
    // Matching ignores case, but the leading dot is required: "wav" without a dot is refused, as
    // are "" and ".wavx".
    for (const char* e : {".wav", ".WAV", ".Mp3", ".ogg", ".opus", ".mkv", ".3gpp", ".moh"})
        EXPECT_TRUE(LIsSupportedSoundFileExtension(e)) << e;
    for (const char* e : {".txt", "wav", "", ".snd", ".m4b", ".wavx"})
        EXPECT_FALSE(LIsSupportedSoundFileExtension(e)) << e;
}

}  // namespace
