// The "Backup Audio" dialog driven as a user does: a fresh installation
// offers a folder and GSM 6.10 WAV, the disc choice disables the folder, an
// empty folder is refused after the overwrite question, the folder chosen in
// the browser and the format picked are what "Backup" writes (with "Don't
// show this again."); "Don't Backup" and Cancel write nothing; without lame
// an MP3 choice is refused beside the format, naming the package; "Restore
// Defaults" brings the question back at once.
#include "app/dialogs/dictation/backup_audio_dialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dictation/backup_audio.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/app/dialogs/backup_audio_dialog_support.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/controls/text/control_api_inputs.h"

namespace {

using namespace vd::test;
using Dialog = LBackupAudioDialog;

// Reads one value of the Backup section; the "(none)" default lets a test tell a key that was
// never written from one written empty.
std::string BackupSetting(const char* name) {
    char value[260];
    LSettingsRead("Backup", name, "(none)", value);
    return value;
}

// Takes the four keys the dialog writes as one map, so one comparison checks both what changed and
// what stayed.
std::map<std::string, std::string> AllBackupSettings() {
    std::map<std::string, std::string> all;
    for (const char* name : {"Compression", "CompressCD", "CompressFolder", "HideBackupMessage"})
        all[name] = BackupSetting(name);
    return all;
}

class BackupAudioDialogTest : public ::testing::Test {
protected:
    // Deleting the whole Backup tree makes each test start as a fresh installation; the bubble
    // tips are installed so BubbleText can find the refusal shown beside a control.
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        LSettingsDeleteTree(kLSettingsCurrentUser, "Backup");
    }
    // PATH is put back only when HideLame saved it; an empty saved path means the test left PATH
    // alone.
    void TearDown() override {
        if (!m_savedPath.empty()) setenv("PATH", m_savedPath.c_str(), 1);
    }

    // PATH holds only an empty folder: no lame.
    void HideLame() {
        // Kept so TearDown can restore it; the new PATH holds just an empty temporary folder, so
        // no program on it can be found.
        m_savedPath = std::getenv("PATH");
        setenv("PATH", MakeTempDir("nolame").c_str(), 1);
    }

private:
    std::string m_savedPath;
};

// Reads a control's text through a 260-byte buffer into a string.
std::string Text(LWindow* w, std::int64_t id) {
    char text[260];
    return LGetControlText(w, id, text);
}

