#include "app/main/program_start.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main/app_delegate.h"
#include "app/main/crash_detection.h"
#include "app/main/instance_hand_off.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "app/main/startup.h"
#include "dictation/data_folders.h"
#include "foundation/debug_log.h"
#include "foundation/result.h"
#include "foundation/thread.h"
#include "foundation/unique_fd.h"
#include "foundation/worker_process.h"
#include "install/components.h"

namespace {

constexpr rlim_t kOpenFilesWanted = 4096;

std::function<void()>& StartedHook() {
    static std::function<void()> hook;
    return hook;
}

void RaiseOpenFileLimit() {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kOpenFilesWanted) return;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= kOpenFilesWanted ? kOpenFilesWanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The first argument after the program path that reads as a switch but is
// none the program knows (neither a verb nor one of the start's own), or
// null. The verbs would take it for a file to load.
const char* UnknownSwitch(int count, char* const* args) {
    return VDRemoteVerbs::FindUnknownSwitch(count - 1, args + 1, kLStartSwitches);
}

// The line asks for the version: "-version" opens it, the start's own
// switches aside. Anywhere else it is a verb's value, or no switch at all.
bool AsksForVersion(int count, char* const* args) {
    const std::vector<const char*> verbs = VDRemoteVerbs::VerbLine(count - 1, args + 1, kLStartSwitches);
    return !verbs.empty() && std::strcmp(verbs.front(), "-version") == 0;
}

// The line a second start hands over: the program path, then its arguments
// with each file to load named by its full path, resolved in this start's
// working folder (the instance's is another). False (recorded, naming the
// file) for a file this start cannot read.
bool LineToHandOver(int count, char* const* args, std::vector<std::string>& line) {
    char folder[4096];
    const char* working = getcwd(folder, sizeof folder);
    if (!VDRemoteVerbs::ResolveFilesToLoad(count - 1, args + 1, kLStartSwitches, working, line)) return false;
    line.insert(line.begin(), args[0]);
    return true;
}

// The recorded failure on standard error; status.
int TellFailure(int status) {
    std::fprintf(stderr, "Vantrel Dictate: %s\n", LFailureText());
    return status;
}

int RefuseUnknownSwitch(const char* name) {
    std::fprintf(stderr,
                 "Vantrel Dictate: Unknown option \"%s\".\nA file whose name begins with \"-\" is named by its path, "
                 "as \"./-name.wav\".\n",
                 name);
    return 1;
}

}  // namespace

bool LDisplayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

const char* LInitLocale(int category) {
    static std::string answer = [category] {
        char name[6] = {};
        const QByteArray system = QLocale::system().name().toUtf8();
        std::strncpy(name, system.constData(), sizeof name - 1);
        const std::string utf8 = std::string(name) + ".UTF-8";
        // An empty name, or one the system has no locale for, leaves the
        // choice to the environment.
        if (!name[0] || (!setlocale(LC_ALL, utf8.c_str()) && !setlocale(LC_ALL, name))) setlocale(LC_ALL, "");
        const char* set = setlocale(category, nullptr);
        return std::string(set ? set : "C");
    }();
    return answer.c_str();
}

void LSetProgramStartedHookForTesting(std::function<void()> hook) {
    StartedHook() = std::move(hook);
}

int LProgramMain(int argc, char** argv, const char* version) {
    LCrashRegisterThread("MAIN");
    // Everything the program creates stays private to the user.
    umask(077);
    std::vector<char*> args(argv, argv + argc);
    if (args.size() >= 2 && std::strncmp(args[1], "-psn", 4) == 0) args.erase(args.begin() + 1);
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    LInitLocale(LC_ALL);
    setlocale(LC_NUMERIC, "C");
    RaiseOpenFileLimit();

    // "-exe <command>": this process is a worker of another instance; it
    // reports on standard output and ends with the command.
    if (count >= 3 && std::strcmp(args[1], "-exe") == 0) return LWorkerExitCode(LRunWorkerCommand(args[2]));
    if (count >= 3 && std::strcmp(args[1], "-elevated") == 0) return 1;
    if (AsksForVersion(count, args.data())) {
        std::printf("Vantrel Dictate %s\n", version);
        return 0;
    }

    LUniqueFd instanceLock;
    // A line with a switch the program does not know is never handed over:
    // the running instance's verbs would take the switch for a file and
    // open a box for it. Without an instance this start goes on only for
    // Qt to take its own options (below).
    if (const char* unknown = UnknownSwitch(count, args.data())) {
        if (LTryInstanceLock(&instanceLock, kLInstanceSocketName) != kLDone) return RefuseUnknownSwitch(unknown);
    } else if (const int locked = LTryInstanceLock(&instanceLock, kLInstanceSocketName); locked != kLDone) {
        if (locked == kLFailed) return TellFailure(1);
        // Another process is the instance. A file this start cannot read is
        // refused here, as the instance would only open a box for it that
        // holds every later line.
        std::vector<std::string> line;
        if (!LineToHandOver(count, args.data(), line)) return TellFailure(1);
        std::vector<const char*> handed;
        for (const std::string& arg : line)
            handed.push_back(arg.c_str());
        // Should the instance end meanwhile, this start becomes the instance
        // with its own line.
        switch (LBecomeInstanceOrHandOff(count, handed.data(), kLInstanceSocketName, &instanceLock)) {
        case LStartRole::kHandedOver: return 0;
        case LStartRole::kFailed: return TellFailure(1);
        case LStartRole::kNotRunYet: return TellFailure(kLHandOffNotRunYetStatus);
        case LStartRole::kInstance: break;
        }
    }

    // A window needs a display; without one say how to run headless.
    if (!LDisplayAvailable()) {
        std::fprintf(stderr, "Vantrel Dictate: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); to run "
                             "without one, start it with QT_QPA_PLATFORM=offscreen.\n");
        return 1;
    }

    LInitStaticTables();
    // A process killed during a whole-file write leaves its temporary file
    // behind; only the instance may clear such left-overs.
    LRemoveStaleTemporariesAtStart();
    LRemoveStaleComponentWork();

    int qtArgc = count;
    QApplication application(qtArgc, args.data());
    // What Qt did not take of the line goes to the verbs, as a second
    // start's would: a switch they do not know is refused here as there.
    if (const char* unknown = UnknownSwitch(qtArgc, args.data())) return RefuseUnknownSwitch(unknown);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(version));
    // Numbers in files, settings and protocols use the "C" locale.
    setlocale(LC_NUMERIC, "C");
    // The main window decides when the program ends, not its last window.
    application.setQuitOnLastWindowClosed(false);

    LAppDelegate delegate(count, args.data());
    LConnectQuitPipe([&delegate] { delegate.QuitFromSignal(); });
    LConnectSessionSaveRequest(application, [&delegate] { return delegate.Dialog(); });

    int result = 1;
    if (delegate.WillFinishLaunching() && delegate.DidFinishLaunching()) {
        if (StartedHook()) QTimer::singleShot(0, &application, StartedHook());
        result = application.exec();
    }
    delegate.WillTerminate();
    LCrashRemoveRunMarker();
    return result;
}
