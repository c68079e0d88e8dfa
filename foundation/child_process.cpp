/*
 * Starts programs with posix_spawn, wiring the child's standard streams to pipes, /dev/null or
 * this process's own, and keeps in LChildProcess the pid, a process descriptor where the kernel
 * offers pidfd_open, and this side's pipe ends. Start records a kept result on each failure for
 * callers to raise or show. Wait reaps through the process descriptor or by looking every 20 ms.
 * Detach closes the pipes and hands a child still running to a detached reaper thread. The
 * one-call forms are built from Start, Wait and Detach. LProcessPipe turns 32-bit samples into
 * 16-bit ones and writes them to a program's input with SIGPIPE held back, so a program that quits
 * gives an error instead of a signal.
 */
#include "foundation/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

extern char** environ;

namespace {

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic time, so that a change of the wall clock cannot stretch or cut the timeouts
    // measured with it.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The waiter of a child nobody waits for any more: one blocking waitpid.
void* ReapEntry(void* arg) {
    // The pid travels in the thread argument as an integer, so nothing has to outlive the caller.
    const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    pthread_setname_np(pthread_self(), "reap");
    int status = 0;
    // Retries only on EINTR; any other error, such as the child already reaped elsewhere, ends the
    // thread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return nullptr;
}

void ReapInBackground(pid_t pid) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A small stack is enough, since the thread does nothing but wait.
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    // Without a thread the child stays a zombie until the program ends:
    // harmless, and nothing better can be done then.
    pthread_create(&thread, &attr, ReapEntry, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_attr_destroy(&attr);
}

bool IsExecutableFile(const std::string& path) {
    struct stat st = {};
    // Only a regular file this process may execute counts, so a directory with its execute bit set
    // is refused.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Why execve would refuse the name LFindProgramOnPath did not take: a path's
// own error, else (a name looked up on PATH) no such file.
int MissingProgramReason(const std::string& name) {
    // A name without a slash was looked up on PATH and found nowhere.
    if (name.find('/') == std::string::npos) return ENOENT;
    struct stat st = {};
    if (stat(name.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;
    return access(name.c_str(), X_OK) != 0 ? errno : ENOENT;
}

std::string SpawnErrorText(int err) {
    char buffer[128];
    // The GNU strerror_r returns the text pointer, which may point to a static string rather than
    // to buffer.
    return strerror_r(err, buffer, sizeof buffer);
}

class SpawnSetup {
public:
    SpawnSetup() {
        // Both initialisations are tried even when the first fails, so the destructor destroys
        // exactly those that succeeded, while m_error keeps the first failure.
        m_error = posix_spawn_file_actions_init(&m_actions);
        m_actionsOk = m_error == 0;
        const int attrError = posix_spawnattr_init(&m_attr);
        m_attrOk = attrError == 0;
        if (m_error == 0) m_error = attrError;
    }
    ~SpawnSetup() {
        if (m_actionsOk) posix_spawn_file_actions_destroy(&m_actions);
        if (m_attrOk) posix_spawnattr_destroy(&m_attr);
    }
    bool Ok() const { return m_actionsOk && m_attrOk; }
    // The first initialisation's error number, 0 when both succeeded.
    int Error() const { return m_error; }
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;

private:
    bool m_actionsOk = false;
    bool m_attrOk = false;
    int m_error = 0;
};

}  // namespace

LArgv LShellArgv(const char* command) {
    return {"/bin/sh", "-c", command ? command : ""};
}

bool LFindProgramOnPath(const char* name, std::string* outPath) {
    if (!name || !*name) return false;
    // A name with a slash is taken as a path as it stands and is not searched for.
    if (strchr(name, '/')) {
        if (!IsExecutableFile(name)) return false;
        if (outPath) *outPath = name;
        return true;
    }
    const char* path = getenv("PATH");
    if (!path) path = "/usr/local/bin:/usr/bin:/bin";
    const char* cursor = path;
    while (true) {
        const char* end = strchr(cursor, ':');
        const size_t length = end ? static_cast<size_t>(end - cursor) : strlen(cursor);
        // Empty PATH entries are skipped rather than read as the current directory.
        if (length > 0) {
            std::string candidate(cursor, length);
            candidate += '/';
            candidate += name;
            if (IsExecutableFile(candidate)) {
                if (outPath) *outPath = candidate;
                return true;
            }
        }
        if (!end) break;
        cursor = end + 1;
    }
    return false;
}

int LOpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// ---- LChildProcess ----------------------------------------------------------

LChildProcess::~LChildProcess() {
    // Destruction does not end the child; it closes the pipes, and a child still running is reaped
    // in the background.
    Detach();
}

void LChildProcess::CloseFds() {
    m_inFd.Reset();
    m_outFd.Reset();
    m_errFd.Reset();
}

void LChildProcess::CloseInput() {
    m_inFd.Reset();
}

void LChildProcess::CloseOutput() {
    m_outFd.Reset();
}

bool LChildProcess::Start(const LArgv& argv, const LChildOptions& options, const LEnvironmentEntries& environment) {
    // Starting again drops any earlier child the same way and clears the status of the previous
    // run.
    Detach();
    m_result = LKeptResult();
    m_ended = false;
    m_exitCode = -1;
    m_termSignal = 0;
    if (argv.empty() || argv[0].empty()) {
        m_result = LKeptResult(LFailText("No program was named to start."));
        return false;
    }
    // m_program receives the resolved path that posix_spawn is given.
    if (!LFindProgramOnPath(argv[0].c_str(), &m_program)) {
        m_result = LKeptResult(LFail("Cannot find the program", argv[0].c_str(), MissingProgramReason(argv[0])),
                               "The program \"" + argv[0] + "\" was not found.");
        return false;
    }

    // Pipe pairs: [0] read end, [1] write end; all close-on-exec, so only the
    // ends dup2'ed onto 0, 1 and 2 reach the child.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closePipes = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            LCloseDescriptor(p[0]);
            LCloseDescriptor(p[1]);
        }
    };
    // The first pipe that fails stops the rest; closePipes then closes whatever was made.
    if ((options.in == LChildStream::kPipe && pipe2(inPipe, O_CLOEXEC) != 0) ||
        (options.out == LChildStream::kPipe && pipe2(outPipe, O_CLOEXEC) != 0) ||
        (options.err == LChildStream::kPipe && pipe2(errPipe, O_CLOEXEC) != 0)) {
        const int err = errno;
        m_result = LKeptResult(LFail("Cannot make a pipe for the program", argv[0].c_str(), err),
                               "Could not make a pipe for " + argv[0] + ": " + SpawnErrorText(err));
        closePipes();
        return false;
    }

    SpawnSetup setup;
    if (!setup.Ok()) {
        m_result = LKeptResult(LFail("Cannot prepare to start the program", argv[0].c_str(), setup.Error()),
                               "Could not prepare to start " + argv[0] + ".");
        closePipes();
        return false;
    }
    int rc = 0;
    // Each action is added only while rc is 0, so the first error is kept and later actions are
    // skipped.
    auto stream = [&](LChildStream mode, int target, int pipeEnd, int openFlags) {
        if (rc != 0) return;
        switch (mode) {
        case LChildStream::kInherit: break;
        case LChildStream::kNull:
            rc = posix_spawn_file_actions_addopen(&setup.m_actions, target, "/dev/null", openFlags, 0);
            break;
        // dup2 clears close-on-exec on the new descriptor, so only the copy on 0, 1 or 2 survives
        // exec.
        case LChildStream::kPipe: rc = posix_spawn_file_actions_adddup2(&setup.m_actions, pipeEnd, target); break;
        // Because out's actions are added before err's, kToStdout on err follows wherever the
        // child's stdout went: pipe, /dev/null or inherited.
        case LChildStream::kToStdout: rc = posix_spawn_file_actions_adddup2(&setup.m_actions, 1, target); break;
        }
    };
    // kToStdout means nothing for input, so input reads /dev/null; for output it means inherit.
    stream(options.in == LChildStream::kToStdout ? LChildStream::kNull : options.in, 0, inPipe[0], O_RDONLY);
    stream(options.out == LChildStream::kToStdout ? LChildStream::kInherit : options.out, 1, outPipe[1], O_WRONLY);
    stream(options.err, 2, errPipe[1], O_WRONLY);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors some library left without close-on-exec stay ours.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, 3);
#endif
    // The child starts with no blocked signals and every signal reset to its default, so an
    // ignored SIGPIPE or a blocked mask here does not carry over; SIGKILL and SIGSTOP are left out
    // of the set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.m_attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.m_attr, &all);
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) {
        m_result = LKeptResult(LFail("Cannot prepare to start the program", argv[0].c_str(), rc),
                               "Could not prepare to start " + argv[0] + ": " + SpawnErrorText(rc));
        closePipes();
        return false;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char*> envp;
    if (!environment.empty()) {
        // An entry of environ is dropped when its name, up to and including '=', matches an extra
        // entry: "LANG=C" replaces "LANG=en", while "LANGUAGE=..." stays.
        auto replaced = [&](const char* entry) {
            for (const std::string& extra : environment) {
                const size_t n = extra.find('=');
                if (n != std::string::npos && strncmp(entry, extra.c_str(), n + 1) == 0) return true;
            }
            return false;
        };
        for (char** e = environ; e && *e; ++e)
            if (!replaced(*e)) envp.push_back(*e);
        for (const std::string& extra : environment)
            envp.push_back(const_cast<char*>(extra.c_str()));
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    rc = posix_spawn(&pid, m_program.c_str(), &setup.m_actions, &setup.m_attr, args.data(),
                     envp.empty() ? environ : envp.data());
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) {
        m_result = LKeptResult(LFail("Cannot start the program", m_program.c_str(), rc),
                               "Could not start " + m_program + ": " + SpawnErrorText(rc));
        closePipes();
        return false;
    }
    m_pid = pid;
    // The descriptor is -1 where pidfd_open is missing; Wait then falls back to looking every 20
    // ms.
    m_pidFd.Reset(LOpenProcessFd(pid));
    // The child's ends are closed here so that the other side sees end of file or a broken pipe
    // once the child lets go; this side keeps the opposite ends.
    LCloseDescriptor(inPipe[0]);
    LCloseDescriptor(outPipe[1]);
    LCloseDescriptor(errPipe[1]);
    m_inFd.Reset(inPipe[1]);
    m_outFd.Reset(outPipe[0]);
    m_errFd.Reset(errPipe[0]);
    return true;
}

