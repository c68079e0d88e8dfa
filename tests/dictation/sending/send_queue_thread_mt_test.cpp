// The outbox file and its worker: the file layout read back by Python, the
// start-up check, the order records drain in, records the worker leaves
// alone, removing the record being sent, a worker killed with SIGKILL in
// the middle of a send, and a failed record the outbox cannot take off,
// which waits a growing back-off instead of being sent again at once, and
// goes as soon as its cause is gone; a record that is for a while no file
// it can read, which is told once and sent in the same run once it is one;
// and a delivered send that could not leave the outbox, which is finished
// without being delivered again.
#include "dictation/sending/send_queue_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "foundation/child_process.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "tests/dictation/sending/send_test_support.h"
#include "foundation/find_file.h"
#include "foundation/retry_back_off.h"
#include "foundation/signal_object.h"
#include "platform/eventloop/main_queue.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/test_support.h"
#include "tests/support/child_test.h"

namespace {

// header fields, then one "path|recipient|user|file|index|count" per record.
std::vector<std::string> ReadQueueWithPython(const std::string& path) {
    const auto r = vd::test::RunTool({vd::test::SystemPython(), "-c",
                                      "import struct, sys\n"
                                      "d = open(sys.argv[1], 'rb').read()\n"
                                      "v, f, s = struct.unpack('<HHI', d[:8])\n"
                                      "print(v, f, s, len(d))\n"
                                      "for i in range(8, len(d) - s + 1, s):\n"
                                      "    r = d[i:i + s]\n"
                                      "    p = r[:260].split(b'\\0')[0].decode()\n"
                                      "    u, n, x, c = struct.unpack('<IIII', r[264:280])\n"
                                      "    print('%s|%d|%d|%d|%d|%d' % (p, r[260], u, n, x, c))\n",
                                      path});
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        lines.push_back(r.out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

LSendQueueRecord PathRecord(const std::string& path) {
    LSendQueueRecord record;
    LCopyToBuffer260(record.path, path.c_str());
    return record;
}

LSendQueueRecord NumericRecord(uint32_t user, uint32_t file) {
    LSendQueueRecord record;
    record.recipient = 3;
    record.userId = user;
    record.fileNumber = file;
    record.partIndex = 1;
    record.partCount = 2;
    return record;
}

TEST(Outbox, appends_with_the_header_first_and_takes_records_off_in_place) {
    const std::string queue = vd::test::MakeTempDir("q") + "/sending.dat";
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/data/Send/12.ddf")));
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 288u);
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), NumericRecord(7, 99)));
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/data/Send/13.ddf")));
    EXPECT_EQ(ReadQueueWithPython(queue), (std::vector<std::string>{"1 0 280 848", "/data/Send/12.ddf|255|0|0|0|0",
                                                                    "|3|7|99|1|2", "/data/Send/13.ddf|255|0|0|0|0"}));
    ASSERT_TRUE(LOutboxTakeOff(queue.c_str(), PathRecord("/data/Send/12.ddf")));
    EXPECT_FALSE(LOutboxTakeOff(queue.c_str(), PathRecord("/data/Send/12.ddf")));
    EXPECT_TRUE(LOutboxRemoveMatching(queue.c_str(), NumericRecord(7, 99)));
    EXPECT_EQ(ReadQueueWithPython(queue), (std::vector<std::string>{"1 0 280 288", "/data/Send/13.ddf|255|0|0|0|0"}));
    ASSERT_TRUE(LOutboxTakeOff(queue.c_str(), PathRecord("/data/Send/13.ddf")));
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
    // An emptied queue is removed at the next start.
    EXPECT_FALSE(LOutboxCheckAtStart(queue.c_str(), 1));
    EXPECT_FALSE(vd::test::RunTool({"test", "-e", queue}).exitCode == 0);
}

