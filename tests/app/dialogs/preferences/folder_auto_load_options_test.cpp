// The "Dock (Audio File Transfer)" options driven as a user does: a fresh
// installation shows the Documents folder with sub-folders on and the newer-
// files choice off and disabled ("N/A"); OK refuses an empty folder, one that
// does not exist, a file and the program's own folders, beside the field; auto-send without a default
// recipient is refused at its box; OK writes the choices the import reads.
#include "app/dialogs/preferences/folder_auto_load_options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/controls/text/control_api_inputs.h"

namespace {

using namespace vd::test;
using Page = LAutoLoadOptionsDialog;

constexpr const char* kOwnFolder = "This folder holds Vantrel Dictate's own files, please select another folder";

// Reads one value from the "Dock" section. "(none)" comes back when the value is absent, which
// lets the tests tell a value that was never written from any stored one such as "0".
std::string Setting(const char* name) {
    char value[260];
    LSettingsRead("Dock", name, "(none)", value);
    return value;
}

// Each test starts with no "Dock" settings, so the dialog shows its fresh-installation defaults.
// Send/Default is set to "-1", the state in which the first test expects auto-send to be refused
// for lack of a default recipient.
class AutoLoadOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        // Bubble tips are installed so the refusals checked through BubbleText have somewhere to
        // appear.
        LInstallBubbleTips();
        LSettingsDeleteTree(kLSettingsCurrentUser, "Dock");
        LSettingsWrite("Send", "Default", "-1");
    }
};

TEST_F(AutoLoadOptionsTest, fresh_settings_show_documents_and_ok_refuses_a_folder_that_is_not_one) {
    char documents[260];
    LGetDocumentsFolder(documents);
    // The temporary folder holds a plain file, so the refusal list can type a path that exists but
    // is not a folder.
    const std::string folder = MakeTempDir("recorder");
    ASSERT_TRUE(WriteFileBytes(folder + "/a file", "x"));
    bool ran = false;
    // ran is checked after the dialog closes, because if this body never ran, none of the
    // expectations inside it would fire.
    WhenDialogShows([&](LWindow* w) {
        ran = true;
        char text[260];
        EXPECT_STREQ(LGetControlText(w, Page::kFolder, text), documents);
        EXPECT_TRUE(LIsButtonChecked(w, Page::kRecursive));
        EXPECT_FALSE(LIsButtonChecked(w, Page::kDeleteFiles));
        EXPECT_FALSE(LIsButtonChecked(w, Page::kOnlyNewFiles));
        EXPECT_FALSE(Control(w, Page::kOnlyNewFiles)->isEnabled());
        EXPECT_FALSE(LIsButtonChecked(w, Page::kAutoSend));
        KeepPicture(w->NativeWindow()->grab().toImage(), "folder_auto_load_options_fresh");

        struct Refusal {
            std::string typed;
            const char* message;
        };
        // Each entry pairs the typed text with the bubble expected for it. A missing path and a
        // file get the same message, and both of the program's own folders share kOwnFolder.
        const Refusal refusals[] = {
            {"", "Please select the folder you want to dock files from."},
            {folder + "/missing", "This folder does not exist, please select a valid folder"},
            {folder + "/a file", "This folder does not exist, please select a valid folder"},
            // The program's own files are no recordings to take in.
            {LGetWorkingDataFolder(), kOwnFolder},
            {std::string(LGetCurrentFolder()) + "/", kOwnFolder},
        };
        // For every refusal, OK must leave the dialog open, return focus to the folder field and
        // show that entry's message. SCOPED_TRACE puts the typed path into any failure report.
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.typed);
            Type(w, Page::kFolder, r.typed.c_str());
            Click(w, kCommandOK);
            EXPECT_TRUE(w->IsOpen());
            EXPECT_TRUE(HasFocus(w, Page::kFolder));
            EXPECT_EQ(BubbleText(w), r.message);
        }
        // No recipient: the box does not stay checked.
        Click(w, Page::kAutoSend);
        // With Send/Default at "-1" from SetUp, the click does not leave the box checked.
        EXPECT_FALSE(LIsButtonChecked(w, Page::kAutoSend));
        EXPECT_EQ(BubbleText(w), "You must create a recipient for the Auto Send feature to work");
        KeepPicture(w->NativeWindow()->grab().toImage(), "folder_auto_load_options_refused");

        // Recursive starts checked and DeleteFiles unchecked, so one click on each gives the
        // stored "0" and "1" checked below.
        Type(w, Page::kFolder, folder.c_str());
        Click(w, Page::kRecursive);
        Click(w, Page::kDeleteFiles);
        Click(w, kCommandOK);
    });
    // The dialog returns true only when it ended with OK.
    EXPECT_TRUE(LRunAutoLoadOptionsDialog(nullptr));
    EXPECT_TRUE(ran);
    EXPECT_EQ(Setting("Folder"), folder);
    EXPECT_EQ(Setting("Recursive"), "0");
    EXPECT_EQ(Setting("DeleteFiles"), "1");
    EXPECT_EQ(Setting("AutoSend"), "0");
    // This OK writes neither LastDate nor Method, so both still read as "(none)".
    EXPECT_EQ(Setting("LastDate"), "(none)");
    EXPECT_EQ(Setting("Method"), "(none)");
}