bool LChildProcess::Reap(bool block) {
    // Once ended, further calls return true and the stored status stays as it is.
    if (m_ended) return true;
    if (m_pid < 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 comes only with WNOHANG: the child is still running.
    if (r == 0) return false;
    m_ended = true;
    m_pidFd.Reset();
    if (r < 0) return true;  // reaped elsewhere (SIGCHLD ignored): nothing known
    // The exit code stays -1 for a child ended by a signal.
    if (WIFEXITED(status)) m_exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) m_termSignal = WTERMSIG(status);
    return true;
}

bool LChildProcess::HasEnded() {
    return Reap(false);
}

LResult LChildProcess::Wait(LTaskContext* task, uint32_t ms) {
    if (m_pid < 0) return LFailText("No program was started to wait for.");
    // A child that has already ended returns at once, without polling.
    if (Reap(false)) return kLDone;
    LDefaultTaskContext plain;
    LTaskContext& context = task ? *task : plain;
    if (m_pidFd.IsValid()) {
        LPollSet set;
        set.Add(m_pidFd.Get());
        // The process descriptor becomes readable when the child ends; waiting through the task
        // context lets a stop request end the wait. A timeout or a cancel returns with the child
        // still running.
        const LResult r = ms == kLNoTimeLimit ? context.WaitPollSetForever(set) : context.WaitPollSet(set, ms);
        if (r != kLDone) return r;
        // The child has ended, so this blocking reap returns at once and stores the status.
        Reap(true);
        return kLDone;
    }
    // No process descriptors on this kernel: look every 20 ms.
    const uint64_t start = MonotonicMs();
    while (!Reap(false)) {
        // kLFailed here means the time limit ran out; the child is still running.
        if (ms != kLNoTimeLimit && MonotonicMs() - start >= ms) return kLFailed;
        if (context.Sleep(20) == kLCancelled) return kLCancelled;
    }
    return kLDone;
}