TEST(Outbox, a_queue_found_unfinished_at_too_many_starts_is_set_aside_not_deleted) {
    const std::string folder = vd::test::MakeTempDir("q");
    const std::string queue = folder + "/sending.dat";
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/x/1.ddf")));
    const std::string before = vd::test::ReadFileBytes(queue).substr(8);
    EXPECT_TRUE(LOutboxCheckAtStart(queue.c_str(), 1));
    EXPECT_EQ(ReadQueueWithPython(queue)[0], "1 1 280 288");
    EXPECT_TRUE(LOutboxCheckAtStart(queue.c_str(), 1));
    EXPECT_EQ(ReadQueueWithPython(queue)[0], "1 2 280 288");
    EXPECT_FALSE(LOutboxCheckAtStart(queue.c_str(), 1));
    EXPECT_NE(access(queue.c_str(), F_OK), 0);
    const std::string aside = vd::test::ReadFileBytes(folder + "/sending-failed.dat");
    ASSERT_EQ(aside.size(), 288u);
    EXPECT_EQ(aside.substr(8), before);

    // A wrong header is set aside too, never deleted.
    vd::test::WriteFileBytes(queue, std::string("\x02\x00\x00\x00\x18\x01\x00\x00", 8) + std::string(280, 'a'));
    EXPECT_FALSE(LOutboxCheckAtStart(queue.c_str(), 1));
    EXPECT_EQ(vd::test::ReadFileBytes(folder + "/sending-failed_0.dat").size(), 288u);
}

// A worker whose sends are recorded, with when each began; a record named
// "*block*" waits until the send is cancelled, one named "*fail*" fails;
// records whose path holds "hosted" are not its job, nor cancel requests
// unless it sends them (each recovers a file into the Current folder, and
// fails while that folder takes no file). Its records are read as the
// program reads them only when it reads records (they name dictations).
class FakeQueue : public LSendQueueThread {
public:
    ~FakeQueue() override { StopAndWait(); }
    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> hold(lock);
        return sent;
    }
    std::vector<std::chrono::steady_clock::time_point> Times() {
        std::lock_guard<std::mutex> hold(lock);
        return times;
    }
    // How often the record at path was looked at to be sent.
    int Reads(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count(read.begin(), read.end(), path));
    }
    LSignalObject blocking;
    std::string marker;  // a file made when a blocking send begins
    bool sendsRequests = false;
    bool readsRecords = false;

protected:
    bool CanSend(const LSendQueueRecord& record) override {
        if (!record.IsPathForm()) return sendsRequests;
        return std::string(record.path).find("hosted") == std::string::npos;
    }
    LResult CheckReadable(const LSendQueueRecord& record) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            read.emplace_back(record.path);
        }
        return readsRecords ? LSendQueueThread::CheckReadable(record) : kLDone;
    }
    LResult SendRecord(const LSendQueueRecord& record) override {
        const std::string path = record.IsPathForm() ? record.path : "request " + std::to_string(record.fileNumber);
        {
            std::lock_guard<std::mutex> hold(lock);
            sent.push_back(path);
            times.push_back(std::chrono::steady_clock::now());
        }
        if (!record.IsPathForm()) {
            const std::string recovered = std::string(LGetCurrentFolder()) + "/" + std::to_string(record.fileNumber);
            return vd::test::WriteFileBytes(recovered, "recovered") ? kLDone : kLFailed;
        }
        if (path.find("fail") != std::string::npos) return kLFailed;
        if (path.find("block") != std::string::npos) {
            if (!marker.empty()) vd::test::WriteFileBytes(marker, path);
            blocking.Set();
            return SleepForever() == kLCancelled ? kLCancelled : kLDone;
        }
        return Sleep(20) == kLCancelled ? kLCancelled : kLDone;
    }

private:
    std::mutex lock;
    std::vector<std::string> sent;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::vector<std::string> read;
};

template <class Done> bool WaitFor(Done done, int ms) {
    for (int waited = 0; !done() && waited < ms; waited += 10)
        LSleepMs(10);
    return done();
}

bool WaitIdle(LSendQueueThread& queue) {
    for (int i = 0; i < 1000 && queue.IsBusy(); ++i)
        LSleepMs(10);
    return !queue.IsBusy();
}