TEST_F(BackupAudioDialogTest, a_fresh_start_offers_a_folder_refuses_it_empty_and_writes_what_the_user_chose) {
    const std::string target = MakeTempDir("backups");
    char music[260];
    LGetMusicFolder(music);
    std::string panelTitle, panelStart;
    bool ran = false;
    // The body runs inside the dialog's modal loop; ran is checked afterwards to prove it did run.
    WhenDialogShows([&](LWindow* w) {
        ran = true;
        EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Backup Audio");
        EXPECT_TRUE(LIsButtonChecked(w, Dialog::kFolderChoice));
        EXPECT_FALSE(LIsButtonChecked(w, Dialog::kDisc));
        EXPECT_EQ(Text(w, Dialog::kFolder), "");
        EXPECT_EQ(Items(w, Dialog::kFormat),
                  (std::vector<std::string>{"GSM", "MP3: Constant BitRate 8kb/sec", "MP3: Constant BitRate 16kb/sec",
                                            "WAV: (GSM 6.10) 4kb/sec"}));
        EXPECT_EQ(Selected(w, Dialog::kFormat), "WAV: (GSM 6.10) 4kb/sec");
        char ok[64];
        LGetButtonText(w, kCommandOK, ok, sizeof ok);
        EXPECT_STREQ(ok, "Backup");
        // The folder's controls follow the choice of destination.
        struct Step {
            std::int64_t click;
            bool folderEnabled;
        };
        // Disc first disables the folder and Browse, then the folder choice enables both again, so
        // each state is seen once.
        for (const Step& step : {Step{Dialog::kDisc, false}, Step{Dialog::kFolderChoice, true}}) {
            Click(w, step.click);
            EXPECT_EQ(Control(w, Dialog::kFolder)->isEnabled(), step.folderEnabled) << step.click;
            EXPECT_EQ(Control(w, Dialog::kBrowse)->isEnabled(), step.folderEnabled) << step.click;
        }
        KeepPicture(w->NativeWindow()->grab().toImage(), "backup_audio_dialog_fresh");

        {
            // "Backup" answers the overwrite question without ticking its box and "OK" closes the
            // invalid-folder message; the empty folder keeps the dialog open and writes nothing.
            BoxAnswers boxes({"Backup", "OK"});
            boxes.picture = "backup_audio_dialog_question";
            Click(w, kCommandOK);
            EXPECT_TRUE(w->IsOpen());
            ASSERT_EQ(boxes.seen.size(), 2u);
            EXPECT_EQ(boxes.seen[0].text,
                      "Files Will Be Overwritten|Any previous backups will be overwritten. Would you like to proceed?");
            EXPECT_EQ(boxes.seen[0].checkBox, "Don't show this again.");
            EXPECT_EQ(boxes.seen[0].buttons, (std::vector<std::string>{"Backup", "Don't Backup"}));
            EXPECT_NE(boxes.seen[1].text.find("Invalid Folder Selected For Compression"), std::string::npos)
                << boxes.seen[1].text;
            EXPECT_EQ(BackupSetting("CompressFolder"), "(none)");
        }

        // The folder comes from the browser, which starts in Music.
        QTimer browser;
        // Click blocks inside the file dialog's own modal loop, so this timer polls for the panel,
        // records its title and start folder, points it at the target and accepts it.
        browser.setInterval(20);
        QObject::connect(&browser, &QTimer::timeout, [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible()) return;
            browser.stop();
            panelTitle = panel->windowTitle().toStdString();
            panelStart = panel->directory().absolutePath().toStdString();
            panel->setDirectory(QString::fromStdString(target));
            // The accept runs on the next turn of the event loop, after this timeout handler has
            // returned.
            QTimer::singleShot(0, panel, [panel] { static_cast<QDialog*>(panel)->accept(); });
        });
        browser.start();
        Click(w, Dialog::kBrowse);
        EXPECT_EQ(Text(w, Dialog::kFolder), target);
        PickFormat(w, "MP3: Constant BitRate 16kb/sec");

        // This answer is "+Backup"; after it, HideBackupMessage reads "1" below.
        BoxAnswers boxes({"+Backup"});
        Click(w, kCommandOK);
        EXPECT_EQ(boxes.seen.size(), 1u);
    });
    // A null owner; the result is true because the dialog ended with "Backup".
    EXPECT_TRUE(LRunBackupAudioDialog(nullptr));
    EXPECT_TRUE(ran);
    EXPECT_EQ(panelTitle, "Browse for Local or Network Folder");
    EXPECT_EQ(panelStart, music);
    // Compression is the format's place in the list: "MP3: Constant BitRate 16kb/sec" is the third
    // item, so 2; the disc was not chosen, so CompressCD is 0.
    EXPECT_EQ(AllBackupSettings(),
              (std::map<std::string, std::string>{
                  {"Compression", "2"}, {"CompressCD", "0"}, {"CompressFolder", target}, {"HideBackupMessage", "1"}}));

    // Asked no more: "Backup" writes the disc choice at once.
    WhenDialogShows([&](LWindow* w) {
        EXPECT_EQ(Text(w, Dialog::kFolder), target);
        EXPECT_EQ(Selected(w, Dialog::kFormat), "MP3: Constant BitRate 16kb/sec");
        Click(w, Dialog::kDisc);
        // With HideBackupMessage at 1 no box is expected; an empty answer list catches any that
        // does show.
        BoxAnswers boxes({});
        Click(w, kCommandOK);
        EXPECT_TRUE(boxes.seen.empty());
    });
    EXPECT_TRUE(LRunBackupAudioDialog(nullptr));
    EXPECT_EQ(BackupSetting("CompressCD"), "1");
    EXPECT_EQ(BackupSetting("CompressFolder"), target);
}

