#include "app/main/instance_hand_off.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventloop/main_queue.h"
#include "tests/app/main/start_test_support.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using vd::test::RunTool;

bool Exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> BlockArguments(const LArgumentBlock& block) {
    std::vector<std::string> args;
    for (int i = 0; i < block.count; ++i)
        args.emplace_back(block.args[i]);
    return args;
}

// Installs a dispatch that collects blocks (each counts as run), and runs
// the main thread's queue while waiting for them.
class Received {
public:
    Received() {
        LSetArgumentDispatch([this](const LArgumentBlock& block, const LArgumentAnswer& answer, LArgumentDone done) {
            answer(kLArgumentBlockAck);
            blocks.push_back(BlockArguments(block));
            done({});
        });
    }
    ~Received() { LSetArgumentDispatch(nullptr); }
    bool WaitFor(size_t n, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 10) {
            vd::eventloop::RunMainThreadTasks();
            if (blocks.size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::vector<std::string>> blocks;
};

// A stand-in instance: the collecting dispatch and the listener on the
// socket of the name.
struct Instance {
    explicit Instance(const char* name) {
        started = LStartInstanceListener(listener, name) == 0 && LPipeSocketPath(path, name);
        EXPECT_TRUE(started) << LFailureText();
    }
    Received received;
    LMainWindowPipeListener listener;
    char path[260] = {};
    bool started = false;
};

// Hands the command line over from another thread while this (the main)
// thread runs its queue, as a second start meets a running instance.
LHandOffResult HandOffWhileRunning(const std::vector<std::string>& args, const char* name) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::atomic<bool> done{false};
    LHandOffResult result = LHandOffResult::kFailed;
    std::thread sender([&] {
        result = LSingleInstanceHandOff(static_cast<int>(argv.size()), argv.data(), name);
        done = true;
    });
    while (!done) {
        vd::eventloop::RunMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    return result;
}

// Run in a second process by the test below: hands its own command line to
// the socket named in the environment.
TEST(InstanceHandOffChild, DISABLED_second_start_hands_over_its_command_line) {
    const char* path = getenv("VD_TEST_INSTANCE_SOCKET");
    ASSERT_NE(path, nullptr);
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\0', start);
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    EXPECT_EQ(LSingleInstanceHandOffToPath(static_cast<int>(argv.size()), argv.data(), path),
              LHandOffResult::kHandedOver)
        << LFailureText();
}

TEST(InstanceHandOff, a_second_process_hands_over_its_command_line_intact) {
    Received received;
    auto listener = std::make_unique<LMainWindowPipeListener>();
    ASSERT_EQ(LStartInstanceListener(*listener, kLInstanceSocketName), 0) << LFailureText();
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, kLInstanceSocketName));
    ASSERT_TRUE(Exists(path));

    const std::vector<std::string> argv{
        "/proc/self/exe",
        "--gtest_filter=InstanceHandOffChild.*",
        "--gtest_also_run_disabled_tests",
        "-newdictation",
        "two words",
        "$(touch pwned) `x` 'q' \"d\"",
        "\xc3\xa9t\xc3\xa9",
        std::string(300, 'L'),
    };
    setenv("VD_TEST_INSTANCE_SOCKET", path, 1);
    // The instance answers from its main thread, which runs its queue
    // meanwhile.
    vd::test::ToolResult child;
    std::atomic<bool> ended{false};
    std::thread start([&] {
        child = RunTool(argv);
        ended = true;
    });
    while (!ended) {
        vd::eventloop::RunMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    start.join();
    unsetenv("VD_TEST_INSTANCE_SOCKET");
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    ASSERT_TRUE(received.WaitFor(1));
    ASSERT_EQ(received.blocks.size(), 1u);
    std::vector<std::string> expected = argv;
    expected.back() = std::string(259, 'L');  // cut at 259 bytes
    // Slot 0 is what the child's own command line says it was started as.
    EXPECT_EQ(std::vector<std::string>(received.blocks[0].begin() + 1, received.blocks[0].end()),
              std::vector<std::string>(expected.begin() + 1, expected.end()));

    // A normal end removes the socket; a later start finds no instance.
    listener.reset();
    EXPECT_FALSE(Exists(path));
    const char* again[] = {"vantrel-dictate", "x"};
    EXPECT_EQ(LSingleInstanceHandOff(2, again, kLInstanceSocketName), LHandOffResult::kNoInstance);
}

TEST(InstanceHandOff, a_hundred_concurrent_second_starts_are_each_delivered_or_told_they_failed) {
    Instance instance("Crowd");
    ASSERT_TRUE(instance.started);
    Received& received = instance.received;
    const char* path = instance.path;
    setenv("VD_TEST_INSTANCE_SOCKET", path, 1);
    // All at once, as a user's file manager starts one per selected file.
    constexpr int kStarts = 100;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarts; ++i) {
        std::vector<std::string> argv{"/proc/self/exe", "--gtest_filter=InstanceHandOffChild.*",
                                      "--gtest_also_run_disabled_tests", "start-" + std::to_string(i)};
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, pointers.data(), environ), 0);
        children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&quiet);
    unsetenv("VD_TEST_INSTANCE_SOCKET");
    // A child ends with 0 only when its start was acknowledged.
    // The instance's main thread answers them while they end.
    std::vector<std::string> acknowledged;
    for (int i = 0; i < kStarts; ++i) {
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(children[i], &status, WNOHANG)) == 0) {
            vd::eventloop::RunMainThreadTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ended, children[i]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) acknowledged.push_back("start-" + std::to_string(i));
    }
    // Each block of an acknowledged start was taken; every start with a
    // connection to a working instance is acknowledged.
    ASSERT_TRUE(received.WaitFor(acknowledged.size()));
    received.WaitFor(kStarts, 500);
    std::vector<std::string> delivered;
    for (const auto& block : received.blocks)
        if (block.size() == 4) delivered.push_back(block[3]);
    std::sort(delivered.begin(), delivered.end());
    std::sort(acknowledged.begin(), acknowledged.end());
    EXPECT_EQ(delivered, acknowledged);
    EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kStarts));
}