TEST(SendQueueThread, drains_in_order_and_leaves_records_of_other_jobs_in_place) {
    const std::string queue = vd::test::MakeTempDir("q") + "/sending.dat";
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/1.ddf")));
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/hosted.ddf")));
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), NumericRecord(5, 6)));
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/2.ddf")));
    FakeQueue worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    EXPECT_FALSE(worker.IsBusy());
    worker.Append(PathRecord("/d/3.ddf"));
    ASSERT_TRUE(WaitIdle(worker));
    EXPECT_EQ(worker.Sent(), (std::vector<std::string>{"/d/1.ddf", "/d/2.ddf", "/d/3.ddf"}));
    // The hosted-server record and the cancel-and-recover request wait, in
    // order, and the queue no longer counts as failing.
    EXPECT_EQ(ReadQueueWithPython(queue),
              (std::vector<std::string>{"1 0 280 568", "/d/hosted.ddf|255|0|0|0|0", "|3|5|6|1|2"}));
    // A later append starts a new run.
    worker.Append(PathRecord("/d/4.ddf"));
    ASSERT_TRUE(WaitIdle(worker));
    EXPECT_EQ(worker.Sent().back(), "/d/4.ddf");
}

TEST(SendQueueThread, many_appends_while_the_worker_finishes_are_all_sent) {
    const std::string queue = vd::test::MakeTempDir("q") + "/sending.dat";
    FakeQueue worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    for (int i = 0; i < 40; ++i) {
        worker.Append(PathRecord("/d/" + std::to_string(i) + ".ddf"));
        if (i % 7 == 0) LSleepMs(25);
    }
    ASSERT_TRUE(WaitIdle(worker));
    const auto sent = worker.Sent();
    ASSERT_EQ(sent.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sent[i], "/d/" + std::to_string(i) + ".ddf");
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
}

TEST(SendQueueThread, removing_the_record_being_sent_cancels_it_and_the_rest_goes_on) {
    const std::string queue = vd::test::MakeTempDir("q") + "/sending.dat";
    FakeQueue worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    worker.Append(PathRecord("/d/block.ddf"));
    worker.Append(PathRecord("/d/after.ddf"));
    ASSERT_TRUE(worker.blocking.Wait(10000));
    EXPECT_TRUE(worker.Remove(PathRecord("/d/block.ddf")));
    ASSERT_TRUE(WaitIdle(worker));
    EXPECT_EQ(worker.Sent(), (std::vector<std::string>{"/d/block.ddf", "/d/after.ddf"}));
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
}

TEST(SendQueueThread, a_cancelled_send_in_mode_0_stays_at_the_head) {
    const std::string queue = vd::test::MakeTempDir("q") + "/sending.dat";
    FakeQueue worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    worker.Append(PathRecord("/d/block.ddf"));
    worker.Append(PathRecord("/d/next.ddf"));
    ASSERT_TRUE(worker.blocking.Wait(10000));
    worker.StopAndWait();
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_EQ(ReadQueueWithPython(queue),
              (std::vector<std::string>{"1 0 280 568", "/d/block.ddf|255|0|0|0|0", "/d/next.ddf|255|0|0|0|0"}));
}

// Run as a child process by the next test: sends a queue whose head blocks.
VD_CHILD_TEST(SendQueueChild, blocks_on_the_head, std::getenv("VD_SEND_QUEUE_CHILD") != nullptr) {
    const char* queue = std::getenv("VD_SEND_QUEUE_CHILD");
    FakeQueue worker;
    worker.marker = std::string(queue) + ".sending";
    worker.Start(queue, LSendQueueThread::kStopOnCancel, true);
    LSleepMs(60000);
}

