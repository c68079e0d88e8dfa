/*
 * Tests the functions that run child programs. These cover path lookup compared with Python's
 * shutil.which, argument lists passed without a shell, output capture with a size limit, shell
 * exit codes, and time limits that return without killing the command. They also cover
 * LLaunchProcess and LProcessPipe, which writes 32-bit samples to a child's standard input as
 * 16-bit values checked byte for byte against sox. ZombieChildren scans /proc so tests can check
 * that children left running are reaped later. Failures show through return codes, exit codes and
 * the messages a RecordingContext collects.
 */
#include "foundation/child_process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/thread.h"
#include "tests/foundation/process_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace vd::test;

// Children of this process that are zombies (ended, not reaped).
int ZombieChildren() {
    // Each /proc/<pid>/stat line reads "pid (name) state ppid ...". Parsing starts after the last
    // ')' because the name may hold spaces or parentheses. Returns 0 if /proc cannot be opened.
    int zombies = 0;
    DIR* dir = opendir("/proc");
    if (!dir) return 0;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(dir)) {
        // Only entries whose names start with a digit are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' &&
            std::to_string(ppid) == self)
            ++zombies;
    }
    closedir(dir);
    return zombies;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ChildProcess, finds_programs_on_path_like_python_which) {
    // Bare names go through PATH lookup; the absolute paths and missing names check both outcomes.
    for (const char* name : {"sh", "cat", "no-such-program-vd", "/bin/sh", "/no/such/program"}) {
        const auto which = RunTool(
            {SystemPython(), "-c", "import shutil,sys; p=shutil.which(sys.argv[1]); print(p or '', end='')", name});
        std::string found;
        const bool ok = LFindProgramOnPath(name, &found);
        EXPECT_EQ(ok, !which.out.empty()) << name;
        if (ok) {
            EXPECT_EQ(found, which.out) << name;
        }
    }
    // An empty name must fail even with no output pointer.
    EXPECT_FALSE(LFindProgramOnPath("", nullptr));
}

TEST(ChildProcess, passes_arguments_as_they_are_without_a_shell) {
    const std::string dir = MakeTempDir("argv");
    const std::string marker = dir + "/pwned";
    // If any argument reached a shell, the substitutions would create marker; the empty argument
    // must survive as its own "[]".
    const std::vector<std::string> args{"a b", "$(touch " + marker + ")", "`touch " + marker + "`", "'\"", ";|&", ""};
    // printf reuses its format for each remaining argument, giving one "[arg]" line per argument.
    LArgv argv{"printf", "[%s]\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int exitCode = -2;
    ASSERT_EQ(LRunProgramCapture(&out, argv, &exitCode), 0);
    EXPECT_EQ(exitCode, 0);
    std::string expected;
    for (const auto& a : args)
        expected += "[" + a + "]\n";
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(PathExists(marker));
}

TEST(ChildProcess, capture_keeps_at_most_the_limit_and_lets_the_child_finish) {
    std::string out;
    int exitCode = -2;
    // head writes 100000 bytes but only 1000 are kept. Exit code 0 shows that head still ran to
    // its end.
    ASSERT_EQ(LRunProgramCapture(&out, {"head", "-c", "100000", "/dev/zero"}, &exitCode, 1000), 0);
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_EQ(exitCode, 0);

    // Only standard output is captured, so "two", written to stderr, is missing.
    ASSERT_EQ(LRunShellCommandCapture(&out, "echo one; echo two >&2; echo three"), 0);
    EXPECT_EQ(out, "one\nthree\n");
}

TEST(ChildProcess, capture_of_a_missing_program_fails_with_a_message) {
    std::string out;
    EXPECT_EQ(LRunProgramCapture(&out, {"no-such-program-vd"}), 2);
    EXPECT_NE(out.find("no-such-program-vd"), std::string::npos) << out;
}

TEST(ChildProcess, shell_command_results_and_exit_codes) {
    // status is the function's return value and exitCode is what it writes back. In these cases -1
    // marks a child killed by a signal, and 127 is the shell's code for a command it cannot find.
    struct Case {
        const char* command;
        int status;
        int exitCode;
    } cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 0, 3},
        {"kill -9 $$", 0, -1},
        {"no-such-command-vd 2>/dev/null", 0, 127},
    };
    for (const Case& c : cases) {
        int exitCode = -2;
        // A null task is accepted.
        EXPECT_EQ(LRunShellCommandWithTask(nullptr, c.command, 60000, &exitCode), c.status) << c.command;
        EXPECT_EQ(exitCode, c.exitCode) << c.command;
    }
    EXPECT_TRUE(LRunShellCommand("exit 0"));
    EXPECT_FALSE(LRunShellCommand("exit 1"));
    EXPECT_TRUE(LRunProgram({"true"}));
    EXPECT_FALSE(LRunProgram({"false"}));
    EXPECT_FALSE(LRunProgram({"no-such-program-vd"}));
}

