// LAppDelegate: the program's start-up and shut-down road. It owns the one
// MainDialog and drives, in order: the pre-launch checks, the main dialog's
// creation and the command line's open-documents list (held until the
// window is ready), the instance socket's listener, the start-up checks,
// the question about what the last run left (crash_detection.h), the native
// window and the frame set-up, the first show, the send queue's
// worker; at the end it stops the instance threads and deletes the main
// dialog. It also turns the outside world's requests (a reopen, a list of
// files, a quit from a signal, the session's logout) into the main window's
// commands.
//
// Which start is the instance is decided before the delegate exists (the
// instance lock, program_start.h); a start that handed its command line over
// never gets this far.
//
// Main thread only. The program quits once the main window's close sequence
// has destroyed its native window.
#pragma once

#include <QGuiApplication>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/argument_dispatch.h"
#include "app/main/instance_hand_off.h"

class MainDialog;

// The phases crash records name (LCrashSetStartupPhase): running, window
// set-up, window teardown and global teardown; 1, global set-up, is the
// starting value.
inline constexpr int kLRunPhaseRunning = 0;
inline constexpr int kLRunPhaseGlobalInit = 1;
inline constexpr int kLRunPhaseWindowInit = 2;
inline constexpr int kLRunPhaseWindowTeardown = 3;
inline constexpr int kLRunPhaseGlobalTeardown = 4;

// The session's save request at a logout (the application's
// commitDataRequest), for the main window window() gives when it comes (none:
// null). The session may end the process once it is answered, so every edit
// still open ends then as on Return (a name being typed reaches its record),
// and the window's way out after it asks nothing. The connection ends with
// app or when the caller disconnects it.
QMetaObject::Connection LConnectSessionSaveRequest(QGuiApplication& app, std::function<MainDialog*()> window);

class LAppDelegate : public LArgumentDispatchTarget {
public:
    // The command line (argv[0] the program) stays the caller's.
    LAppDelegate(int argc, const char* const* argv);
    ~LAppDelegate() override;
    LAppDelegate(const LAppDelegate&) = delete;
    LAppDelegate& operator=(const LAppDelegate&) = delete;

    // Pre-launch checks, then the main dialog; the command line's files
    // become its waiting open-documents list. false: the process ends.
    bool WillFinishLaunching();
    // The listener, the start-up checks, the window and its set-up, the
    // waiting files and the send queue; the process's own command line
    // follows (the program alone is a reopen). false: the process ends.
    bool DidFinishLaunching();
    // Stops the instance threads and deletes the main dialog (once).
    void WillTerminate();

    // The outside world's requests.
    void OpenDocuments(const std::vector<std::string>& paths);
    void Reopen();
    // SIGINT or SIGTERM: the main window's close sequence (a modal window is
    // asked to close first); without an open window the program quits. A
    // signal during start-up is handled once start-up is over.
    void QuitFromSignal();

    // How the program ends once the main window has gone (the Qt
    // application's quit unless set).
    void SetTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // LArgumentDispatchTarget: blocks reach the main window only while it is
    // open and not closing.
    bool TakesArguments() override;
    void BringWindowToFront() override;
    int RunRemoteArguments(int count, const char* const* args, char* reply) override;
    void RunScheduledSurvey() override;

    MainDialog* Dialog() const { return m_mainDialog.get(); }
    bool RunInit() const { return m_runInit; }
    bool MainWindowInit() const { return m_mainWindowInit; }
    const char* ProgramPath() const { return m_programPath; }

private:
    bool PreLaunchChecks();
    bool InitMainDialog();
    bool StartupChecks();
    void StopInstanceThreads();
    void CloseStartupQuestions();
    void WatchForWindowEnd();
    void Terminate();

    std::vector<std::string> m_args;
    std::unique_ptr<MainDialog> m_mainDialog;
    bool m_runInit = false;
    bool m_mainWindowInit = false;
    bool m_terminated = false;
    bool m_installerSwitch = false;
    char m_programPath[260] = {};
    LMainWindowPipeListener m_listener;
    int m_destroyObserver = -1;
    std::function<void()> m_terminate;
    bool m_terminating = false;
    bool m_startupOver = false;  // DidFinishLaunching has run
    bool m_quitPending = false;  // a quit signal came during start-up
    // Steps queued for later go with the delegate.
    QObject m_context;
};
