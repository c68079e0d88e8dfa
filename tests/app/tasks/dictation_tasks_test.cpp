// The dictation store's progress tasks driven as a user drives them: the
// sending task with Cancel pressed in its pause, or left to queue the
// dictation for the outbox worker (which copies it into a typist's folder)
// while the wait task waits for the worker; the reload task with a 48 kHz
// tone made by sox.
#include "app/tasks/dictation_tasks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "audio/formats/open_by_type.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/send_queue_thread.h"
#include "dictation/sending/sent_log.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "net/hosted_server_setup.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/hosted_server_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/progress_test_support.h"

namespace {

// The click is made from the event loop that task.Run spins, so this must be called before Run.
// The task is captured by reference and must outlive the timer.
void PressCancelAfter(LProgressDialog& task, int ms) {
    QTimer::singleShot(ms, [&task] {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(LGetControl(task.RootView(), kCommandCancel)), Qt::LeftButton);
    });
}

// The frequency of the strongest bin sox finds in 16-bit mono audio.
double PeakFrequency(const std::vector<std::string>& input) {
    // sox writes its stat output, including the frequency table, to stderr. Lines that do not
    // parse as two numbers are skipped. The result is 0 when no line parses.
    std::vector<std::string> argv = {"sox"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-n", "stat", "-freq"});
    const auto r = vd::test::RunTool(argv);
    // best starts below zero, so even a bin of magnitude 0 is taken.
    double best = -1.0, peak = 0.0;
    size_t start = 0;
    while (start < r.err.size()) {
        size_t end = r.err.find('\n', start);
        if (end == std::string::npos) end = r.err.size();
        double f = 0, m = 0;
        if (std::sscanf(r.err.substr(start, end - start).c_str(), "%lf %lf", &f, &m) == 2 && m > best) {
            best = m;
            peak = f;
        }
        // Stepping past the newline; a last line without one ends the loop because end equals the
        // size.
        start = end + 1;
    }
    return peak;
}

// Each test gets a fresh data folder and a recipient that copies into a temporary typist folder as
// .wav, named by %filename%. An outbox worker watches the queue file in the send folder.
class DictationTasksTest : public vd::test::ProgressFixture {
protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        vd::test::UseFreshDataFolder();
        typist = vd::test::MakeTempDir("typist");
        LRecipientAdd(0);
        LSettingsWrite("SendTo1", "SendMethod", "2");  // folder
        LSettingsWrite("SendTo1", "Folder", typist.c_str());
        LSettingsWrite("SendTo1", "FileNameFormat", "%filename%");
        LSettingsWrite("SendTo1", "SendFileFormat", "1");  // .wav
        queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
        worker.reset(LSendQueueThread::Create());
        worker->Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    }
    void TearDown() override {
        // The worker is destroyed before the base teardown runs.
        worker.reset();
        ProgressFixture::TearDown();
    }

    // A new dictation with one recording of 4410 samples of constant value 3000. The sink is
    // released before the duration is updated.
    std::unique_ptr<LDictation> MakeCurrent(const char* name) {
        auto d = std::make_unique<LDictation>();
        EXPECT_FALSE(d->IsEmpty()) << d->Result().Text();
        LSoundSink sink;
        EXPECT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr) << d->Result().Text();
        std::vector<int32_t> samples(4410, 3000);
        sink->Write(samples.data(), static_cast<int64_t>(samples.size()));
        sink.ResetToNull();
        d->UpdateDuration();
        d->SetName(name);
        return d;
    }

    std::string typist;
    std::string queue;
    std::unique_ptr<LSendQueueThread> worker;
};

TEST_F(DictationTasksTest, cancel_in_the_sending_pause_leaves_the_dictation_in_current) {
    auto d = MakeCurrent("Kept Back");
    LSendingRequest request;
    request.dictation = d.get();
    LSendingDictationTask task(request);
    PressCancelAfter(task, 200);
    EXPECT_EQ(task.Run(m_main.RootView()), kLCancelled);
    // rfind with start 0 is a starts-with test: the record file is still under the current folder.
    EXPECT_EQ(std::string(d->recordPath).rfind(LGetCurrentFolder(), 0), 0u) << d->recordPath;
    LVector<LSendQueueRecord> records;
    LOutboxRead(queue.c_str(), records);
    EXPECT_TRUE(records.IsEmpty());
    // Cancel must stop before anything is queued, so the worker has nothing to do.
    EXPECT_FALSE(worker->IsBusy());
}

TEST_F(DictationTasksTest, a_queued_dictation_reaches_the_typist_while_the_wait_task_waits) {
    auto d = MakeCurrent("Letter");
    LSendingRequest request;
    request.dictation = d.get();
    LSendingDictationTask sending(request);
    ASSERT_EQ(sending.Run(m_main.RootView()), kLDone);
    // A finished sending task leaves the dictation's file in the send folder.
    EXPECT_EQ(std::string(d->recordPath).rfind(LGetSendFolder(), 0), 0u) << d->recordPath;

    LNoTaskInput none;
    // This returns done only when the worker is idle, so the checks below see the delivered copy.
    LWaitForSendingTask wait(none);
    ASSERT_EQ(wait.Run(m_main.RootView()), kLDone);
    EXPECT_FALSE(worker->IsBusy());
    // The delivered send is in the day's sent log.
    char logName[260];
    LSentLogFileName(logName, static_cast<LDateTime>(time(nullptr)));
    const std::string sentLog = vd::test::ReadFileBytes(std::string(LGetLogsFolder()) + "/" + logName);
    EXPECT_NE(sentLog.find("Letter"), std::string::npos) << sentLog;
    // soxi must read the typist's copy as audio. Only its exit code is checked.
    const auto soxi = vd::test::RunTool({"soxi", "-s", typist + "/Letter.wav"});
    ASSERT_EQ(soxi.exitCode, 0) << soxi.err;
    // Reloading from the stored path shows the status that delivery wrote into the header.
    LDictation sent(d->recordPath);
    EXPECT_STREQ(sent.header.statusText, "Copied into Folder");
}

