// Attachments of the selected dictation, driven as a user does: files
// chosen in the panel are attached with one undoable step, one already
// attached is named and skipped, the 255th is refused; the list dialog shows
// each file's size as Python's os.stat gives it (0 KB for a missing file),
// enables "Remove" only with a selection and removes after the question.
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/dialogs/dictation/attachments_dialog.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/ui/controls/paint_test_support.h"

namespace {

using namespace vd::test;

// Walks the attachment chain from its head through each next link until null, so the paths come
// back in list order.
std::vector<std::string> Attached(const LDictation& d) {
    std::vector<std::string> paths;
    for (const LDictationAttachment* a = d.attachments.Head(); a; a = a->next)
        paths.push_back(a->path);
    return paths;
}

class MainDialogAttachments : public ::testing::Test {
protected:
    // The order matters: the GUI app and a fresh data folder come first, then the "Letter"
    // dictation is made before the main dialog opens so its row exists; clicking that row makes it
    // the selection every test acts on.
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        folder = MakeTempDir("attach");
        MakeDictation("Letter", 50, "", 1.0);
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
        ClickRow(w, RowNamed(w, "Letter"));
        ASSERT_TRUE(w->GetSelectedDictation());
    }
    void TearDown() override { CloseMainDialog(dialog); }

    // Writes a file of the given count of 'x' bytes into the temp folder and returns its full
    // path; a failed write is recorded as a test failure, but the path is still returned.
    std::string File(const std::string& name, std::size_t bytes) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, std::string(bytes, 'x')));
        return path;
    }

    std::string folder;
    std::unique_ptr<MainDialog> dialog;
    // A raw view of dialog, valid until TearDown closes it.
    MainDialog* w = nullptr;
};

TEST_F(MainDialogAttachments, chosen_files_attach_as_one_step_and_a_duplicate_is_named) {
    const std::string a = File("a.txt", 10), b = File("b.pdf", 20);
    {
        // The block scope ends these panel answers before the second attach, which gets its own
        // answers; attaching a.txt first makes the second choice hold a duplicate.
        FilePanelAnswers panels({{folder, "\"a.txt\""}});
        w->OnCommand(MainDialog::kVDCommandAttach, 0);
        EXPECT_EQ(panels.titles, std::vector<std::string>{"Attach Files"});
    }
    FilePanelAnswers panels({{folder, "\"a.txt\" \"b.pdf\""}});
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandAttach, 0);
    ASSERT_EQ(boxes.seen.size(), 1u);
    // Only the duplicate is named in the box; b.pdf is still attached.
    EXPECT_EQ(boxes.seen[0].text, "Attachment already exists:\n\n" + a);
    LDictation* d = w->GetSelectedDictation();
    EXPECT_EQ(Attached(*d), (std::vector<std::string>{a, b}));
    w->OnCommand(9401, 0);  // Undo takes the second choice back whole
    EXPECT_EQ(Attached(*w->GetSelectedDictation()), std::vector<std::string>{a});
    // The folder of the last choice is expected back under Settings/AddAttachmentFolder.
    char remembered[260] = {};
    LSettingsRead("Settings", "AddAttachmentFolder", "", remembered);
    EXPECT_EQ(std::string(remembered), folder);
}

TEST_F(MainDialogAttachments, the_255th_attachment_is_refused) {
    LDictation* d = w->GetSelectedDictation();
    // 253 files are attached directly, so the panel's two files are the 254th and the 255th:
    // last.txt fits, and over.txt is refused and named in the single box.
    for (int i = 0; i < 253; ++i)
        ASSERT_TRUE(d->AddAttachment(File("f" + std::to_string(i), 1).c_str()));
    const std::string last = File("last.txt", 1), over = File("over.txt", 1);
    FilePanelAnswers panels({{folder, "\"last.txt\" \"over.txt\""}});
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandAttach, 0);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].text.find("at most 254"), std::string::npos) << boxes.seen[0].text;
    EXPECT_NE(boxes.seen[0].text.find(over), std::string::npos);
    d = w->GetSelectedDictation();
    EXPECT_EQ(d->attachments.GetCount(), 254u);
    EXPECT_EQ(Attached(*d).back(), last);
    // The count of 254 is checked in the stored record too, not only in memory.
    EXPECT_EQ(RecordField(d->recordPath, "attachment_count"), "254");
}

