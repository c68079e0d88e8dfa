// Worker processes: the record stream of LWorkerProcessTaskContext, pinned
// byte by byte and with an injected clock, and real "-exe" children of this
// test program read by a Python parent.
#include "foundation/worker_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/poll_set.h"
#include "foundation/signal_object.h"
#include "foundation/thread.h"
#include "tests/support/test_support.h"

namespace {

// Truncated to 32 bits, the value wraps about every 49.7 days. The callers only subtract two
// readings, and unsigned subtraction still gives the right gap across a wrap.
uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// ---- Commands of this program's own "-exe" children ----

// Reads an 8-byte parameter, then writes one record of every kind.
class ReportCommand : public LWorkerCommand {
public:
    ReportCommand()
        : LWorkerCommand("report") {}
    int Run(LWorkerProcessTaskContext& context) override {
        unsigned char parameter[8];
        // The parent writes the 8-byte parameter first. A short read means the input ended, and
        // the command ends with 2.
        if (!context.ReadInput(parameter, sizeof parameter)) return 2;
        if (context.IsCancelled()) return 1;
        context.SetStatusText("status zero", 0);
        context.SetStatusText("status one", 1);
        context.SetStatusText("status two", 2);
        context.SetStatusText("line three is not written", 3);
        context.ReportMessage("hello");
        // The 70000-byte message goes out cut to 65535 bytes, as the parent's expected "m*65535"
        // shows.
        context.ReportMessage(std::string(70000, 'm').c_str());
        context.NotifyCode4();
        context.NotifyCode5();
        context.SetProgress(0.25);
        context.SetProgress(0.5);  // within 250 ms of the last: dropped
        context.SetProgress(1.0);  // the end is always written
        context.WriteResult(0, parameter, sizeof parameter);
        // Per the expected records, result index 0 comes out as tag 1 with its bytes, index 1 as a
        // bare tag 2 with its bytes dropped, and any other index as tag 0 with its bytes.
        context.WriteResult(1, "ignored", 7);
        context.WriteResult(7, "xyz", 3);
        return 0;
    }
} g_reportCommand;

// Reports progress every 10 ms for 1.5 s; after each call a message with the
// child's clock just before and after it.
class ProgressCommand : public LWorkerCommand {
public:
    ProgressCommand()
        : LWorkerCommand("progress") {}
    int Run(LWorkerProcessTaskContext& context) override {
        const uint32_t start = MonotonicMs();
        for (;;) {
            const uint32_t before = MonotonicMs();
            const double f = (before - start) / 1500.0;
            context.SetProgress(f < 1.0 ? f : 1.0);
            // The timestamps around each call let the parent measure how long a progress call
            // takes and how far apart the records are.
            context.ReportMessageF("%u %u", before, MonotonicMs());
            if (f >= 1.0) return 0;
            // Sleep returns nonzero once the parent cancels, and the command then ends with 1.
            if (context.Sleep(10) != 0) return 1;
        }
    }
} g_progressCommand;

// Waits until its parent cancels it.
class WaitCommand : public LWorkerCommand {
public:
    WaitCommand()
        : LWorkerCommand("wait") {}
    int Run(LWorkerProcessTaskContext& context) override { return context.SleepForever(); }
} g_waitCommand;

// The "-exe" switch of this test program: when started as "<program> -exe
// <command>", run the command and end before the test main runs (it would
// write to standard output). Defined after the commands so they are
// registered first.
struct WorkerSwitch {
    WorkerSwitch() {
        // The arguments in /proc/self/cmdline are separated by NUL bytes, so getline with '\0'
        // splits them. This runs as a static initializer, before main and before the command line
        // is parsed.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        if (args.size() >= 3 && args[1] == "-exe") {
            LCrashRegisterThread("MAIN");
            // _exit skips static destructors and the test main, so the child writes nothing of its
            // own to standard output.
            _exit(LWorkerExitCode(LRunWorkerCommand(args[2].c_str())));
        }
    }
} g_workerSwitch;

// ---- The context over a file and a pipe, with an injected clock ----

// A context whose clock moves only when it sleeps, and which counts its
// cancellation checks and sleeps.
class FakeClockContext : public LWorkerProcessTaskContext {
public:
    FakeClockContext(int out, int in)
        : LWorkerProcessTaskContext(out, in) {}

    uint32_t now = 5000;
    int checks = 0;
    std::vector<uint32_t> slices;
    // Keys are 1-based slice counts, because SleepMs looks them up after pushing the slice. For
    // example, key 2 writes the byte right after the second slice.
    std::map<int, int> pokeAfterSlice;  // slice number -> descriptor to write a byte to
    LSignalObject* setAfterSlice = nullptr;

