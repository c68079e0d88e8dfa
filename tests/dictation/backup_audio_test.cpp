// Backing up dictation audio to a folder: what sox, soxi and ffprobe read
// from each compression, existing backups kept unless the user says
// otherwise (cmp), and a missing MP3 encoder refusing before anything is
// written.
#include "dictation/backup_audio.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/net_test_support.h"

namespace {

using namespace vd::test;
using vd::nettest::RecordingTask;

// When there is no newline, find returns npos and substr keeps the whole text.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Returns soxi's answer for one option as a single line, reporting soxi's error text on a non-zero
// exit.
std::string Soxi(const std::string& option, const std::string& path) {
    const ToolResult r = RunTool({"soxi", option, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return FirstLine(r.out);
}

// A sox-made WAV of noise with the rate, channels and length.
std::string MakeWav(const std::string& folder, const std::string& name, int rate, int channels, double seconds) {
    const std::string path = folder + "/" + name;
    // -n takes no input and synth makes pink noise. -b 16 writes 16-bit samples, and vol 0.3
    // lowers the level. std::to_string(seconds) gives a decimal such as "1.300000" as the length.
    const ToolResult r = RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                                  path, "synth", std::to_string(seconds), "pinknoise", "vol", "0.3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// Each test gets a fresh data folder plus empty source and destination folders; the request writes
// into `to`, with toDisc set to 0.
class BackupAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // The checks themselves run each of these tools, and lame is the MP3 encoder the MP3
        // choices need.
        VD_REQUIRE_TOOLS("sox", "soxi", "ffprobe", "lame", "cmp");
        UseFreshDataFolder();
        from = MakeTempDir("from");
        to = MakeTempDir("to");
        request.folder = to;
        request.toDisc = 0;
    }

    std::string from;
    std::string to;
    LBackupAudioRequest request;
    RecordingTask task;
};

TEST_F(BackupAudio, gsm_wav_is_gsm_at_8000_hz_with_the_source_duration) {
    struct Case {
        int rate;
        int channels;
        double seconds;
    } cases[] = {{8000, 1, 1.0}, {22050, 2, 1.3}, {44100, 1, 0.77}};
    for (const Case& c : cases) {
        const std::string name = "r" + std::to_string(c.rate) + ".wav";
        request.paths.push_back(MakeWav(from, name, c.rate, c.channels, c.seconds));
    }
    // Compression 3 is the GSM-in-WAV choice.
    request.compression = 3;
    ASSERT_EQ(LCompressAndCopyFiles(task, request), kLDone) << task.AllMessages();
    for (const Case& c : cases) {
        const std::string out = to + "/r" + std::to_string(c.rate) + ".wav";
        EXPECT_EQ(Soxi("-e", out), "GSM") << out;
        EXPECT_EQ(Soxi("-r", out), "8000") << out;
        EXPECT_EQ(Soxi("-c", out), "1") << out;
        // Within one block of GSM 6.10 in WAV (320 samples, 40 ms).
        EXPECT_NEAR(std::atof(Soxi("-D", out).c_str()), c.seconds, 0.04) << out;
    }
    // The names are in byte order ('2' < '4' < '8'), and the folder holds nothing but the three
    // backups.
    EXPECT_EQ(AllEntriesIn(to), (std::vector<std::string>{"r22050.wav", "r44100.wav", "r8000.wav"}));
}

TEST_F(BackupAudio, mp3_choices_are_constant_8_and_16_kbps) {
    // One 3-second source is encoded once for each MP3 choice, each time into its own folder so
    // the second run finds no earlier file.
    request.paths.push_back(MakeWav(from, "speech.wav", 22050, 1, 3.0));
    for (int compression : {1, 2}) {
        const std::string folder = MakeTempDir("mp3");
        request.folder = folder;
        request.compression = compression;
        ASSERT_EQ(LCompressAndCopyFiles(task, request), kLDone) << task.AllMessages();
        const std::string out = folder + "/speech.mp3";
        const ToolResult probe = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=codec_name,bit_rate", "-of", "default=nw=1", out});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        const auto fields = ParseKeyValueLines(probe.out);
        EXPECT_EQ(fields.at("codec_name")[0], "mp3");
        // Compression 1 must give 8000 bit/s and compression 2 must give 16000 bit/s, compared as
        // the text ffprobe prints.
        EXPECT_EQ(fields.at("bit_rate")[0], compression == 1 ? "8000" : "16000");
        // Constant: every frame has the size of the first, give or take the
        // padding byte.
        const ToolResult packets = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "packet=size", "-of", "csv=p=0", out});
        std::set<int> sizes;
        // Walks the output line by line, skipping empty lines. When no newline is left, end is
        // npos, so substr takes the rest and `at` jumps to the end.
        for (size_t at = 0; at < packets.out.size();) {
            const size_t end = packets.out.find('\n', at);
            const std::string line = packets.out.substr(at, end - at);
            if (!line.empty()) sizes.insert(std::atoi(line.c_str()));
            at = end == std::string::npos ? packets.out.size() : end + 1;
        }
        ASSERT_FALSE(sizes.empty());
        // A spread of at most one byte between the largest and smallest packet allows only for the
        // padding byte.
        EXPECT_LE(*sizes.rbegin() - *sizes.begin(), 1) << packets.out;
    }
}