TEST_F(MainDialogAttachments, the_list_shows_sizes_as_os_stat_and_removes_after_the_question) {
    const std::string big = File("big.bin", 5000), small = File("small.txt", 1023);
    const std::string missing = folder + "/gone.doc";
    LDictation* d = w->GetSelectedDictation();
    for (const std::string& path : {big, small, missing})
        ASSERT_TRUE(d->AddAttachment(path.c_str()));
    // The expected sizes come from Python's integer division by 1024: 5000 bytes gives 4 KB, 1023
    // bytes gives 0 KB, and the missing file gives 0 KB, one line per path in attachment order.
    const ToolResult stat = RunTool({SystemPython(), "-c",
                                     "import os,sys\nfor p in sys.argv[1:]:\n"
                                     "  print('%d KB' % (os.stat(p).st_size // 1024 if os.path.exists(p) else 0))",
                                     big, small, missing});
    ASSERT_EQ(stat.exitCode, 0) << stat.err;

    std::string shown;
    std::vector<bool> removeEnabled;
    // The list dialog runs modally inside OnCommand, so a heap timer polls for it every 20 ms,
    // then stops and deletes itself once the active modal's title starts with "Attachment List
    // of".
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->windowTitle().startsWith("Attachment List of")) return;
        timer->stop();
        timer->deleteLater();
        QTest::qWait(50);
        LWindow* list = LGetWindowFromView(window);
        // The LWindow may be attached to a child view rather than the top widget, so the children
        // are searched until one maps to it.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (!list) list = LGetWindowFromView(child);
        if (!list) {
            ADD_FAILURE() << "the dialog's window was not found";
            return QTest::keyClick(window, Qt::Key_Escape);
        }
        shown = window->windowTitle().toStdString() + "\n";
        // Column 1 of each row holds the size text; each row's size is added after the title line,
        // so the whole string compares against the Python output.
        for (int row = 0; row < LListViewGetRowCount(list, LAttachmentsDialog::kList); ++row) {
            char text[260];
            shown += LListViewGetItemText(list, LAttachmentsDialog::kList, row, 1, text);
            shown += "\n";
        }
        KeepPicture(window->grab().toImage(), "attachments_dialog");
        auto* remove = qobject_cast<QPushButton*>(LGetControl(list->RootView(), LAttachmentsDialog::kRemove));
        if (!remove) {
            ADD_FAILURE() << "no Remove button";
            return list->EndModal(kCommandCancel);
        }
        // The first reading is taken with no row selected; clicking row 1 (small.txt) selects it
        // before the second reading.
        removeEnabled.push_back(remove->isEnabled());
        LCocoaListViewImpl* view = LGetListViewImpl(list, LAttachmentsDialog::kList);
        const QRect cell = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::qWait(20);
        removeEnabled.push_back(remove->isEnabled());
        // These answers reply "Remove" to the question only while the click runs; they are deleted
        // before the outer checks.
        auto* boxes = new MessageBoxAnswers({"Remove"});
        QTest::mouseClick(remove, Qt::LeftButton);
        delete boxes;
        // Ending the dialog with Cancel still leaves small.txt removed, as checked after OnCommand
        // returns.
        list->EndModal(kCommandCancel);
    });
    timer->start();
    w->OnCommand(MainDialog::kVDCommandAttachmentList, 0);
    EXPECT_EQ(shown, "Attachment List of \"Letter\"\n" + stat.out);
    EXPECT_EQ(removeEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(Attached(*w->GetSelectedDictation()), (std::vector<std::string>{big, missing}));
    // Undo puts small.txt back in its old place between big and missing.
    w->OnCommand(9401, 0);
    EXPECT_EQ(Attached(*w->GetSelectedDictation()), (std::vector<std::string>{big, small, missing}));
}

}  // namespace
