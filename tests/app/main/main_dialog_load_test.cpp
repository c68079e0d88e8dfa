// Loading files into the main window as a user does: files chosen in the
// open panel (sox WAVs, PCM and GSM 06.10) become rows of their length, a
// three-channel file is refused and leaves no record, a dropped folder tree
// loads only its real audio files and ends although a link points back up,
// and an enciphered container asks for its key: a wrong key leaves nothing,
// the right one loads it.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <unistd.h>

#include "dictation/recipient_access.h"
#include "dictation/recipient_record.h"
#include "dictation/sendable_file_builder.h"
#include "foundation/task_context.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/ui/controls/paint_test_support.h"

namespace {

using namespace vd::test;

class MainDialogLoad : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        LSettingsDelete("Send", "Default");
        folder = MakeTempDir("load");
        dialog = OpenMainDialog();
        ASSERT_TRUE(dialog);
        w = dialog.get();
    }
    void TearDown() override { CloseMainDialog(dialog); }

    std::string folder;
    std::unique_ptr<MainDialog> dialog;
    MainDialog* w = nullptr;
};

TEST_F(MainDialogLoad, chosen_pcm_and_gsm_files_become_rows_of_their_length) {
    SoxFile(folder + "/pcm.wav", {"-r", "16000", "-c", "1", "-b", "16"}, 3);
    SoxFile(folder + "/gsm.wav", {"-r", "8000", "-c", "1", "-e", "gsm-full-rate"}, 3);
    FilePanelAnswers panels({{folder, "\"pcm.wav\" \"gsm.wav\""}});
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandLoadFiles, 0);
    EXPECT_EQ(panels.titles, std::vector<std::string>{"Load File(s)"});
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_EQ(DurationOf(w, "pcm"), "00:03");
    EXPECT_EQ(DurationOf(w, "gsm"), "00:03");
    EXPECT_EQ(RecordFiles().size(), 2u);
    char remembered[260] = {};
    LSettingsRead("Settings", "LoadFolder", "", remembered);
    EXPECT_EQ(std::string(remembered), folder);
}

TEST_F(MainDialogLoad, a_three_channel_file_is_refused_and_leaves_no_record) {
    SoxFile(folder + "/three.wav", {"-r", "16000", "-c", "3", "-b", "16"}, 1);
    MessageBoxAnswers boxes;
    EXPECT_FALSE(w->LoadFile((folder + "/three.wav").c_str(), false));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Invalid Audio File");
    EXPECT_EQ(boxes.seen[0].text, "The file could not be loaded because it contains more than two audio channels.");
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 0);
    EXPECT_TRUE(RecordFiles().empty());
}

TEST_F(MainDialogLoad, a_dropped_tree_loads_only_its_real_files_and_ends_at_a_link_loop) {
    const std::string root = folder + "/tree";
    for (const std::string& sub : {root, root + "/__MACOSX", root + "/sub"})
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0) << sub;
    for (const std::string& file : {root + "/__MACOSX/a.wav", root + "/.b.wav", root + "/sub/c.wav"})
        SoxFile(file, {"-r", "16000", "-c", "1", "-b", "16"}, 1);
    ASSERT_TRUE(WriteFileBytes(root + "/sub/notes.txt", "not audio"));
    ASSERT_EQ(symlink("..", (root + "/sub/loop").c_str()), 0);

    w->AcceptFileDrops();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
    QWidget* view = w->RootView();
    ASSERT_TRUE(view->acceptDrops());
    // The drag comes in, then the files are let go over the window.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    MessageBoxAnswers boxes;
    QApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"c"});
    EXPECT_TRUE(boxes.seen.empty());
}

// Types the key into the decryption-key dialog and presses "Decrypt".
void AnswerKeyDialog(const std::string& key, std::vector<std::string>& seen, const std::string& picture = {}) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, key, &seen, picture] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->windowTitle() != "Encrypted Dictation" || !window->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        QLineEdit* field = nullptr;
        for (QLineEdit* edit : window->findChildren<QLineEdit*>())
            if (edit->echoMode() == QLineEdit::Password) field = edit;
        QPushButton* decrypt = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == "Decrypt") decrypt = button;
        if (!field || !decrypt) {
            ADD_FAILURE() << "no key field or no Decrypt button";
            return;
        }
        seen.push_back(decrypt->isEnabled() ? "enabled" : "disabled");
        QTest::keyClicks(field, QString::fromStdString(key));
        seen.push_back(decrypt->isEnabled() ? "enabled" : "disabled");
        if (!picture.empty()) KeepPicture(window->grab().toImage(), picture);
        QTest::mouseClick(decrypt, Qt::LeftButton);
    });
    timer->start();
}

TEST_F(MainDialogLoad, an_enciphered_container_loads_only_with_the_right_key) {
    // A container the program enciphered for a recipient with a key.
    ASSERT_TRUE(LRecipientWriteSecret("SendTo1", "EncryptionKey", "typist key"));
    LSettingsWrite("SendTo1", "IsUsed", "1");
    const std::string dct = folder + "/Secret Letter.dct";
    {
        const MadeDictation made = MakeDictation("Secret Letter", 50, "confidential", 1.0);
        LDictation source(made.record.c_str());
        source.header.recipient = 0;
        LDctSaveRequest request;
        request.dictation = &source;
        std::snprintf(request.outputPath, sizeof request.outputPath, "%s", dct.c_str());
        LDefaultTaskContext context;
        ASSERT_EQ(LSaveDictationAsDct(context, request), kLDone);
        ASSERT_TRUE(source.DeleteFiles());
    }
    CloseMainDialog(dialog);
    dialog = OpenMainDialog();
    w = dialog.get();
    ASSERT_TRUE(RecordFiles().empty());

    std::vector<std::string> states;
    AnswerKeyDialog("wrong key", states, "decryption_key_dialog");
    MessageBoxAnswers boxes;
    EXPECT_FALSE(w->LoadFile(dct.c_str(), false));
    EXPECT_EQ(states, (std::vector<std::string>{"disabled", "enabled"}));
    bool told = false;
    for (const SeenMessageBox& box : boxes.seen)
        told = told || (box.title + box.text).find("Decryption key is incorrect") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_TRUE(RecordFiles().empty());
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 0);

    AnswerKeyDialog("typist key", states);
    EXPECT_TRUE(w->LoadFile(dct.c_str(), false));
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"Secret Letter"});
    EXPECT_EQ(DurationOf(w, "Secret Letter"), "00:01");
    EXPECT_EQ(RecordFiles().size(), 1u);
}

}  // namespace
