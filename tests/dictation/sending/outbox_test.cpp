// The outbox file under kills: a process killed with SIGKILL at any moment
// while it takes records off or appends them leaves the queue it had before
// the change or the one after it, whole, never a torn mix of the two.
#include "dictation/sending/outbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "foundation/find_file.h"
#include "foundation/formatter.h"
#include "tests/support/test_support.h"

namespace {

// Record n carries n in every field, so a record made of two records' bytes
// (the path of one, the recipient or numbers of another) shows.
LSendQueueRecord Record(uint32_t n) {
    LSendQueueRecord record;
    // Paths of different lengths, so the torn bytes of one never look like another's.
    const std::string path = "/data/Send/" + std::to_string(n) + "-" + std::string(n % 97, 'x') + ".ddf";
    LCopyToBuffer260(record.path, path.c_str());
    record.recipient = static_cast<uint8_t>(n % 251);
    record.userId = n;
    record.fileNumber = 1000000 + n;
    record.partIndex = n * 3;
    record.partCount = n * 3 + 1;
    return record;
}

// The queue [head, tail) as the file must hold it, header included (fail
// count 0: every take-off resets it and appends keep it).
std::string ExpectedBytes(uint32_t head, uint32_t tail) {
    if (head == tail) return {};
    std::string bytes("\x01\x00\x00\x00\x18\x01\x00\x00", 8);
    for (uint32_t n = head; n < tail; ++n) {
        uint8_t encoded[kLOutboxRecordSize];
        Record(n).Encode(encoded);
        bytes.append(reinterpret_cast<char*>(encoded), sizeof encoded);
    }
    return bytes;
}

// What the file holds, in words: "records 5..129" or what is wrong with it.
std::string Describe(const std::string& bytes) {
    if (bytes.empty()) return "empty";
    if (bytes.size() < 8 || (bytes.size() - 8) % kLOutboxRecordSize != 0)
        return "torn: " + std::to_string(bytes.size()) + " bytes";
    std::string text;
    for (size_t at = 8; at < bytes.size(); at += kLOutboxRecordSize) {
        LSendQueueRecord record;
        record.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
        const bool whole = Record(record.userId).SameAs(record);
        text += (whole ? "" : "mixed:") + std::to_string(record.userId) + " ";
    }
    return text;
}

// A queue of about 120 records (9 pages); each change alternates taking the
// head off (as the send worker does after a send) and appending a new tail.
constexpr uint32_t kQueueLength = 120;

struct QueueState {
    uint32_t head;
    uint32_t tail;
    uint32_t ops;  // changes made so far; even: take off next
    QueueState After(uint32_t more) const {
        QueueState s = *this;
        for (uint32_t i = 0; i < more; ++i, ++s.ops)
            (s.ops % 2 == 0 ? s.head : s.tail)++;
        return s;
    }
};

// The child: arms a SIGKILL for itself after cpuNs of its own processor time,
// then makes changes until the kill comes, writing one byte to the pipe after
// each change has returned. Processor time, not wall time, so the kills land
// at random points of the work however busy the machine is.
[[noreturn]] void ChangeQueueUntilKilled(const std::string& queue, QueueState state, int progressFd, long cpuNs) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer;
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) _exit(5);
    itimerspec when{};
    when.it_value.tv_sec = cpuNs / 1000000000;
    when.it_value.tv_nsec = cpuNs % 1000000000 + 1;
    if (timer_settime(timer, 0, &when, nullptr) != 0) _exit(5);
    for (int i = 0; i < 100000; ++i) {
        const bool ok = state.ops % 2 == 0 ? LOutboxTakeOff(queue.c_str(), Record(state.head))
                                           : LOutboxAppend(queue.c_str(), Record(state.tail));
        if (!ok) _exit(3);
        state = state.After(1);
        if (write(progressFd, "+", 1) != 1) _exit(4);
    }
    _exit(0);
}

// A folder on a memory file system when there is one: a kill has the same
// effect there, and each change costs microseconds instead of a disk flush,
// so the kills land inside writes far more often.
std::string FastFolder() {
    struct stat info = {};
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0) {
        std::string folder = "/dev/shm/vd-outbox-test.XXXXXX";
        if (mkdtemp(folder.data())) return folder;
    }
    return vd::test::MakeTempDir("outbox");
}