TEST_F(BackupAudioDialogTest, dont_backup_and_cancel_write_nothing) {
    LSettingsWrite("Backup", "Compression", "1");
    LSettingsWrite("Backup", "CompressCD", "1");
    LSettingsWrite("Backup", "CompressFolder", "/srv/backups");
    LSettingsWrite("Backup", "HideBackupMessage", "0");
    // Snapshot of the written values; neither "Don't Backup" nor Cancel may change any of them.
    const auto before = AllBackupSettings();
    WhenDialogShows([&](LWindow* w) {
        EXPECT_TRUE(LIsButtonChecked(w, Dialog::kDisc));
        EXPECT_EQ(Text(w, Dialog::kFolder), "/srv/backups");
        EXPECT_FALSE(Control(w, Dialog::kFolder)->isEnabled());
        // Compression 1 selects the second item, as the index rule traced in the first test gives.
        EXPECT_EQ(Selected(w, Dialog::kFormat), "MP3: Constant BitRate 8kb/sec");
        Click(w, Dialog::kFolderChoice);
        Type(w, Dialog::kFolder, "/elsewhere");
        PickFormat(w, "GSM");
        // "Don't Backup" leaves the dialog open, so Cancel must still end it, and the run answers
        // false.
        BoxAnswers boxes({"Don't Backup"});
        Click(w, kCommandOK);
        EXPECT_EQ(boxes.seen.size(), 1u);
        EXPECT_TRUE(w->IsOpen());
        Click(w, kCommandCancel);
    });
    EXPECT_FALSE(LRunBackupAudioDialog(nullptr));
    EXPECT_EQ(AllBackupSettings(), before);
}

TEST_F(BackupAudioDialogTest, without_lame_mp3_is_refused_beside_the_format_and_restore_defaults_asks_again) {
    // With the question hidden and a folder set, the only refusal left is the missing encoder.
    LSettingsWrite("Backup", "HideBackupMessage", "1");
    LSettingsWrite("Backup", "CompressFolder", "/srv/backups");
    HideLame();
    WhenDialogShows([&](LWindow* w) {
        // Both MP3 items are refused the same way: no box, the dialog stays open, focus goes to
        // the format list and the bubble names the package.
        for (const char* mp3 : {"MP3: Constant BitRate 8kb/sec", "MP3: Constant BitRate 16kb/sec"}) {
            PickFormat(w, mp3);
            BoxAnswers boxes({});
            Click(w, kCommandOK);
            EXPECT_TRUE(boxes.seen.empty()) << mp3;
            EXPECT_TRUE(w->IsOpen());
            EXPECT_TRUE(HasFocus(w, Dialog::kFormat));
            EXPECT_NE(BubbleText(w).find("Debian package \"lame\""), std::string::npos) << BubbleText(w);
        }
        KeepPicture(w->NativeWindow()->grab().toImage(), "backup_audio_dialog_no_lame");
        // A refused choice writes no format.
        EXPECT_EQ(BackupSetting("Compression"), "(none)");

        // Restore Defaults clears the bubble, writes HideBackupMessage 0 at once (before Cancel)
        // and resets the controls to the fresh-installation state.
        Click(w, kCommandRestoreDefaults);
        EXPECT_EQ(BubbleText(w), "");
        EXPECT_EQ(BackupSetting("HideBackupMessage"), "0");
        EXPECT_TRUE(LIsButtonChecked(w, Dialog::kFolderChoice));
        EXPECT_EQ(Text(w, Dialog::kFolder), "");
        EXPECT_EQ(Selected(w, Dialog::kFormat), "WAV: (GSM 6.10) 4kb/sec");
        Click(w, kCommandCancel);
    });
    EXPECT_FALSE(LRunBackupAudioDialog(nullptr));
    // Cancel does not undo the question's return, and the stored folder remains, because Restore
    // Defaults changed only the controls.
    EXPECT_EQ(BackupSetting("HideBackupMessage"), "0");
    EXPECT_EQ(BackupSetting("CompressFolder"), "/srv/backups");
}

}  // namespace