TEST_F(BackupAudio, plain_gsm_copies_gsm_sources_unchanged_and_encodes_the_rest) {
    // A space and '#' in the name check that it reaches the tools intact; the output keeps it as
    // "a b#.gsm".
    const std::string wav = MakeWav(from, "a b#.wav", 8000, 1, 0.5);
    const std::string gsm = from + "/already.gsm";
    // sox picks GSM from the .gsm extension, giving a real GSM source to be copied.
    ASSERT_EQ(RunTool({"sox", wav, "-r", "8000", "-c", "1", gsm}).exitCode, 0);
    request.paths = {gsm, wav};
    // Compression 0 is plain GSM.
    request.compression = 0;
    ASSERT_EQ(LCompressAndCopyFiles(task, request), kLDone) << task.AllMessages();
    // cmp exits 0 only when the two files are byte-for-byte equal, so the GSM source must arrive
    // unchanged.
    EXPECT_EQ(RunTool({"cmp", gsm, to + "/already.gsm"}).exitCode, 0);
    // sox decodes the encoded one to the source's length, rounded up to
    // whole 160-sample frames.
    const std::string encoded = to + "/a b#.gsm";
    EXPECT_EQ(Soxi("-e", encoded), "GSM");
    // Decodes to raw signed 16-bit samples on stdout; two bytes per sample, so size / 2 is the
    // sample count.
    const ToolResult decoded = RunTool({"sox", encoded, "-t", "raw", "-e", "signed", "-b", "16", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const long frames = std::atol(Soxi("-s", wav).c_str());
    // soxi -s gives the source's sample count. A 0.5 s source at 8000 Hz has 4000 samples, and
    // (4000 + 159) / 160 × 160 stays 4000, exactly 25 frames. A 4001-sample source would give
    // 4160.
    EXPECT_EQ(static_cast<long>(decoded.out.size() / 2), (frames + 159) / 160 * 160);
}

// The stand-in for the question box: answers as told, counts the questions.
int g_questions = 0;
int g_answer = 2;
bool g_forAll = true;
// Ignores the window and the file name, sets *forAll to the scripted value and returns g_answer.
int Answer(void*, const char*, bool* forAll) {
    ++g_questions;
    *forAll = g_forAll;
    return g_answer;
}

TEST_F(BackupAudio, existing_backups_follow_the_answer_given_for_all) {
    struct Case {
        int answer;
        int status;
        bool replaced;
    } cases[] = {{2, kLDone, false}, {3, kLCancelled, false}, {1, kLDone, true}};
    for (const Case& c : cases) {
        const std::string folder = MakeTempDir("existing");
        request.folder = folder;
        request.paths.clear();
        for (const char* name : {"one", "two", "three"}) {
            request.paths.push_back(MakeWav(from, std::string(name) + ".wav", 8000, 1, 0.3));
            // The earlier "backup" under each source's name is plain text, so every source
            // clashes, and a replaced file differs from it.
            WriteFileBytes(folder + "/" + name + ".wav", std::string("earlier backup of ") + name);
        }
        const std::string keep = MakeTempDir("keep");
        // This copy of the folder's earlier contents is taken before the run; cmp -s compares
        // against it afterwards.
        RunTool({"cp", "-a", folder + "/.", keep});
        g_questions = 0;
        g_answer = c.answer;
        request.askOverwrite = &Answer;
        request.compression = 3;
        EXPECT_EQ(LCompressAndCopyFiles(task, request), c.status) << task.AllMessages();
        // forAll is true, so one answer covers all three clashes.
        EXPECT_EQ(g_questions, 1) << c.answer;
        for (const char* name : {"one", "two", "three"}) {
            const std::string out = folder + "/" + name + ".wav";
            const bool same = RunTool({"cmp", "-s", keep + "/" + name + ".wav", out}).exitCode == 0;
            EXPECT_EQ(same, !c.replaced) << c.answer << " " << name;
            if (c.replaced) {
                // A replaced file is real GSM output, not just a changed file.
                EXPECT_EQ(Soxi("-e", out), "GSM");
            }
        }
        // Exactly the three names remain: a clash is overwritten or kept, never given a new name.
        EXPECT_EQ(AllEntriesIn(folder), (std::vector<std::string>{"one.wav", "three.wav", "two.wav"}));
    }
}

TEST_F(BackupAudio, without_the_mp3_encoder_nothing_is_written_and_the_package_is_named) {
    request.paths.push_back(MakeWav(from, "speech.wav", 8000, 1, 0.3));
    request.compression = 1;
    const std::string emptyPath = MakeTempDir("nopath");
    // PATH points at an empty folder so lame cannot be found. It is restored before any assertion,
    // so a failing check cannot leave it changed.
    const std::string oldPath = getenv("PATH");
    setenv("PATH", emptyPath.c_str(), 1);
    const int status = LCompressAndCopyFiles(task, request);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(status, kLFailed);
    ASSERT_EQ(task.messages.size(), 1u);
    // The user's message names the package, and the test expects it to be the same text as the
    // failure record.
    EXPECT_NE(task.messages[0].find("Debian package \"lame\""), std::string::npos) << task.messages[0];
    EXPECT_EQ(task.messages[0], LFailureText());
    // The encoder is found missing before anything is written.
    EXPECT_TRUE(AllEntriesIn(to).empty());
}

TEST_F(BackupAudio, a_cancel_before_the_first_file_writes_nothing_and_work_folders_are_cleared) {
    request.paths.push_back(MakeWav(from, "one.wav", 8000, 1, 0.3));
    request.compression = 3;
    RecordingTask cancelled;
    // The cancel is already set when the call starts, so it is seen before the first file.
    cancelled.cancelled.store(true);
    EXPECT_EQ(LCompressAndCopyFiles(cancelled, request), kLCancelled);
    EXPECT_TRUE(AllEntriesIn(to).empty());
    // The private work folders hold nothing of either run.
    ASSERT_EQ(LCompressAndCopyFiles(task, request), kLDone) << task.AllMessages();
    char data[260];
    LGetProgramDataFolder(data);
    EXPECT_TRUE(AllEntriesIn(std::string(data) + "/TempCopy").empty());
    struct stat st = {};
    ASSERT_EQ(stat((std::string(data) + "/TempCopy").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, and 0700 means owner-only access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BackupAudio, refusals_name_their_cause) {
    struct Case {
        const char* what;
        std::string folder;
        std::string path;
        int compression;
        const char* message;
    } cases[] = {
        {"missing folder", to + "/gone", MakeWav(from, "x.wav", 8000, 1, 0.1), 3,
         "Backup directory does not exist. Please check the folder name and try again."},
        {"missing source", to, from + "/missing.wav", 3, "File was not found."},
        {"unreadable audio", to, from + "/text.wav", 3, "Audio could not be read from file"},
        {"unknown format", to, MakeWav(from, "y.wav", 8000, 1, 0.1), 4, "Invalid output format"},
    };
    // The cases array only stores this path; its contents are written here, before the loop reads
    // them. x.wav and y.wav were made while the array was initialised.
    WriteFileBytes(from + "/text.wav", "this is not audio at all");
    for (const Case& c : cases) {
        // A fresh task per case means each case's message list holds only its own message.
        RecordingTask one;
        request.folder = c.folder;
        request.paths = {c.path};
        request.compression = c.compression;
        EXPECT_EQ(LCompressAndCopyFiles(one, request), kLFailed) << c.what;
        EXPECT_EQ(one.messages, std::vector<std::string>{c.message}) << c.what;
    }
    // `to` stays empty: the first case's folder is never created, and every other case fails
    // before writing.
    EXPECT_TRUE(AllEntriesIn(to).empty());
}

}  // namespace