    // Counts every cancellation check, including those made inside Sleep and WaitSignal, before
    // passing it on to the real check.
    bool IsCancelled() override {
        ++checks;
        return LWorkerProcessTaskContext::IsCancelled();
    }

protected:
    // Time moves only in SleepMs or when a test changes now, so slice lengths and heartbeat
    // spacing are exact.
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override {
        slices.push_back(ms);
        now += ms;
        auto poke = pokeAfterSlice.find(static_cast<int>(slices.size()));
        if (poke != pokeAfterSlice.end()) {
            const char byte = 'x';
            ASSERT_EQ(write(poke->second, &byte, 1), 1);
        }
    }
};

class WorkerContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vd::test::MakeTempDir("worker");
        outPath = dir + "/out.bin";
        // Records go to a regular file so each test can read back the exact bytes written.
        out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        // input is a pipe standing in for the parent's side: input[0] is the child's input, and
        // writing to input[1] or closing it is how a test cancels.
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    }
    void TearDown() override {
        close(out);
        // Tests that close an end themselves set it to -1, so it is not closed twice.
        if (input[0] >= 0) close(input[0]);
        if (input[1] >= 0) close(input[1]);
    }
    std::string Written() { return vd::test::ReadFileBytes(outPath); }

    std::string dir;
    std::string outPath;
    int out = -1;
    int input[2] = {-1, -1};
};

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Progress record: tag 0x10, then the 8 bytes of the double with the low byte first.
std::string ProgressRecord(double f) {
    std::string s(1, '\x10');
    uint64_t bits;
    std::memcpy(&bits, &f, 8);
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>(bits >> (8 * i)));
    return s;
}

TEST_F(WorkerContextTest, sleep_of_1000_ms_is_four_slices_with_three_checks_between) {
    FakeClockContext context(out, input[0]);
    EXPECT_EQ(context.Sleep(1000), 0);
    // A long sleep is cut into 300 ms slices, with the last slice holding the rest: 1000 = 300 +
    // 300 + 300 + 100.
    EXPECT_EQ(context.slices, (std::vector<uint32_t>{300, 300, 300, 100}));
    EXPECT_EQ(context.checks, 4);       // one before the first slice, three between
    // The first check writes a heartbeat, byte 19. The next three come at 5300, 5600 and 5900, all
    // within 1000 ms of 5000, so they write nothing.
    EXPECT_EQ(Written(), Bytes({19}));  // the first check's heartbeat; the others came within a second
}

TEST_F(WorkerContextTest, sleep_ends_at_the_check_after_the_parent_pokes) {
    FakeClockContext context(out, input[0]);
    context.pokeAfterSlice[2] = input[1];
    // The byte written after the second slice is seen at the check that follows it, so Sleep
    // returns 1 without taking a third slice.
    EXPECT_EQ(context.Sleep(5000), 1);
    EXPECT_EQ(context.slices, (std::vector<uint32_t>{300, 300}));
}

TEST_F(WorkerContextTest, closed_input_cancels) {
    FakeClockContext context(out, input[0]);
    EXPECT_FALSE(context.IsCancelled());
    close(input[1]);
    input[1] = -1;
    // End of file on the input counts as cancellation, the same as a byte arriving.
    EXPECT_TRUE(context.IsCancelled());
    // The check before the first slice already sees the cancellation, so no slice is slept.
    EXPECT_EQ(context.Sleep(100), 1);
    EXPECT_TRUE(context.slices.empty());
}

TEST_F(WorkerContextTest, wait_signal_of_0_ms_checks_once_and_times_out) {
    FakeClockContext context(out, input[0]);
    LSignalObject signal;
    // Return values: 2 for a timeout, 0 when the signal is set, 1 when cancelled. A 0 ms wait
    // still makes exactly one cancellation check.
    EXPECT_EQ(context.WaitSignal(signal, 0), 2);
    EXPECT_EQ(context.checks, 1);
    signal.Set();
    EXPECT_EQ(context.WaitSignal(signal, 0), 0);
    LPollSet set;
    set.Add(signal.ReadFd());
    // The poll set holds the signal's read descriptor, which is readable after Set, so the wait
    // reports it at once.
    EXPECT_EQ(context.WaitPollSet(set, 0), 0);
}

TEST_F(WorkerContextTest, wait_without_limit_checks_every_turn_until_cancelled) {
    // The real clock here: three empty 300 ms turns of the signal, then a poke.
    LWorkerProcessTaskContext context(out, input[0]);
    LSignalObject signal;
    class Poker : public LThread {
    public:
        explicit Poker(int fd)
            : m_fd(fd) {}
        ~Poker() override { StopAndWait(); }

    protected:
        void Run() override {
            // Sleep returns 0 unless the thread is stopped, so the byte is written only if the
            // thread runs the full 700 ms.
            if (Sleep(700) == 0) {
                const char byte = 'x';
                (void)!write(m_fd, &byte, 1);
            }
        }

    private:
        int m_fd;
    } poker(input[1]);
    ASSERT_EQ(poker.Start(kLThreadPriorityWorker), 0);
    // The signal is never set, so the wait can only end through the cancellation check that sees
    // the poked byte, which returns 1.
    EXPECT_EQ(context.WaitSignal(signal, kLNoTimeLimit), 1);
}