void LChildProcess::Detach() {
    CloseFds();
    // A child that has already ended needs nothing more; one still running gets a detached thread
    // to reap it.
    if (m_pid >= 0 && !Reap(false)) ReapInBackground(m_pid);
    m_pidFd.Reset();
    m_pid = -1;
}

// ---- One-call forms -----------------------------------------------------------

bool LSpawnDetached(const LArgv& argv) {
    LChildProcess child;
    if (!child.Start(argv, LChildOptions{})) {
        child.Result().Raise();
        return false;
    }
    child.Detach();
    return true;
}

bool LLaunchProcess(const char* path, const char* argument) {
    // Always two arguments: a null argument becomes an empty string and is not dropped.
    return LSpawnDetached({path ? path : "", argument ? argument : ""});
}

bool LRunProgram(const LArgv& argv) {
    LChildProcess child;
    // Input reads /dev/null; success needs the child to end with exit code 0.
    if (!child.Start(argv, LChildOptions{LChildStream::kNull})) return false;
    return child.Wait(nullptr, kLNoTimeLimit) == kLDone && child.ExitCode() == 0;
}

bool LRunShellCommand(const char* command) {
    return LRunProgram(LShellArgv(command));
}

LResult LRunProgramCapture(std::string* out, const LArgv& argv, int* exitCode, std::size_t maxBytes) {
    if (exitCode) *exitCode = -1;
    std::string text;
    LChildProcess child;
    // Only stdout is piped; stdin reads /dev/null and stderr is inherited.
    if (!child.Start(argv, LChildOptions{LChildStream::kNull, LChildStream::kPipe, LChildStream::kInherit})) {
        if (out) *out = child.Result().Text();
        return kLFailed;
    }
    char buffer[4096];
    // Read until the output ends; when the child has ended but something it
    // started still holds the pipe, take what is there and stop.
    bool childEnded = false;
    while (child.OutputFd() >= 0) {
        pollfd entry{child.OutputFd(), POLLIN, 0};
        // While the child runs, each poll waits up to 100 ms; after it has ended, a zero timeout
        // only drains what is already there.
        const int ready = LPollRetrying(&entry, 1, childEnded ? 0 : 100);
        if (ready < 0) break;
        // An idle poll checks whether the child has ended, so that the next round reads without
        // waiting.
        if (ready == 0) {
            if (childEnded) break;
            childEnded = child.HasEnded();
            continue;
        }
        const ssize_t n = read(child.OutputFd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is end of file; a read error also ends the loop.
        if (n <= 0) break;
        // Output past maxBytes is still read and thrown away, so the child is not left blocked on
        // a full pipe: with maxBytes 10000, 8192 held and 4096 read, 1808 are kept.
        const size_t room = text.size() < maxBytes ? maxBytes - text.size() : 0;
        text.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    // The read end is closed before the wait, so a child still writing gets a broken pipe instead
    // of blocking forever.
    child.CloseOutput();
    child.Wait(nullptr, kLNoTimeLimit);
    if (exitCode) *exitCode = child.ExitCode();
    if (out) *out = std::move(text);
    return kLDone;
}

LResult LRunShellCommandCapture(std::string* out, const char* command) {
    return LRunProgramCapture(out, LShellArgv(command));
}

LResult LRunProgramWithTask(LTaskContext* task, const LArgv& argv, uint32_t timeoutMs, int* exitCode,
                            const LEnvironmentEntries& environment) {
    if (exitCode) *exitCode = -1;
    LDefaultTaskContext plain;
    LTaskContext& context = task ? *task : plain;
    LChildProcess child;
    if (!child.Start(argv, LChildOptions{}, environment)) {
        context.ReportMessage(child.Result().Text());
        return kLFailed;
    }
    // A timeout of 0 means do not wait: the child is started, detached and counted as done.
    if (timeoutMs == 0) {
        child.Detach();
        return kLDone;
    }
    const LResult r = child.Wait(&context, timeoutMs);
    if (r == kLDone) {
        if (exitCode) *exitCode = child.ExitCode();
        return kLDone;
    }
    // kLFailed from Wait means the limit ran out; the seconds in the message are whole seconds,
    // rounded down.
    if (r == kLFailed)
        context.ReportFailureF("%s did not finish within %u seconds.", argv[0].c_str(),
                               static_cast<unsigned>(timeoutMs / 1000));
    // On a timeout or a cancel the child is left running and is reaped in the background.
    child.Detach();
    return r;
}

LResult LRunShellCommandWithTask(LTaskContext* task, const char* command, uint32_t timeoutMs, int* exitCode,
                                 const LEnvironmentEntries& environment) {
    return LRunProgramWithTask(task, LShellArgv(command), timeoutMs, exitCode, environment);
}

// ---- Writing to a program's input ---------------------------------------------

bool LWriteAllNoSigpipe(int fd, const void* data, std::size_t n) {
    if (fd < 0) return false;
    // A reader that has gone raises SIGPIPE at the writing thread; blocked
    // here, the write answers EPIPE and the pending signal is taken back.
    sigset_t pipeSet, old, pending;
    // A SIGPIPE that was already pending is noted first, so that only the one this write raises is
    // taken back.
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    bool sawEpipe = false;
    int err = 0;
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // On a non-blocking descriptor, waits until it can be written and tries again; if poll
        // fails, the write is counted as failed.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, POLLOUT, 0};
            if (LPollRetrying(&entry, 1, -1) >= 0) continue;
        }
        // A write that returns 0 is reported as EIO.
        err = w < 0 ? errno : EIO;
        sawEpipe = err == EPIPE;
        ok = false;
        break;
    }
    if (sawEpipe && !wasPending) {
        const timespec zero{0, 0};
        // A zero timeout takes the pending signal without waiting, so it is not delivered when the
        // mask is restored.
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) errno = err;  // for the caller's message
    return ok;
}

