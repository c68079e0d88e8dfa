// The folder import over a recorder's folder made by sox, with file times
// set by touch: files come in oldest first and equal times in the order the
// scan finds them; hidden entries, "__MACOSX" and a folder link looping back
// are never entered; a run stopped between two files of the same second
// brings the second in on the next run and nothing twice; a file that fails
// to load keeps its source whatever "DeleteFiles" says; the program's own
// data folder inside the recorder's folder is never a source.
#include "app/main/folder_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/formats/open_by_type.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "foundation/settings_store.h"
#include "dictation/dictation_record.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

using namespace vd::test;

// The recorder's folder: each file with its touch -d time.
struct RecorderFile {
    const char* path;
    const char* time;
};

void MakeSoxFile(const std::string& path) {
    const ToolResult r = RunTool({"sox", "-n", "-r", "8000", "-c", "1", path, "synth", "0.2", "sine", "440"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void Touch(const std::string& path, const char* time) {
    const ToolResult r = RunTool({"touch", "-h", "-d", time, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Loads each file as the program's opener decodes it; a file it cannot
// decode does not become a dictation.
class RecordingHost : public LDockImportHost {
public:
    std::vector<std::string> loaded;   // names relative to the folder
    std::vector<std::string> offered;  // every file handed to the loader
    std::set<std::string> failOnce;    // names whose first load fails
    std::vector<bool> importing;
    std::string folder;

    LWindow* ImportWindow() override { return nullptr; }
    bool RunFolderOptions() override { return true; }
    // The cable gives a new dictation (sent at once when asked to); the
    // list takes it when asked to.
    bool listTakes = false;
    bool cableSends = false;
    int addCalls = 0;
    std::unique_ptr<LDictation> listed;
    LDictation* RecordFromCable() override {
        auto* d = new LDictation();
        if (cableSends) {
            EXPECT_TRUE(d->MoveToFolder(LGetSendFolder())) << d->Result().Text();
        }
        return d;
    }
    bool AddCableDictation(std::unique_ptr<LDictation>&& dictation) override {
        ++addCalls;
        if (listTakes) listed = std::move(dictation);
        return listTakes;
    }
    void SetImporting(bool on) override { importing.push_back(on); }
    bool LoadFile(const char* path, bool) override {
        const std::string name = std::string(path).substr(folder.size() + 1);
        offered.push_back(name);
        if (failOnce.erase(name)) return false;
        uint8_t ask = 0;
        LOpenFileContext context(&ask, nullptr);
        LSoundSource source;
        if (LOpenSoundFileByType(source, path, context, true, MakeTempDir("dec").c_str()) != kOpenSoundFileOk)
            return false;
        loaded.push_back(name);
        return true;
    }
};

class FolderImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        ASSERT_TRUE(ToolsPresentOrFailInCi({"sox", "touch"}));
        LSettingsDeleteTree(kLSettingsCurrentUser, "Dock");
        m_folder = MakeTempDir("dock");
        host.folder = m_folder;
        LSettingsWrite("Dock", "Folder", m_folder.c_str());
    }

    // Makes the files (folders first), then sets every time.
    void MakeFolder(const std::vector<RecorderFile>& files) {
        for (const RecorderFile& file : files) {
            const std::string path = m_folder + "/" + file.path;
            ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
            MakeSoxFile(path);
        }
        for (const RecorderFile& file : files)
            Touch(m_folder + "/" + file.path, file.time);
    }

    std::string m_folder;
    RecordingHost host;
};

TEST_F(FolderImportTest, files_come_oldest_first_and_equal_times_in_scan_order) {
    MakeFolder({{"late.wav", "2024-03-01 09:00:00"},
                {"same.wav", "2024-02-01 12:00:00"},
                {"same.au", "2024-02-01 12:00:00"},
                {"CAPS.WAV", "2024-01-15 08:00:00"},
                {"sub/older.flac", "2023-12-24 18:30:00"},
                {"sub/deeper/oldest.wav", "2023-06-01 07:00:00"},
                {"__MACOSX/resource.wav", "2020-01-01 00:00:00"},
                {".hidden.wav", "2020-01-01 00:00:00"},
                {".trash/deleted.wav", "2020-01-01 00:00:00"}});
    ASSERT_EQ(::symlink(m_folder.c_str(), (m_folder + "/sub/loop").c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(m_folder + "/notes.txt", "not a recording"));

    struct Case {
        const char* recursive;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"1", {"sub/deeper/oldest.wav", "sub/older.flac", "CAPS.WAV", "same.wav", "same.au", "late.wav"}},
        {"0", {"CAPS.WAV", "same.wav", "same.au", "late.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recursive);
        host.loaded.clear();
        LSettingsWrite("Dock", "Recursive", c.recursive);
        LSettingsWrite("Dock", "OnlyNewFiles", "0");
        EXPECT_EQ(LDockImportScan(host), static_cast<int>(c.expected.size()));
        EXPECT_EQ(host.loaded, c.expected);
    }
    // The importing mark is set for the run and cleared at its end.
    EXPECT_EQ(host.importing, (std::vector<bool>{true, false, true, false}));
    char method[260];
    LSettingsRead("Dock", "Method", "", method);
    EXPECT_STREQ(method, "1");
}

// The recorder's folder may be shared: a link is not followed out of it, and
// a FIFO or any other file that is not a regular one is never offered to the
// loader (opening a FIFO would wait for a writer for ever).
TEST_F(FolderImportTest, links_and_fifos_in_the_folder_are_never_offered) {
    MakeFolder({{"real.wav", "2024-02-01 12:00:00"}});
    const std::string outside = MakeTempDir("outside") + "/private.wav";
    MakeSoxFile(outside);
    ASSERT_EQ(::symlink(outside.c_str(), (m_folder + "/link.wav").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_folder + "/fifo.wav").c_str(), 0600), 0);
    LSettingsWrite("Dock", "Recursive", "0");
    LSettingsWrite("Dock", "OnlyNewFiles", "0");
    EXPECT_EQ(LDockImportScan(host), 1);
    EXPECT_EQ(host.offered, std::vector<std::string>{"real.wav"});
}

// A folder named "*.wav" or a FIFO named "*.au" is one more entry of the
// recorder's folder, never the folder a pattern is searched in instead.
TEST_F(FolderImportTest, entries_named_like_a_pattern_hide_no_recording) {
    MakeFolder({{"real.wav", "2024-02-01 12:00:00"},
                {"real.au", "2024-02-02 12:00:00"},
                {"*.wav/planted.wav", "2024-01-01 12:00:00"}});
    ASSERT_EQ(::mkfifo((m_folder + "/*.au").c_str(), 0600), 0);
    LSettingsWrite("Dock", "Recursive", "0");
    LSettingsWrite("Dock", "OnlyNewFiles", "0");
    EXPECT_EQ(LDockImportScan(host), 2);
    EXPECT_EQ(host.offered, (std::vector<std::string>{"real.wav", "real.au"}));
}

TEST_F(FolderImportTest, the_programs_own_folders_are_never_a_source) {
    // The data folder inside the recorder's folder, as Documents holds it by
    // default: what the program keeps there is not taken in.
    LSettingsWrite("Settings", "WorkingDataFolder", (m_folder + "/Vantrel").c_str());
    LSetUpWorkingFoldersAgainForTesting();
    MakeFolder({{"memo.wav", "2024-01-01 10:00:00"},
                {"Vantrel/Current/attached.wav", "2024-01-02 10:00:00"},
                {"Vantrel/Send/sent.au", "2024-01-03 10:00:00"},
                {"Vantrel/kept.wav", "2024-01-04 10:00:00"}});
    LSettingsWrite("Dock", "OnlyNewFiles", "0");
    struct Case {
        std::string folder;
        const char* recursive;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {m_folder, "1", {"memo.wav"}},
        {m_folder + "/Vantrel", "1", {}},
        {m_folder + "/Vantrel/Current", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        host.loaded.clear();
        host.offered.clear();
        LSettingsWrite("Dock", "Folder", c.folder.c_str());
        LSettingsWrite("Dock", "Recursive", c.recursive);
        EXPECT_EQ(LDockImportScan(host), static_cast<int>(c.expected.size()));
        EXPECT_EQ(host.offered, c.expected);
    }
    UseFreshDataFolder();
}

TEST_F(FolderImportTest, a_run_stopped_between_files_of_one_second_resumes_with_the_second) {
    MakeFolder({{"first.wav", "2024-02-01 12:00:00"},
                {"second.au", "2024-02-01 12:00:00"},
                {"earlier.wav", "2024-01-01 12:00:00"}});
    LSettingsWrite("Dock", "OnlyNewFiles", "1");
    host.failOnce = {"second.au"};
    {
        MessageBoxAnswers answers({"Cancel"});
        EXPECT_EQ(LDockImportScan(host), 2);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Dictation Load Failed");
        EXPECT_EQ(answers.seen[0].text, "Failed to load file : " + m_folder + "/second.au");
        EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    }
    EXPECT_EQ(host.loaded, (std::vector<std::string>{"earlier.wav", "first.wav"}));
    EXPECT_EQ(host.importing.back(), false);

    host.loaded.clear();
    EXPECT_EQ(LDockImportScan(host), 1);
    EXPECT_EQ(host.loaded, (std::vector<std::string>{"second.au"}));

    // Everything handled: a third run finds nothing new.
    host.offered.clear();
    EXPECT_EQ(LDockImportScan(host), 0);
    EXPECT_TRUE(host.offered.empty());
    struct stat info {};
    ASSERT_EQ(::stat((m_folder + "/second.au").c_str(), &info), 0);
    EXPECT_EQ(LSettingsReadInt64("Dock", "LastDate", 0), static_cast<std::int64_t>(info.st_mtime));
}

TEST_F(FolderImportTest, delete_after_loading_keeps_the_source_of_a_file_that_failed) {
    MakeFolder({{"good.wav", "2024-01-01 10:00:00"}, {"later.wav", "2024-01-03 10:00:00"}});
    ASSERT_TRUE(WriteFileBytes(m_folder + "/corrupt.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk"));
    Touch(m_folder + "/corrupt.wav", "2024-01-02 10:00:00");
    LSettingsWrite("Dock", "DeleteFiles", "1");
    LSettingsWrite("Dock", "OnlyNewFiles", "1");

    MessageBoxAnswers answers({"Continue"});
    EXPECT_EQ(LDockImportScan(host), 2);
    EXPECT_EQ(host.offered, (std::vector<std::string>{"good.wav", "corrupt.wav", "later.wav"}));
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(::access((m_folder + "/corrupt.wav").c_str(), F_OK), 0);
    EXPECT_NE(::access((m_folder + "/good.wav").c_str(), F_OK), 0);
    EXPECT_NE(::access((m_folder + "/later.wav").c_str(), F_OK), 0);

    // "Continue" passed the corrupt file: it is not offered again.
    host.offered.clear();
    EXPECT_EQ(LDockImportScan(host), 0);
    EXPECT_TRUE(host.offered.empty());
}

TEST_F(FolderImportTest, the_first_run_without_a_method_only_offers_the_methods) {
    struct OfferingHost : RecordingHost {
        int offers = 0;
        void OfferMethods() override { ++offers; }
    } offering;
    MakeFolder({{"a.wav", "2024-01-01 10:00:00"}});
    offering.folder = m_folder;
    LDockImportRun(offering);
    EXPECT_EQ(offering.offers, 1);
    EXPECT_TRUE(offering.offered.empty());
    LSettingsWrite("Dock", "Method", "1");
    LDockImportRun(offering);
    EXPECT_EQ(offering.loaded, (std::vector<std::string>{"a.wav"}));
}

TEST_F(FolderImportTest, a_cable_dictation_the_list_does_not_take_leaves_no_files) {
    UseFreshDataFolder();
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes);
        host.listTakes = takes;
        host.listed.reset();
        LDictation* added = LDockImportFromCable(host);
        EXPECT_EQ(added != nullptr, takes);
        EXPECT_EQ(added, host.listed.get());
        if (takes) {
            EXPECT_TRUE(Exists(added->recordPath));
        }
    }
    const ToolResult left = RunTool({"find", LGetCurrentFolder(), "-name", "*.ddf"});
    EXPECT_EQ(std::count(left.out.begin(), left.out.end(), '\n'), 1);
    char method[260];
    LSettingsRead("Dock", "Method", "", method);
    EXPECT_STREQ(method, "0");
}

TEST_F(FolderImportTest, a_cable_dictation_sent_on_done_stays_listed_with_the_sent_ones) {
    UseFreshDataFolder();
    host.listTakes = true;
    host.cableSends = true;
    EXPECT_EQ(LDockImportFromCable(host), nullptr);
    EXPECT_EQ(host.addCalls, 0);
    LDictationList sent;
    sent.LoadFolder(LGetSendFolder());
    EXPECT_EQ(sent.GetCount(), 1u);
    const ToolResult current = RunTool({"find", LGetCurrentFolder(), "-name", "*.ddf"});
    EXPECT_EQ(current.out, "");
}

}  // namespace
