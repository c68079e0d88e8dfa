// Extracting the audio of dictations for a backup: the compressed WAV files
// soxi reads in the backup folder, numbered names after one question, and
// the private temporary folder gone however the job ends.
#include "dictation/audio_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dictation/backup_audio.h"
#include "dictation/dictation_record.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/dictation/dct_test_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/extraction_test_support.h"

namespace {

using namespace vd::test;

// The stand-in for the message box: counts the questions, answers as told.
int g_asked = 0;
// SetUp resets g_asked and g_apply before each test, so a refusal scripted in one test does not
// carry into the next.
bool g_apply = true;
// SetUp points the request's parentWindow at g_asked. Any other pointer arriving here fails the
// expectation, which checks that the extraction passes the window through unchanged. The call is
// then counted and the scripted answer returned.
bool AnswerQuestion(void* parentWindow) {
    EXPECT_EQ(parentWindow, &g_asked);
    ++g_asked;
    return g_apply;
}

// Runs soxi with one option and keeps only the first line of its output, so the trailing newline
// is dropped and the result compares equal to a bare value such as "8000". A non-zero exit reports
// soxi's error text.
std::string Soxi(const std::string& option, const std::string& path) {
    const ToolResult r = RunTool({"soxi", option, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

// The backup's default compression: GSM 6.10 in WAV at 8000 Hz, mono, as
// long as the dictation within one GSM block (320 samples).
void ExpectCompressed(const std::string& path, double seconds) {
    EXPECT_EQ(Soxi("-e", path), "GSM") << path;
    EXPECT_EQ(Soxi("-r", path), "8000") << path;
    EXPECT_EQ(Soxi("-c", path), "1") << path;
    // The 0.04 s tolerance is one 320-sample block at 8000 Hz (320 / 8000 = 0.04).
    EXPECT_NEAR(std::atof(Soxi("-D", path).c_str()), seconds, 0.04) << path;
}

// Before each test the fixture makes a fresh data folder and an empty backup folder, and stores
// the backup folder as the CompressFolder setting with Compression 3 and CompressCD 0. It also
// snapshots the caches folder so leftovers can be found afterwards.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        // The assertions run sox and soxi themselves, so both tools must be available.
        VD_REQUIRE_TOOLS("sox", "soxi");
        UseFreshDataFolder();
        backupFolder = MakeTempDir("backup");
        LSettingsWrite("Backup", "CompressFolder", backupFolder.c_str());
        // Compression "3" is the setting that ExpectCompressed checks as GSM in WAV at 8000 Hz
        // mono.
        LSettingsWrite("Backup", "Compression", "3");
        LSettingsWrite("Backup", "CompressCD", "0");
        g_asked = 0;
        g_apply = true;
        request.parentWindow = &g_asked;
        request.askToNumber = AnswerQuestion;
        // This listing is the baseline for ExpectNoTemporaryFolder, so anything the job leaves in
        // the caches folder shows up as a difference.
        char caches[260];
        LGetCachesFolder(caches);
        cachesBefore = FilesIn(caches);
    }

    // owned keeps every dictation alive for the whole test, while request.dictations only holds
    // raw pointers to them.
    LDictation* Add(const char* name, int rate, int channels, int64_t frames, uint8_t recipient = 255) {
        owned.push_back(MakeNoiseDictation(name, rate, channels, frames, recipient));
        request.dictations.Add(owned.back().get());
        return owned.back().get();
    }

    // The recording task is kept in the fixture so its status lines, messages and cancel setting
    // can be inspected after the run.
    int Run() { return LExtractDictationAudio(task, request); }

    // Nothing of the job's is left in the caches folder.
    void ExpectNoTemporaryFolder() {
        char caches[260];
        LGetCachesFolder(caches);
        EXPECT_EQ(FilesIn(caches), cachesBefore);
    }

    std::string backupFolder;
    std::vector<std::string> cachesBefore;
    std::vector<std::unique_ptr<LDictation>> owned;
    LExtractAudioRequest request;
    RecordingTask task;
};

TEST_F(Extraction, same_names_are_numbered_after_one_question_and_keep_their_audio) {
    struct Case {
        int rate;
        int channels;
        int64_t frames;
        const char* file;
    } cases[] = {
        {8000, 1, 8000, "Letter tobank.wav"},
        {22050, 2, 55125, "Letter tobank (2).wav"},
        {44100, 1, 33075, "Letter tobank (3).wav"},
    };
    // All three dictations get the same name. The expected files show ':' and '/' dropped ("Letter
    // tobank"). The first keeps the plain name, and the second and third get " (2)" and " (3)" in
    // the order they were added.
    for (const Case& c : cases)
        Add("Letter: to/bank", c.rate, c.channels, c.frames);
    ASSERT_EQ(Run(), kLDone) << (task.messages.empty() ? "" : task.messages[0]);
    // A single question covers all the clashing names, not one question per clash.
    EXPECT_EQ(g_asked, 1);
    // The expected list is in byte order: ' ' sorts before '.', so the numbered names come first.
    EXPECT_EQ(FilesIn(backupFolder),
              (std::vector<std::string>{"Letter tobank (2).wav", "Letter tobank (3).wav", "Letter tobank.wav"}));
    for (const Case& c : cases)
        ExpectCompressed(backupFolder + "/" + c.file, static_cast<double>(c.frames) / c.rate);
    EXPECT_EQ(task.status[0], "Backing up audio");
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, names_that_leave_nothing_become_untitled_and_recipient_formats_are_backed_up_too) {
    // "..." leaves nothing usable for a file name, and the test expects it to become Untitled.wav.
    Add("...", 11025, 1, 1000);
    // Recipient 1 has no saved format file: GSM 06.10 at 22050 Hz, which
    // the backup reads and compresses like any other.
    Add("To Mary", 22050, 1, 22050, 0);
    ASSERT_EQ(Run(), kLDone) << (task.messages.empty() ? "" : task.messages[0]);
    // No two names clash here, so the numbering question is never asked.
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(FilesIn(backupFolder), (std::vector<std::string>{"To Mary.wav", "Untitled.wav"}));
    ExpectCompressed(backupFolder + "/Untitled.wav", 1000.0 / 11025);
    // The recipient's GSM file ends on a whole block: 69 blocks of 320.
    ExpectCompressed(backupFolder + "/To Mary.wav", 69 * 320 / 22050.0);
}

TEST_F(Extraction, refusing_the_numbers_stops_the_job_with_nothing_copied) {
    g_apply = false;
    Add("Same", 8000, 1, 800);
    Add("Same", 8000, 1, 800);
    Add("Same", 8000, 1, 800);
    // Refusing the numbers gives kLCancelled with the backup folder still empty, even for the
    // first "Same", whose name needs no number.
    EXPECT_EQ(Run(), kLCancelled);
    EXPECT_EQ(g_asked, 1);
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_dictation_without_audio_fails_naming_it) {
    Add("Fine", 8000, 1, 800);
    // Zero frames means no audio. The whole job fails, and even "Fine" is absent from the backup
    // folder.
    Add("Silent one", 8000, 1, 0);
    EXPECT_EQ(Run(), kLFailed);
    ASSERT_FALSE(task.messages.empty());
    // The last message names the failing dictation after a blank line.
    EXPECT_EQ(task.messages.back(), "The following dictation could not be saved:\n\nSilent one");
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_cancel_while_saving_stops_with_nothing_copied) {
    // Four seconds of 44100 Hz stereo give the job enough work for the cancel set up on the next
    // line to arrive part way through.
    Add("Long", 44100, 2, 44100 * 4);
    task.cancelAfter = 3;
    EXPECT_EQ(Run(), kLCancelled);
    EXPECT_TRUE(task.messages.empty());
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_missing_backup_folder_fails_with_its_message) {
    const std::string gone = backupFolder + "/gone";
    // This overrides the folder written in SetUp with a path under the backup folder that is never
    // created.
    LSettingsWrite("Backup", "CompressFolder", gone.c_str());
    Add("Fine", 8000, 1, 800);
    EXPECT_EQ(Run(), kLFailed);
    // Exactly one message is expected, the missing-folder text.
    EXPECT_EQ(task.messages,
              std::vector<std::string>{"Backup directory does not exist. Please check the folder name and try again."});
    ExpectNoTemporaryFolder();
}

}  // namespace