void LShiftSamples32To16(int16_t* out, const int32_t* in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Rounds to nearest while dropping four bits and then clamps: 1000 gives 1008 >> 4 = 63,
        // and 524280 gives 32768, held at 32767.
        const int64_t v = (static_cast<int64_t>(in[i]) + 8) >> 4;
        out[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
}

// ---- LProcessPipe ----------------------------------------------------------------

LProcessPipe::LProcessPipe(const LArgv& argv, uint32_t sampleRate, uint8_t channels)
    : m_sampleRate(sampleRate),
      m_channels(channels) {
    if (channels == 0) {
        Fail("An audio pipe needs at least one channel.");
        return;
    }
    // Room for one piece of at most kMaxBlockFrames interleaved frames across all channels.
    m_buffer.resize(static_cast<size_t>(channels) * kMaxBlockFrames);
    // Start has recorded why it failed.
    if (!m_child.Start(argv, LChildOptions{LChildStream::kPipe, LChildStream::kInherit, LChildStream::kInherit})) {
        m_result = m_child.Result();
    }
}

LProcessPipe::~LProcessPipe() {
    Close();
}

void LProcessPipe::Fail(const std::string& text) {
    // Only the first failure is kept; later ones do not overwrite it.
    if (!m_result.Failed()) m_result = LKeptResult(LFailText(text.c_str()));
}

void LProcessPipe::Write(const int32_t* block, int64_t frames) {
    if (frames <= 0) return;
    // Frames are counted before the checks, so the total includes frames dropped after a failure
    // or a close.
    m_framesWritten += frames;
    if (m_result.Failed() || m_closed) return;
    if (m_child.InputFd() < 0 || !block) {
        Fail("The audio pipe has no program to write to.");
        return;
    }
    while (frames > 0) {
        const int64_t piece = std::min(frames, kMaxBlockFrames);
        // Samples are interleaved, so a piece holds piece × channels of them.
        const size_t samples = static_cast<size_t>(piece) * m_channels;
        LShiftSamples32To16(m_buffer.data(), block, samples);
        if (!LWriteAllNoSigpipe(m_child.InputFd(), m_buffer.data(), samples * sizeof(int16_t))) {
            const int err = errno;
            Fail("The program " + m_child.ProgramPath() + " stopped taking audio: " + SpawnErrorText(err));
            return;
        }
        block += samples;
        frames -= piece;
    }
}

LResult LProcessPipe::Close() {
    // Closing twice returns the first status without waiting again.
    if (m_closed) return m_closeStatus;
    m_closed = true;
    // Closing the input gives the program end of file, so it can finish before the wait.
    m_child.CloseInput();
    if (m_child.Pid() >= 0) {
        m_child.Wait(nullptr, kLNoTimeLimit);
        // A child ended by a signal keeps exit code -1 and so lands here; the signal number tells
        // the two cases apart.
        if (m_child.ExitCode() != 0) {
            if (m_child.TermSignal() != 0)
                Fail("The program " + m_child.ProgramPath() + " was ended by signal " +
                     std::to_string(m_child.TermSignal()) + ".");
            else
                Fail("The program " + m_child.ProgramPath() + " ended with status " +
                     std::to_string(m_child.ExitCode()) + ".");
        }
    }
    m_closeStatus = m_result.Failed() ? kLFailed : kLDone;
    return m_closeStatus;
}
