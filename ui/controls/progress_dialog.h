// LProgressDialog: the small modal window behind which a long operation runs
// (loading and converting audio, sending, uploading, downloading), and at the
// same time the operation's task context.
//
// A subclass supplies the task body (RunTask). Run builds the window (an
// icon, two status lines, a progress bar and Cancel), opens a modal session
// on it and calls the body on the calling thread, the main thread. The body
// reports through the task-context operations and waits through them: every
// wait runs the main event loop in slices (foundation/run_loop_wait.h), so
// the window, its Cancel button, timers, redraws and tasks posted to the main
// thread keep working while the body waits, and input aimed at other windows
// is dropped. A body that starts a worker thread waits for it through these
// waits (StopAndWaitForThread), never by a bare join: the worker may itself be
// waiting for the main thread.
//
// The user never closes the window: Cancel, Esc and the window's close only
// set the cancelled flag (the Cancel button greys at once), which the body
// sees through IsCancelled or a wait's result 1; the window goes when the
// body returns. A dialog deleted, or its window destroyed, while a wait runs
// ends that wait with 1 and is never touched by it afterwards; Run then
// returns the body's result without touching the dialog either.
//
// Main thread only; IsCancelled may be asked from any thread.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/run_loop_wait.h"
#include "foundation/task_context.h"
#include "ui/window/dialog.h"

class LThread;

// Control ids of the window.
constexpr std::int64_t kProgressIconId = 110;
constexpr std::int64_t kProgressStatusLine0Id = 101;
constexpr std::int64_t kProgressStatusLine1Id = 102;
constexpr std::int64_t kProgressBarId = 104;
constexpr std::int64_t kProgressCreditId = 107;
// The image shown at the left unless a subclass sets another.
constexpr int kProgressDefaultIcon = 300;

class LProgressDialog : public LTaskContext, public LDialog {
public:
    // The title is copied.
    explicit LProgressDialog(const char* title);
    // A dialog still running ends its session and loses its window first.
    ~LProgressDialog() override;

    // Builds and shows the window over parentView's window (null: over the
    // application's modal window, or centred on the screen when there is
    // none), opens the modal session, runs the body and closes the window;
    // returns the body's result. kLFailed, with nothing shown and the body
    // not run, when the window cannot be built or the parent's window has
    // not finished opening (the reason is recorded, result.h).
    LResult Run(QWidget* parentView);
    // The window and the session without a body: the caller then works
    // through the task-context operations and ends with EndModal(). false as
    // Run's failure.
    bool Start(QWidget* parentView);
    // Ends the modal session and destroys the window; the cancelled flag
    // stays set. Nothing more when the window is gone already.
    void EndModal();
    // EndModal, then forgets the parent window.
    void RemoveFromParent();

    // The resource image at the left (before Run).
    void SetIconResource(int id) { m_iconResource = id; }
    const char* Title() const { return m_title.c_str(); }
    // The window the dialog was placed over; null when centred on the screen
    // or when that window has gone.
    LWindow* DialogParent() const;

    // Asks the worker to stop and waits until its Run has returned, running
    // the event loop meanwhile whether or not the task is cancelled (the
    // worker may be waiting for the main thread), then joins it. false, with
    // the worker untouched, when this dialog was deleted during the wait.
    bool StopAndWaitForThread(LThread& worker);

    // ---- task context -----------------------------------------------------------------
    // Pumps pending events once, then answers the flag.
    bool IsCancelled() override;
    // Results as LTaskContext; a wait ends with 1 as soon as the flag is set.
    LResult Sleep(std::uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, std::uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, std::uint32_t ms) override;
    // A message box over the dialog: the title as its message, the text
    // below, one "Continue" button; returns when the user closes it.
    void ReportMessage(const char* text) override;
    // Line 0 and 1; other lines are ignored.
    void SetStatusText(const char* text, int line) override;
    void SetProgress(double fraction) override;
    // The progress bar moves without a value (4) and shows its value again (5).
    void NotifyCode4() override;
    void NotifyCode5() override;

    // ---- window ----------------------------------------------------------------------------
    // Greys the Cancel button and sets the cancelled flag.
    void Cancel() override;
    // Any end the window layer asks for (the Cancel button's command, Esc)
    // is a Cancel.
    void EndModal(std::uint32_t code) override;
    // Closing the window is a Cancel too; the window itself stays.
    bool CanClose() override;
    void OnDestroy() override;

protected:
    // The operation: runs on the main thread with this dialog as its context.
    virtual LResult RunTask() = 0;
    // True until the dialog is deleted: a body that waited may look before
    // touching the dialog again.
    std::shared_ptr<const bool> AliveToken() const { return m_alive; }

private:
    bool Create(QWidget* parentView);
    void BuildWindow(QWidget* parentView);
    void BeginModal();
    void EndSession();
    // Holds when the flag is set or this dialog has been deleted.
    LWaitCondition StopCondition() const;

    std::string m_title;
    int m_iconResource = kProgressDefaultIcon;
    QPointer<LWindowAnchor> m_parent;
    std::atomic<bool> m_cancelled{false};
    bool m_sessionOpen = false;
    // False once the destructor has begun; waits keep a copy to learn it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
