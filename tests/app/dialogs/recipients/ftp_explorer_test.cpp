// The FTP Explorer on a pyftpdlib tree on 127.0.0.1, driven as a user does:
// the listing comes in Python's order of the tree by the window's rule
// (folders first, then names by bytes); downloads are byte-identical; new,
// renamed and deleted (recursively) entries show on the server's disk; a
// hostile listing never puts a file outside the chosen folder; and from the
// FTP method page the window lists folders only and hands back the server's
// path of the one picked.
#include "app/dialogs/recipients/ftp_explorer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/recipients/recipient_properties.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/ui/controls/file_panel_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/text/text_input_dialog.h"
#include "ui/window/menus.h"

namespace {

using namespace vd::recipienttest;

// The explorer window once it has listed its folder.
LWindow* ListedExplorer() {
    // Waits up to 20 seconds for the list control to appear in a modal window and its status line
    // to show a finished listing; the window is the pane that holds the list.
    LWindow* window = nullptr;
    std::string last;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* list = Find(kFtpListId);
            window = list ? PaneOf(list) : nullptr;
            if (!window) return false;
            char status[260];
            LGetControlText(window, kFtpStatusId, status);
            last = status;
            // The count, or the first row's details once it is selected.
            return last.find(" objects") != std::string::npos || last.rfind("Date Modified:", 0) == 0;
        },
        20000))
        << last;
    // nullptr if the wait timed out; the failed expectation prints the last status text seen.
    return window;
}

// The text of each row, in the order shown.
std::vector<std::string> Rows(LWindow* window) {
    std::vector<std::string> rows;
    char text[260];
    for (int row = 0; row < LListViewGetRowCount(window, kFtpListId); ++row)
        rows.push_back(LListViewGetRowText(window, kFtpListId, row, text));
    return rows;
}

// Selects the named rows and deselects every other, so an empty names list clears the selection.
void SelectOnly(LWindow* window, const std::vector<std::string>& names) {
    for (int row = 0; row < LListViewGetRowCount(window, kFtpListId); ++row) {
        char text[260];
        LListViewGetRowText(window, kFtpListId, row, text);
        LListViewSetRowSelected(window, kFtpListId, row, std::find(names.begin(), names.end(), text) != names.end());
    }
}

// Types the text into the prompt and confirms it.
void AnswerPrompt(QWidget* explorer, const char* text) {
    // Armed before the click that opens the prompt, because the prompt is modal and the click does
    // not return until it closes.
    WhenNextModal(explorer, [text](QWidget*) {
        TypeId(kTextInputFieldId, text);
        ClickId(kCommandOK);
    });
}

class FtpExplorerTest : public ::testing::Test {
protected:
    // The application and bubble tips are set up once for the whole suite.
    static void SetUpTestSuite() {
        GuiApp();
        LInstallBubbleTips();
    }
    // The server is run by Python's pyftpdlib, so the test depends on that module.
    void SetUp() override { VD_REQUIRE_PYTHON_MODULES("pyftpdlib"); }
    void TearDown() override { SettleAndSweep(); }

    // Two folders, one nested; files whose names differ in case, a 300,000-byte random file with a
    // space in its name, and a name outside ASCII, so the sort order and byte-exact downloads are
    // both exercised.
    void MakeTree(const std::string& root) {
        for (const char* dir : {"b_dir/inner", "A_dir"})
            RunTool({"mkdir", "-p", root + "/" + dir});
        WriteFileBytes(root + "/a.txt", "first file\n");
        WriteFileBytes(root + "/B.txt", "second\n");
        WriteFileBytes(root + "/b_dir/x.txt", "x\n");
        WriteFileBytes(root + "/b_dir/inner/deep.txt", "deep\n");
        RunTool({"sh", "-c", "head -c 300000 /dev/urandom > '" + root + "/z 1.bin'"});
        WriteFileBytes(root + "/\xC3\xA9t\xC3\xA9.txt", "accent\n");
    }

    // Runs the explorer on the server from "/" and runs body on the listed window; Cancel closes
    // it if body left it open, and folder receives the path buffer as it stands afterwards.
    bool Explore(vd::ftptest::PyFtpServer& server, int mode, const std::function<void(LWindow*)>& body,
                 std::string* folder = nullptr) {
        char path[260] = "/";
        // Armed before LRunFtpExplorer, which blocks while its window is modal.
        WhenNextModal(nullptr, [&](QWidget*) {
            LWindow* window = ListedExplorer();
            ASSERT_NE(window, nullptr);
            body(window);
            if (window->IsOpen()) ClickId(kCommandCancel);
        });
        const bool ok = LRunFtpExplorer(nullptr, server.Host().c_str(), server.user.c_str(), server.password.c_str(),
                                        path, mode, false, false);
        if (folder) *folder = path;
        return ok;
    }
};

