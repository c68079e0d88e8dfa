/*
 * Watches how the previous run ended and handles the process's signals. Start-up installs the
 * handlers. A fatal signal writes a short key=value crash record to a path prepared beforehand and
 * then re-raises under the default action. SIGINT and SIGTERM set a flag and write a byte into a
 * non-blocking pipe, which a Qt socket notifier turns into a quit on the main thread. At the next
 * start LCrashCheckAtStart locks the run marker, reads the previous run's 16-byte time pair and
 * writes its own. It then offers a crash report from the record or, when the old times still agree
 * with the clocks, asks whether the last run hung.
 */
#include "app/main/crash_detection.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "app/dialogs/feedback/feedback_settings.h"
#include "app/main/crash_settings.h"
#include "foundation/debug_log.h"
#include "foundation/formatter.h"
#include "foundation/help_links.h"
#include "foundation/program_launcher.h"
#include "foundation/program_version.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/thread.h"
#include "foundation/unique_fd.h"
#include "ui/window/message_box.h"
#include "foundation/regular_file.h"

namespace {

// Each of these gets CrashSignalHandler in LInstallProcessSignalHandlers; SIGINT and SIGTERM are
// handled apart, as quit requests.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS};

// Prepared before the handlers are installed: the handler must not build a
// path or allocate.
char g_crashRecordPath[260];
// Set by exchange in the first fatal signal's handler, so only one handler writes the record even
// when several threads fail together.
std::atomic<int> g_crashHandled{0};
// Once set it stays true; LQuitRequested reads it from any thread.
std::atomic<bool> g_quitRequested{false};
// Read end [0] and write end [1] of the quit pipe; both stay -1 when pipe2 fails, and the quit
// handler checks [1] before writing.
int g_quitPipe[2] = {-1, -1};
// Room for the crash handler when the fault is a stack overflow.
alignas(16) char g_alternateStack[64 * 1024];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers need lock-free flags");

// ---- async-signal-safe writing ---------------------------------------------------

struct SignalSafeText {
    // A fixed buffer, because the record is built inside a signal handler; text past 512 bytes is
    // silently dropped instead of allocated.
    char text[512];
    size_t n = 0;
    // Copies until the terminator or until the buffer is full.
    void Put(const char* s) {
        while (*s && n < sizeof text)
            text[n++] = *s++;
    }
    // Stops after count bytes or at a terminator, whichever comes first, so a fixed-size name
    // field that fills its array without a terminator is never read past its end.
    void PutChars(const char* s, size_t count) {
        for (size_t i = 0; i < count && s[i] && n < sizeof text; ++i)
            text[n++] = s[i];
    }
    // Collects digits least significant first, then copies them back reversed; for -305 it stores
    // '5','0','3','-' and emits "-305".
    void PutInt(long long value) {
        char digits[24];
        int d = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the most negative long long: 0 minus its unsigned
        // value is its magnitude, which a signed negation could not hold.
        unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : value;
        do {
            digits[d++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && d < 23);
        if (negative) digits[d++] = '-';
        while (d > 0 && n < sizeof text)
            text[n++] = digits[--d];
    }
};

// Only the first fatal signal writes; any later one (another thread failing
// meanwhile) goes straight to the default action.
void CrashSignalHandler(int signal, siginfo_t*, void*) {
    // errno is saved and put back so the interrupted code does not see a value changed by write,
    // fsync or close.
    const int savedErrno = errno;
    // Writes only for the first fatal signal and only when a record path was prepared; otherwise
    // it goes straight to re-raising.
    if (g_crashHandled.exchange(1) == 0 && g_crashRecordPath[0]) {
        const auto tid = static_cast<uint32_t>(LCurrentThreadId());
        LCrashThreadInfo row;
        const bool hasRow = LCrashFindThread(tid, &row);
        SignalSafeText record;
        record.Put("signal=");
        record.PutInt(signal);
        record.Put("\nrow=");
        // row=0 makes LTakeCrashRecord use "Unknown" instead of the name written next.
        record.PutInt(hasRow ? 1 : 0);
        record.Put("\nname=");
        record.PutChars(row.name, sizeof row.name);
        record.Put("\nlabel=");
        record.PutChars(row.label, sizeof row.label);
        record.Put("\nmain=");
        // main, phase and command matter to the reader only when main=1; for other threads they
        // are written but not used.
        record.PutInt(tid == LCrashMainThreadId() ? 1 : 0);
        record.Put("\nphase=");
        record.PutInt(LCrashStartupPhase());
        record.Put("\ncommand=");
        record.PutInt(LCrashLastCommand());
        record.Put("\n");
        // O_TRUNC replaces any older record; O_NOFOLLOW keeps a symbolic link at the path from
        // being followed.
        const int fd = LOpenRegularFileQuietly(g_crashRecordPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
        if (fd >= 0) {
            // Retries short writes and EINTR; any other failure, or a write of zero bytes,
            // abandons the rest of the record.
            for (size_t done = 0; done < record.n;) {
                const ssize_t w = write(fd, record.text + done, record.n - done);
                if (w <= 0 && errno != EINTR) break;
                if (w > 0) done += static_cast<size_t>(w);
            }
            // Flushes the record to disk before the process dies.
            fsync(fd);
            close(fd);
        }
    }
    // End by the default action, so the parent and the system see the signal.
    struct sigaction dfl = {};
    // With the disposition back at SIG_DFL, raise ends the process by the original signal, so its
    // exit status or core file is the signal's own.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // The handler's sa_mask blocks every signal while it runs, so without unblocking, the raised
    // signal would stay pending until the handler returned.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    errno = savedErrno;
}

// Does only an atomic store and a one-byte write. With the write end non-blocking, a full pipe
// makes write fail instead of blocking; the unread bytes already in it still wake the notifier.
void QuitSignalHandler(int, siginfo_t*, void*) {
    const int savedErrno = errno;
    g_quitRequested.store(true);
    if (g_quitPipe[1] >= 0) {
        const char byte = 'q';
        [[maybe_unused]] const ssize_t ignored = write(g_quitPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// SA_ONSTACK runs the handler on the alternate stack set up by LInstallProcessSignalHandlers,
// sigfillset blocks all other signals while it runs, and SA_RESTART resumes interrupted system
// calls.
void Install(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// ---- paths and the marker --------------------------------------------------------

const char* UserName() {
    // LOGNAME is tried before USER; when neither is set the name is empty and the file name ends
    // in the bare prefix.
    for (const char* name : {"LOGNAME", "USER"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "";
}

// Builds "<caches>/<prefix><user>" into a 260-byte buffer; false when the caches folder is unknown
// or the formatter returns a length of 260 or more.
bool CachesFile(char* path, const char* prefix) {
    char folder[260];
    LGetCachesFolder(folder);
    if (!folder[0]) return false;
    return LFormatToBufferN(path, 260, "%s/%s%s", folder, prefix, UserName()) < 260;
}

// This run's marker, locked while the run lives.
struct RunMarker {
    // Holds this run's open and flocked marker; while it is empty no marker belongs to this run
    // and Remove does nothing.
    LUniqueFd fd;
    char path[260] = {};
    ~RunMarker() { Remove(); }
    // Unlinks before closing, so the lock lasts until the file is gone. Without an fd the path is
    // left alone, so a marker that another instance holds is never deleted by this one.
    void Remove() {
        if (!fd) return;
        unlink(path);
        fd.Reset();
    }
};

// A function-local static; its destructor at process exit calls Remove, which is how the marker
// also goes at a normal exit.
RunMarker& Marker() {
    static RunMarker marker;
    return marker;
}

// CLOCK_BOOTTIME counts from boot, suspend included, so only a restart of the machine moves it
// apart from the wall clock.
int64_t BootMilliseconds() {
    timespec ts = {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string MakerHost() {
    char host[260];
    LGetMakerHost(host);
    return host;
}

std::string InstallationId() {
    char id[260];
    kLInstallId.Read(id);
    return id;
}

// Major and minor with two minor digits: 5 and 4 give "Linux504".
void Platform(char* text /* 32 */) {
    int major = 0;
    int minor = 0;
    LGetSystemVersion(&major, &minor);
    LFormatToBufferN(text, 32, "Linux%d%02d", major, minor);
}

// Returns kMessageBoxButton1 or kMessageBoxButton2 as the box reports; during a quit it always
// gives Button2, the decline.
int Ask(const char* title, const char* text, const char* button1, const char* button2) {
    // A quit signal asks nothing: the safe answer, without a box.
    if (LQuitRequested()) return kMessageBoxButton2;
    LMessageBox box(nullptr, text, title);
    box.SetButtons(button1, button2, "");
    return box.Run();
}

// Logs the signature, then opens the signal bug page with it only when the user picks Report.
void OfferCrashReport(const LCrashRecord& record) {
    const std::string signature = LCrashBuildSignature(record);
    char code[32];
    // Signal 11 gives "SIGNAL11", the code shown in the text.
    LFormatToBufferN(code, sizeof code, "SIGNAL%d", record.signal);
    char text[1024];
    LFormatToBufferN(text, sizeof text,
                     "Vantrel Dictate Digital Dictation Software has crashed with an abnormal exception.\r\n\r\n"
                     "Would you be willing to complete a Korvane Software Bug Report so our programmers can try "
                     "to fix this? If so, please click Report and then enter the field to tell us exactly what "
                     "you were doing and that you received a \"%s\" exception code.",
                     code);
    LDebugLog::Program().WriteJoined("The last run ended by a fatal signal:", signature.c_str());
    if (Ask("Abnormal Signal Crash", text, "Report", "Don't Report") == kMessageBoxButton1)
        LOpenUrlInBrowser(LCrashSignalReportUrl(signature).c_str());
}

// Two steps: only "It Crashed" leads to the second box, and only "Report Bug" there opens the hang
// page.
void AskAboutAbnormalEnd() {
    const char* title = "Abnormal Termination Detected";
    if (Ask(title,
            "Did Vantrel Dictate hang or crash when last run?\r\n\r\nClick 'It Crashed' if Vantrel Dictate failed. "
            "Click 'Something Else' if it was because of something else (a hard logoff for example) or if you did "
            "not notice anything wrong or don't remember.",
            "It Crashed", "Something Else") != kMessageBoxButton1)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (Ask(title,
            "Oops! Vantrel Dictate had an abnormal termination. Help us fix this problem by clicking 'Report Bug' "
            "below and entering a bug report for our developers.\r\n\r\nWe appreciate your help!",
            "Report Bug", "No") == kMessageBoxButton1)
        LOpenUrlInBrowser(LCrashHangReportUrl().c_str());
}

}  // namespace

// The record path, the pipe and the alternate stack are all prepared before any handler is
// installed, since the handlers only read them.
void LInstallProcessSignalHandlers() {
    if (!LCrashRecordPath(g_crashRecordPath)) g_crashRecordPath[0] = 0;
    // A second call keeps the existing pipe; a failed pipe2 leaves both ends -1, so quit signals
    // then only set the flag.
    if (g_quitPipe[0] < 0 && pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_quitPipe[0] = g_quitPipe[1] = -1;
    stack_t stack = {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ignore.sa_flags = SA_RESTART;
    sigfillset(&ignore.sa_mask);
    // SIGPIPE is ignored, so a write to a closed pipe or socket returns an error instead of ending
    // the process.
    sigaction(SIGPIPE, &ignore, nullptr);
    for (int signal : kFatalSignals)
        Install(signal, &CrashSignalHandler);
    Install(SIGINT, &QuitSignalHandler);
    Install(SIGTERM, &QuitSignalHandler);
}

bool LQuitRequested() {
    return g_quitRequested.load();
}

void LConnectQuitPipe() {
    LConnectQuitPipe([] { QCoreApplication::quit(); });
}

// Does nothing without a pipe or a Qt application; the notifier's parent is the application, which
// deletes it.
void LConnectQuitPipe(std::function<void()> quit) {
    if (g_quitPipe[0] < 0 || !QCoreApplication::instance()) return;
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [quit = std::move(quit)] {
        char bytes[16];
        // Drains the non-blocking pipe until read returns nothing, so bytes already handled do not
        // wake the notifier again; several signals in a row lead to one quit call.
        while (read(g_quitPipe[0], bytes, sizeof bytes) > 0) {}
        quit();
    });
    // A signal that came before the loop runs is in the pipe already and
    // wakes the notifier as soon as the loop starts.
}

bool LRunMarkerPath(char* path) {
    return CachesFile(path, "_vantrel_rl_");
}

bool LCrashRecordPath(char* path) {
    return CachesFile(path, "_vantrel_cr_");
}

// Reads at most 1023 bytes, then closes and unlinks before parsing, so a record is taken only once
// even when it cannot be read.
bool LTakeCrashRecord(LCrashRecord* record) {
    char path[260];
    if (!LCrashRecordPath(path)) return false;
    LUniqueFd fd(LOpenRegularFile(path, O_RDONLY | O_NOFOLLOW));
    if (!fd) return false;
    char text[1024];
    ssize_t n = read(fd.Get(), text, sizeof text - 1);
    fd.Reset();
    unlink(path);
    if (n <= 0) {
        LDebugLog::Program().WriteJoined("An empty crash record was removed:", path);
        return false;
    }
    text[n] = 0;
    std::map<std::string, std::string> fields;
    // strtok skips empty lines, a line without '=' is ignored, and a repeated key keeps its last
    // value.
    for (char* line = std::strtok(text, "\n"); line; line = std::strtok(nullptr, "\n")) {
        if (char* eq = std::strchr(line, '=')) fields[std::string(line, eq)] = eq + 1;
    }
    // atoi gives 0 for a missing or non-numeric signal, which counts as unreadable.
    const int signal = std::atoi(fields["signal"].c_str());
    if (signal <= 0) {
        LDebugLog::Program().WriteJoined("An unreadable crash record was removed:", path);
        return false;
    }
    record->signal = signal;
    // The name, or "Unknown" for a thread without a row; a name that is a
    // thread number says nothing and is left out.
    std::string name = fields["row"] == "1" ? fields["name"] : "Unknown";
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.clear();
    std::string phase;
    // Only the main thread gets a phase: 0 adds the last command, 1 to 4 pick from kPhases, and
    // any other value is printed as a command. For example, phase 2 adds "GuiIni2", and phase 0
    // with command 7 adds "Ukn0(LstCmd7)".
    if (fields["main"] == "1") {
        static const char* const kPhases[] = {"GloIni1", "GuiIni2", "GuiDes3", "GloDes4"};
        const int p = std::atoi(fields["phase"].c_str());
        char text[48];
        if (p == 0)
            LFormatToBufferN(text, sizeof text, "Ukn0(LstCmd%d)", std::atoi(fields["command"].c_str()));
        else if (p >= 1 && p <= 4)
            LFormatToBufferN(text, sizeof text, "%s", kPhases[p - 1]);
        else
            LFormatToBufferN(text, sizeof text, "(Cmd%d)", p);
        phase = text;
    }
    // Joined without separators: name "Unknown", an empty label and phase "GuiIni2" give
    // "UnknownGuiIni2".
    record->thread = name + fields["label"] + phase;
    return true;
}

// Signal 11 on Linux504 with thread "Unknown" gives "SIGNAL11-Linux504-UnknownModule-Unknown".
std::string LCrashBuildSignature(const LCrashRecord& record) {
    char platform[32];
    Platform(platform);
    char text[260];
    LFormatToBufferN(text, sizeof text, "SIGNAL%d-%s-UnknownModule-%s", record.signal, platform, record.thread.c_str());
    return text;
}

std::string LCrashHangReportUrl() {
    int major = 0;
    int minor = 0;
    LGetSystemVersion(&major, &minor);
    char url[2085];
    LFormatToBufferN(url, sizeof url,
                     "https://%s/software/bug.html?software=Vantrel&version=" VD_PROGRAM_VERSION
                     "&xi=AbTermOrHang-Linux%d%02d&iid=%U",
                     MakerHost().c_str(), major, minor, InstallationId().c_str());
    return url;
}

std::string LCrashSignalReportUrl(const std::string& signature) {
    char url[2085];
    LFormatToBufferN(url, sizeof url,
                     "https://%s/software/bug.html?software=Vantrel&version=" VD_PROGRAM_VERSION "&xi=GUI-%U&iid=%U",
                     MakerHost().c_str(), signature.c_str(), InstallationId().c_str());
    return url;
}

// The inner text escapes the identifier and thread, and the second pass escapes the whole of it,
// so its '&' and '=' stay inside one parameter value.
std::string LCrashBuildReportQuery() {
    if (kLCrashReportTime.Read() == 0) return {};
    char id[260];
    char thread[260];
    kLCrashReportId.Read(id);
    kLCrashReportThread.Read(thread);
    char inner[260];
    LFormatToBufferN(inner, sizeof inner, "id=%U&th=%U&cs=", id, thread);
    char query[260];
    LFormatToBufferN(query, sizeof query, "%U", inner);
    return query;
}

// Remove first drops any marker this process already holds, so a repeated call starts clean.
LCrashCheckResult LCrashCheckAtStart() {
    RunMarker& marker = Marker();
    marker.Remove();
    if (!LRunMarkerPath(marker.path)) return LCrashCheckResult::kNothing;
    LUniqueFd fd(LOpenRegularFile(marker.path, O_RDWR | O_CREAT | O_NOFOLLOW));
    if (!fd) {
        LDebugLog::Program().WriteJoined("The run marker cannot be opened:", marker.path);
        return LCrashCheckResult::kNothing;
    }
    // Another running instance holds its marker: its run is not over.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return LCrashCheckResult::kNothing;

    // The previous run's record, when it left one.
    unsigned char old[16];
    // Only a full 16-byte read counts; a file that was just created reads 0 bytes and leads to no
    // question.
    const bool hadMarker = pread(fd.Get(), old, sizeof old, 0) == static_cast<ssize_t>(sizeof old);

    // This run's marker: wall-clock seconds and milliseconds since boot.
    const int64_t nowSeconds = static_cast<int64_t>(std::time(nullptr));
    const int64_t nowMs = BootMilliseconds();
    unsigned char mine[16];
    std::memcpy(mine, &nowSeconds, 8);
    std::memcpy(mine + 8, &nowMs, 8);
    // A failed write is only logged; the marker stays open and locked all the same.
    if (ftruncate(fd.Get(), 0) != 0 || pwrite(fd.Get(), mine, sizeof mine, 0) != static_cast<ssize_t>(sizeof mine))
        LDebugLog::Program().WriteJoined("The run marker cannot be written:", marker.path);
    // Moving the fd into the static keeps the lock for as long as the run lives.
    marker.fd = std::move(fd);

    LCrashRecord record;
    // A crash record wins: when one exists the marker question is skipped, so the user is asked at
    // most once.
    if (LTakeCrashRecord(&record)) {
        OfferCrashReport(record);
        return LCrashCheckResult::kAskedCrash;
    }
    if (!hadMarker) return LCrashCheckResult::kNothing;
    int64_t oldSeconds = 0;
    int64_t oldMs = 0;
    std::memcpy(&oldSeconds, old, 8);
    std::memcpy(&oldMs, old + 8, 8);
    // The boot clock and the wall clock moved together unless the machine
    // was restarted in between: then the last run simply ended with it.
    if (std::llabs(nowMs - oldMs - (nowSeconds - oldSeconds) * 1000) >= 2000) return LCrashCheckResult::kNothing;
    AskAboutAbnormalEnd();
    return LCrashCheckResult::kAskedMarker;
}

// The same Remove that runs at process exit; calling both is harmless, since the second finds no
// fd.
void LCrashRemoveRunMarker() {
    Marker().Remove();
}