TEST(ChildProcess, shell_command_time_out_fails_and_the_command_runs_on) {
    const std::string dir = MakeTempDir("timeout");
    const std::string done = dir + "/done";
    RecordingContext context;
    int exitCode = -2;
    const auto start = std::chrono::steady_clock::now();
    // A 1000 ms limit against sleep 5 must return 2 after about one second, leave exitCode at -1
    // and record one message.
    const int result = LRunShellCommandWithTask(&context, ("sleep 5; touch '" + done + "'").c_str(), 1000, &exitCode);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(exitCode, -1);
    EXPECT_GE(SecondsSince(start), 0.99);
    EXPECT_FALSE(PathExists(done));
    ASSERT_EQ(context.messages.size(), 1u);
    // The command was not killed: it finishes and is reaped.
    EXPECT_TRUE(WaitForFile(done));
    // Polls for up to 100 × 50 ms = 5 s while background reaping clears any zombie.
    for (int i = 0; i < 100 && ZombieChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(ChildProcess, time_out_zero_starts_and_returns_at_once) {
    const std::string dir = MakeTempDir("zero");
    const std::string done = dir + "/done";
    int exitCode = -2;
    // A zero limit starts the command and returns 0 at once, with exitCode -1 because there is no
    // status yet.
    EXPECT_EQ(LRunShellCommandWithTask(nullptr, ("sleep 3; touch '" + done + "'").c_str(), 0, &exitCode), 0);
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(PathExists(done));
    EXPECT_TRUE(WaitForFile(done));
    for (int i = 0; i < 100 && ZombieChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(ChildProcess, a_missing_program_reports_and_fails) {
    RecordingContext context;
    EXPECT_EQ(LRunProgramWithTask(&context, {"no-such-program-vd", "x"}, 1000), 2);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_NE(context.messages[0].find("no-such-program-vd"), std::string::npos);
}

TEST(ChildProcess, launch_process_passes_its_one_argument_literally) {
    const std::string dir = MakeTempDir("launch");
    const std::string record = dir + "/argv";
    const std::string script = dir + "/record.sh";
    // The script writes each argument NUL-terminated to a temporary file and then renames it, so
    // WaitForFile never sees a half-written record.
    ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".tmp'; mv '" + record +
                                           ".tmp' '" + record + "'\n"));
    // The script must be executable to be launched directly.
    chmod(script.c_str(), 0700);
    const std::string argument = "x $(touch " + dir + "/pwned) y";
    ASSERT_TRUE(LLaunchProcess(script.c_str(), argument.c_str()));
    ASSERT_TRUE(WaitForFile(record));
    // Exactly one argument, byte for byte, shows that LLaunchProcess passed it without shell
    // parsing.
    EXPECT_EQ(ReadFileBytes(record), argument + std::string(1, '\0'));
    EXPECT_FALSE(PathExists(dir + "/pwned"));
    EXPECT_FALSE(LLaunchProcess((dir + "/missing").c_str(), "x"));
}

// The bytes sox makes of the same samples (as fractions of full scale, no
// dither) when it writes signed 16-bit: rounding half up, clipping at full
// scale.
std::string SoxSigned16(const std::vector<int32_t>& samples, const std::string& dir) {
    // Dividing by 524288 (2^19) maps ±524288 to full scale ±1.0. The doubles go in native order as
    // raw mono 64-bit floats, and -D turns off dither.
    std::string raw;
    for (int32_t s : samples) {
        const double v = static_cast<double>(s) / 524288.0;
        raw.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    const std::string in = dir + "/in.f64";
    const std::string out = dir + "/sox.s16";
    EXPECT_TRUE(WriteFileBytes(in, raw));
    const auto r = RunTool({"sox", "-D", "-t", "raw", "-e", "floating-point", "-b", "64", "-r", "8000", "-c",
                            "1",   in,   "-t", "raw", "-e", "signed-integer", "-b", "16", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileBytes(out);
}

TEST(ProcessPipe, feeds_sixteen_bit_samples_with_full_scale_saturated) {
    VD_REQUIRE_TOOLS("sox");
    const std::string dir = MakeTempDir("pipe");
    const std::string file = dir + "/f";
    // The small values test rounding, since a 16-bit step is 16 input units: 8 is half a step and
    // rounds up to 1, while 7 rounds to 0.
    std::vector<int32_t> samples{0,      1,      7,      8,      9,       -7,      -8,      -9,     -24,    524287,
                                 524288, 524280, 524279, 524271, -524288, -524289, -600000, 600000, 123456, -123456};
    uint32_t seed = 12345;
    // 40000 samples make 20000 stereo frames.
    while (samples.size() < 2 * 20000) {
        // seed % 1048577 spans 0..1048576, so the samples fall in -524288..524288.
        seed = seed * 1664525u + 1013904223u;
        samples.push_back(static_cast<int32_t>(seed % 1048577u) - 524288);
    }
    {
        // Runs at 44100 Hz with 2 channels; the shell copies standard input into file.
        LProcessPipe pipe({"sh", "-c", "cat > '" + file + "'"}, 44100, 2);
        ASSERT_FALSE(pipe.Failed()) << pipe.Result().Text();
        // A block larger than the pipe's buffer, then the rest.
        pipe.Write(samples.data(), 10000);
        pipe.Write(samples.data() + 20000, 10000);
        EXPECT_EQ(pipe.FramesWritten(), 20000);
        // Close returns 0 once the child has succeeded, and the block ends before the file is
        // read.
        EXPECT_EQ(pipe.Close(), 0) << pipe.Result().Text();
    }
    // Clipped to full scale: the values that sox cannot take are the ones
    // beyond it, which must saturate the same way.
    std::vector<int32_t> clipped = samples;
    for (int32_t& s : clipped)
        s = std::clamp<int32_t>(s, -524288, 524288);
    const std::string expected = SoxSigned16(clipped, dir);
    const std::string actual = ReadFileBytes(file);
    // Each sample takes two bytes in the output.
    ASSERT_EQ(actual.size(), samples.size() * 2);
    EXPECT_EQ(actual, expected);
    // Spot checks of the native-order values at full scale.
    const auto* values = reinterpret_cast<const int16_t*>(actual.data());
    EXPECT_EQ(values[10], 32767);   // 524288
    EXPECT_EQ(values[11], 32767);   // 524280: (x + 8) >> 4 would wrap to -32768
    EXPECT_EQ(values[14], -32768);  // -524288
}

TEST(ProcessPipe, a_program_that_stops_reading_fails_the_pipe_without_ending_us) {
    // Each write is 8192 stereo frames, which is 32768 bytes of 16-bit output.
    std::vector<int32_t> block(2 * 8192, 1000);
    // true exits without reading, so writes soon fail. The test passes only if that failure shows
    // in Failed() and does not end the test process.
    LProcessPipe pipe({"true"}, 8000, 2);
    ASSERT_FALSE(pipe.Failed()) << pipe.Result().Text();
    // Makes up to 200 writes, stopping at the first failure.
    for (int i = 0; i < 200 && !pipe.Failed(); ++i)
        pipe.Write(block.data(), 8192);
    EXPECT_TRUE(pipe.Failed());
    EXPECT_EQ(pipe.Close(), 2);
    EXPECT_TRUE(pipe.Result().HasText());
}

TEST(ProcessPipe, failures_of_the_program_are_reported) {
    {
        LProcessPipe pipe({"sh", "-c", "cat > /dev/null; exit 4"}, 8000, 1);
        std::vector<int32_t> block(100, 5);
        // The child reads all input, so the writes succeed; exit status 4 shows up only at Close.
        pipe.Write(block.data(), 100);
        EXPECT_FALSE(pipe.Failed());
        EXPECT_EQ(pipe.Close(), 2);
        EXPECT_NE(std::string(pipe.Result().Text()).find("status 4"), std::string::npos) << pipe.Result().Text();
    }
    {
        LProcessPipe pipe({"no-such-encoder-vd"}, 8000, 1);
        // A missing program fails at construction. Write still counts the frame, and Close still
        // returns 2.
        EXPECT_TRUE(pipe.Failed());
        int32_t one = 1;
        pipe.Write(&one, 1);
        EXPECT_EQ(pipe.FramesWritten(), 1);
        EXPECT_EQ(pipe.Close(), 2);
    }
}

// The thread's failure record says what the task or the pipe's message said,
// or (a program that cannot start) names the program and the system's reason.
TEST(ProcessPipe, failures_are_recorded_with_their_reason) {
    RecordingContext context;
    // The message gives the limit in seconds, and LFailureText holds the same text for the thread.
    EXPECT_EQ(LRunProgramWithTask(&context, {"sleep", "3"}, 1000), kLFailed);
    ASSERT_EQ(context.messages, std::vector<std::string>{"sleep did not finish within 1 seconds."});
    EXPECT_EQ(std::string(LFailureText()), context.messages[0]);

    LProcessPipe ended({"sh", "-c", "cat > /dev/null; exit 4"}, 8000, 1);
    EXPECT_EQ(ended.Close(), kLFailed);
    // For a program that ended badly, the thread's record and Result() hold the same text.
    EXPECT_STREQ(LFailureText(), ended.Result().Text());

    LProcessPipe missing({"no-such-encoder-vd"}, 8000, 1);
    EXPECT_EQ(missing.Close(), kLFailed);
    EXPECT_STREQ(LFailureText(), "Cannot find the program \"no-such-encoder-vd\": No such file or directory");
    EXPECT_STREQ(missing.Result().Text(), "The program \"no-such-encoder-vd\" was not found.");
}

}  // namespace
