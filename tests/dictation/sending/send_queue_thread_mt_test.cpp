// The outbox file and its worker: the file layout read back by Python, the
// start-up check, the order records drain in, records the worker leaves
// alone, removing the record being sent, a worker killed with SIGKILL in
// the middle of a send, and a failed record the outbox cannot take off,
// which waits a growing back-off instead of being sent again at once.
#include "dictation/sending/send_queue_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/child_process.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/dictation/self_child_support.h"
#include "foundation/find_file.h"
#include "foundation/retry_back_off.h"
#include "foundation/signal_object.h"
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
// records whose path holds "hosted" are not its job.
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
    LSignalObject blocking;
    std::string marker;  // a file made when a blocking send begins

protected:
    bool CanSend(const LSendQueueRecord& record) override {
        return record.IsPathForm() && std::string(record.path).find("hosted") == std::string::npos;
    }
    LResult SendRecord(const LSendQueueRecord& record) override {
        const std::string path = record.path;
        {
            std::lock_guard<std::mutex> hold(lock);
            sent.push_back(path);
            times.push_back(std::chrono::steady_clock::now());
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

// One record that fails, queued in a folder that takes no file from the
// worker's start on, so the outbox cannot take it off; the waits as given.
class FailingRecordStaysQueued : public ::testing::Test {
protected:
    void Start(const LRetryDelays& delays) {
        LSetRetryDelaysForTesting(delays);
        vd::test::UseFreshDataFolder();  // a Current folder that takes files
        folder = vd::test::MakeTempDir("q");
        queue = folder + "/sending.dat";
        ASSERT_TRUE(LOutboxAppend(queue.c_str(), PathRecord("/d/fail.ddf")));
        worker.Start(queue.c_str(), LSendQueueThread::kStopOnCancel, false);
        refusing = std::make_unique<vd::test::RefusingFolder>(folder);
        VD_REQUIRE_PRESENT(refusing->Missing());
        worker.StartWorker();
    }
    void TearDown() override {
        worker.StopAndWait();
        refusing.reset();
        LSetRetryDelaysForTesting({});
    }
    std::string folder, queue;
    FakeQueue worker;
    std::unique_ptr<vd::test::RefusingFolder> refusing;
};

// It is not sent again while it waits, and the worker does not count as
// busy meanwhile; once the folder takes files again it is tried at once,
// and goes off the queue.
TEST_F(FailingRecordStaysQueued, waits_and_goes_once_its_folder_takes_files) {
    ASSERT_NO_FATAL_FAILURE(Start({3600 * 1000, 3600 * 1000, 20}));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return !worker.Sent().empty() && !worker.IsBusy(); }, 20000))
        << "the worker did not try the record once and end its run; tries: " << worker.Sent().size();
    // Sent again at once, it would have been tried thousands of times by now.
    LSleepMs(1000);
    EXPECT_EQ(worker.Sent().size(), 1u);
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_EQ(ReadQueueWithPython(queue).size(), 2u);
    refusing->Release();
    ASSERT_TRUE(WaitFor([&] { return worker.Sent().size() >= 2 && !worker.IsBusy(); }, 30000))
        << "the record was not tried again once the folder took files";
    EXPECT_EQ(worker.Sent().size(), 2u);
    EXPECT_EQ(vd::test::ReadFileBytes(queue).size(), 0u);
}

// While the folder keeps refusing, each wait is twice the one before, up to
// the longest. Only the least time between tries is checked: a loaded
// machine makes waits longer, never shorter.
TEST_F(FailingRecordStaysQueued, waits_longer_each_time_it_fails_up_to_the_longest) {
    ASSERT_NO_FATAL_FAILURE(Start({150, 600, 20}));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return worker.Sent().size() >= 6; }, 60000))
        << "the record was not tried again after its waits";
    worker.StopAndWait();
    const auto times = worker.Times();
    const long least[] = {150, 300, 600, 600, 600};
    for (size_t i = 0; i < 5; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i + 1] - times[i]).count();
        EXPECT_GE(gap, least[i] - 2) << "between try " << i + 1 << " and " << i + 2;
    }
}

}  // namespace