TEST(SendQueueThread, a_worker_killed_mid_send_sends_the_head_again) {
    const std::string folder = vd::test::MakeTempDir("q");
    const std::string queue = folder + "/sending.dat";
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/block-first.ddf")));
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/second.ddf")));
    setenv("VD_SEND_QUEUE_CHILD", queue.c_str(), 1);
    LChildProcess child;
    ASSERT_TRUE(vd::test::StartSelfAsChild(child, "SendQueueChild.*"));
    unsetenv("VD_SEND_QUEUE_CHILD");
    const std::string marker = queue + ".sending";
    for (int i = 0; i < 1000 && access(marker.c_str(), F_OK) != 0; ++i)
        LSleepMs(10);
    ASSERT_EQ(access(marker.c_str(), F_OK), 0);
    kill(child.Pid(), SIGKILL);
    child.Wait(nullptr, 10000);
    // Nothing was taken off; the next start sends the head again.
    EXPECT_EQ(ReadQueueWithPython(queue).size(), 3u);
    FakeQueue worker;
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    EXPECT_EQ(ReadQueueWithPython(queue)[0], "1 2 280 568");  // counted at both starts
    worker.StartWorker();
    ASSERT_TRUE(worker.blocking.Wait(10000));
    EXPECT_EQ(worker.Sent(), (std::vector<std::string>{"/d/block-first.ddf"}));
}

// One record that fails and stays queued, with the waits as given: a send
// queued in a folder that takes no file from the worker's start on, so the
// outbox cannot take it off, or a cancel request, which fails while the
// Current folder takes no file.
class FailingRecordStaysQueued : public ::testing::Test {
protected:
    void Start(const LRetryDelays& delays, bool cancelRequest = false) {
        LSetRetryDelaysForTesting(delays);
        vd::test::UseFreshDataFolder();  // a Current folder that takes files
        folder = vd::test::MakeTempDir("q");
        queue = folder + "/sending.dat";
        record = cancelRequest ? NumericRecord(5, 6) : PathRecord("/d/fail.ddf");
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), record));
        worker.sendsRequests = cancelRequest;
        worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
        refusing = std::make_unique<vd::test::RefusingFolder>(cancelRequest ? LGetCurrentFolder() : folder);
        VD_REQUIRE_PRESENT(refusing->Missing());
        worker.StartWorker();
    }
    void TearDown() override {
        worker.StopAndWait();
        refusing.reset();
        LSetRetryDelaysForTesting({});
    }
    std::string folder, queue;
    LSendQueueRecord record;
    FakeQueue worker;
    std::unique_ptr<vd::test::RefusingFolder> refusing;
};

enum class Wake { kFolderTakesFiles, kSentAgain };

struct WakeCase {
    const char* name;
    bool cancelRequest;
    Wake wake;
    bool staysQueued;  // it fails again, and its outbox still takes no file
};

void PrintTo(const WakeCase& c, std::ostream* out) {
    *out << c.name;
}

class FailingRecordWakes : public FailingRecordStaysQueued, public ::testing::WithParamInterface<WakeCase> {};

