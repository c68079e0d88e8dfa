/*
 * Helpers behind the test programs. The test main fills the two path stores that TestHome() and
 * ShortTempRoot() read, and numbered folders are made below them. RunTool starts a program without
 * a shell and reads its output and error pipes with poll until both end; the prerequisite checks
 * and PlantLinkAsAnotherUser are built on it. A missing tool or module becomes a skip, a recorded
 * part-not-run property or, under CI=true, a failure.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

extern char** environ;

namespace vd::test {

// The property of a test that says which part of it did not run, and why;
// the skip list of the test main names it.
extern const char* const kPartNotRunProperty = "part_not_run";

// Function-local statics exist whenever they are first used, so static objects in other files
// cannot see them unbuilt. The test main writes both stores once, before RUN_ALL_TESTS.
std::string& TestHomeStorage() {
    static std::string home;
    return home;
}

const std::string& TestHome() {
    return TestHomeStorage();
}

std::string& ShortTempRootStorage() {
    static std::string root;
    return root;
}

const std::string& ShortTempRoot() {
    return ShortTempRootStorage();
}

namespace {

std::string MakeDirBelow(const std::string& parent, const std::string& hint) {
    // Atomic, so folders made from several threads at once still get distinct numbers. With the
    // same hint twice, the paths run "t.0.XXXXXX" and then "t.1.XXXXXX", and mkdtemp replaces the
    // X's with random letters and makes each folder 0700.
    static std::atomic<int> counter{0};
    std::string path = parent + "/" + hint + "." + std::to_string(counter++) + ".XXXXXX";
    // An empty string means failure, so callers check for "".
    if (!mkdtemp(path.data())) return {};
    return path;
}

}  // namespace

std::string MakeTempDir(const std::string& hint) {
    return MakeDirBelow(TestHome(), hint);
}

std::string MakeShortTempDir(const std::string& hint) {
    return MakeDirBelow(ShortTempRoot(), hint);
}

// PATH is split at ':'. An empty entry, as in "/bin::/usr/bin" or a trailing ':', stands for the
// current folder, the way the shell reads it.
bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The fixed path wins when it is executable. Otherwise the bare name is left to RunTool's PATH
// search.
std::string SystemPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Only the exact text "true" counts; "1" or "TRUE" leave CI off.
bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

namespace {

void AppendName(std::string& list, const std::string& name) {
    if (!list.empty()) list += ", ";
    list += name;
}

}  // namespace

std::string MissingTools(const std::vector<std::string>& names) {
    std::string missing;
    for (const auto& name : names) {
        // A name holding '/' is checked as the path given, for example "/usr/sbin/vsftpd"; any
        // other name goes through the PATH walk.
        const bool present = name.find('/') != std::string::npos ? access(name.c_str(), X_OK) == 0 : HaveTool(name);
        if (!present) AppendName(missing, name);
    }
    return missing;
}

std::string MissingPythonModules(const std::vector<std::string>& modules) {
    // With no modules asked for, Python is not started at all.
    if (modules.empty()) return {};
    // Any failure to import counts, not only ImportError: a broken install
    // is as missing as an absent one.
    std::vector<std::string> argv{SystemPython(), "-c",
                                  "import importlib, sys\n"
                                  "for name in sys.argv[1:]:\n"
                                  "    try:\n"
                                  "        importlib.import_module(name)\n"
                                  "    except BaseException:\n"
                                  "        print(name)\n"};
    // The module names follow the script as sys.argv[1:], so they reach Python as arguments, never
    // as code.
    argv.insert(argv.end(), modules.begin(), modules.end());
    const ToolResult result = RunTool(argv);
    std::string missing;
    // A nonzero exit, including the -1 of a program that could not start, means the script did not
    // run. In that case the interpreter and every module asked for are reported, for example
    // "python3, python module pyftpdlib".
    if (result.exitCode != 0) {
        AppendName(missing, SystemPython());
        for (const auto& module : modules)
            AppendName(missing, "python module " + module);
        return missing;
    }
    // Otherwise each non-empty line the script printed names one module that failed to import.
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) AppendName(missing, "python module " + line);
    return missing;
}

bool ToolsPresentOrFailInCi(const std::vector<std::string>& names) {
    const std::string missing = MissingTools(names);
    if (missing.empty()) return true;
    // ADD_FAILURE is not fatal: the test goes on, and the false return lets it leave out the part.
    if (InCi())
        ADD_FAILURE() << "missing under CI=true: " << missing;
    else {
        std::cout << "[  NOTE    ] part of this test did not run, missing: " << missing << std::endl;
        // The skip list (test_main.cpp) names it with the test.
        ::testing::Test::RecordProperty(kPartNotRunProperty, "missing: " + missing);
    }
    return false;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& stdinData) {
    ToolResult result;
    // An empty argv gives exitCode -1 with no output.
    if (argv.empty()) return result;
    // All three pipes are close-on-exec, so the parent's ends do not reach the child. The dup2
    // actions give the child plain descriptors 0, 1 and 2, which stay open across exec.
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    // sox dithers with a random seed unless told to repeat itself: every
    // fixture it makes is the same on every run. Its "--i" (soxi) form takes
    // no such option.
    std::vector<std::string> words = argv;
    // Only words[1] is tested, so only "sox --i file" counts as the info form. "-R" goes right
    // after the program name, before every other argument.
    const bool soxInfo = words.size() > 1 && (words[1] == "--i" || words[1] == "--info");
    if (words[0] == "sox" && !soxInfo && std::find(words.begin(), words.end(), "-R") == words.end())
        words.insert(words.begin() + 1, "-R");
    std::vector<char*> args;
    for (const auto& a : words)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and hands the child this process's environment,
    // including any change a ScopedEnv has made.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once. Only then does each read see end of file when
    // the child, and whatever inherited its descriptors, closes them.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        // exitCode stays -1 here; err carries the reason.
        result.err = "cannot start " + argv[0];
        return result;
    }

    // Stdin is non-blocking, so a child that stops reading cannot stall the loop while its output
    // pipes fill. A short write resumes at the offset held in written on the next pass.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // With no input, the child sees end of file on its stdin straight away.
    if (stdinData.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // The loop runs until both outputs end and the input is written or abandoned. The poll set is
    // rebuilt on each pass because the indexes shift as pipes close: with stdout closed, stderr
    // becomes fds[0].
    while (outOpen || errOpen || inPipe[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outOpen) {
            outIndex = n;
            fds[n++] = {outPipe[0], POLLIN, 0};
        }
        if (errOpen) {
            errIndex = n;
            fds[n++] = {errPipe[0], POLLIN, 0};
        }
        if (inPipe[1] >= 0) {
            inIndex = n;
            fds[n++] = {inPipe[1], POLLOUT, 0};
        }
        // There is no time-out. The call returns only when the child's pipes end or poll fails
        // with an error other than EINTR.
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int index, int fd, bool& open, std::string& sink) {
            // POLLHUP and POLLERR also lead to a read, and that read's 0 or error marks the pipe
            // closed. An interrupted read keeps it open for the next pass. Each ready pipe gets at
            // most one read of 64 KiB per pass.
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0)
                sink.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                open = false;
        };
        drain(outIndex, outPipe[0], outOpen, result.out);
        drain(errIndex, errPipe[0], errOpen, result.err);
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(inPipe[1], stdinData.data() + written, stdinData.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A write error other than EAGAIN or EINTR, or all bytes written, closes the write
            // end, which the child then reads as end of file.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == stdinData.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // waitpid is retried across signals, and the child is reaped only after both of its outputs
    // have ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A death by signal maps to 128 plus the signal's number, as a shell reports it: SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Each line is split at its first '=', so "a=b=c" gives key "a" with value "b=c", and "=x" gives
// the empty key. A repeated key keeps every value, in order.
std::map<std::string, std::vector<std::string>> ParseKeyValueLines(const std::string& text) {
    std::map<std::string, std::vector<std::string>> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return fields;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with EFBIG
    // instead of the signal ending the process.
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    struct rlimit limit = m_old;
    // The soft limit may not exceed the hard one, so the request is capped at rlim_max. The hard
    // limit itself stays unchanged so the destructor can raise the soft one again.
    limit.rlim_cur = std::min(bytes, m_old.rlim_max);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
}

FileSizeLimit::~FileSizeLimit() {
    // The old limit comes back before the old handler, so SIGXFSZ is still ignored while the
    // lowered limit stands.
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
}

int CountIn(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes after the end of each match, so matches never overlap: "aa" in "aaaa"
    // counts 2, not 3.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    // The file is created or truncated. The result is false when opening or writing failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string MakeReachableTempDir() {
    std::string dir = "/tmp/vd-shared.XXXXXX";
    // mkdtemp makes the folder 0700, so chmod widens it to 0755 for other users. An empty string
    // means either step failed.
    if (!mkdtemp(dir.data()) || chmod(dir.c_str(), 0755) != 0) return {};
    return dir;
}

bool PlantLinkAsAnotherUser(const std::string& target, const std::string& link) {
    // Only root can switch users, so any other run returns false before trying. setpriv runs ln -s
    // under that uid and gid with no supplementary groups, so the link belongs to that user.
    if (geteuid() != 0 || !HaveTool("setpriv")) return false;
    return RunTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-s", target, link})
               .exitCode == 0;
}

double ThreadCpuSeconds() {
    timespec now{};
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so work done by the test's other
    // threads is left out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

namespace {

// Polls every 10 ms, so it returns up to about 10 ms after ended is set. The final load lets a
// store that lands right at the deadline still count.
bool WaitUntil(const std::atomic<bool>& ended, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended.load();
}

// Waits for ended; past the time-out, sets free a reader held on the pipe:
// it waits in its open for a writer, and one that is there and gone again
// lets the open return and the read see the end of the data. True when the
// reader ended in time.
bool EndedOrSetFree(const std::string& fifo, const std::atomic<bool>& ended, double seconds) {
    // Freeing the reader gets a second period of the same length. A worker that ends within that
    // period still makes this return false.
    if (WaitUntil(ended, seconds)) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended.load() && std::chrono::steady_clock::now() < until) {
        // A non-blocking open for writing fails (ENXIO) while no reader has the pipe open, so it
        // succeeds only once the worker waits in its own open. Closing straight away lets the
        // worker's read see the end of the data.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        // Repeated every 50 ms, because the worker may open the FIFO again after being freed.
        WaitUntil(ended, 0.05);
    }
    return false;
}

}  // namespace

bool EndsWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& work, double timeoutSeconds) {
    // Shared with a worker that may outlive this call when nothing sets it free.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // work is copied into the lambda, so a detached worker does not depend on the caller's
    // function object.
    std::thread worker([ended, work] {
        work();
        ended->store(true);
    });
    const bool prompt = EndedOrSetFree(fifo, *ended, timeoutSeconds);
    // Joined only if it ended. A worker still held is detached so the test can go on and report
    // instead of blocking in join.
    if (ended->load())
        worker.join();
    else
        worker.detach();
    return prompt;
}

bool EndsHereWithoutWaitingOnFifo(const std::string& fifo, const std::function<void()>& work, double timeoutSeconds) {
    std::atomic<bool> ended{false}, prompt{false};
    // ended and prompt are taken by reference; the join below keeps them alive for as long as the
    // watchdog runs.
    std::thread watchdog([&] { prompt.store(EndedOrSetFree(fifo, ended, timeoutSeconds)); });
    work();
    // work must return before this call can. The watchdog only frees a wait on the FIFO, so work
    // stuck elsewhere still holds the calling thread.
    ended.store(true);
    watchdog.join();
    return prompt.load();
}

int BindUnixSocketFile(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path too long for the address is reached through a descriptor of its
    // folder (/proc/self/fd/N/name): the socket file still lands at path.
    std::string bound = path;
    int folder = -1;
    const std::size_t slash = path.rfind('/');
    // sun_path holds 108 bytes including the closing zero, so a path of 108 or more goes through
    // its folder's descriptor. For example, a 150-byte path ending in "/bus" with the folder open
    // as descriptor 5 binds "/proc/self/fd/5/bus".
    if (path.size() >= sizeof address.sun_path && slash != std::string::npos && slash > 0) {
        folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return -1;
        bound = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    }
    int fd = -1;
    // Even through the descriptor the name may not fit. Then no socket is made and errno is
    // ENAMETOOLONG.
    if (bound.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
    } else {
        std::memcpy(address.sun_path, bound.c_str(), bound.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // bind's errno is saved across close so the caller sees why bind failed.
            const int error = errno;
            close(fd);
            fd = -1;
            errno = error;
        }
    }
    // The same is done around closing the folder descriptor. That descriptor had to stay open
    // until bind had resolved the /proc path.
    const int error = errno;
    if (folder >= 0) close(folder);
    errno = error;
    return fd;
}

}  // namespace vd::test
