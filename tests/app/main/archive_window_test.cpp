// The archive window over a Send folder of sent and waiting dictations,
// driven as a user does: the rows show the sent time as `date` prints it,
// the recipient's name (none for no recipient) and "Pending" for one still
// waiting, which keeps Play, Recover, Delete and Backup disabled; a refill
// keeps the selection on the same dictation when the rows move; Delete asks
// first and Cancel keeps everything; Recover of a dictation sent by FTP
// brings it back to Current and queues its cancel request in the outbox.
#include "app/main/archive_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QHeaderView>

#include "app/main/play_dialog.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/send_job.h"
#include "foundation/ini_file.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "net/hosted_server_setup.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/main/main_dialog_files_support.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "tests/audio/engine/alsa_test_device.h"
#include "tests/net/hosted_server_test_support.h"
#include "ui/controls/lists/control_api_lists.h"

namespace {

using namespace vd::test;
using Window = LArchiveWindow;

constexpr std::uint32_t kSentAt = 1700000000;

// A dictation moved into the Send folder as a send leaves it; status ""
// means still waiting in the outbox.
std::string MakeSent(const char* name, std::uint8_t recipient, const char* status, std::uint32_t sentAt = kSentAt) {
    LDictation d;
    d.SetName(name);
    d.header.recipient = recipient;
    d.header.sentTime = sentAt;
    std::snprintf(d.header.statusText, sizeof d.header.statusText, "%s", status);
    EXPECT_TRUE(d.Save());
    EXPECT_TRUE(d.MoveToFolder(LGetSendFolder())) << d.Result().Text();
    EXPECT_TRUE(d.Save());
    return d.recordPath;
}

std::string RowCell(LWindow* w, int row, int column) {
    char text[260];
    return LListViewGetItemText(w, Window::kList, row, column, text);
}

int RowOf(LWindow* w, const char* name) {
    const int rows = LListViewGetRowCount(w, Window::kList);
    for (int row = 0; row < rows; ++row)
        if (RowCell(w, row, 2) == name) return row;
    return -1;
}

// The dictation names in row order.
std::vector<std::string> NamesInRowOrder(LWindow* w) {
    std::vector<std::string> names;
    for (int row = 0; row < LListViewGetRowCount(w, Window::kList); ++row)
        names.push_back(RowCell(w, row, 2));
    return names;
}

// A click on a column's header, as the user sorts.
void ClickHeader(LWindow* w, int column) {
    auto* header = Control(w, Window::kList)->findChild<QHeaderView*>();
    ASSERT_NE(header, nullptr);
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

bool Enabled(LWindow* w, std::uint32_t id) {
    return Control(w, id)->isEnabled();
}

class ArchiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        UseFreshDataFolder();
        ASSERT_TRUE(LRecipientAdd(0));
        LSettingsWrite("SendTo1", "Name", "Typing pool");
        ASSERT_TRUE(LRecipientSetSendMethod("SendTo1", kLSendMethodFtp));
    }
    void TearDown() override { LRecipientRemove(0); }
};

