#include "app/main/app_delegate.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "app/dialogs/feedback/feedback_settings.h"
#include "app/main/crash_detection.h"
#include "app/main/frame_services.h"
#include "app/main/main_dialog.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "app/main/main_window.h"
#include "foundation/debug_log.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "foundation/thread.h"
#include "platform/eventloop/main_queue.h"
#include "ui/window/open_edits.h"

namespace {

// How often a quit signal during start-up looks for a question to close.
constexpr int kStartupQuestionCloseMs = 100;

// A command line of files only is a list of documents to open; one with a
// switch is a command for the remote verbs.
std::vector<std::string> DocumentsOfCommandLine(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty() || args[i][0] == '-') return {};
        if (args[i][0] == '/') {
            paths.push_back(args[i]);
            continue;
        }
        char cwd[4096];
        paths.push_back(getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + args[i] : args[i]);
    }
    return paths;
}

}  // namespace

LAppDelegate::LAppDelegate(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i)
        m_args.emplace_back(argv[i] ? argv[i] : "");
    // The installer's switch counts wherever it stands, as the argument
    // dispatch leaves it out wherever it stands; a verb's value is none.
    std::vector<const char*> rest, own;
    for (std::size_t i = 1; i < m_args.size(); ++i)
        rest.push_back(m_args[i].c_str());
    VDRemoteVerbs::VerbLine(static_cast<int>(rest.size()), rest.data(), kLStartSwitches, &own);
    m_installerSwitch =
        std::any_of(own.begin(), own.end(), [](const char* arg) { return std::strcmp(arg, kLInstallerSwitch) == 0; });
}

LAppDelegate::~LAppDelegate() {
    WillTerminate();
}

bool LAppDelegate::WillFinishLaunching() {
    if (!PreLaunchChecks()) return false;
    m_mainDialog = std::make_unique<MainDialog>();
    const std::vector<std::string> documents = DocumentsOfCommandLine(m_args);
    if (!documents.empty()) OpenDocuments(documents);
    return true;
}

bool LAppDelegate::PreLaunchChecks() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    LCopyToBuffer260(m_programPath, n > 0 ? self : (m_args.empty() ? "" : m_args[0].c_str()));
    // The install bookkeeping of a version's first run and the language
    // edition offer (frame_services.h).
    return LRunPreLaunchInstallChecks(m_installerSwitch, m_programPath);
}

bool LAppDelegate::DidFinishLaunching() {
    // The frame's set-up shows the window unless the settings keep it
    // hidden at start-up.
    const bool started = m_mainDialog && InitMainDialog();
    m_startupOver = true;
    if (m_quitPending) QTimer::singleShot(0, &m_context, [this] { QuitFromSignal(); });
    if (!started) return false;
    // The frame's set-up has finished: files named on the command line open
    // now, and the send queue's worker sends what waited for the window.
    QTimer::singleShot(0, &m_context, [this] {
        if (m_mainDialog) m_mainDialog->OpenWaitingDocuments();
    });
    m_mainDialog->StartSendQueue();
    return true;
}

bool LAppDelegate::InitMainDialog() {
    if (LStartInstanceListener(m_listener, kLInstanceSocketName) != kLDone)
        LDebugLog::Program().WriteJoined("Later starts cannot hand over their command lines:", LFailureText());
    LInstallArgumentDispatch(this);
    // The process's own command line takes the road of a second start's,
    // except that the program alone is a reopen: a window kept hidden at
    // start stays hidden.
    LSetMainWindowArgumentHook([this](const LArgumentBlock& block) {
        if (block.count <= 1)
            Reopen();
        else if (DocumentsOfCommandLine(m_args).empty())
            LDispatchArguments(block, *this);
        // A line of files only became the waiting documents: loading its
        // files here as well would make each one a second dictation.
    });
    m_runInit = true;
    if (!StartupChecks()) return false;
    // What the last run left (a crash, a kill) is asked about before the
    // window comes up.
    LCrashCheckAtStart();
    LSetMainWindowTerminate([this] { Terminate(); });

    std::vector<const char*> argv;
    for (const std::string& arg : m_args)
        argv.push_back(arg.c_str());
    if (!m_mainDialog->Init(static_cast<int>(argv.size()), argv.data())) {
        LDebugLog::Program().Write("The main window could not be made.", 1);
        return false;
    }
    WatchForWindowEnd();
    LCrashSetStartupPhase(kLRunPhaseRunning);
    m_mainWindowInit = true;
    return true;
}

