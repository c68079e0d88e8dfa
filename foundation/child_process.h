// Child processes: finding programs on PATH, starting them with an argument
// vector, waiting for them through a task context, collecting their output,
// and feeding 16-bit audio into a program's standard input.
//
// No program is ever started through /bin/sh with names or paths pasted into
// a command text: every start takes an argument vector, and argv[0] is looked
// up on PATH by the program itself. The only shell command lines are the
// user's own ("run a command" send method, the user's tool commands): those go
// through LShellArgv, which makes {"/bin/sh", "-c", command}.
//
// Children start with every descriptor above 2 closed, an empty signal mask
// and default signal actions (SIGPIPE included). A child that the program
// stops waiting for (a time-out, a cancel, a program launched and left to
// run) is reaped by a small detached thread, so it never stays a zombie; it is
// never killed.
//
// Any thread may call these. One LChildProcess or LProcessPipe belongs to one
// thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "foundation/unique_fd.h"

class LTaskContext;

using LArgv = std::vector<std::string>;

// The argument vector of a user's own shell command line.
LArgv LShellArgv(const char* command);

// The program a name stands for: a name holding '/' is taken as it is; any
// other name is looked up in the folders of PATH (or "/usr/local/bin:/usr/bin:
// /bin" when PATH is unset); empty PATH entries are skipped. True with the
// path when an executable regular file was found.
bool LFindProgramOnPath(const char* name, std::string* outPath);

// A process descriptor (pidfd, close-on-exec) of any process: readable once
// the process has ended. -1 with errno ESRCH when there is no such process,
// ENOSYS when the kernel has no process descriptors.
int LOpenProcessFd(pid_t pid);

// What a child's standard descriptors are connected to.
enum class LChildStream : uint8_t {
    kInherit,   // the program's own
    kNull,      // /dev/null
    kPipe,      // a pipe whose other end the parent keeps
    kToStdout,  // standard error only: the same as standard output
};

struct LChildOptions {
    LChildStream in = LChildStream::kNull;
    LChildStream out = LChildStream::kInherit;
    LChildStream err = LChildStream::kInherit;
};

// "NAME=value" entries a child gets on top of the program's own environment
// (each replaces a variable of the same name).
using LEnvironmentEntries = std::vector<std::string>;

