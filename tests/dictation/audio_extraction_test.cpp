// Extracting the audio of dictations for a backup: the WAV files soxi reads
// in the backup folder, numbered names after one question, and the private
// temporary folder gone however the job ends.
#include "dictation/audio_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dictation/backup_copy.h"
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
bool g_apply = true;
bool AnswerQuestion(void* parentWindow) {
    EXPECT_EQ(parentWindow, &g_asked);
    ++g_asked;
    return g_apply;
}

std::string Soxi(const std::string& option, const std::string& path) {
    const ToolResult r = RunTool({"soxi", option, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("sox", "soxi");
        UseFreshDataFolder();
        backupFolder = MakeTempDir("backup");
        LSettingsWrite("Backup", "Folder", backupFolder.c_str());
        g_asked = 0;
        g_apply = true;
        request.parentWindow = &g_asked;
        request.askToNumber = AnswerQuestion;
        char caches[260];
        LGetCachesFolder(caches);
        cachesBefore = FilesIn(caches);
    }

    LDictation* Add(const char* name, int rate, int channels, int64_t frames, uint8_t recipient = 255) {
        owned.push_back(MakeNoiseDictation(name, rate, channels, frames, recipient));
        request.dictations.Add(owned.back().get());
        return owned.back().get();
    }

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
    for (const Case& c : cases)
        Add("Letter: to/bank", c.rate, c.channels, c.frames);
    ASSERT_EQ(Run(), kLDone) << (task.messages.empty() ? "" : task.messages[0]);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(FilesIn(backupFolder),
              (std::vector<std::string>{"Letter tobank (2).wav", "Letter tobank (3).wav", "Letter tobank.wav"}));
    for (const Case& c : cases) {
        const std::string path = backupFolder + "/" + c.file;
        EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames)) << c.file;
        EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate)) << c.file;
        EXPECT_EQ(Soxi("-c", path), std::to_string(c.channels)) << c.file;
        EXPECT_EQ(Soxi("-b", path), "16") << c.file;
        // soxi's duration equals the dictation's length in frames / rate.
        EXPECT_DOUBLE_EQ(std::atof(Soxi("-D", path).c_str()), static_cast<double>(c.frames) / c.rate) << c.file;
    }
    EXPECT_EQ(task.status[0], "Backing up audio");
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, names_that_leave_nothing_become_untitled_and_recipients_get_their_codec) {
    Add("...", 11025, 1, 1000);
    // Recipient 1 has no saved format file: GSM 06.10.
    Add("To Mary", 22050, 1, 22050, 0);
    ASSERT_EQ(Run(), kLDone) << (task.messages.empty() ? "" : task.messages[0]);
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(FilesIn(backupFolder), (std::vector<std::string>{"To Mary.wav", "Untitled.wav"}));
    EXPECT_EQ(Soxi("-e", backupFolder + "/Untitled.wav"), "Signed Integer PCM");
    EXPECT_EQ(Soxi("-e", backupFolder + "/To Mary.wav"), "GSM");
}

TEST_F(Extraction, refusing_the_numbers_stops_the_job_with_nothing_copied) {
    g_apply = false;
    Add("Same", 8000, 1, 800);
    Add("Same", 8000, 1, 800);
    Add("Same", 8000, 1, 800);
    EXPECT_EQ(Run(), kLCancelled);
    EXPECT_EQ(g_asked, 1);
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_dictation_without_audio_fails_naming_it) {
    Add("Fine", 8000, 1, 800);
    Add("Silent one", 8000, 1, 0);
    EXPECT_EQ(Run(), kLFailed);
    ASSERT_FALSE(task.messages.empty());
    EXPECT_EQ(task.messages.back(), "The following dictation could not be saved:\n\nSilent one");
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_cancel_while_saving_stops_with_nothing_copied) {
    Add("Long", 44100, 2, 44100 * 4);
    task.cancelAfter = 3;
    EXPECT_EQ(Run(), kLCancelled);
    EXPECT_TRUE(task.messages.empty());
    EXPECT_TRUE(FilesIn(backupFolder).empty());
    ExpectNoTemporaryFolder();
}

TEST_F(Extraction, a_missing_backup_folder_fails_with_its_message) {
    const std::string gone = backupFolder + "/gone";
    LSettingsWrite("Backup", "Folder", gone.c_str());
    Add("Fine", 8000, 1, 800);
    EXPECT_EQ(Run(), kLFailed);
    EXPECT_EQ(task.messages, std::vector<std::string>{"The backup folder \"" + gone + "\" was not found."});
    ExpectNoTemporaryFolder();
}

}  // namespace