TEST_F(FtpExplorerTest, lists_in_python_order_and_downloads_identical_files) {
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    // Python sorts the entries folders first, then by raw name bytes; for example "A_dir" comes
    // before "b_dir" and "B.txt" before "a.txt", since uppercase ASCII letters have lower byte
    // values.
    const auto sorted = vd::nettest::RunPython(
        "import os,sys\n"
        "for e in sorted(os.scandir(sys.argv[1]), key=lambda e: (not e.is_dir(), os.fsencode(e.name))):\n"
        "    sys.stdout.buffer.write(os.fsencode(e.name) + b'\\n')\n",
        {server.root});
    std::vector<std::string> expected;
    // Each output line is one name; the final newline ends the last one.
    for (std::size_t start = 0, end; (end = sorted.out.find('\n', start)) != std::string::npos; start = end + 1)
        expected.push_back(sorted.out.substr(start, end - start));
    // Six top-level entries: two folders and four files.
    ASSERT_EQ(expected.size(), 6u);

    const std::string target = MakeTempDir("downloads");
    // The download folder is written to SaveAsFolder before the explorer opens.
    ASSERT_TRUE(LSettingsWrite("Settings", "SaveAsFolder", target.c_str()));
    std::vector<std::string> rows;
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        rows = Rows(window);
        KeepPicture(window->NativeWindow()->grab().toImage(), "ftp_explorer_listing");
        // Three files are selected, including the binary one and the one with a non-ASCII name.
        SelectOnly(window, {"a.txt", "z 1.bin", "\xC3\xA9t\xC3\xA9.txt"});
        WhenNextModal(window->NativeWindow(), [&](QWidget* panel) {
            auto* files = qobject_cast<QFileDialog*>(panel);
            ASSERT_NE(files, nullptr);
            // The folder panel that the download opens is answered with the target folder.
            TypeAndAccept(files, QString::fromStdString(target));
        });
        // Open downloads the selection; the panel handler above was armed first because the click
        // blocks while the panel is modal.
        ClickId(kFtpOpenId);
    });
    EXPECT_EQ(rows, expected);
    // cmp exits with 0 only for files with identical bytes.
    for (const char* name : {"a.txt", "z 1.bin", "\xC3\xA9t\xC3\xA9.txt"})
        EXPECT_EQ(RunTool({"cmp", server.root + "/" + name, target + "/" + name}).exitCode, 0) << name;
    // The server's log shows at least one RETR command.
    EXPECT_TRUE(server.Received("RETR"));

    // With "never overwrite" remembered, existing files are skipped without
    // a question.
    ASSERT_TRUE(LSettingsWrite("Settings", "FTPExplorerAlwaysOverwrite", "0"));
    // Local copies that differ from the server, so a download would change them.
    WriteFileBytes(target + "/a.txt", "kept\n");
    WriteFileBytes(target + "/B.txt", "kept too\n");
    int questions = 0;
    // Counts every message box and cancels it; with overwriting turned off, none should appear.
    BoxAnswerer none([&](const std::string&, const std::string&) {
        ++questions;
        return std::string("Cancel");
    });
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        SelectOnly(window, {"a.txt", "B.txt"});
        WhenNextModal(window->NativeWindow(), [&](QWidget* panel) {
            TypeAndAccept(qobject_cast<QFileDialog*>(panel), QString::fromStdString(target));
        });
        ClickId(kFtpOpenId);
    });
    EXPECT_EQ(ReadFileBytes(target + "/a.txt"), "kept\n");
    EXPECT_EQ(ReadFileBytes(target + "/B.txt"), "kept too\n");
    EXPECT_EQ(questions, 0);
}