TEST(InstanceHandOff, a_block_the_instance_does_not_acknowledge_is_reported_as_not_taken) {
    LPipeListenerWithThreads<vd::test::SilentInstance> listener;
    char path[260];
    ASSERT_TRUE(LPipeSocketPath(path, "Silent"));
    listener.SetSocketPath(path);
    ASSERT_EQ(listener.StartListening(), 0);
    const char* argv[] = {"vantrel-dictate", "/tmp/letter.wav"};
    EXPECT_EQ(LSingleInstanceHandOffToPath(2, argv, path), LHandOffResult::kFailed);
    EXPECT_EQ(
        std::string(LFailureText()).rfind("Vantrel Dictate is already running but did not take the command line.", 0),
        0u)
        << LFailureText();
}

// A socket address holds a path of at most 107 bytes. An instance socket
// path of that length is used; one byte longer is never cut into another
// path: the instance says why it cannot listen, naming the path, and a
// second start, which finds the instance lock held, ends at once with that
// reason instead of waiting for a socket that cannot come.
TEST(InstanceHandOff, a_socket_path_longer_than_an_address_holds_is_named_and_a_second_start_ends_at_once) {
    for (const std::size_t length : {kLSocketPathMax, kLSocketPathMax + 1}) {
        SCOPED_TRACE(length);
        const std::string runtime = vd::test::RuntimeFolderForSocketPath(length);
        ASSERT_FALSE(runtime.empty());
        vd::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        const std::string path = runtime + "/.spipe." + kLInstanceSocketName;
        ASSERT_EQ(path.size(), length);

        LUniqueFd lock;
        ASSERT_EQ(LTryInstanceLock(&lock, kLInstanceSocketName), kLDone) << LFailureText();
        Received received;
        LMainWindowPipeListener listener;
        const LResult listening = LStartInstanceListener(listener, kLInstanceSocketName);
        const std::string told = LFailureText();
        std::atomic<bool> done{false};
        LStartRole role = LStartRole::kInstance;
        std::string secondTold;
        std::thread second([&] {
            const char* argv[] = {"vantrel-dictate", "/tmp/letter.wav"};
            LUniqueFd secondLock;
            role = LBecomeInstanceOrHandOff(2, argv, kLInstanceSocketName, &secondLock);
            secondTold = LFailureText();
            done = true;
        });
        while (!done) {
            vd::eventloop::RunMainThreadTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        second.join();
        if (length <= kLSocketPathMax) {
            EXPECT_EQ(listening, kLDone) << told;
            EXPECT_TRUE(Exists(path));
            EXPECT_EQ(role, LStartRole::kHandedOver) << secondTold;
            ASSERT_TRUE(received.WaitFor(1));
            EXPECT_EQ(received.blocks[0].back(), "/tmp/letter.wav");
            continue;
        }
        const std::string reason = "The instance socket " + path + " cannot be made: its path is " +
                                   std::to_string(length) + " bytes long, and a socket address holds at most " +
                                   std::to_string(kLSocketPathMax) + ".";
        EXPECT_EQ(listening, kLFailed);
        EXPECT_EQ(told, reason);
        EXPECT_EQ(role, LStartRole::kFailed);
        EXPECT_EQ(secondTold, "Vantrel Dictate is already running but did not take the command line.\n" + reason);
        // Nothing was made at the path cut to what an address holds.
        EXPECT_FALSE(Exists(path.substr(0, kLSocketPathMax)));
        EXPECT_EQ(RunTool({"find", runtime, "-type", "s"}).out, "");
        EXPECT_TRUE(received.blocks.empty());
    }
}

// What a second start learns from what its instance sends after the
// acknowledgement: a line of verbs counts as done only once the instance says
// it ran.
TEST(InstanceHandOff, a_second_start_of_verbs_is_done_only_when_its_instance_says_the_line_ran) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string afterAcknowledging;
        bool hold;
        LHandOffResult result;
        const char* told;  // the start of what the user is told, or ""
    };
    const std::string ran(1, static_cast<char>(kLArgumentBlockRan));
    const std::string failed(1, static_cast<char>(kLArgumentBlockFailed));
    const std::vector<Case> cases = {
        {"ran", {"vd", "-dictcreate"}, ran, false, LHandOffResult::kHandedOver, ""},
        {"failed with the reply",
         {"vd", "-dictcreate"},
         failed + "Couldn't create dictation",
         false,
         LHandOffResult::kFailed,
         "Vantrel Dictate could not carry out the command line.\nCouldn't create dictation"},
        {"let go unrun as the instance ends",
         {"vd", "-dictcreate"},
         failed,
         false,
         LHandOffResult::kFailed,
         "The running Vantrel Dictate ended without carrying out the command line."},
        {"ended without saying it ran",
         {"vd", "-dictcreate"},
         "",
         false,
         LHandOffResult::kFailed,
         "The running Vantrel Dictate ended without carrying out the command line."},
        {"still held when the wait ends",
         {"vd", "-dictcreate"},
         "",
         true,
         LHandOffResult::kNotRunYet,
         "The command line is queued behind a window of the running Vantrel Dictate and has not run yet"},
        {"a file is only handed over", {"vd", "/tmp/letter.wav"}, "", true, LHandOffResult::kHandedOver, ""},
        // The start's own switches are judged alike wherever they stand: the
        // line is what follows them.
        {"verbs after the installer's switch wait",
         {"vd", "-installer", "-dictcreate"},
         "",
         true,
         LHandOffResult::kNotRunYet,
         "The command line is queued behind a window of the running Vantrel Dictate and has not run yet"},
        {"a file after it is only handed over",
         {"vd", "-installer", "/tmp/letter.wav"},
         "",
         true,
         LHandOffResult::kHandedOver,
         ""},
        {"so is the installer's switch alone", {"vd", "-installer"}, "", true, LHandOffResult::kHandedOver, ""},
        {"and a quit after the scheduler's mark",
         {"vd", "-scheduled_launch", "-exit"},
         "",
         true,
         LHandOffResult::kHandedOver,
         ""},
        // Verbs after a quit run before it: their sender waits for them.
        {"verbs after a quit wait",
         {"vd", "-exit", "-dictcreate", "-dictnameset", "after-exit"},
         "",
         true,
         LHandOffResult::kNotRunYet,
         "The command line is queued behind a window of the running Vantrel Dictate and has not run yet"},
        {"a file after a quit is only handed over",
         {"vd", "-exit", "/tmp/letter.wav"},
         "",
         true,
         LHandOffResult::kHandedOver,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd::test::AcknowledgingInstance::ScriptAfterAcknowledging(c.afterAcknowledging, c.hold);
        LPipeListenerWithThreads<vd::test::AcknowledgingInstance> listener;
        char path[260];
        ASSERT_TRUE(LPipeSocketPath(path, "Outcome"));
        listener.SetSocketPath(path);
        ASSERT_EQ(listener.StartListening(), 0) << LFailureText();
        std::vector<const char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        LClearFailure();
        // A short wait for the outcome: the held line's start gives up soon.
        EXPECT_EQ(LSingleInstanceHandOffToPath(static_cast<int>(argv.size()), argv.data(), path, 300), c.result);
        EXPECT_EQ(std::string(LFailureText()).rfind(c.told, 0), 0u) << LFailureText();
        listener.StopAllThreads();
    }
}