TEST_F(ArchiveWindowTest, rows_show_the_send_and_a_pending_row_disables_its_actions) {
    MakeSent("Letter", 0, "Sent");
    MakeSent("Memo", kLRecipientNone, "Sent");
    MakeSent("Waiting", 0, "");
    const ToolResult date = RunTool({"date", "-d", "@" + std::to_string(kSentAt), "+%Y-%m-%d%n%H:%M:%S"});
    ASSERT_EQ(date.exitCode, 0);
    bool ran = false;
    WhenDialogShows([&](LWindow* w) {
        ran = true;
        ASSERT_EQ(LListViewGetRowCount(w, Window::kList), 3);
        const int letter = RowOf(w, "Letter"), memo = RowOf(w, "Memo"), waiting = RowOf(w, "Waiting");
        EXPECT_EQ(RowCell(w, letter, 0) + "\n" + RowCell(w, letter, 1) + "\n", date.out);
        EXPECT_EQ(RowCell(w, letter, 3), "Typing pool");
        EXPECT_EQ(RowCell(w, memo, 3), "");
        EXPECT_EQ(RowCell(w, waiting, 4), "Pending");
        EXPECT_EQ(RowCell(w, letter, 4), "Sent");

        struct Case {
            std::vector<int> rows;
            bool play, recover;
        };
        const Case cases[] = {
            {{letter}, true, true},
            {{letter, memo}, false, true},
            {{waiting}, false, false},
            {{letter, waiting}, false, false},
        };
        for (const Case& c : cases) {
            LListViewSelectRow(w, Window::kList, -1);
            for (int row : c.rows)
                LListViewSetRowSelected(w, Window::kList, row, true);
            w->UpdateControls();
            EXPECT_EQ(Enabled(w, Window::kPlay), c.play);
            for (std::uint32_t id : {Window::kRecover, Window::kDelete, Window::kBackup})
                EXPECT_EQ(Enabled(w, id), c.recover) << id;
            EXPECT_FALSE(Enabled(w, Window::kTranscript));
            EXPECT_TRUE(Enabled(w, Window::kRefresh));
        }
        KeepPicture(w->NativeWindow()->grab().toImage(), "archive_window");
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    EXPECT_TRUE(ran);
}

TEST_F(ArchiveWindowTest, refresh_keeps_the_selected_dictation_when_the_rows_move) {
    const std::string first = MakeSent("First", 0, "Sent");
    MakeSent("Second", 0, "Sent");
    MakeSent("Third", 0, "Sent");
    // A folder recipient: the status refresh has no server to ask.
    ASSERT_TRUE(LRecipientSetSendMethod("SendTo1", kLSendMethodFolder));
    MessageBoxAnswers answers;
    WhenDialogShows([&](LWindow* w) {
        const int third = RowOf(w, "Third");
        LListViewSelectRow(w, Window::kList, third);
        // Another process takes a dictation away and adds one.
        LDictation gone(first.c_str());
        ASSERT_TRUE(gone.DeleteFiles());
        MakeSent("Fourth", 0, "Sent");
        Click(w, Window::kRefresh);
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(w, "Fourth") >= 0; }, 10000));
        EXPECT_EQ(RowOf(w, "First"), -1);
        EXPECT_EQ(LListViewGetSelectedCount(w, Window::kList), 1);
        EXPECT_EQ(RowCell(w, LListViewGetFirstSelectedRow(w, Window::kList), 2), "Third");
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    EXPECT_TRUE(answers.seen.empty());
}

TEST_F(ArchiveWindowTest, delete_asks_first_and_cancel_keeps_every_file) {
    const std::string letter = MakeSent("Letter", 0, "Sent");
    const std::string memo = MakeSent("Memo", 0, "Sent");
    MessageBoxAnswers answers({"Cancel", "Delete"});
    WhenDialogShows([&](LWindow* w) {
        LListViewSelectAll(w, Window::kList);
        w->UpdateControls();
        Click(w, Window::kDelete);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.seen.size() == 1; }, 10000));
        EXPECT_TRUE(Exists(letter) && Exists(memo));
        EXPECT_EQ(LListViewGetRowCount(w, Window::kList), 2);
        LListViewSelectAll(w, Window::kList);
        w->UpdateControls();
        Click(w, Window::kDelete);
        ASSERT_TRUE(QTest::qWaitFor([&] { return LListViewGetRowCount(w, Window::kList) == 0; }, 10000));
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Confirm Delete");
    EXPECT_EQ(answers.seen[0].text, "Are you sure you want to delete the selected dictation(s) permanently?");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_FALSE(Exists(letter));
    EXPECT_FALSE(Exists(memo));
}