TEST_F(FtpExplorerTest, new_renamed_and_deleted_entries_show_on_disk) {
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    std::vector<std::string> after;
    // Every box shown is answered with its Delete button, confirming the deletion.
    BoxAnswerer confirm([](const std::string&, const std::string&) { return std::string("Delete"); });
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        QWidget* native = window->NativeWindow();
        // Armed on the explorer's top window, so it waits for the next modal other than the
        // explorer: the name prompt.
        AnswerPrompt(native, "made");
        ClickId(kFtpNewFolderId);
        // Continues only once the new folder exists on the server's disk.
        ASSERT_TRUE(QTest::qWaitFor([&] { return LFileExists((server.root + "/made").c_str()); }, 10000));
        // The window is fetched again after each change, once the status line shows a new listing.
        window = ListedExplorer();
        SelectOnly(window, {"a.txt"});
        AnswerPrompt(native, "renamed.txt");
        ClickId(kFtpRenameId);
        window = ListedExplorer();
        SelectOnly(window, {"b_dir"});
        // b_dir holds a file and a folder with a file, so it is gone from disk only if it is
        // deleted with everything inside.
        ClickId(kFtpDeleteId);
        window = ListedExplorer();
        after = Rows(window);
    });
    EXPECT_TRUE(LFolderExists((server.root + "/made").c_str()));
    EXPECT_FALSE(LFileExists((server.root + "/a.txt").c_str()));
    EXPECT_TRUE(LFileExists((server.root + "/renamed.txt").c_str()));
    EXPECT_FALSE(LFileExists((server.root + "/b_dir").c_str()));
    EXPECT_EQ(std::find(after.begin(), after.end(), "b_dir"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "made"), after.end());
}

// The server lists the file "evil" under the name "../evil"; if the explorer followed that name
// from the target, it would write into parent.
TEST_F(FtpExplorerTest, a_hostile_listing_never_writes_outside_the_chosen_folder) {
    vd::ftptest::FtpServerOptions options;
    options.aliasShown = "../evil";
    options.aliasReal = "evil";
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start(options));
    RunTool({"mkdir", "-p", server.root + "/sub"});
    // The file "../evil" would reach from /sub, with different content from the one inside.
    WriteFileBytes(server.root + "/evil", "outside\n");
    WriteFileBytes(server.root + "/sub/evil", "inside\n");
    // Starts with two dots but has no slash, so it is a plain name.
    WriteFileBytes(server.root + "/sub/..dots", "dots\n");
    // The target is a folder inside parent, so anything else appearing in parent means a write
    // escaped.
    const std::string parent = MakeTempDir("parent");
    const std::string target = parent + "/in";
    RunTool({"mkdir", "-p", target});
    ASSERT_TRUE(LSettingsWrite("Settings", "SaveAsFolder", target.c_str()));
    std::vector<std::string> rows;
    std::string proposed;
    // Every box is answered with Don't Open, so no downloaded file is opened.
    BoxAnswerer dontOpen([](const std::string&, const std::string&) { return std::string("Don't Open"); });
    // The explorer starts in /sub.
    char path[260] = "/sub";
    WhenNextModal(nullptr, [&](QWidget*) {
        LWindow* window = ListedExplorer();
        ASSERT_NE(window, nullptr);
        rows = Rows(window);
        // Selects every row; only one is listed.
        LListViewSelectAll(window, kFtpListId);
        // One file: the save panel proposes the cleaned name in the folder.
        WhenNextModal(window->NativeWindow(), [&](QWidget* panel) {
            auto* files = qobject_cast<QFileDialog*>(panel);
            ASSERT_NE(files, nullptr);
            // The proposed name is read from the panel's fileNameEdit child, its file-name field.
            proposed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
            auto* box = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // Saves under the proposed name, without changing it.
            QTest::mouseClick(box->button(QDialogButtonBox::Save), Qt::LeftButton);
        });
        ClickId(kFtpOpenId);
        // Closes the explorer once the download is done.
        ClickId(kCommandCancel);
    });
    LRunFtpExplorer(nullptr, server.Host().c_str(), server.user.c_str(), server.password.c_str(), path,
                    kFtpExplorerBrowse, false, false);
    // The name with a path in it is not listed; the dotted one lands inside.
    EXPECT_EQ(rows, std::vector<std::string>{"..dots"});
    // The leading dots are dropped from the proposed name: "..dots" becomes "dots".
    EXPECT_EQ(proposed, "dots");
    EXPECT_FALSE(LFileExists((parent + "/evil").c_str()));
    EXPECT_EQ(ReadFileBytes(target + "/dots"), "dots\n");
    // ls -A shows hidden entries as well, so parent holds nothing but the target folder.
    EXPECT_EQ(RunTool({"ls", "-A", parent}).out, "in\n");
}