// A dispatch that acknowledges a line and lets it go unrun: its sender is
// not told that it ran.
TEST(InstanceHandOff, a_line_the_instance_drops_unrun_is_not_reported_as_done) {
    LSetArgumentDispatch(
        [](const LArgumentBlock&, const LArgumentAnswer& answer, LArgumentDone) { answer(kLArgumentBlockAck); });
    LMainWindowPipeListener listener;
    ASSERT_EQ(LStartInstanceListener(listener, "Dropped"), 0) << LFailureText();
    EXPECT_EQ(HandOffWhileRunning({"vd", "-dictcreate"}, "Dropped"), LHandOffResult::kFailed);
    listener.StopAllThreads();
    LSetArgumentDispatch(nullptr);
}

TEST(InstanceHandOff, long_command_lines_keep_their_first_128_arguments) {
    Received received;
    LMainWindowPipeListener listener;
    ASSERT_EQ(LStartInstanceListener(listener, "Many"), 0) << LFailureText();
    std::vector<std::string> args;
    for (int i = 0; i < 130; ++i)
        args.push_back("arg" + std::to_string(i));
    ASSERT_EQ(HandOffWhileRunning(args, "Many"), LHandOffResult::kHandedOver);
    ASSERT_TRUE(received.WaitFor(1));
    EXPECT_EQ(received.blocks[0], std::vector<std::string>(args.begin(), args.begin() + 128));
}