// 1.5 s of a 1000 Hz sine at 48 kHz is 72000 samples. Kept unchanged and read at 44100 Hz, it
// would last 72000 / 44100 ≈ 1.633 s and peak near 1000 × 44100 / 48000 ≈ 919 Hz. Both checks
// below would fail in that case, so they show a real resampling.
TEST_F(DictationTasksTest, a_48_khz_source_is_reloaded_at_44100_hz_with_the_same_length_and_pitch) {
    const std::string dir = vd::test::MakeTempDir("tone");
    const std::string tone = dir + "/tone.wav";
    ASSERT_EQ(vd::test::RunTool({"sox", "-n", "-r", "48000", "-b", "16", "-c", "1", tone, "synth", "1.5", "sine",
                                 "1000", "vol", "0.5"})
                  .exitCode,
              0);
    uint8_t ask = 0;
    LOpenFileContext context(&ask, nullptr);
    LReloadRequest request;
    ASSERT_EQ(LOpenSoundFileByType(request.source, tone.c_str(), context, true, dir.c_str()), kOpenSoundFileOk);
    ASSERT_EQ(request.source->SampleRate(), 48000);
    LDictation fresh;
    request.dictation = &fresh;
    LReloadDictationTask task(request);
    ASSERT_EQ(task.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(fresh.header.sampleRate, 44100u);

    // The stored segment, read as raw 16-bit audio at the dictation's rate.
    const std::string stem = std::string(fresh.recordPath).substr(0, std::string(fresh.recordPath).rfind('.'));
    // The shell expands the glob, with the stem passed as $0. The segment files are named after
    // the record path without its extension, followed by _ and .dau. The first match is used.
    const std::string segment = vd::test::RunTool({"sh", "-c", "ls \"$0\"_*.dau", stem}).out;
    ASSERT_FALSE(segment.empty());
    const std::string path = segment.substr(0, segment.find('\n'));
    const auto stat = vd::test::RunTool(
        {"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", path, "-n", "stat"});
    const size_t at = stat.err.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << stat.err;
    // 17 is the length of "Length (seconds):". atof skips the spaces after it.
    EXPECT_NEAR(std::atof(stat.err.c_str() + at + 17), 1.5, 0.001) << stat.err;
    const double source = PeakFrequency({tone});
    const double reloaded = PeakFrequency({"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", path});
    EXPECT_NEAR(reloaded, source, 30.0);
    EXPECT_NEAR(source, 1000.0, 30.0);
}

// A hosted server is set up with SendMethod 5. Three sent dictations carry a recording id the
// server does not have.
TEST_F(DictationTasksTest, keep_for_all_in_the_delete_question_keeps_every_later_dictation_unasked) {
    vd::hostedtest::Fixture server;
    ASSERT_TRUE(server.Start());
    LSettingsWrite("SendTo1", "SendMethod", "5");
    LSettingsWrite("SendTo1", kLDelegateAddressSetting, "127.0.0.1");
    LSettingsWrite("SendTo1", kLDelegatePortSetting, std::to_string(server.Port()).c_str());
    LSettingsWrite("SendTo1", kLDelegateEmailSetting, vd::hostedtest::kEmail);
    LSettingsWriteObscured("SendTo1", kLDelegatePasswordSetting, vd::hostedtest::kPassword);
    for (const char* name : {"One", "Two", "Three"}) {
        auto d = MakeCurrent(name);
        d->header.recipient = 0;
        ASSERT_TRUE(d->MoveToFolder(LGetSendFolder())) << d->Result().Text();
        ASSERT_TRUE(d->SetRecordingId("UNKNOWN000000001"));  // the server has no such recording
    }
    LDictationList list;
    list.LoadFolder(LGetSendFolder());
    LDeleteDictationsRequest request;
    request.list = &list;
    for (const LDictation& d : list.dictations)
        request.selection.push_back(d.listId);

    // The user ticks "Do this for all" and presses "Keep" in every question
    // that shows.
    int questions = 0;
    std::vector<std::string> buttons;
    QTimer answer;
    answer.setInterval(50);
    // The answer is given from the event loop while task.Run blocks. Modal windows without a check
    // box are ignored. Buttons are noted and a screenshot is saved only for the first question.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->checkBox()) return;
        if (questions++ == 0) {
            for (QAbstractButton* button : box->buttons())
                buttons.push_back(button->text().toStdString());
            box->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/delete_question.png"));
        }
        box->checkBox()->setChecked(true);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Keep") QTest::mouseClick(button, Qt::LeftButton);
    });
    answer.start();
    LDeleteDictationTask task(request);
    EXPECT_EQ(task.Run(m_main.RootView()), kLDone);
    answer.stop();
    // Ticking "Do this for all" must stop the task from asking about the other two dictations.
    EXPECT_EQ(questions, 1);
    // Sorting makes the check independent of the box's button order.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Delete", "Keep"}));
    EXPECT_EQ(list.GetCount(), 3u);
    LDictationList left;
    left.LoadFolder(LGetSendFolder());
    // Reloading the folder confirms that Keep left every file on disk, not just in the list.
    EXPECT_EQ(left.GetCount(), 3u);
}

}  // namespace