TEST_F(WorkerContextTest, heartbeat_at_most_once_a_second) {
    FakeClockContext context(out, input[0]);
    // From now = 5000: 5999 is less than a second later and writes nothing, 6000 is exactly a
    // second and writes, and 11000 writes too. That gives three heartbeats.
    context.IsCancelled();  // first: always
    context.now += 999;
    context.IsCancelled();
    context.now += 1;
    context.IsCancelled();
    context.now += 5000;
    context.IsCancelled();
    EXPECT_EQ(Written(), Bytes({19, 19, 19}));
}

TEST_F(WorkerContextTest, progress_every_10_ms_gives_one_record_per_250_ms_and_always_the_end) {
    FakeClockContext context(out, input[0]);
    std::string expected;
    for (int t = 0; t <= 1000; t += 10) {
        // Scaled by 0.99, so no call before the final two passes exactly 1.0. Records fall at t =
        // 0, 250, 500, 750 and 1000, which is 250 ms after the one before.
        const double f = t / 1000.0 * 0.99;
        context.SetProgress(f);
        if (t % 250 == 0) expected += ProgressRecord(f);
        context.now += 10;
    }
    context.SetProgress(1.0);
    // Every call with 1.0 is written, even one right after another.
    context.SetProgress(1.0);
    expected += ProgressRecord(1.0) + ProgressRecord(1.0);
    EXPECT_EQ(Written(), expected);
}

TEST_F(WorkerContextTest, progress_spacing_survives_the_clock_wrapping) {
    FakeClockContext context(out, input[0]);
    context.now = 0xFFFFFF00u;
    context.SetProgress(0.1);
    context.now += 200;  // wrapped past zero, 200 ms later
    context.SetProgress(0.2);
    context.now += 50;
    // 0.2 comes 200 ms after the first record and is dropped. 0.3 comes 250 ms after it and is
    // written.
    context.SetProgress(0.3);
    EXPECT_EQ(Written(), ProgressRecord(0.1) + ProgressRecord(0.3));
}

TEST_F(WorkerContextTest, records_of_texts_notifications_and_results) {
    LWorkerProcessTaskContext context(out, input[0]);
    context.ReportMessage("Hi");
    context.SetStatusText("a", 0);
    context.SetStatusText("bc", 1);
    context.SetStatusText("", 2);
    context.SetStatusText("never", 3);
    context.SetStatusText("never", -1);
    context.NotifyCode4();
    context.NotifyCode5();
    context.WriteResult(0, "\x01\x02", 2);
    context.WriteResult(1, "dropped", 7);
    context.WriteResult(2, "z", 1);
    const std::string expected = Bytes({128, 2, 0}) + "Hi" + Bytes({129, 1, 0}) + "a" + Bytes({130, 2, 0}) + "bc" +
                                 Bytes({131, 0, 0}) + Bytes({17, 18}) + Bytes({1, 1, 2}) + Bytes({2}) + Bytes({0}) +
                                 "z";
    EXPECT_EQ(Written(), expected);
}

TEST_F(WorkerContextTest, message_longer_than_65535_bytes_is_cut_there) {
    LWorkerProcessTaskContext context(out, input[0]);
    std::string text(70000, 'a');
    // The 65535th kept byte is at index 65534, so the record must end in 'b', and the 'c' after it
    // must be cut.
    text[65534] = 'b';
    text[65535] = 'c';
    context.ReportMessage(text.c_str());
    const std::string written = Written();
    ASSERT_EQ(written.size(), 3u + 65535u);
    EXPECT_EQ(written.substr(0, 3), Bytes({128, 0xFF, 0xFF}));
    EXPECT_EQ(written.back(), 'b');
}

TEST_F(WorkerContextTest, read_input_takes_exactly_n_bytes_or_fails) {
    LWorkerProcessTaskContext context(out, input[0]);
    ASSERT_EQ(write(input[1], "abcdefg", 7), 7);
    char got[8] = {};
    EXPECT_TRUE(context.ReadInput(got, 4));
    EXPECT_STREQ(got, "abcd");
    close(input[1]);
    input[1] = -1;
    // Three bytes remain before the end of the pipe, so a read of four fails instead of returning
    // a partial result.
    EXPECT_FALSE(context.ReadInput(got, 4));  // only 3 are left before the end
}