// A recipient 0 made the default lets auto-send stay checked. A stored LastDate enables the
// newer-files box and shows the date of the last load.
TEST_F(AutoLoadOptionsTest, with_a_last_date_and_a_default_recipient_every_choice_is_open) {
    ASSERT_TRUE(LRecipientAdd(0));
    LSettingsWrite("Send", "Default", "0");
    const std::string folder = MakeTempDir("recorder");
    LSettingsWrite("Dock", "Folder", folder.c_str());
    LSettingsWrite("Dock", "LastDate", "1700000000");
    LSettingsWrite("Dock", "OnlyNewFiles", "1");
    // The date tool formats the same epoch second in local time. Its output ends with a newline,
    // which is why "\n" is appended to the field text before the comparison.
    const ToolResult date = RunTool({"date", "-d", "@1700000000", "+%Y-%m-%d %H:%M:%S"});
    ASSERT_EQ(date.exitCode, 0);
    WhenDialogShows([&](LWindow* w) {
        EXPECT_TRUE(Control(w, Page::kOnlyNewFiles)->isEnabled());
        EXPECT_TRUE(LIsButtonChecked(w, Page::kOnlyNewFiles));
        EXPECT_EQ(Control(w, Page::kModifiedTime)->property("text").toString().toStdString() + "\n", date.out);
        EXPECT_TRUE(Control(w, Page::kModifiedTime)->isEnabled());
        Click(w, Page::kOnlyNewFiles);
        // Unchecking the newer-files box disables the modified-time field.
        EXPECT_FALSE(Control(w, Page::kModifiedTime)->isEnabled());
        Click(w, Page::kAutoSend);
        EXPECT_TRUE(LIsButtonChecked(w, Page::kAutoSend));
        KeepPicture(w->NativeWindow()->grab().toImage(), "folder_auto_load_options_dated");
        Click(w, kCommandOK);
    });
    EXPECT_TRUE(LRunAutoLoadOptionsDialog(nullptr));
    EXPECT_EQ(Setting("OnlyNewFiles"), "0");
    EXPECT_EQ(Setting("AutoSend"), "1");
    // Recursive was never clicked, so it keeps its default of "1".
    EXPECT_EQ(Setting("Recursive"), "1");
    LRecipientRemove(0);
}

// Nothing loaded yet ("LastDate" missing): the box is off and disabled, and
// OK leaves the stored choice as it was instead of writing the box's state.
TEST_F(AutoLoadOptionsTest, a_disabled_newer_files_box_keeps_the_stored_choice) {
    const std::string folder = MakeTempDir("recorder");
    // Three stored states are tried in turn: "0", "1" and no value at all (nullptr).
    for (const char* stored : std::initializer_list<const char*>{"0", "1", nullptr}) {
        SCOPED_TRACE(stored ? stored : "none");
        // Clearing the section on each round also removes LastDate, which is the condition that
        // disables the box.
        LSettingsDeleteTree(kLSettingsCurrentUser, "Dock");
        if (stored) LSettingsWrite("Dock", "OnlyNewFiles", stored);
        WhenDialogShows([&](LWindow* w) {
            EXPECT_FALSE(LIsButtonChecked(w, Page::kOnlyNewFiles));
            EXPECT_FALSE(Control(w, Page::kOnlyNewFiles)->isEnabled());
            EXPECT_EQ(Control(w, Page::kModifiedTime)->property("text").toString().toStdString(), "N/A");
            Type(w, Page::kFolder, folder.c_str());
            Click(w, kCommandOK);
        });
        EXPECT_TRUE(LRunAutoLoadOptionsDialog(nullptr));
        // The stored choice comes back unchanged, or stays absent, even though the box showed
        // unchecked.
        EXPECT_EQ(Setting("OnlyNewFiles"), stored ? stored : "(none)");
        EXPECT_EQ(Setting("Folder"), folder);
        EXPECT_EQ(Setting("Recursive"), "1");
        EXPECT_EQ(Setting("DeleteFiles"), "0");
        EXPECT_EQ(Setting("AutoSend"), "0");
    }
}

// Cancel returns false, and Folder stays unwritten even though "/" was typed.
TEST_F(AutoLoadOptionsTest, cancel_writes_nothing) {
    WhenDialogShows([&](LWindow* w) {
        Type(w, Page::kFolder, "/");
        Click(w, kCommandCancel);
    });
    EXPECT_FALSE(LRunAutoLoadOptionsDialog(nullptr));
    EXPECT_EQ(Setting("Folder"), "(none)");
}

}  // namespace