bool LAppDelegate::StartupChecks() {
    // Every supported system passes the system-version gate; the version
    // check reads its request ("Settings"/"OSCheckRequired") itself.
    if (LStartupVersionCheck() != kLDone) return false;
    kLOSCheckRequired.Delete();
    // A launch for the survey shows it first; it may end this start.
    return LRunSurveyStartupStep(m_args);
}

void LAppDelegate::WatchForWindowEnd() {
    // The application ends once the close sequence has destroyed the main
    // window; a hidden window keeps it running.
    m_destroyObserver = LAddWindowDestroyObserver([this](QWidget*) {
        QTimer::singleShot(0, &m_context, [this] {
            if (m_mainDialog && m_mainDialog->IsCloseDone()) Terminate();
        });
    });
}

void LAppDelegate::Terminate() {
    if (m_terminating) return;
    m_terminating = true;
    if (m_terminate)
        m_terminate();
    else
        QCoreApplication::quit();
}

void LAppDelegate::WillTerminate() {
    if (m_terminated) return;
    m_terminated = true;
    if (m_destroyObserver >= 0) LRemoveWindowDestroyObserver(m_destroyObserver);
    m_destroyObserver = -1;
    if (m_runInit) {
        if (m_mainWindowInit) LCrashSetStartupPhase(kLRunPhaseGlobalTeardown);
        StopInstanceThreads();
    }
    m_mainDialog.reset();
}

void LAppDelegate::StopInstanceThreads() {
    LSetMainWindowTerminate(nullptr);
    LSetMainWindowArgumentHook(nullptr);
    LInstallArgumentDispatch(nullptr);
    // Second starts still waiting for an answer hear that nothing will run.
    m_listener.StopAllThreads();
}

QMetaObject::Connection LConnectSessionSaveRequest(QGuiApplication& app, std::function<MainDialog*()> window) {
    auto saveRequest = [window = std::move(window)](QSessionManager&) {
        // The session asks for what is typed to be saved: a name being typed
        // reaches its record now, as on Return.
        LFinishOpenEdits();
        if (MainDialog* dialog = window()) dialog->SetSystemShutdown(true);
    };
    return QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, std::move(saveRequest));
}

void LAppDelegate::OpenDocuments(const std::vector<std::string>& paths) {
    if (m_mainDialog) m_mainDialog->OpenDocuments(paths);
}

void LAppDelegate::Reopen() {
    if (m_mainDialog && m_mainWindowInit) m_mainDialog->Reopen();
}

void LAppDelegate::QuitFromSignal() {
    // A signal that comes while start-up still runs (a question before the
    // window, the frame's set-up) waits for its end: the main loop has not
    // started yet, so a quit now would be lost.
    if (m_mainDialog && !m_mainWindowInit && !m_startupOver) {
        if (!m_quitPending) CloseStartupQuestions();
        m_quitPending = true;
        return;
    }
    if (!m_mainDialog || !m_mainDialog->IsOpen() || m_mainDialog->IsCloseDone()) {
        Terminate();
        return;
    }
    // The quit command's road: a modal window is asked to close first, and
    // the placement is saved on the way; nothing waits for an answer.
    m_mainDialog->SetUnattendedQuit(true);
    if (!m_mainDialog->QuitRequest())
        LDebugLog::Program().Write("A quit signal was refused: the window cannot close now.");
}

void LAppDelegate::CloseStartupQuestions() {
    // Every question of the start-up (what the last run left, say) gets its
    // safe answer until start-up is over: a quit signal asks nothing, and a
    // question would otherwise hold start-up, and the quit, for ever.
    if (m_startupOver) return;
    LAskModalWidgetToClose(QApplication::activeModalWidget());
    QTimer::singleShot(kStartupQuestionCloseMs, &m_context, [this] { CloseStartupQuestions(); });
}

bool LAppDelegate::TakesArguments() {
    return m_mainDialog && m_mainWindowInit && m_mainDialog->IsOpen() && !m_mainDialog->IsClosing() &&
           !m_mainDialog->IsQuitting() && !m_mainDialog->IsCloseDone();
}

void LAppDelegate::RunScheduledSurvey() {
    LRunHandedOverSurvey(m_mainDialog.get());
}

void LAppDelegate::BringWindowToFront() {
    m_mainDialog->BringToFront();
}

int LAppDelegate::RunRemoteArguments(int count, const char* const* args, char* reply) {
    return m_mainDialog->RunRemoteCommand(count, args, reply);
}
