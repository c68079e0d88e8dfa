// Loading files into the main window as a user does: files chosen in the
// open panel (sox WAVs, PCM and GSM 06.10) become rows of their length, a
// three-channel file or a container that does not load is refused and
// leaves no record, not even while its box is up, a dropped folder tree
// loads only its real audio files and ends although a link points back up,
// and an enciphered container asks for its key: a wrong key leaves nothing,
// the right one loads it. Load and Send without a default recipient says
// recipients cannot be made here yet and opens no panel; with one, the
// loaded file is mailed (aiosmtpd on 127.0.0.1, the container read back by
// the independent reader) and leaves neither a row nor an entry the report
// would list.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/dialogs/recipients/recipient_properties.h"
#include "app/main/startup.h"
#include "dictation/paper_sizes.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/app/main/start_test_support.h"
#include "tests/net/mail_test_support.h"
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

    // The drag of a folder comes in, then it is let go over the window.
    void DropFolder(const std::string& root) {
        w->AcceptFileDrops();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
        QWidget* view = w->RootView();
        ASSERT_TRUE(view->acceptDrops());
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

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

// The hex of a file, for the container builder.
std::string HexOf(const std::string& path) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : ReadFileBytes(path)) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Builds a plain container with the independent builder: channels are the
// hex of each channel's WAV bytes.
void BuildContainer(const std::string& path, const std::vector<std::string>& channels, int storedLengthOff = 0) {
    std::string spec = "{\"version\": 2, \"flags\": 0, \"name\": \"Built\", \"channels\": [";
    for (std::size_t i = 0; i < channels.size(); ++i)
        spec += (i ? ", \"" : "\"") + channels[i] + "\"";
    spec += "]}";
    const ToolResult built =
        RunTool({SystemPython(), VD_TEST_SOURCE_ROOT "/dictation/data/dct_container.py", "build", path}, spec);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    if (storedLengthOff != 0) {
        // The head's stored length (bytes 2..5) no longer matches the file.
        std::string bytes = ReadFileBytes(path);
        bytes[2] = static_cast<char>(static_cast<unsigned char>(bytes[2]) + storedLengthOff);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
}

// A file that does not load says why in a box and makes no dictation: none
// is on disk while the box is up (a kill then would leave it for the next
// start), and none is listed once the box is answered.
TEST_F(MainDialogLoad, a_file_that_does_not_load_leaves_no_record_while_its_box_is_up_nor_after) {
    VD_REQUIRE_TOOLS("sox");
    VD_REQUIRE_PYTHON_MODULES("cryptography");
    SoxFile(folder + "/three.wav", {"-r", "16000", "-c", "3", "-b", "16"}, 1);
    SoxFile(folder + "/mono.wav", {"-r", "8000", "-c", "1", "-b", "16"}, 1);
    const std::string mono = HexOf(folder + "/mono.wav");
    BuildContainer(folder + "/three channels.dct", {mono, mono, mono});
    BuildContainer(folder + "/not audio.dct", {"52494646"});
    BuildContainer(folder + "/wrong length.dct", {mono}, 7);
    ASSERT_TRUE(WriteFileBytes(folder + "/garbage.dct", "not a container at all"));
    const char* const channels = "The file could not be loaded because it contains more than two audio channels.";
    struct Case {
        const char* file;
        const char* said;  // in the box's title or text
    } cases[] = {
        {"three.wav", channels},
        {"three channels.dct", channels},
        {"not audio.dct", "could not be read"},
        {"wrong length.dct", ""},
        {"garbage.dct", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MessageBoxAnswers boxes;
        std::vector<std::vector<std::string>> recordsWhileUp;
        boxes.whileUp = [&](const SeenMessageBox&) { recordsWhileUp.push_back(RecordFiles()); };
        EXPECT_FALSE(w->LoadFile((folder + "/" + c.file).c_str(), false));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_NE((boxes.seen[0].title + "\n" + boxes.seen[0].text).find(c.said), std::string::npos)
            << boxes.seen[0].title << "\n"
            << boxes.seen[0].text;
        EXPECT_EQ(recordsWhileUp, std::vector<std::vector<std::string>>{{}});
        EXPECT_EQ(LListViewGetRowCount(w, kListId), 0);
        EXPECT_TRUE(RecordFiles().empty());
        EXPECT_EQ(w->DictationList().GetCount(), 0u);
    }
    // The mono file beside them loads.
    EXPECT_TRUE(w->LoadFile((folder + "/mono.wav").c_str(), false));
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"mono"});
}