TEST_F(ArchiveWindowTest, recover_of_an_ftp_send_brings_it_back_and_queues_its_cancel_request) {
    const std::string sent = MakeSent("Letter", 0, "Sent");
    const LDictation before(sent.c_str());
    const std::uint32_t sentNumber = before.header.fileNumber;
    WhenDialogShows([&](LWindow* w) {
        LListViewSelectRow(w, Window::kList, RowOf(w, "Letter"));
        w->UpdateControls();
        Click(w, Window::kRecover);
        ASSERT_TRUE(QTest::qWaitFor([&] { return LListViewGetRowCount(w, Window::kList) == 0; }, 10000));
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    EXPECT_FALSE(Exists(sent));
    LDictationList current;
    current.LoadFolder(LGetCurrentFolder());
    ASSERT_EQ(current.GetCount(), 1u);
    EXPECT_STREQ(current.dictations.Head()->header.name, "Letter");
    LVector<LSendQueueRecord> queued;
    LOutboxRead((std::string(LGetSendFolder()) + "/" + kLOutboxFileName).c_str(), queued);
    ASSERT_EQ(queued.GetCount(), 1u);
    EXPECT_FALSE(queued[0].IsPathForm());
    EXPECT_EQ(queued[0].fileNumber, sentNumber);
    EXPECT_EQ(queued[0].recipient, 0);
}

TEST_F(ArchiveWindowTest, rows_sort_by_the_time_sent_and_by_the_column_clicked) {
    // Made newest first, so the folder's order is not the time order; two
    // of them on the same day.
    MakeSent("Bravo", 0, "Sent", kSentAt + 86400 * 3);
    MakeSent("alpha", 0, "Sent", kSentAt + 600);
    MakeSent("Charlie", 0, "Sent", kSentAt);
    WhenDialogShows([&](LWindow* w) {
        EXPECT_EQ(NamesInRowOrder(w), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));
        // Nothing was selected before: the last row is.
        EXPECT_EQ(LListViewGetFirstSelectedRow(w, Window::kList), 2);
        struct Case {
            int column;
            std::vector<std::string> rows;
        };
        const Case clicks[] = {
            {2, {"alpha", "Bravo", "Charlie"}},
            {2, {"Charlie", "Bravo", "alpha"}},
            {1, {"Charlie", "alpha", "Bravo"}},
            {1, {"Bravo", "alpha", "Charlie"}},
        };
        for (const Case& c : clicks) {
            ClickHeader(w, c.column);
            EXPECT_EQ(NamesInRowOrder(w), c.rows) << c.column;
        }
        // The selection stayed with its dictation; a refill keeps the sort.
        EXPECT_EQ(RowCell(w, LListViewGetFirstSelectedRow(w, Window::kList), 2), "Bravo");
        MakeSent("Delta", 0, "Sent", kSentAt + 86400);
        ASSERT_TRUE(LRecipientSetSendMethod("SendTo1", kLSendMethodFolder));
        Click(w, Window::kRefresh);
        EXPECT_EQ(NamesInRowOrder(w), (std::vector<std::string>{"Bravo", "Delta", "alpha", "Charlie"}));
        EXPECT_EQ(RowCell(w, LListViewGetFirstSelectedRow(w, Window::kList), 2), "Bravo");
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
}

// Against our stand-in of the hosted server: Refresh shows the finished
// transcript, keeps the selection on its dictation while a new one sorts
// above it, and Transcript saves the server's file byte for byte.
TEST_F(ArchiveWindowTest, a_finished_transcript_shows_after_refresh_and_saves_byte_identical) {
    // A transcript with bytes a text path would change: NUL, CR LF, high bytes.
    std::string bytes = "{\\rtf1\\ansi Dear Sir,\\par}\r\n";
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    const std::string served = MakeTempDir("served") + "/letter.rtf";
    ASSERT_TRUE(WriteFileBytes(served, bytes));
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start({"--transcript", served, "--transcript-name", "letter.rtf"}));
    LSettingsWrite("SendTo1", "SendMethod", "5");
    LSettingsWrite("SendTo1", kLDelegateAddressSetting, "127.0.0.1");
    LSettingsWrite("SendTo1", kLDelegatePortSetting, std::to_string(server.Port()).c_str());
    LSettingsWrite("SendTo1", kLDelegateEmailSetting, vd::hostedtest::kEmail);
    LSettingsWriteObscured("SendTo1", kLDelegatePasswordSetting, vd::hostedtest::kPassword);
    {
        LDictation letter(MakeSent("Letter", 0, "Unassigned", kSentAt).c_str());
        ASSERT_TRUE(letter.SetRecordingId("RECORDING0000001"));
        LIniSetString(letter.datPath, "Delegate", "Sending", "false");
        LIniFlushFile(letter.datPath);
    }
    MakeSent("Later", kLRecipientNone, "Sent", kSentAt + 3600);

    const std::string saved = MakeTempDir("saved");
    FilePanelAnswers panels({{saved, "kept.rtf"}});
    MessageBoxAnswers boxes;
    WhenDialogShows([&](LWindow* w) {
        LListViewSelectRow(w, Window::kList, RowOf(w, "Letter"));
        w->UpdateControls();
        EXPECT_EQ(RowOf(w, "Letter"), 0);
        EXPECT_FALSE(Enabled(w, Window::kTranscript));
        // Sent earlier than the selected one: it sorts above it.
        MakeSent("Earlier", kLRecipientNone, "Sent", kSentAt - 3600);
        Click(w, Window::kRefresh);
        ASSERT_EQ(NamesInRowOrder(w), (std::vector<std::string>{"Earlier", "Letter", "Later"}));
        EXPECT_EQ(LListViewGetSelectedCount(w, Window::kList), 1);
        EXPECT_EQ(RowCell(w, LListViewGetFirstSelectedRow(w, Window::kList), 2), "Letter");
        EXPECT_EQ(RowCell(w, 1, 4), "Finished");
        EXPECT_EQ(RowCell(w, 1, Window::kTranscriptColumn), "Finished");
        EXPECT_TRUE(Enabled(w, Window::kTranscript));
        KeepPicture(w->NativeWindow()->grab().toImage(), "archive_window_finished");
        Click(w, Window::kTranscript);
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    EXPECT_EQ(panels.titles, (std::vector<std::string>{"Save Transcript"}));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(ReadFileBytes(saved + "/kept.rtf"), bytes);
    EXPECT_EQ(server.Errors(1), "");
}

// A dictation really sent by FTP to pyftpdlib, then recovered from the
// window: it is back in Current and the outbox holds the request that asks
// the server side to drop its copy.
TEST_F(ArchiveWindowTest, recover_after_a_real_ftp_send_brings_it_back_and_queues_its_cancel_request) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib");
    vd::ftptest::PyFtpServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(::mkdir((server.root + "/inbox").c_str(), 0700), 0);
    SetFtpRecipient(server, false);
    const std::string record = MakeQueuedDictation("Letter To Smith");
    vd::nettest::RecordingTask task;
    ASSERT_EQ(LSendDictation(task, record.c_str()), 0) << task.AllMessages();
    const std::uint32_t fileNumber = LDictation(record.c_str()).header.fileNumber;
    ASSERT_EQ(RunTool({"ls", server.root + "/inbox"}).out.empty(), false);

    WhenDialogShows([&](LWindow* w) {
        const int row = RowOf(w, "Letter To Smith");
        ASSERT_GE(row, 0);
        EXPECT_EQ(RowCell(w, row, 4), "Uploaded");
        LListViewSelectRow(w, Window::kList, row);
        w->UpdateControls();
        Click(w, Window::kRecover);
        EXPECT_EQ(LListViewGetRowCount(w, Window::kList), 0);
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    LDictationList current;
    current.LoadFolder(LGetCurrentFolder());
    ASSERT_EQ(current.GetCount(), 1u);
    EXPECT_STREQ(current.dictations.Head()->header.name, "Letter To Smith");
    // Back under a new number: a later send is not taken for the cancelled one.
    EXPECT_NE(current.dictations.Head()->header.fileNumber, fileNumber);
    LVector<LSendQueueRecord> queued;
    LOutboxRead((std::string(LGetSendFolder()) + "/" + kLOutboxFileName).c_str(), queued);
    ASSERT_EQ(queued.GetCount(), 1u);
    EXPECT_FALSE(queued[0].IsPathForm());
    EXPECT_EQ(queued[0].fileNumber, fileNumber);
    EXPECT_EQ(queued[0].recipient, 0);
}

// A double click on a sent dictation plays it in the play dialog, with the
// waveform, under the dictation's name.
TEST_F(ArchiveWindowTest, double_click_plays_the_dictation_with_its_waveform) {
    const AlsaTestDevice& device = SetUpAlsaTestDevice();
    LSettingsWrite("Player", "Device", "Vantrel test device");
    {
        LDictation d(MakeSent("Letter", 0, "Sent").c_str());
        LSoundSink sink;
        ASSERT_NE(d.InsertRecording(sink, 0, 0, nullptr), nullptr) << d.Result().Text();
        std::vector<std::int32_t> samples(22050);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 25) % 2 ? 200000 : -200000;
        sink->Write(samples.data(), static_cast<std::int64_t>(samples.size()));
        sink.ResetToNull();
        d.UpdateDuration();
        ASSERT_TRUE(d.Save()) << d.Result().Text();
    }
    WriteFileBytes(device.outRaw, "");
    std::string title;
    bool waveform = false;
    WhenDialogShows([&](LWindow* w) {
        const int row = RowOf(w, "Letter");
        WhenDialogShows([&](LWindow* player) {
            auto* dialog = dynamic_cast<LPlayDialog*>(player);
            ASSERT_NE(dialog, nullptr);
            title = player->NativeWindow()->windowTitle().toStdString();
            waveform = dialog->HasWaveform() && Control(player, LPlayDialog::kWaveform)->isVisible();
            EXPECT_EQ(LWaitForCondition([&] { return dialog->Waveform().PassCount() > 0; }, 10000),
                      kRunLoopWaitCondition)
                << "waited for the player's waveform to be drawn";
            KeepPicture(player->NativeWindow()->grab().toImage(), "archive_play_dialog");
            QTest::keyClick(player->RootView(), Qt::Key_Escape);
        });
        auto* list = Control(w, Window::kList);
        auto* view = list->findChild<QAbstractItemView*>();
        ASSERT_NE(view, nullptr);
        const QRect cell = view->visualRect(view->model()->index(row, 2));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        // The double click's command comes through the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !title.empty(); }, 10000));
        w->EndModal(kCommandCancel);
    });
    LRunArchiveWindow(nullptr);
    EXPECT_EQ(title, "Letter");
    EXPECT_TRUE(waveform);
    // The player reached the test sound card.
    EXPECT_FALSE(ReadFileBytes(device.outRaw).empty());
}

}  // namespace