// A server that lists on and on: after the folder's own entries, 3,000
// made-up files on lines of 8,000 bytes (24 MB). The window shows what it
// read of that, the folder's own entries among it, no more than 16 MiB of
// lines, and its status line says the listing was cut.
TEST_F(FtpExplorerTest, a_listing_without_end_shows_what_was_read_and_says_it_was_cut) {
    vd::ftptest::FtpServerOptions options;
    options.fillerLines = 3000;
    options.fillerLength = 8000;
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start(options));
    MakeTree(server.root);
    std::vector<std::string> rows;
    std::string status;
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        rows = Rows(window);
        char text[260];
        LGetControlText(window, kFtpStatusId, text);
        status = text;
        KeepPicture(window->NativeWindow()->grab().toImage(), "ftp_explorer_listing_cut");
    });
    std::size_t fillers = 0;
    for (const std::string& row : rows)
        if (row.rfind("filler-", 0) == 0) ++fillers;
    EXPECT_GT(fillers, 0u);
    // At 8,000 bytes a line, 16 MiB (16,777,216 bytes) allows at most 2,097 filler rows, since
    // 2,097 × 8,000 = 16,776,000.
    EXPECT_LE(fillers * 8000, std::size_t{16} << 20);
    for (const char* own : {"A_dir", "b_dir", "a.txt", "B.txt", "z 1.bin", "\xC3\xA9t\xC3\xA9.txt"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), own), rows.end()) << own;
    // Every row is a filler or one of the six entries of the folder itself, and nothing else.
    EXPECT_EQ(rows.size(), fillers + 6);
    // The status line gives the exact number of rows shown.
    EXPECT_EQ(status, "The listing was cut at " + std::to_string(rows.size()) +
                          " objects: the folder holds more than can be shown.");
}

TEST_F(FtpExplorerTest, the_ftp_page_gets_back_the_folder_picked_from_folders_only) {
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    // A local subclass supplies GetDefaultSubject so a record can be built here and saved.
    class Record : public LSendToRecipient {
    public:
        void GetDefaultSubject(char* out) override { std::strcpy(out, kLDefaultEmailSubject); }
    } record;
    record.sendMethod = kLSendMethodFtp;
    std::snprintf(record.ftpServer, 260, "%s", server.Host().c_str());
    record.ftpLogonType = 1;
    std::snprintf(record.ftpUserName, 260, "%s", server.user.c_str());
    std::snprintf(record.ftpPassword, 260, "%s", server.password.c_str());
    std::snprintf(record.ftpFolder, 260, "/");
    // Takes a free index, makes its key, saves the record under it and adds it to the recipient
    // list, in that order.
    const std::uint8_t index = LRecipientFindFree();
    char section[kLRecipientKeySize];
    LRecipientMakeKey(section, index);
    ASSERT_TRUE(LRecipientSave(record, section));
    ASSERT_TRUE(LRecipientAdd(index));

    std::vector<std::string> rows;
    std::string field;
    WhenDialogShows([&](LWindow* sheet) {
        // Switches to the second tab, the one with the folder field and Browse button used below.
        ClickTab(1);
        QWidget* sheetView = sheet->NativeWindow();
        // Armed on the sheet's window, so it waits for the next modal other than the sheet: the
        // explorer.
        WhenNextModal(sheetView, [&](QWidget*) {
            LWindow* explorer = ListedExplorer();
            ASSERT_NE(explorer, nullptr);
            rows = Rows(explorer);
            KeepPicture(explorer->NativeWindow()->grab().toImage(), "ftp_explorer_select");
            SelectOnly(explorer, {"b_dir"});
            ClickId(kCommandOK);  // "Select"
        });
        ClickId(kFtpBrowseId);
        char text[260];
        // The folder field lies in a pane nested in the sheet, so its window is found through
        // PaneOf.
        LGetControlText(PaneOf(Find(kFtpFolderId)), kFtpFolderId, text);
        field = text;
        ClickId(kCommandCancel);
    });
    // Cancel discards the sheet, so the call returns false after the field was read.
    EXPECT_FALSE(LRunRecipientProperties(nullptr, index));
    // In folder-select mode only the two folders are listed, in the same folders-first byte order.
    EXPECT_EQ(rows, (std::vector<std::string>{"A_dir", "b_dir"}));
    // The field gets the server path of the picked folder, starting at the root.
    EXPECT_EQ(field, "/b_dir");
}