class LChildProcess {
public:
    LChildProcess() = default;
    // Closes the parent's pipe ends; a child still running is left to run and
    // reaped when it ends.
    ~LChildProcess();
    LChildProcess(const LChildProcess&) = delete;
    LChildProcess& operator=(const LChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with the arguments. False with
    // Result() when the program is not found or cannot be started.
    bool Start(const LArgv& argv, const LChildOptions& options = {}, const LEnvironmentEntries& environment = {});

    pid_t Pid() const { return m_pid; }
    // The parent's pipe ends (-1 when that stream is no pipe). Close-on-exec.
    int InputFd() const { return m_inFd.Get(); }
    int OutputFd() const { return m_outFd.Get(); }
    int ErrorFd() const { return m_errFd.Get(); }
    void CloseInput();
    void CloseOutput();

    // Waits up to ms (kLNoTimeLimit: for ever) for the child to end, through
    // the task context (null: a plain wait). 0 it ended, 1 cancelled, 2 timed
    // out (the child runs on) or nothing to wait for.
    LResult Wait(LTaskContext* task, uint32_t ms);
    // True once the child has ended and was reaped (a non-blocking check).
    bool HasEnded();
    // Exit status of a child that exited normally, -1 otherwise (killed by a
    // signal, still running).
    int ExitCode() const { return m_exitCode; }
    // The signal that ended the child, 0 when none did.
    int TermSignal() const { return m_termSignal; }

    // Leaves the child to run on its own: it is reaped in the background.
    void Detach();

    // Why Start failed: the result with the user's wording of the fault (the
    // thread's record holds the system's wording).
    const LKeptResult& Result() const { return m_result; }
    // The program that ran (argv[0] as found on PATH).
    const std::string& ProgramPath() const { return m_program; }

private:
    bool Reap(bool block);
    void CloseFds();

    pid_t m_pid = -1;
    LUniqueFd m_pidFd;
    LUniqueFd m_inFd;
    LUniqueFd m_outFd;
    LUniqueFd m_errFd;
    bool m_ended = false;
    int m_exitCode = -1;
    int m_termSignal = 0;
    LKeptResult m_result;
    std::string m_program;
};

// Starts the program and leaves it to run (the stand-in of fork-and-exec with
// one argument, and of handing a link or file to the desktop). Standard input
// is /dev/null. True when the program started; otherwise false with the
// child's kept text (what the user is told) recorded.
bool LSpawnDetached(const LArgv& argv);
// LSpawnDetached of {path, argument}.
bool LLaunchProcess(const char* path, const char* argument);

// Runs the program and waits for it (no time limit); true when it exited
// with status 0.
bool LRunProgram(const LArgv& argv);
// The same for the user's own shell command line (LShellArgv).
bool LRunShellCommand(const char* command);

// Runs the program and collects its standard output (standard error is left
// to the program's own) until the child has ended. At most maxBytes are kept;
// the rest is read and dropped so the child never blocks. 0 done (exitCode
// holds its exit code, -1 when killed), 2 the program could not start (out
// holds the message).
inline constexpr std::size_t kLCaptureLimit = 1u << 20;
LResult LRunProgramCapture(std::string* out, const LArgv& argv, int* exitCode = nullptr,
                           std::size_t maxBytes = kLCaptureLimit);
LResult LRunShellCommandCapture(std::string* out, const char* command);

// Runs the program and waits up to timeoutMs (kLNoTimeLimit: no limit) through
// the task context. A time-out of 0 starts it and returns 0 at once. On a
// time-out (2) or a cancel (1) the program runs on and is reaped when it ends.
// 0 when it ended; exitCode then holds its exit status (-1 when it was killed
// by a signal). A program that cannot start gives 2 and a message to the task.
LResult LRunProgramWithTask(LTaskContext* task, const LArgv& argv, uint32_t timeoutMs, int* exitCode = nullptr,
                            const LEnvironmentEntries& environment = {});
// The same for the user's own shell command line.
LResult LRunShellCommandWithTask(LTaskContext* task, const char* command, uint32_t timeoutMs, int* exitCode = nullptr,
                                 const LEnvironmentEntries& environment = {});

// Writes all n bytes to a pipe or socket, resuming after short writes and
// interruptions; a reader that has gone gives false (EPIPE) instead of a
// SIGPIPE that would end the program. A non-blocking descriptor is waited for.
bool LWriteAllNoSigpipe(int fd, const void* data, std::size_t n);

// Each internal sample x (full scale plus or minus 2^19) becomes the 16-bit
// value (x + 8) >> 4, saturated at -32768 and 32767 so full scale never wraps
// to the opposite sign.
void LShiftSamples32To16(int16_t* out, const int32_t* in, std::size_t count);

// A program fed 16-bit interleaved samples (native byte order) on its standard
// input, such as an encoder writing a file. The program's own standard output
// and error are the program's. Failures set the failed flag; writes after a
// failure do nothing.
class LProcessPipe {
public:
    static constexpr int64_t kMaxBlockFrames = 8192;

    LProcessPipe(const LArgv& argv, uint32_t sampleRate, uint8_t channels);
    // Close().
    ~LProcessPipe();
    LProcessPipe(const LProcessPipe&) = delete;
    LProcessPipe& operator=(const LProcessPipe&) = delete;

    // Counts the frames as written, converts channels x frames samples and
    // writes them (blocks larger than 8192 frames go in pieces).
    void Write(const int32_t* block, int64_t frames);
    // Ends the input and waits for the program to end. 0 when every write
    // went through and the program exited with status 0, else 2 (Result()).
    // Later calls return the same.
    LResult Close();

    bool Failed() const { return m_result.Failed(); }
    int64_t FramesWritten() const { return m_framesWritten; }
    uint32_t SampleRate() const { return m_sampleRate; }
    uint8_t Channels() const { return m_channels; }
    // Why the pipe failed: its first failure.
    const LKeptResult& Result() const { return m_result; }

private:
    void Fail(const std::string& text);

    LChildProcess m_child;
    std::vector<int16_t> m_buffer;
    uint32_t m_sampleRate;
    uint8_t m_channels;
    bool m_closed = false;
    LResult m_closeStatus = kLDone;
    int64_t m_framesWritten = 0;
    LKeptResult m_result;
};