// One queue and the child changing it.
struct Slot {
    std::string folder;
    std::string queue;
    QueueState state{0, kQueueLength, 0};
    pid_t child = -1;
    int progressFd = -1;
};

TEST(OutboxKills, a_thousand_kills_during_take_off_and_append_leave_only_whole_queues) {
    // Four queues at once, so one child's start and end overlap another's work.
    Slot slots[4];
    for (Slot& slot : slots) {
        slot.folder = FastFolder();
        ASSERT_FALSE(slot.folder.empty());
        slot.queue = slot.folder + "/sending.dat";
        for (uint32_t n = 0; n < kQueueLength; ++n)
            ASSERT_TRUE(LOutboxAppend(slot.queue.c_str(), Record(n)));
        ASSERT_EQ(vd::test::ReadFileBytes(slot.queue), ExpectedBytes(0, kQueueLength));
    }
    std::mt19937 random(12345);
    int started = 0;
    auto start = [&](Slot& slot) {
        int progress[2];
        ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
        // Most kills come within the child's first changes; a few let it run longer.
        const long cpuNs = std::uniform_int_distribution<long>(0, started % 10 == 0 ? 20000000 : 3000000)(random);
        ++started;
        slot.child = fork();
        ASSERT_GE(slot.child, 0);
        if (slot.child == 0) {
            close(progress[0]);
            ChangeQueueUntilKilled(slot.queue, slot.state, progress[1], cpuNs);
        }
        close(progress[1]);
        slot.progressFd = progress[0];
    };
    for (Slot& slot : slots)
        ASSERT_NO_FATAL_FAILURE(start(slot));

    for (int kill = 0; kill < 1000; ++kill) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        ASSERT_GT(ended, 0);
        Slot* slot = nullptr;
        for (Slot& s : slots)
            if (s.child == ended) slot = &s;
        ASSERT_NE(slot, nullptr);
        slot->child = -1;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself with " << WEXITSTATUS(status);
        uint32_t done = 0;
        char buffer[4096];
        for (ssize_t got; (got = read(slot->progressFd, buffer, sizeof buffer)) > 0;)
            done += static_cast<uint32_t>(got);
        close(slot->progressFd);

        // The change under way when the kill came is either all there or not at all.
        const std::string bytes = vd::test::ReadFileBytes(slot->queue);
        const QueueState before = slot->state.After(done);
        const QueueState after = slot->state.After(done + 1);
        if (bytes == ExpectedBytes(before.head, before.tail)) {
            slot->state = before;
        } else if (bytes == ExpectedBytes(after.head, after.tail)) {
            slot->state = after;
        } else {
            for (Slot& s : slots)
                if (s.child > 0) ::kill(s.child, SIGKILL);
            FAIL() << "kill " << kill << " left " << Describe(bytes) << "\nexpected records " << before.head << ".."
                   << before.tail << " or " << after.head << ".." << after.tail;
        }
        // Temporary files a kill left behind are not this test's subject.
        LFindFile find;
        for (bool more = find.FindFirst(slot->folder.c_str(), ".*"); more; more = find.FindNext())
            if (std::strcmp(find.Name(), "sending.dat") != 0 && !find.IsFolder())
                unlink((slot->folder + "/" + find.Name()).c_str());
        if (started < 1000) {
            ASSERT_NO_FATAL_FAILURE(start(*slot));
        }
    }
    // The reader of the program sees the same whole queues.
    for (Slot& slot : slots) {
        LVector<LSendQueueRecord> records;
        bool damaged = true;
        ASSERT_EQ(LOutboxRead(slot.queue.c_str(), records, &damaged), 0);
        EXPECT_FALSE(damaged);
        ASSERT_EQ(records.GetCount(), static_cast<size_t>(slot.state.tail - slot.state.head));
        EXPECT_TRUE(records[0].SameAs(Record(slot.state.head)));
        vd::test::RunTool({"rm", "-rf", slot.folder});
    }
}

}  // namespace