TEST_F(MainDialogLoad, a_dropped_tree_loads_only_its_real_files_and_ends_at_a_link_loop) {
    const std::string root = folder + "/tree";
    for (const std::string& sub : {root, root + "/__MACOSX", root + "/sub"})
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0) << sub;
    for (const std::string& file : {root + "/__MACOSX/a.wav", root + "/.b.wav", root + "/sub/c.wav"})
        SoxFile(file, {"-r", "16000", "-c", "1", "-b", "16"}, 1);
    ASSERT_TRUE(WriteFileBytes(root + "/sub/notes.txt", "not audio"));
    ASSERT_EQ(symlink("..", (root + "/sub/loop").c_str()), 0);

    MessageBoxAnswers boxes;
    DropFolder(root);
    EXPECT_EQ(RowNames(w), std::vector<std::string>{"c"});
    EXPECT_TRUE(boxes.seen.empty());
}

// A named pipe opened for reading waits for a writer: the walk of a dropped
// folder passes one by, says nothing of it, and loads the rest.
TEST_F(MainDialogLoad, a_dropped_folder_holding_a_named_pipe_loads_the_rest_at_once) {
    LInitStaticTables();  // a file that does not open would show the program's own box
    const std::string root = folder + "/pipes";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    SoxFile(root + "/a.wav", {"-r", "16000", "-c", "1", "-b", "16"}, 1);
    ASSERT_EQ(mkfifo((root + "/b.wav").c_str(), 0600), 0);
    SoxFile(root + "/c.wav", {"-r", "16000", "-c", "1", "-b", "16"}, 1);

    MessageBoxAnswers boxes;
    EXPECT_TRUE(EndsHereWithoutWaitingOnFifo(root + "/b.wav", [&] { DropFolder(root); }));
    EXPECT_EQ(RowNames(w), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_EQ(RecordFiles().size(), 2u);
}

// A dropped or chosen file names its dictation, but only as a valid name:
// no controls, no characters that reorder the text around them, no bytes
// that are not UTF-8 (the list and every file named after the dictation
// would show them).
TEST_F(MainDialogLoad, hostile_file_names_name_their_dictations_repaired) {
    struct Case {
        const char* file;
        const char* row;
    } cases[] = {
        {"tab\there.wav", "tabhere"},
        {"esc\x1b[2Jclear.wav", "esc[2Jclear"},
        {"invoice\xE2\x80\xAE"
         "fdp.wav",
         "invoicefdp"},
        {"csi\xC2\x9B"
         "1m.wav",
         "csi1m"},
        {"M\xFCller.wav", "Mller"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.file;
        SoxFile(path, {"-r", "16000", "-c", "1", "-b", "16"}, 1);
        MessageBoxAnswers boxes;
        ASSERT_TRUE(w->LoadFile(path.c_str(), false)) << c.file;
        EXPECT_TRUE(boxes.seen.empty());
    }
    std::vector<std::string> rows = RowNames(w), expected;
    for (const Case& c : cases)
        expected.push_back(c.row);
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

// Types the key into the decryption-key dialog and presses "Decrypt".
// The records on disk while it asks go to recordsWhileAsked when given.
void AnswerKeyDialog(const std::string& key, std::vector<std::string>& seen, const std::string& picture = {},
                     std::vector<std::string>* recordsWhileAsked = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, key, &seen, picture, recordsWhileAsked] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->windowTitle() != "Encrypted Dictation" || !window->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (recordsWhileAsked) *recordsWhileAsked = RecordFiles();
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
    const std::string dct = folder + "/Secret Letter.dct";
    MakeEncipheredContainer(dct, "typist key");
    CloseMainDialog(dialog);
    dialog = OpenMainDialog();
    w = dialog.get();
    ASSERT_TRUE(RecordFiles().empty());

    std::vector<std::string> states;
    // No dictation is made while the key is asked for: a kill then leaves
    // none behind.
    std::vector<std::string> recordsWhileAsked = {"(not asked)"};
    AnswerKeyDialog("wrong key", states, "decryption_key_dialog", &recordsWhileAsked);
    MessageBoxAnswers boxes;
    std::vector<std::vector<std::string>> recordsWhileUp;
    boxes.whileUp = [&](const SeenMessageBox&) { recordsWhileUp.push_back(RecordFiles()); };
    EXPECT_FALSE(w->LoadFile(dct.c_str(), false));
    EXPECT_TRUE(recordsWhileAsked.empty()) << ::testing::PrintToString(recordsWhileAsked);
    for (const std::vector<std::string>& records : recordsWhileUp)
        EXPECT_TRUE(records.empty()) << ::testing::PrintToString(records);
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

TEST_F(MainDialogLoad, load_and_send_without_a_default_recipient_asks_for_one_and_a_cancel_opens_no_panel) {
    LSettingsWrite("Send", "Default", "-1");
    FilePanelAnswers panels({});
    std::string title;
    WhenDialogShows([&](LWindow*) {
        title = vd::recipienttest::ModalTop()->windowTitle().toStdString();
        vd::recipienttest::TypeId(kRecipientNameId, "Never saved");
        vd::recipienttest::ClickId(kCommandCancel);
    });
    w->OnCommand(MainDialog::kVDCommandLoadAndSend, 0);
    EXPECT_EQ(title, "Recipient Properties");
    EXPECT_TRUE(panels.titles.empty());
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 0);
    EXPECT_TRUE(RecordFiles().empty());
    char used[260];
    LSettingsRead("SendTo1", "IsUsed", "(none)", used);
    EXPECT_STREQ(used, "(none)");
}

TEST_F(MainDialogLoad, load_and_send_mails_the_loaded_audio_to_the_default_recipient_and_keeps_no_row) {
    VD_REQUIRE_PYTHON_MODULES("aiosmtpd");
    VD_REQUIRE_TOOLS("pdftotext");
    vd::nettest::SmtpServer smtp;
    ASSERT_TRUE(smtp.Start(false));
    vd::nettest::UseOwnSmtpClientAsDrTest();
    LSettingsWrite("Email", "SMTPAuthOn", "0");
    LSettingsWrite("Email", "MailSMTPHost", smtp.HostText().c_str());
    LSettingsWrite("SendTo1", "IsUsed", "1");
    LSettingsWrite("SendTo1", "Name", "Typist");
    LSettingsWrite("SendTo1", "SendMethod", "0");
    LSettingsWrite("SendTo1", "EmailTo", "typist@example.com");
    LSettingsWrite("Settings", "nSendTo", "1");
    LSettingsWrite("Send", "Default", "0");
    const std::string source = folder + "/dictated.wav";
    SoxFile(source, {"-r", "16000", "-c", "1", "-b", "16"}, 2);

    FilePanelAnswers panels({{folder, "dictated.wav"}});
    MessageBoxAnswers boxes;
    w->OnCommand(MainDialog::kVDCommandLoadAndSend, 0);
    EXPECT_EQ(panels.titles, std::vector<std::string>{"Load and Send File(s)"});
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    // Sent, so not in the Current list.
    EXPECT_EQ(LListViewGetRowCount(w, kListId), 0);
    EXPECT_TRUE(RecordFiles().empty());

    ASSERT_TRUE(WaitWhileRunning([&] { return smtp.HasMessage(0); })) << smtp.Commands();
    EXPECT_NE(smtp.Envelope(0).find("typist@example.com"), std::string::npos) << smtp.Envelope(0);
    // The mailed container's audio, written out by the independent reader,
    // is the file's within a GSM block.
    const std::string dir = MakeTempDir("mailed");
    EXPECT_NE(vd::nettest::SaveAttachment(smtp.Message(0), dir + "/mailed.dct").find(".dct"), std::string::npos);
    const ToolResult read = RunTool(
        {SystemPython(), VD_TEST_SOURCE_ROOT "/dictation/data/dct_container.py", "read", dir + "/mailed.dct", dir});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const ToolResult mailed = RunTool({"soxi", "-D", dir + "/channel0.wav"});
    ASSERT_EQ(mailed.exitCode, 0) << mailed.err;
    EXPECT_NEAR(std::atof(mailed.out.c_str()), 2.0, 0.04);

    // Nor does the report of the Current list hold it: with no dictation
    // there is no report.
    LInitPaperSizes();  // as start-up does
    char data[260];
    LGetProgramDataFolder(data);
    const std::string report = std::string(data) + "/report.pdf";
    w->OnCommand(MainDialog::kVDCommandReport, 0);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_FALSE(FileExists(report));
}

}  // namespace