TEST_F(WorkerContextTest, vanished_parent_cancels_instead_of_killing) {
    int records[2];
    ASSERT_EQ(pipe2(records, O_CLOEXEC), 0);
    // With the read end closed, every write to records[1] fails.
    close(records[0]);
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE is ignored so the failed write returns EPIPE instead of ending the test process. The
    // old handler is restored below.
    sigaction(SIGPIPE, &ignore, &old);
    {
        LWorkerProcessTaskContext context(records[1], input[0]);
        context.SetProgress(0.5);
        EXPECT_FALSE(context.OutputOk());
        // A record output that failed is taken as the parent being gone, and it reads as
        // cancellation.
        EXPECT_TRUE(context.IsCancelled());
    }
    sigaction(SIGPIPE, &old, nullptr);
    close(records[1]);
}

// ---- Real children read by a Python parent ----

std::string SelfPath() {
    char path[4096];
    // readlink does not write a terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> RunParent(const std::string& mode) {
    const auto result = vd::test::RunTool(
        {vd::test::SystemPython(), std::string(VD_TEST_DATA_DIR) + "/worker_parent.py", SelfPath(), mode});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> AsKeys(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> keys;
    for (const auto& line : lines) {
        const auto space = line.find(' ');
        // The key is the first word and the value is the rest of the line. A line with no space
        // gets an empty value, and a later line with the same key replaces the earlier one.
        keys[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return keys;
}

TEST(WorkerProcess, python_parent_reads_every_record_kind) {
    const std::vector<std::string> expected = {
        "exit 0",
        "record 19",
        "record 129 11 status zero",
        "record 130 10 status one",
        "record 131 10 status two",
        "record 128 5 hello",
        "record 128 65535 m*65535",
        "record 17",
        "record 18",
        "record 16 0.25",
        "record 16 1.0",
        "record 1 0102030405060708",
        "record 2",
        "record 0 78797a",
    };
    EXPECT_EQ(RunParent("report"), expected);
}

TEST(WorkerProcess, progress_records_are_250_ms_apart_except_the_last) {
    auto keys = AsKeys(RunParent("progress"));
    EXPECT_EQ(keys["exit"], "0");
    EXPECT_EQ(keys["last_fraction"], "1.0");
    const int calls = std::stoi(keys["calls"]);
    const int records = std::stoi(keys["records"]);
    const int duration = std::stoi(keys["duration_ms"]);
    EXPECT_GT(calls, records);
    // One record per started 250 ms of the run, and the final one.
    EXPECT_LE(records, duration / 250 + 2);
    EXPECT_GE(records, 3);
    EXPECT_GE(std::stoi(keys["min_gap_ms"]), 250);
}

TEST(WorkerProcess, closing_the_child_input_cancels_it_within_a_wait_turn) {
    auto keys = AsKeys(RunParent("cancel"));
    EXPECT_EQ(keys["first"], "13");  // its first heartbeat
    EXPECT_EQ(keys["exit"], "1");    // cancelled
    EXPECT_EQ(keys["rest_is_heartbeats"], "True");
    // A wait turn is 300 ms; the rest is a margin for a loaded machine.
    EXPECT_LT(std::stoi(keys["elapsed_ms"]), 1500);
    std::printf("cancelled %s ms after the input closed\n", keys["elapsed_ms"].c_str());
}

TEST(WorkerProcess, any_byte_from_the_parent_cancels_the_child) {
    auto keys = AsKeys(RunParent("poke"));
    EXPECT_EQ(keys["exit"], "1");
    EXPECT_LT(std::stoi(keys["elapsed_ms"]), 1500);
}

TEST(WorkerProcess, unknown_command_ends_at_once_with_exit_code_1) {
    auto keys = AsKeys(RunParent("unknown"));
    EXPECT_EQ(keys["exit"], "1");
    // No heartbeat or other record is written before the command lookup fails.
    EXPECT_EQ(keys["out_bytes"], "0");
}

TEST(WorkerProcess, commands_are_found_by_exact_name) {
    EXPECT_EQ(LFindWorkerCommand("report"), &g_reportCommand);
    EXPECT_EQ(LFindWorkerCommand("Report"), nullptr);
    EXPECT_EQ(LFindWorkerCommand("repor"), nullptr);
    EXPECT_EQ(LFindWorkerCommand(nullptr), nullptr);
    {
        // A command registers itself when it is constructed, and lookup returns the newest. When
        // it is destroyed, the older one is found again.
        ReportCommand shadow;  // registered while it lives; the newest wins
        EXPECT_EQ(LFindWorkerCommand("report"), &shadow);
    }
    EXPECT_EQ(LFindWorkerCommand("report"), &g_reportCommand);
}

}  // namespace