// It is not sent again while it waits, and the worker does not count as
// busy meanwhile; once its cause is gone (its folder takes files again, the
// person sends it again) it is tried at once, though its back-off and the
// looks at the folders would have it wait an hour.
TEST_P(FailingRecordWakes, waits_and_is_tried_at_once_when_its_cause_is_gone) {
    const WakeCase& c = GetParam();
    const uint32_t kHour = 3600 * 1000;
    ASSERT_NO_FATAL_FAILURE(Start({kHour, kHour, c.wake == Wake::kSentAgain ? kHour : 20}, c.cancelRequest));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return !worker.Sent().empty() && !worker.IsBusy(); }, 20000))
        << "the worker did not try the record once and end its run; tries: " << worker.Sent().size();
    // Sent again at once, it would have been tried thousands of times by now.
    LSleepMs(1000);
    EXPECT_EQ(worker.Sent().size(), 1u);
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_EQ(ReadQueueWithPython(queue).size(), 2u);
    if (c.wake == Wake::kSentAgain)
        worker.Append(record);
    else
        refusing->Release();
    ASSERT_TRUE(WaitFor([&] { return worker.Sent().size() >= 2 && !worker.IsBusy(); }, 10000))
        << "the record was not tried again once its cause was gone";
    EXPECT_EQ(worker.Sent().size(), 2u);
    if (c.staysQueued)
        EXPECT_EQ(ReadQueueWithPython(queue).size(), 2u);
    else
        EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Causes, FailingRecordWakes,
                         ::testing::Values(WakeCase{"send_whose_outbox_takes_files_again", false,
                                                    Wake::kFolderTakesFiles, false},
                                           WakeCase{"send_the_person_sends_again", false, Wake::kSentAgain, true},
                                           WakeCase{"cancel_request_whose_current_folder_takes_files_again", true,
                                                    Wake::kFolderTakesFiles, false}),
                         [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

// While the folder keeps refusing, each wait is twice the one before, up to
// the longest, as the worker states each wait in the debug log when it sets
// it; the time between tries is at least that wait. Only the least time is
// checked: a loaded machine makes waits longer, never shorter.
TEST_F(FailingRecordStaysQueued, waits_longer_each_time_it_fails_up_to_the_longest) {
    vd::test::LogLines log;
    ASSERT_NO_FATAL_FAILURE(Start({50, 800, 20}));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return worker.Sent().size() >= 7; }, 60000))
        << "the record was not tried again after its waits";
    worker.StopAndWait();
    const std::string said = "\"/d/fail.ddf\" stays queued; it is tried again in ";
    std::vector<std::string> waits;
    for (const std::string& line : log.Containing(said)) {
        const size_t at = line.find(said) + said.size();
        waits.push_back(line.substr(at, line.find(' ', at) - at));
    }
    ASSERT_GE(waits.size(), 6u);
    waits.resize(6);
    EXPECT_EQ(waits, (std::vector<std::string>{"0.05", "0.1", "0.2", "0.4", "0.8", "0.8"}));
    const auto times = worker.Times();
    const long least[] = {50, 100, 200, 400, 800, 800};
    for (size_t i = 0; i < 6; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 1] - times[i]).count();
        EXPECT_GE(gap, least[i] - 2) << "between try " << i + 1 << " and " << i + 2;
    }
}

// ---- A record that is for a while no file the worker can read ------------------------------------

// The window's side of the worker's reports.
class ToldListener : public LDefaultTaskContext, public LDictationReportListener {
public:
    std::vector<std::string> messages;
    std::vector<std::pair<LDictationReport, std::string>> about;
    void ReportMessage(const char* text) override { messages.emplace_back(text); }
    void ReportDictationMessage(const LDictationReport& report, const char* text) override {
        about.emplace_back(report, text);
    }
};

struct UnreadableCase {
    const char* name;
    LRetryDelays delays;
    int looksBefore;  // the worker's looks at the record before it is a file again
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadableRecord : public ::testing::TestWithParam<UnreadableCase> {
protected:
    void TearDown() override { LSetRetryDelaysForTesting({}); }
};

// Three sends queued; the second's record is a FIFO for a while. The first
// and the third go; the second waits, is told once as not sent (tries after
// its waits go to the debug log only), and goes in the same run once it is
// a regular file again: after its back-off, or, with an hour's back-off, at
// the next look at it.
TEST_P(UnreadableRecord, waits_is_told_once_and_goes_in_the_same_run_once_it_is_a_file_again) {
    const UnreadableCase& c = GetParam();
    LSetRetryDelaysForTesting(c.delays);
    vd::test::UseFreshDataFolder();
    const std::string queue = std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
    std::vector<std::string> records;
    for (const char* name : {"First", "Second", "Third"}) {
        records.push_back(vd::test::MakeQueuedDictation(name));
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord(records.back())));
    }
    const std::string second = records[1];
    const uint32_t fileNumber = LDictation(second.c_str()).header.fileNumber;
    const std::string bytes = vd::test::ReadFileBytes(second);
    ASSERT_EQ(unlink(second.c_str()), 0);
    ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);

    ToldListener told;
    FakeQueue worker;
    worker.readsRecords = true;
    worker.SetListener(&told, &told);
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, true);
    ASSERT_TRUE(WaitFor(
        [&] {
            vd::eventloop::RunMainThreadTasks();
            return worker.Sent().size() == 2 && worker.Reads(second) >= c.looksBefore && !told.about.empty();
        },
        10000))
        << "the first and the third were not sent, or the second not told; sent: " << worker.Sent().size()
        << ", looks at the second: " << worker.Reads(second) << ", told: " << told.about.size();
    EXPECT_EQ(worker.Sent(), (std::vector<std::string>{records[0], records[2]}));

    // A regular file again, in one step.
    ASSERT_TRUE(vd::test::WriteFileBytes(second + ".new", bytes));
    ASSERT_EQ(rename((second + ".new").c_str(), second.c_str()), 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            vd::eventloop::RunMainThreadTasks();
            return worker.Sent().size() == 3 && !worker.IsBusy();
        },
        10000))
        << "the second was not sent in this run once it was a file again";
    EXPECT_EQ(worker.Sent().back(), second);
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
    worker.StopAndWait();
    vd::eventloop::RunMainThreadTasks();
    EXPECT_EQ(told.messages, std::vector<std::string>{});
    ASSERT_EQ(told.about.size(), 1u) << "told more than once";
    EXPECT_EQ(told.about[0].first.fileNumber, fileNumber);
    EXPECT_FALSE(told.about[0].first.done);
    EXPECT_NE(told.about[0].second.find("could not be read"), std::string::npos) << told.about[0].second;
    EXPECT_NE(told.about[0].second.find("\"" + second + "\""), std::string::npos) << told.about[0].second;
}

