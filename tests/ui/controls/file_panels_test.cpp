/*
 * Tests the folder chooser LChooseFolderPanel by driving the modal QFileDialog it opens from a
 * timer that fires inside the dialog's own event loop. Each test records what the dialog shows,
 * then accepts or rejects it, and checks the returned flag and the in/out path buffer. The last
 * test checks that LBrowseForFolder reaches the same panel only after LInstallFolderChooser, and
 * it uninstalls the chooser afterwards.
 */
#include "ui/controls/file_panels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"
#include "tests/support/test_support.h"

// Fontconfig keeps a cache for the life of the process that LeakSanitizer
// reports at exit; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using vd::test::MakeTempDir;

// Builds one QApplication on first use and never deletes it, so every test in the process shares
// it.
QApplication& App() {
    // The counter and argument array are static because QApplication keeps references to argc and
    // argv for as long as it lives.
    static int argc = 1;
    static char name[] = "file_panels_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs `act` on the folder dialog once it is up.
void WhenDialogShows(std::function<void(QFileDialog*)> act) {
    // The chooser blocks in the dialog's modal loop, so a timer is the only way to reach the
    // dialog; it polls every 20 ms until a QFileDialog is the active modal widget.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped and queued for deletion before act runs, so act runs once even
            // if closing the dialog takes more than one tick.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

class FilePanels : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(FilePanels, confirming_returns_the_chosen_folder) {
    std::string start = MakeTempDir("start");
    std::string chosen = start + "/chosen";
    ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
    QString seenDirectory, seenAccept, seenTitle;
    bool readOnly = true;
    // Capturing locals by reference holds because the callback runs while LChooseFolderPanel is
    // still on the stack, before this test goes on.
    WhenDialogShows([&](QFileDialog* dialog) {
        seenDirectory = dialog->directory().absolutePath();
        seenAccept = dialog->labelText(QFileDialog::Accept);
        seenTitle = dialog->windowTitle();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->setDirectory(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    char folder[kLPathSize];
    std::strcpy(folder, start.c_str());
    // The buffer goes in holding the start folder and comes back holding the folder the dialog
    // ended in; a null accept label gives "Choose", and true leaves ReadOnly off.
    ASSERT_TRUE(LChooseFolderPanel(nullptr, folder, "Data Folder", true, nullptr));
    EXPECT_EQ(std::string(folder), chosen);
    EXPECT_EQ(seenDirectory.toStdString(), start);
    EXPECT_EQ(seenAccept.toStdString(), "Choose");
    EXPECT_EQ(seenTitle.toStdString(), "Data Folder");
    EXPECT_FALSE(readOnly) << "folders may be made";
}

TEST_F(FilePanels, cancelling_leaves_the_buffer_and_a_missing_start_uses_the_desktop) {
    char desktop[kLPathSize];
    LGetDesktopFolder(desktop);
    QString seenDirectory, seenAccept;
    bool readOnly = false;
    WhenDialogShows([&](QFileDialog* dialog) {
        seenDirectory = dialog->directory().absolutePath();
        seenAccept = dialog->labelText(QFileDialog::Accept);
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->reject();
    });
    char folder[kLPathSize] = "/no/such/start/folder";
    // A start folder that does not exist opens the dialog on the desktop, and rejecting returns
    // false and leaves the buffer's text as it was.
    EXPECT_FALSE(LChooseFolderPanel(nullptr, folder, "Pick", false, "Use"));
    EXPECT_STREQ(folder, "/no/such/start/folder");
    EXPECT_EQ(seenDirectory.toStdString(), std::string(desktop));
    EXPECT_EQ(seenAccept.toStdString(), "Use");
    EXPECT_TRUE(readOnly);
}

TEST_F(FilePanels, foundation_browse_reaches_the_panel_once_installed) {
    std::string start = MakeTempDir("browse");
    LInstallFolderChooser();
    bool shown = false;
    WhenDialogShows([&](QFileDialog* dialog) {
        shown = true;
        static_cast<QDialog*>(dialog)->accept();
    });
    char folder[kLPathSize];
    std::strcpy(folder, start.c_str());
    // Accepting without moving returns the start folder unchanged.
    EXPECT_TRUE(LBrowseForFolder(nullptr, folder, "Title", nullptr));
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::string(folder), start);
    // Uninstalls the chooser so later tests do not reach the panel through LBrowseForFolder.
    LSetFolderChooser(nullptr);
}

}  // namespace