// The selected rows, the titles of enabled items in menu order, and the title of the menu's
// default item.
struct MenuCase {
    std::vector<std::string> selected;
    std::vector<std::string> enabled;
    const char* marked;  // the default item
};

TEST_F(FtpExplorerTest, the_context_menu_offers_what_the_selection_allows) {
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    const char* download = "Download File (Enter)";
    const char* change = "Change Directory (Enter)";
    // Worked cases: no selection enables only Create; Rename needs exactly one entry; View or Open
    // only one file; Download one or more files only; the default is Change Directory only for a
    // single folder.
    const std::vector<MenuCase> cases = {
        {{}, {"Create new directory"}, download},
        {{"a.txt"}, {download, "View or Open File", "Create new directory", "Rename", "Delete"}, download},
        {{"a.txt", "B.txt"}, {download, "Create new directory", "Delete"}, download},
        {{"b_dir"}, {change, "Create new directory", "Rename", "Delete"}, change},
        {{"b_dir", "a.txt"}, {"Create new directory", "Delete"}, download},
    };
    std::string entered;
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        // One pass beyond the cases: the last repeats the single-folder case and triggers Change
        // Directory.
        for (std::size_t i = 0; i <= cases.size(); ++i) {
            const bool last = i == cases.size();
            // Last: "Change Directory (Enter)" on the one folder enters it.
            const MenuCase& c = last ? cases[3] : cases[i];
            SCOPED_TRACE(i);
            SelectOnly(window, c.selected);
            std::vector<std::string> enabled;
            std::string marked;
            // Polls every 20 ms for the popup menu, since the command that opens it does not
            // return until the menu closes.
            QTimer look;
            look.setInterval(20);
            QObject::connect(&look, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible()) return;
                look.stop();
                KeepPicture(menu->grab().toImage(), "ftp_explorer_menu_" + std::to_string(i));
                QAction* pick = nullptr;
                // Separators are skipped and do not appear in either list.
                for (QAction* action : menu->actions()) {
                    if (action->isSeparator()) continue;
                    // Titles as shown, without their mnemonic marks.
                    if (action->isEnabled()) enabled.push_back(LMenuItemTitle(action).toStdString());
                    if (LMenuItemTitle(action) == change) pick = action;
                }
                if (menu->defaultAction()) marked = LMenuItemTitle(menu->defaultAction()).toStdString();
                menu->close();
                // The item is triggered after the menu has closed, on the last pass only.
                if (last && pick) pick->trigger();
            });
            look.start();
            window->OnCommand(4011, 0);  // what a right click on the list sends
            // On the last pass the path field must reach /b_dir within 10 seconds.
            if (last) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        char path[260];
                        LGetControlText(window, kFtpPathId, path);
                        entered = path;
                        return entered == "/b_dir";
                    },
                    10000));
                // The last pass has no menu expectations, so the loop ends here.
                break;
            }
            EXPECT_EQ(enabled, c.enabled);
            EXPECT_EQ(marked, c.marked);
        }
    });
    EXPECT_EQ(entered, "/b_dir");
}

TEST_F(FtpExplorerTest, return_enters_the_selected_folder_and_command_u_goes_up) {
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    MakeTree(server.root);
    std::vector<std::string> paths;
    Explore(server, kFtpExplorerBrowse, [&](LWindow* window) {
        auto path = [&] {
            char text[260];
            LGetControlText(window, kFtpPathId, text);
            return std::string(text);
        };
        SelectOnly(window, {"b_dir"});
        QWidget* list = Find(kFtpListId);
        ASSERT_NE(list, nullptr);
        QWidget* top = window->NativeWindow();
        // The window is activated so that key events sent to the list are handled as the user's
        // keys.
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top));
        list->setFocus();
        // Return on the one selected folder enters it.
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return path() == "/b_dir"; }, 10000));
        paths.push_back(path());
        // Fetched again once the new folder's listing is done.
        window = ListedExplorer();
        // Qt sends ControlModifier as the Command key on macOS; this goes up one level.
        QTest::keyClick(Find(kFtpListId), Qt::Key_U, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return path() == "/"; }, 10000));
        paths.push_back(path());
        // Going up does not close the window.
        EXPECT_TRUE(window->IsOpen());
    });
    EXPECT_EQ(paths, (std::vector<std::string>{"/b_dir", "/"}));
}

}  // namespace