INSTANTIATE_TEST_SUITE_P(Wakes, UnreadableRecord,
                         ::testing::Values(UnreadableCase{"after_its_back_off", {100, 400, 3600 * 1000}, 3},
                                           UnreadableCase{"at_the_next_look", {3600 * 1000, 3600 * 1000, 20}, 1}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// ---- A delivered send that could not leave the outbox ------------------------------------------

class DeliveredSendStaysQueued : public ::testing::Test {
protected:
    void TearDown() override {
        worker.StopAndWait();
        refusing.reset();
        LSetRetryDelaysForTesting({});
    }
    LSendQueueThread worker;
    std::unique_ptr<vd::test::RefusingFolder> refusing;
};

size_t LineCount(const std::string& path) {
    const std::string text = vd::test::ReadFileBytes(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The recipient's command delivers it (each delivery a line in the typist's
// list), and the outbox, in a folder that takes no file, cannot take it off.
// Once the folder takes files again, its retry finishes the send from its
// delivery mark: one delivery, one row in the sent log.
TEST_F(DeliveredSendStaysQueued, its_retry_finishes_it_without_delivering_it_again) {
    const uint32_t kHour = 3600 * 1000;
    LSetRetryDelaysForTesting({kHour, kHour, 20});
    vd::test::UseFreshDataFolder();
    LSettingsDeleteTree(kLSettingsCurrentUser, "SendTo1");
    LSettingsWrite("Registration", "ID", "7");
    const std::string deliveries = vd::test::MakeTempDir("typist") + "/deliveries";
    vd::test::SetRecipient(4);
    ASSERT_TRUE(LSettingsWrite("SendTo1", "RunCommand", ("echo %filepath% >> " + deliveries).c_str()));
    const std::string record = vd::test::MakeQueuedDictation("Delivered Once");
    const std::string folder = vd::test::MakeTempDir("q");
    const std::string queue = folder + "/sending.dat";
    ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord(record)));
    worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
    refusing = std::make_unique<vd::test::RefusingFolder>(folder);
    VD_REQUIRE_PRESENT(refusing->Missing());
    worker.StartWorker();
    ASSERT_TRUE(WaitFor([&] { return LineCount(deliveries) >= 1 && !worker.IsBusy(); }, 60000))
        << "the send was not delivered";
    ASSERT_EQ(ReadQueueWithPython(queue).size(), 2u) << "the outbox took the send off";
    refusing->Release();
    ASSERT_TRUE(WaitFor([&] { return vd::test::ReadFileBytes(queue).empty() && !worker.IsBusy(); }, 60000))
        << "the send was not tried again once the outbox took files";
    EXPECT_EQ(LineCount(deliveries), 1u) << vd::test::ReadFileBytes(deliveries);
    EXPECT_EQ(vd::test::SentLogRows("Delivered Once").size(), 1u);
    EXPECT_STREQ(LDictation(record.c_str()).header.statusText, "Sent");
}

}  // namespace