TEST(InstanceHandOff, partial_or_hostile_blocks) {
    Instance instance("Partial");
    ASSERT_TRUE(instance.started);
    Received& received = instance.received;
    const char* path = instance.path;

    // Half a block, then the sender closes: nothing is dispatched.
    LArgumentBlock block;
    const char* args[] = {"prog", "half"};
    LMakeArgumentBlock(&block, 2, args);
    int fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(LPipeClient::SendAll(fd, &block, sizeof block / 2, 5000), 0);
    close(fd);

    // A count beyond the slots and slots without terminators are held to
    // what the block can carry.
    LArgumentBlock hostile;
    hostile.count = 100000;
    memset(hostile.args, 'A', sizeof hostile.args);
    fd = LPipeClient::ConnectPath(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(LPipeClient::SendAll(fd, &hostile, sizeof hostile, 5000), 0);
    close(fd);
    ASSERT_TRUE(received.WaitFor(1));
    ASSERT_EQ(received.blocks.size(), 1u);
    ASSERT_EQ(received.blocks[0].size(), 128u);
    for (const auto& a : received.blocks[0])
        EXPECT_EQ(a, std::string(259, 'A'));

    LArgumentBlock negative;
    negative.count = -5;
    fd = LPipeClient::ConnectPath(path);
    ASSERT_EQ(LPipeClient::SendAll(fd, &negative, sizeof negative, 5000), 0);
    close(fd);
    ASSERT_TRUE(received.WaitFor(2));
    EXPECT_TRUE(received.blocks[1].empty());
    received.WaitFor(3, 300);
    EXPECT_EQ(received.blocks.size(), 2u);
}

TEST(InstanceHandOff, fifty_idle_connections_held_open_do_not_keep_a_real_second_start_out) {
    Instance instance("Idle");
    ASSERT_TRUE(instance.started);
    Received& received = instance.received;
    const char* path = instance.path;
    // Peers that connect and send nothing, all held open.
    std::vector<int> idle;
    for (int i = 0; i < 50; ++i) {
        const int fd = LPipeClient::ConnectPath(path, 500);
        EXPECT_GE(fd, 0) << "idle peer " << i << " could not even connect";
        if (fd >= 0) idle.push_back(fd);
    }
    EXPECT_EQ(HandOffWhileRunning({"vd", "-dictcreate"}, "Idle"), LHandOffResult::kHandedOver) << LFailureText();
    ASSERT_TRUE(received.WaitFor(1, 5000));
    EXPECT_EQ(received.blocks[0], (std::vector<std::string>{"vd", "-dictcreate"}));
    for (int fd : idle)
        close(fd);
}

TEST(InstanceHandOff, real_second_starts_get_through_while_idle_peers_keep_connecting) {
    Instance instance("Flood");
    ASSERT_TRUE(instance.started);
    Received& received = instance.received;
    const char* path = instance.path;
    // A careless program keeps trying to connect and holds its last 50
    // silent connections open.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread idler([&] {
        std::deque<int> held;
        while (!stop) {
            const int fd = LPipeClient::ConnectPath(path, 200);
            if (fd < 0) continue;
            held.push_back(fd);
            ++opened;
            if (held.size() > 50) {
                close(held.front());
                held.pop_front();
            }
        }
        for (int fd : held)
            close(fd);
    });
    for (int i = 0; i < 500 && opened < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    constexpr int kStarts = 20;
    for (int i = 0; i < kStarts; ++i)
        EXPECT_EQ(HandOffWhileRunning({"vd", "start-" + std::to_string(i)}, "Flood"), LHandOffResult::kHandedOver)
            << i << ": " << LFailureText();
    stop = true;
    idler.join();
    EXPECT_TRUE(received.WaitFor(kStarts, 5000));
    EXPECT_EQ(received.blocks.size(), static_cast<size_t>(kStarts));
}

TEST(InstanceHandOff, argument_block_layout_is_the_wire_format) {
    const char* args[] = {"a", "bc"};
    LArgumentBlock block;
    LMakeArgumentBlock(&block, 2, args);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
    EXPECT_EQ(sizeof block, 33284u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[4], 'a');
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[4 + 260], 'b');
    EXPECT_EQ(bytes[4 + 261], 'c');
}

}  // namespace
