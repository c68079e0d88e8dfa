/*
 * Starts programs and desktop helpers as child processes from argument vectors and reports through
 * a task context, or a local default context when none is given. For an application bundle it
 * reads the identifier and executable and runs that program. After the program ends, it searches
 * /proc for another process from the bundle and watches it until it exits. Elevated runs go
 * through pkexec, with both output pipes drained before the exit code is read. Links, folders and
 * mail go to xdg-open and xdg-email; page fetches go through a getter installed at start-up.
 */
#include "foundation/program_launcher.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/command_line.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/poll_set.h"
#include "foundation/process_watcher.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"

namespace {

// Two hours: how long a launched program is waited for.
constexpr uint32_t kLaunchWaitMs = 7200000;
// How long the mail program's helper may take to hand the message over.
constexpr uint32_t kMailComposeWaitMs = 30000;
constexpr size_t kMaxUrlLength = 2084;

bool HasPrefixNoCase(const char* text, const char* prefix) {
    // Only strlen(prefix) bytes are compared, ignoring case; a shorter text fails at its
    // terminating NUL.
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool HasControlCharacter(const char* text) {
    // The bytes are read as unsigned, so UTF-8 bytes of 0x80 and above are not counted as control
    // characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7f) return true;
    return false;
}

LArgv SplitWords(const char* commandLine) {
    LArgv words;
    // The words come from the parser alone; no shell ever sees the text.
    LCommandLineParser parser(commandLine);
    while (parser.Next())
        words.emplace_back(parser.Current());
    return words;
}

bool IsNumber(const char* text) {
    // Only non-empty, all-digit names count, so /proc entries such as "self" or "sys" are skipped.
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Calls visit(pid) for every process in /proc until it returns true.
template <class Visit> bool ForEachProcess(Visit visit) {
    DIR* dir = opendir("/proc");
    // False both when /proc cannot be opened and when no visit returned true.
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (!IsNumber(entry->d_name)) continue;
        if (visit(static_cast<pid_t>(atoi(entry->d_name)))) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Reads a child's standard output and error to their ends: output is copied
// to standard output with echo (else dropped), the last 4 KB of error kept.
void DrainOutput(LChildProcess& child, bool echo, std::string* errorText) {
    char buffer[4096];
    int fds[2] = {child.OutputFd(), child.ErrorFd()};
    // Runs until both streams have reached their end. A finished stream's fd becomes -1, and
    // poll() ignores entries with a negative fd, so it can stay in the array.
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd entries[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        // Waits without a limit; a poll() error ends the draining early.
        if (LPollRetrying(entries, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || entries[i].revents == 0) continue;
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            // An interrupted read is retried in the next round.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i] = -1;
                continue;
            }
            if (i == 0 && echo) LWriteAllNoSigpipe(STDOUT_FILENO, buffer, static_cast<size_t>(n));
            if (i == 1) {
                errorText->append(buffer, static_cast<size_t>(n));
                // Keeps only the last 4096 bytes: at 5000 bytes, the first 904 are erased.
                if (errorText->size() > 4096) errorText->erase(0, errorText->size() - 4096);
            }
        }
    }
    child.CloseOutput();
}

// Atomic, so a getter installed on one thread is seen by fetches on another; the release store in
// LSetHttpGetter pairs with the acquire load in LHttpGetToBuffer.
std::atomic<LHttpGetFn> g_httpGetter{nullptr};

}  // namespace

// ---- Launching ---------------------------------------------------------------------

bool LSplitCommandLine(char* firstToken, std::string* rest, const char* commandLine) {
    // Emptied first, so a false result leaves an empty token.
    firstToken[0] = 0;
    if (!commandLine || !*commandLine) return false;
    const char* start = commandLine;
    const char* end;
    const char* after;
    if (*start == '"') {
        ++start;
        end = strchr(start, '"');
        if (!end) end = start + strlen(start);
        // `"a b" c` gives the token `a b`; after then points just past the closing quote, so rest
        // is " c" with its blank. An unclosed quote runs the token to the end.
        after = *end ? end + 1 : end;
    } else {
        end = strchr(start, ' ');
        if (!end) end = start + strlen(start);
        // "prog -x" gives the token "prog" and the rest "-x"; with no blank there is no rest.
        after = *end ? end + 1 : end;
    }
    const size_t length = static_cast<size_t>(end - start) < 259 ? static_cast<size_t>(end - start) : 259;
    memcpy(firstToken, start, length);
    firstToken[length] = 0;
    // Left untouched when nothing follows the token, so it keeps the caller's earlier value.
    if (*after && rest) *rest = after;
    return true;
}

LResult LLaunchApplication(LTaskContext* task, const LLaunchRequest& request) {
    LDefaultTaskContext plain;
    LTaskContext& context = task ? *task : plain;
    // The argument vector wins when given; otherwise the command line is split into words.
    LArgv argv = request.arguments.empty() ? SplitWords(request.commandLine.c_str()) : request.arguments;
    if (argv.empty() || argv[0].empty()) return context.ReportFailureF("No program was named to launch.");
    const std::string token = argv[0];
    // A plain program waits at most two hours, or 0 when not waiting.
    if (!LIsAppBundlePath(token.c_str())) return LRunProgramWithTask(&context, argv, request.wait ? kLaunchWaitMs : 0);

    if (!LFileExists(token.c_str())) return context.ReportFailureF("%s doesn't exist", token.c_str());
    LBundleHolder bundle;
    LBundleCreateFromPath(bundle, token.c_str());
    // A bundle that could not be opened yields an empty identifier, which fails below.
    const char* identifier = bundle ? LBundleGetIdentifier(bundle) : "";
    if (!identifier || !*identifier)
        return context.ReportFailureF("Failed to get bundle identifier for application \"%s\"", token.c_str());
    const bool ownApplication =
        strstr(identifier, "com.korvanesoftware.") != nullptr || strstr(identifier, "com.Korvane Software.") != nullptr;

    char executable[260];
    LGetBundleExecutable(executable, token.c_str());
    if (!executable[0])
        return context.ReportFailureF("The application \"%s\" holds no program to start.", token.c_str());
    // Runs the bundle's program file in place of the bundle folder; the other arguments stay.
    argv[0] = executable;

    if (!request.wait) return LRunProgramWithTask(&context, argv, 0);
    // The bundle's program is waited for without a time limit; any result other than done ends the
    // launch.
    const LResult status = LRunProgramWithTask(&context, argv, kLNoTimeLimit);
    if (status != kLDone) return status;
    if (!ownApplication) {
        char title[260];
        LPathGetTitle(title, token.c_str());
        context.SetStatusTextF(0, "Waiting for %s", static_cast<const char*>(title));
        context.SetStatusTextF(1, "%s will resume when %s has exited.", "VantrelDictate",
                               static_cast<const char*>(title));
    }
    // The program may have handed over to (or left behind) another process
    // of the same bundle: wait for that one too.
    pid_t pid = 0;
    // No other process from the bundle means the launch is finished.
    if (!LFindProcessByBundlePath(&context, &pid, token.c_str()) || pid <= 0) return kLDone;
    // If the found process ends before the watcher attaches, it reports "is not running" and Wait
    // returns failed.
    LProcessExitWatcher watcher(&context, token.c_str(), pid);
    return watcher.Wait();
}

LResult LLaunchApplicationAndWait(LTaskContext* task, const char* commandLine) {
    LLaunchRequest request;
    request.commandLine = commandLine ? commandLine : "";
    request.wait = true;
    return LLaunchApplication(task, request);
}

LResult LLaunchApplicationAndWait(LTaskContext* task, const LArgv& arguments) {
    LLaunchRequest request;
    request.arguments = arguments;
    request.wait = true;
    return LLaunchApplication(task, request);
}

bool LFindProcessByBundlePath(LTaskContext* task, pid_t* pid, const char* bundlePath) {
    *pid = 0;
    if ((task && task->IsCancelled()) || !bundlePath || !*bundlePath) return false;
    // A match must sit directly in this folder: for the bundle "/opt/X.app", the program
    // "/opt/X.app/Contents/MacOS/X" matches, but ".../MacOS/sub/Y" does not.
    const std::string prefix = std::string(bundlePath) + "/Contents/MacOS/";
    // This process is skipped, because watching itself would never end.
    const pid_t self = getpid();
    pid_t found = 0;
    ForEachProcess([&](pid_t candidate) {
        if (candidate == self) return false;
        char link[64];
        LFormatToBufferN(link, sizeof link, "/proc/%d/exe", static_cast<int>(candidate));
        char target[4096];
        // readlink() does not terminate the text, so one byte is kept free for the NUL added
        // below.
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) return false;  // not ours to look at, or a kernel thread
        target[n] = 0;
        if (strncmp(target, prefix.c_str(), prefix.size()) != 0 || strchr(target + prefix.size(), '/')) return false;
        found = candidate;
        return true;
    });
    *pid = found;
    return found != 0;
}

bool LIsProcessRunning(const char* name) {
    if (!name) return false;
    char wanted[260];
    LCopyToBuffer260(wanted, name);
    return ForEachProcess([&](pid_t candidate) {
        // "pid (comm) state ...": comm is at most 15 characters and may hold
        // anything, so it ends at the last ')'. An ended process waiting to
        // be reaped (Z) is not running.
        char path[64];
        LFormatToBufferN(path, sizeof path, "/proc/%d/stat", static_cast<int>(candidate));
        // "e" opens the file close-on-exec, so a child started meanwhile does not inherit it.
        FILE* file = fopen(path, "re");
        if (!file) return false;
        char line[128] = {};
        const bool read = fgets(line, sizeof line, file) != nullptr;
        fclose(file);
        if (!read) return false;
        const char* open = strchr(line, '(');
        const char* close = strrchr(line, ')');
        // Also rejects the dead state X and a line without the blank after ')'.
        if (!open || !close || close < open || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X') return false;
        const size_t length = static_cast<size_t>(close - open - 1);
        // For "1234 (my prog) S ...", open is at 5 and close at 13, giving length 7 ("my prog");
        // the name must match at exactly that length.
        return length == strlen(wanted) && memcmp(open + 1, wanted, length) == 0;
    });
}

bool LResolveToolPath(const char* tool, char* out) {
    out[0] = 0;
    if (!tool || !*tool) return false;
    // An absolute path is accepted only when the copy reports fewer than 260 bytes.
    if (tool[0] == '/') return LCopyToBufferN(out, 260, tool) < 260;
    std::string path;
    // A path found on PATH that is longer than 259 bytes is rejected, not cut.
    if (!LFindProgramOnPath(tool, &path) || path.size() > 259) return false;
    LCopyToBufferN(out, 260, path.c_str());
    return true;
}

LResult LRunElevatedArgv(const LArgv& arguments, bool echo, int* exitStatus) {
    // Stays -1 on every path except a completed run.
    if (exitStatus) *exitStatus = -1;
    if (arguments.empty() || arguments[0].empty())
        return LFailText("No program was named to run with administrator rights.");
    char tool[260];
    // Resolved here, so a missing tool is reported by its own name before pkexec is asked; pkexec
    // gets the full path.
    if (!LResolveToolPath(arguments[0].c_str(), tool))
        return LFailF("The program \"%s\" was not found.", arguments[0].c_str());
    std::string pkexec;
    if (!LFindProgramOnPath("pkexec", &pkexec))
        return LFailF("Running %s with administrator rights needs polkit's pkexec, which is not installed.",
                      arguments[0].c_str());
    // The vector is pkexec, the resolved tool, then the caller's remaining arguments.
    LArgv argv{pkexec, tool};
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    LChildProcess child;
    // Input from the null device, so nothing can be typed to the tool; output and error are piped
    // for draining.
    if (!child.Start(argv, LChildOptions{LChildStream::kNull, LChildStream::kPipe, LChildStream::kPipe}))
        return child.Result().Raise();
    std::string errorText;
    // Both pipes are read to their end before waiting, so the child cannot block on a full pipe
    // while this thread waits for it to exit.
    DrainOutput(child, echo, &errorText);
    child.Wait(nullptr, kLNoTimeLimit);
    const int code = child.ExitCode();
    // pkexec's own answers: 126 the user dismissed the question, 127 no
    // rights (refused, no agent to ask, or an error).
    if (code == 126) return kLCancelled;
    // A negative code is treated like pkexec's 127.
    if (code == 127 || code < 0) {
        if (errorText.find("No authentication agent") != std::string::npos ||
            errorText.find("no authentication agent") != std::string::npos)
            return LFailText("Administrator rights cannot be asked for: no polkit authentication agent is running in "
                             "this session.");
        // Appends pkexec's error text, after a blank, when there is any.
        return LFailF("Running %s with administrator rights was not allowed.%s%s", arguments[0].c_str(),
                      errorText.empty() ? "" : " ", errorText.c_str());
    }
    if (exitStatus) *exitStatus = code;
    return kLDone;
}

LResult LRunElevatedCommand(const char* commandLine, bool echo, int* exitStatus) {
    // A null line becomes empty and fails with "No program was named".
    return LRunElevatedArgv(SplitWords(commandLine ? commandLine : ""), echo, exitStatus);
}

// ---- Desktop and web -------------------------------------------------------------------

bool LOpenUrlInBrowser(const char* text) {
    // Control characters are checked on the caller's text, before any prefix is added.
    if (!text || !*text || HasControlCharacter(text)) return false;
    std::string url;
    if (!strstr(text, "://") && !HasPrefixNoCase(text, "mailto:")) url = "http://";
    url += text;
    if (url.size() > kMaxUrlLength) return false;
    if (!HasPrefixNoCase(url.c_str(), "http://") && !HasPrefixNoCase(url.c_str(), "https://") &&
        !HasPrefixNoCase(url.c_str(), "mailto:"))
        return false;
    // The link is one argument, so spaces or shell characters in it are never interpreted.
    return LSpawnDetached({"xdg-open", url});
}

namespace {

// The first sound-settings program installed, or null.
const LArgv* FindSoundPreferences() {
    // The table order is the order of preference; built once, so the returned pointer stays valid.
    static const LArgv kCandidates[] = {
        {"pavucontrol"},
        {"gnome-control-center", "sound"},
        {"systemsettings", "kcm_pulseaudio"},
    };
    for (const LArgv& candidate : kCandidates) {
        // A null path output only asks whether the program is on PATH.
        if (LFindProgramOnPath(candidate[0].c_str(), nullptr)) return &candidate;
    }
    return nullptr;
}

}  // namespace

bool LHasSoundPreferences() {
    return FindSoundPreferences() != nullptr;
}

void LOpenSoundPreferences() {
    if (const LArgv* program = FindSoundPreferences()) LSpawnDetached(*program);
}

void LRevealInFinder(const char* path) {
    if (!path || path[0] != '/' || HasControlCharacter(path)) return;
    struct stat st = {};
    // A path that cannot be examined (missing or inaccessible) opens nothing.
    if (stat(path, &st) != 0) return;
    char folder[260];
    if (S_ISDIR(st.st_mode)) {
        // A folder longer than 259 bytes is skipped rather than cut.
        if (LCopyToBufferN(folder, sizeof folder, path) >= sizeof folder) return;
    } else {
        LPathGetFolder(folder, path);
        if (!folder[0]) return;
    }
    LSpawnDetached({"xdg-open", folder});
}

void LSetHttpGetter(LHttpGetFn getter) {
    g_httpGetter.store(getter, std::memory_order_release);
}

LResult LHttpGetToBuffer(LTaskContext* task, const char* url, char* buffer, std::size_t size, uint32_t timeoutMs) {
    // Emptied first, so a missing getter leaves empty text.
    if (buffer && size) buffer[0] = 0;
    const LHttpGetFn getter = g_httpGetter.load(std::memory_order_acquire);
    if (!getter) {
        LFailText("No web client is available to fetch the page.");
        // The message is recorded by LFailText and also shown to the task when there is one.
        if (task) task->ReportMessage(LFailureText());
        return kLFailed;
    }
    return getter(task, url, buffer, size, timeoutMs);
}

void LGetSystemVersion(int* major, int* minor) {
    static std::atomic<int> s_major{0}, s_minor{0};
    // Cached once parsed: "6.1.0-13-amd64" gives 6 and 1, and "7" alone gives 7 and 0. A failed
    // parse or a major of 0 leaves the cache at 0, so the next call tries again.
    if (s_major.load(std::memory_order_acquire) == 0) {
        utsname name{};
        int a = 0, b = 0;
        if (uname(&name) == 0 && sscanf(name.release, "%d.%d", &a, &b) >= 1 && a > 0) {
            s_minor.store(b, std::memory_order_relaxed);
            // Major is stored last, with release, so a reader that sees a non-zero major also sees
            // its minor.
            s_major.store(a, std::memory_order_release);
        }
    }
    if (major) *major = s_major.load(std::memory_order_acquire);
    if (minor) *minor = s_minor.load(std::memory_order_relaxed);
}

bool LIsSystemVersionAtLeast1015() {
    return true;
}

// ---- Scripts and the mail program -----------------------------------------------------------

LResult LRunAppleScriptSource(const char*) {
    return LFailText("AppleScript scripts cannot be run on this system.");
}

int LGetKeyboardCheckbox() {
    return -1;
}

void LSetKeyboardCheckbox() {}

LResult LSendEmailWithMailApp(LTaskContext* task, const char* address, const char* subject, const char* body,
                              const char* const* attachments, int attachmentCount, bool send) {
    LDefaultTaskContext plain;
    LTaskContext& context = task ? *task : plain;
    if (!address) address = "";
    if (!subject || !*subject) return context.ReportFailureF("Subject must not be empty");
    // An empty body is sent as a single blank.
    if (!body || !*body) body = " ";
    // A negative count or a null array means no attachments.
    if (attachmentCount < 0 || (attachmentCount > 0 && !attachments)) attachmentCount = 0;
    if (attachmentCount > 0) {
        for (int i = 0; i < attachmentCount; ++i) {
            const char* path = attachments[i] ? attachments[i] : "";
            // A null entry is checked as an empty path.
            if (!LFileExists(path)) {
                // The message has always been cut to 259 bytes.
                char text[260];
                LFormatToBuffer(text, "The attachment \"%s\" does not exist", path);
                return context.ReportFailureF("%s", static_cast<const char*>(text));
            }
        }
        // Attachments need an address; without attachments, only the send action needs one.
        if (!*address) return context.ReportFailureF("Email address must not be empty");
    } else if (send && !*address) {
        return context.ReportFailureF("Email address must not be empty when we are using the send action");
    }
    // The address goes to xdg-email as a plain argument: one that could be
    // read as an option or holds control characters is no address.
    if (address[0] == '-' || HasControlCharacter(address))
        return context.ReportFailureF("\"%s\" is not an email address", address);

    // The subject and body are separate arguments after their options; each attachment adds an
    // "--attach" pair.
    LArgv argv{"xdg-email", "--subject", subject, "--body", body};
    for (int i = 0; i < attachmentCount; ++i) {
        argv.push_back("--attach");
        argv.push_back(attachments[i]);
    }
    // The address comes last, and only when there is one.
    if (*address) argv.push_back(address);
    LChildProcess child;
    if (!child.Start(argv, LChildOptions{})) {
        // The record keeps Start's own reason.
        context.ReportMessageF("Your mail program could not be reached: %s (xdg-email is part of xdg-utils)",
                               child.Result().Text());
        return kLFailed;
    }
    // A mail program that is still running after the wait has the message.
    const int waited = child.Wait(&context, kMailComposeWaitMs);
    if (waited == kLCancelled) return kLCancelled;
    // Only a helper that ended within the wait with a non-zero status is a failure. One still
    // running after 30 seconds is taken as having handed the message over.
    if (waited == kLDone && child.ExitCode() != 0) {
        return context.ReportFailureF(
            "Your mail program could not create the message (xdg-email ended with status %d).", child.ExitCode());
    }
    // Even a composed message fails here when sending was asked for, so the caller cannot take it
    // as sent.
    if (send) {
        return context.ReportFailureF("Your mail program has the message ready but cannot be told to send it: please "
                                      "send it from your mail program.");
    }
    return kLDone;
}
