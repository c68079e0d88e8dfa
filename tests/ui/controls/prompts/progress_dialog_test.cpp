// The progress dialog as a task context: its waits keep the main loop
// turning (a worker's pipe, a main-window timer, a worker waiting for the
// main thread) while input to other windows is dropped, every way the user
// closes it only cancels, its reports reach its controls, and a dialog or
// window that goes during a wait is never touched afterwards.
#include "ui/controls/prompts/progress_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/thread.h"
#include "platform/eventloop/main_queue.h"
#include "tests/ui/controls/progress_test_support.h"
#include "ui/controls/levels/progress_bar.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/control_metrics.h"

namespace {

using Clock = std::chrono::steady_clock;
using vd::test::CountingWindow;

// The body lives outside the dialog: a test may delete the dialog while its
// body runs.
class ScriptedDialog : public LProgressDialog {
public:
    using Body = std::function<int(ScriptedDialog&)>;
    // Keeps only the address of the body, so the Body passed in must outlive every Run; each test
    // declares it as a local before the dialog it belongs to.
    ScriptedDialog(const char* title, const Body& body)
        : LProgressDialog(title),
          m_body(&body) {}

protected:
    // The body's int is passed through as the task's result unchanged, which is how the deletion
    // test can see its plain 7 come back out of Run.
    LResult RunTask() override { return static_cast<LResult>((*m_body)(*this)); }

private:
    // Not owned and never null after construction.
    const Body* m_body;
};

// Sets the signal after ms, unless stopped first.
class DelayedSetter : public LThread {
public:
    DelayedSetter(LSignalObject& signal, std::uint32_t ms)
        : LThread("delayed-setter"),
          m_signal(signal),
          m_ms(ms) {}

protected:
    void Run() override {
        // A Sleep cut short by a stop returns something other than kLDone, so a stopped setter
        // never sets the signal; the cancel test relies on this when it finds the pipe still unset
        // after the join.
        if (Sleep(m_ms) == kLDone) m_signal.Set();
    }

private:
    LSignalObject& m_signal;
    std::uint32_t m_ms;
};

// Waits a little, then has a task run on the main thread and waits for it.
class MainThreadAsker : public LThread {
public:
    MainThreadAsker()
        : LThread("main-asker") {}
    // Both flags are written on the worker thread and read on the test thread after the join,
    // hence atomic.
    std::atomic<bool> served{false};
    std::atomic<bool> ranOnMain{false};

protected:
    void Run() override {
        LSleepMs(50);
        // The worker blocks here until the main thread has run the lambda, so whoever waits for
        // this worker must keep the main queue turning or both hang; ranOnMain records where the
        // lambda actually ran.
        served = vd::eventloop::RunOnMainThreadAndWait([this] { ranOnMain = LIsMainThread(); });
    }
};

// The action fires only while some event loop turns, which in these tests means during one of the
// dialog's waits or a modal loop.
void After(int ms, std::function<void()> action) {
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(action));
}

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Null when no control has the cancel id or that control is not a button.
QAbstractButton* CancelButton(LWindow& dialog) {
    return qobject_cast<QAbstractButton*>(LGetControl(dialog.RootView(), kCommandCancel));
}

std::string StaticText(LWindow& dialog, std::int64_t id) {
    // The buffer is zeroed first, and the returned string runs up to the first nul in it.
    char text[260] = {};
    LGetStaticText(&dialog, id, text);
    return text;
}

using ProgressDialogTest = vd::test::ProgressFixture;
using vd::test::VisibleWindowsBut;

// The worker is started from inside the body, so the dialog is already up and modal while the main
// window's timer ticks and a click aimed at the main window arrives during the wait.
TEST_F(ProgressDialogTest, a_pipe_wait_returns_ready_while_the_main_window_timer_keeps_firing) {
    LSignalObject pipe;
    DelayedSetter worker(pipe, 300);
    int waited = -1, ticksDuring = 0;
    bool modalDuring = false, joined = false;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        // Checked inside the body, that is while the dialog is being shown.
        modalDuring = QGuiApplication::modalWindow() == self.NativeWindow()->windowHandle();
        EXPECT_EQ(worker.Start(0), kLDone);
        // With ticks every 10 ms, the 300 ms wait below should see about 30 of them; the test asks
        // for at least 5.
        m_main.SetTimer(1, 10);
        After(100, [&] { QTest::mouseClick(m_main.counter, Qt::LeftButton); });  // blocked by the session
        int before = m_main.ticks;
        // The timeout is far beyond the worker's 300 ms, so kLDone here means the signal came
        // rather than the time ran out.
        waited = self.WaitSignal(pipe, 20000);
        ticksDuring = m_main.ticks - before;
        joined = self.StopAndWaitForThread(worker);
        return kLDone;
    };
    ScriptedDialog dialog("Sending dictation", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(waited, kLDone);
    EXPECT_GE(ticksDuring, 5);  // about 30 in 300 ms
    EXPECT_TRUE(modalDuring);
    EXPECT_EQ(m_main.counter->presses, 0);
    EXPECT_TRUE(joined);
    EXPECT_FALSE(dialog.IsOpen());
    // The dialog was run with the main window's root view, so that window is its parent.
    EXPECT_EQ(dialog.DialogParent(), &m_main);
}

TEST_F(ProgressDialogTest, cancel_pressed_during_the_wait_returns_1_at_once_and_the_window_stays) {
    LSignalObject pipe;
    DelayedSetter worker(pipe, 300);
    Clock::time_point pressed{}, returned{};
    int waited = -1, sleptAfter = -1;
    bool greyedAtOnce = false, openAfter = false, joined = false;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        // Fires at 100 ms, well before the worker would set the pipe at 300 ms, so only the cancel
        // can end the wait in time.
        After(100, [&] {
            QAbstractButton* cancel = CancelButton(self);
            ASSERT_TRUE(cancel);
            pressed = Clock::now();
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Read straight after the click, before control returns to the loop, to prove the
            // button is disabled by the click itself.
            greyedAtOnce = !cancel->isEnabled();
        });
        EXPECT_EQ(worker.Start(0), kLDone);
        waited = self.WaitSignal(pipe, 20000);
        returned = Clock::now();
        openAfter = self.IsOpen();
        sleptAfter = self.Sleep(20000);  // already cancelled: at once
        joined = self.StopAndWaitForThread(worker);
        return kLCancelled;
    };
    ScriptedDialog dialog("Uploading", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLCancelled);
    EXPECT_EQ(waited, kLCancelled);
    // The press comes at 100 ms and the signal would come at 300 ms, so a return within 200 ms of
    // the press means the wait ended on the cancel, not on the signal.
    EXPECT_LT(MsBetween(pressed, returned), 200);
    EXPECT_TRUE(greyedAtOnce);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(sleptAfter, kLCancelled);
    EXPECT_TRUE(joined);
    EXPECT_FALSE(pipe.IsSet());  // the stopped worker never wrote
}

// Each way gets a fresh dialog and fresh flags; streaming way prints its enum number when a check
// fails.
TEST_F(ProgressDialogTest, every_way_of_closing_the_window_only_cancels) {
    enum Way { kClickCancel, kEscape, kCloseWindow };
    for (Way way : {kClickCancel, kEscape, kCloseWindow}) {
        int slept = -1;
        bool openAfter = false, visibleAfter = false, greyed = false;
        ScriptedDialog::Body body = [&](ScriptedDialog& self) {
            After(50, [&] {
                switch (way) {
                case kClickCancel: QTest::mouseClick(CancelButton(self), Qt::LeftButton); break;
                case kEscape: QTest::keyClick(self.NativeWindow(), Qt::Key_Escape); break;
                case kCloseWindow: self.NativeWindow()->close(); break;
                }
            });
            // Only a cancel can end this 20 s sleep within the test's time.
            slept = self.Sleep(20000);
            openAfter = self.IsOpen();
            visibleAfter = self.IsVisible();
            // Dereferenced without a check because the window is expected to still be open after
            // the cancel.
            greyed = !CancelButton(self)->isEnabled();
            return kLCancelled;
        };
        ScriptedDialog dialog("Converting", body);
        EXPECT_EQ(dialog.Run(m_main.RootView()), kLCancelled) << way;
        EXPECT_EQ(slept, kLCancelled) << way;
        EXPECT_TRUE(openAfter) << way;
        EXPECT_TRUE(visibleAfter) << way;
        EXPECT_TRUE(greyed) << way;
    }
}

// quiet is never set and ready is set before any wait, so each wait's result is known in advance:
// ready ones give kLDone, quiet ones time out after 30 ms with kLFailed.
TEST_F(ProgressDialogTest, waits_end_by_their_own_results_when_nobody_cancels) {
    LSignalObject quiet, ready;
    ready.Set();
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        EXPECT_EQ(self.Sleep(30), kLDone);
        EXPECT_EQ(self.WaitSignal(ready, 20000), kLDone);
        EXPECT_EQ(self.WaitSignal(quiet, 30), kLFailed);
        LPollSet some;
        some.Add(quiet.ReadFd());
        some.Add(ready.ReadFd());
        // The set holds one ready descriptor and one quiet one; a single ready descriptor is
        // enough for kLDone.
        EXPECT_EQ(self.WaitPollSet(some, 20000), kLDone);
        LPollSet none;
        none.Add(quiet.ReadFd());
        EXPECT_EQ(self.WaitPollSet(none, 30), kLFailed);
        // An endless wait on a signal that is already set must return at once.
        EXPECT_EQ(self.WaitSignalForever(ready), kLDone);
        EXPECT_FALSE(self.IsCancelled());
        // Once cancelled, every wait says so, even for a ready signal.
        self.Cancel();
        EXPECT_TRUE(self.IsCancelled());
        EXPECT_EQ(self.SleepForever(), kLCancelled);
        EXPECT_EQ(self.WaitSignal(ready, 20000), kLCancelled);
        EXPECT_EQ(self.WaitPollSetForever(some), kLCancelled);
        return kLDone;
    };
    ScriptedDialog dialog("Waiting", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
}

TEST_F(ProgressDialogTest, report_message_shows_the_text_under_the_title_with_one_continue_button) {
    std::vector<std::string> buttons;
    std::string message, informative;
    bool overDialog = false;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        After(50, [&] {
            // ReportMessage blocks until its box is answered, and this timer fires from inside
            // that box's loop, so the active modal widget is the box.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            for (QAbstractButton* button : box->buttons())
                buttons.push_back(button->text().toStdString());
            message = box->text().toStdString();
            informative = box->informativeText().toStdString();
            overDialog = box->parentWidget() == self.NativeWindow();
            // A picture of the box is written into the build directory for a person to look at;
            // nothing checks it.
            box->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/progress_report_message.png"));
            // The first and only button is pressed, which ends ReportMessage.
            QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
        });
        self.ReportMessage("The server \"ftp.example.org\" refused the file.");
        // Pressing Continue must not count as a cancel, so Run is expected to give kLDone.
        return self.IsCancelled() ? kLCancelled : kLDone;
    };
    ScriptedDialog dialog("Sending dictation", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(buttons, std::vector<std::string>{"Continue"});
    // The dialog's title becomes the box's main text and the message goes into the informative
    // text.
    EXPECT_EQ(message, "Sending dictation");
    EXPECT_EQ(informative, "The server \"ftp.example.org\" refused the file.");
    EXPECT_TRUE(overDialog);
}

TEST_F(ProgressDialogTest, status_lines_and_progress_reach_the_window) {
    std::string line0, line1, stepLine;
    double value = -1, stepValue = -1, valueBack = -1, shownShare = -1;
    bool busy = false, busyAfter = true;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        // The EXPECT records a missing or differently typed bar, and the early return keeps the
        // body from dereferencing null.
        auto* bar = dynamic_cast<LCocoaProgressBarImpl*>(LGetControl(self.RootView(), kProgressBarId));
        EXPECT_TRUE(bar);
        if (!bar) return kLFailed;
        self.SetStatusTextF(0, "Sending %s", "Smith-0042.dct");
        self.SetStatusText("To ftp.example.org", 1);
        self.SetStatusText("line two is not shown", 2);
        self.SetStatusText("nor a negative line", -1);
        // A fraction is given, and the bar's double value shows it scaled by 100: 0.42 becomes 42.
        self.SetProgress(0.42);
        line0 = StaticText(self, kProgressStatusLine0Id);
        line1 = StaticText(self, kProgressStatusLine1Id);
        value = bar->doubleValue();
        // Checks how Qt's integer range is filled, independent of the scale: (value − minimum) /
        // (maximum − minimum) should be about 0.42.
        shownShare = static_cast<double>(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
        // NotifyCode4 turns the bar indeterminate and NotifyCode5 turns it back, and the earlier
        // value of 42 must survive the round trip.
        self.NotifyCode4();
        busy = bar->isIndeterminate();
        self.NotifyCode5();
        busyAfter = bar->isIndeterminate();
        valueBack = bar->doubleValue();
        self.Sleep(50);  // drawn once
        self.NativeWindow()->grab().save(QString::fromUtf8(VD_TEST_BINARY_DIR "/progress_dialog.png"));
        // A step of the job reports one line lower, into its slice.
        LSubTaskContext step(self, 0.5, 0.5);
        step.SetStatusText("Step one", 0);
        step.SetStatusText("not shown", 1);
        // The step's slice starts at 0.5 and is 0.5 wide, so a step progress of 0.5 maps to 0.5 +
        // 0.5 × 0.5 = 0.75, shown as 75.
        step.SetProgress(0.5);
        stepLine = StaticText(self, kProgressStatusLine1Id);
        stepValue = bar->doubleValue();
        return kLDone;
    };
    ScriptedDialog dialog("Sending dictation", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(line0, "Sending Smith-0042.dct");
    EXPECT_EQ(line1, "To ftp.example.org");
    EXPECT_DOUBLE_EQ(value, 42);
    EXPECT_NEAR(shownShare, 0.42, 0.01);  // as Qt's bar fills it
    EXPECT_TRUE(busy);
    EXPECT_FALSE(busyAfter);
    EXPECT_DOUBLE_EQ(valueBack, 42);
    EXPECT_EQ(stepLine, "Step one");
    EXPECT_DOUBLE_EQ(stepValue, 75);
}

TEST_F(ProgressDialogTest, a_worker_waiting_for_the_main_thread_is_joined_through_the_dialog) {
    // Once normally, once after a cancel (when every plain wait answers at once).
    for (bool cancelFirst : {false, true}) {
        MainThreadAsker worker;
        int waited = -1;
        bool joined = false;
        long long took = -1;
        ScriptedDialog::Body body = [&](ScriptedDialog& self) {
            // After a cancel the wait below returns at once, yet the join must still serve the
            // worker's request to the main thread, or the worker never finishes.
            if (cancelFirst) self.Cancel();
            Clock::time_point start = Clock::now();
            EXPECT_EQ(worker.Start(0), kLDone);
            waited = self.WaitSignal(worker.FinishedSignal(), 20000);
            joined = self.StopAndWaitForThread(worker);
            took = MsBetween(start, Clock::now());
            return kLDone;
        };
        ScriptedDialog dialog("Checking", body);
        EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
        EXPECT_EQ(waited, cancelFirst ? kLCancelled : kLDone);
        EXPECT_TRUE(joined);
        EXPECT_TRUE(worker.served);
        EXPECT_TRUE(worker.ranOnMain);
        // Well under the 20 s timeout, so neither case hung waiting for the worker.
        EXPECT_LT(took, 2000);
    }
}

TEST_F(ProgressDialogTest, a_parent_that_has_not_finished_opening_gives_2_and_shows_nothing) {
    CountingWindow opening;
    ASSERT_TRUE(opening.CreateNativeWindowResizable(300, 200, nullptr));
    // The window exists but is not yet ready, which is the state under test.
    ASSERT_FALSE(opening.IsReady());
    bool ran = false;
    ScriptedDialog::Body body = [&](ScriptedDialog&) {
        ran = true;
        return kLDone;
    };
    ScriptedDialog dialog("Loading", body);
    // Cleared so that the failure text checked below can only come from this Run.
    LClearFailure();
    EXPECT_EQ(dialog.Run(opening.RootView()), kLFailed);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(dialog.RootView());
    EXPECT_EQ(VisibleWindowsBut(m_main), 0);
    // The failure text must name the dialog's title in quotes; the whole text is printed if it
    // does not.
    EXPECT_NE(std::string(LFailureText()).find("\"Loading\""), std::string::npos) << LFailureText();
    // Start refuses the same parent as well.
    EXPECT_FALSE(dialog.Start(opening.RootView()));
}

TEST_F(ProgressDialogTest, the_title_is_a_copy) {
    std::string title = "Downloading transcripts";
    std::string seen;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        seen = self.NativeWindow()->windowTitle().toStdString();
        return kLDone;
    };
    ScriptedDialog dialog(title.c_str(), body);
    // The caller's buffer is overwritten in place, at the same length, before the dialog is run,
    // so the title seen later can only come from a copy taken at construction.
    title.assign(title.size(), 'x');
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
    EXPECT_EQ(seen, "Downloading transcripts");
    EXPECT_STREQ(dialog.Title(), "Downloading transcripts");
}

TEST_F(ProgressDialogTest, without_a_parent_view_it_goes_over_the_modal_window_or_the_screen_centre) {
    // No modal window: centred on the screen, no parent.
    bool noParent = false;
    QPoint centre, screenCentre;
    ScriptedDialog::Body alone = [&](ScriptedDialog& self) {
        noParent = self.DialogParent() == nullptr;
        centre = self.NativeWindow()->geometry().center();
        screenCentre = self.NativeWindow()->screen()->availableGeometry().center();
        return kLDone;
    };
    ScriptedDialog first("Alone", alone);
    EXPECT_EQ(first.Run(nullptr), kLDone);
    EXPECT_TRUE(noParent);
    // Allows a few pixels of rounding between the window's centre and the centre of the screen's
    // available area.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 4);

    // Over a modal window: its child, kept above it.
    CountingWindow modal;
    ASSERT_TRUE(modal.CreateNativeWindow(400, 300, kWindowStyleTitled | kWindowStyleClosable, false, nullptr));
    LWindow* parentSeen = nullptr;
    bool childOfModal = false;
    ScriptedDialog::Body over = [&](ScriptedDialog& self) {
        parentSeen = self.DialogParent();
        childOfModal = self.NativeWindow()->windowHandle()->transientParent() == modal.NativeWindow()->windowHandle();
        return kLDone;
    };
    ScriptedDialog second("Over", over);
    int result = -1;
    // Run is called from inside the modal window's own loop, so that window is the modal one when
    // the dialog looks for a parent; EndModal then lets DoModal return.
    After(20, [&] {
        result = second.Run(nullptr);
        modal.EndModal(kCommandOK);
    });
    EXPECT_TRUE(modal.DoModal(&m_main, kPlacementCenterOnParent));
    EXPECT_EQ(result, kLDone);
    EXPECT_EQ(parentSeen, &modal);
    EXPECT_TRUE(childOfModal);
}

TEST_F(ProgressDialogTest, a_dialog_deleted_during_a_wait_is_not_touched_afterwards) {
    int slept = -1;
    ScriptedDialog* dialog = nullptr;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        // Frees the dialog while its Run and this body are still on the stack; the sleep must end
        // as a cancel and Run must return the body's value without touching the freed object.
        After(50, [&] { delete dialog; });
        slept = self.Sleep(20000);
        return 7;  // without touching self again
    };
    dialog = new ScriptedDialog("Deleted", body);
    EXPECT_EQ(dialog->Run(m_main.RootView()), 7);
    EXPECT_EQ(slept, kLCancelled);
}

TEST_F(ProgressDialogTest, a_window_destroyed_during_a_wait_ends_it_as_a_cancel) {
    int slept = -1;
    bool cancelledAfter = false;
    ScriptedDialog::Body body = [&](ScriptedDialog& self) {
        // Destroys the dialog's window from a timer while the sleep below is running.
        After(50, [&] { self.Destroy(); });
        slept = self.Sleep(20000);
        // Reports into a window that has gone do nothing.
        self.SetStatusText("gone", 0);
        self.SetProgress(0.5);
        self.NotifyCode4();
        // A destroyed window leaves the dialog counted as cancelled.
        cancelledAfter = self.IsCancelled();
        return kLCancelled;
    };
    ScriptedDialog dialog("Destroyed", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLCancelled);
    EXPECT_EQ(slept, kLCancelled);
    EXPECT_TRUE(cancelledAfter);
    // After the window is gone the dialog has no root view.
    EXPECT_FALSE(dialog.RootView());
}

// The shows and hides of every window but the main one, each with whether
// the window was modal and the main window's at that moment.
class ShowsAndHides : public QObject {
public:
    struct Seen {
        QEvent::Type type;
        bool modal;
        bool overParent;
    };
    explicit ShowsAndHides(QWidget* main)
        : m_main(main) {
        // Installed on the application, so it sees the events of every object, including windows
        // created later.
        qApp->installEventFilter(this);
    }
    ~ShowsAndHides() override { qApp->removeEventFilter(this); }
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget->isWindow() && widget != m_main &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            const QWindow* handle = widget->windowHandle();
            // modal means application modal, and overParent means the window's handle has the main
            // window as its transient parent at the moment of the event.
            seen.push_back({event->type(), widget->windowModality() == Qt::ApplicationModal,
                            handle && handle->transientParent() == m_main->windowHandle()});
        }
        // Returning false lets every event go on to its receiver; the filter only watches.
        return false;
    }

private:
    QWidget* m_main;
};

// A window shown as an ordinary one and again as a modal one, or shown again
// and taken away at once as it ends, has the window manager move the focus
// back and forth, and the toolkit may lose track of the active window (the
// keys typed next in the main window went nowhere): the dialog is shown
// once and hidden once, modal and over its parent both times.
TEST_F(ProgressDialogTest, the_dialog_is_shown_once_and_hidden_once_both_times_modal_and_over_its_parent) {
    ShowsAndHides watch(m_main.NativeWindow());
    ScriptedDialog::Body body = [](ScriptedDialog&) { return kLDone; };
    ScriptedDialog dialog("Once", body);
    EXPECT_EQ(dialog.Run(m_main.RootView()), kLDone);
    EXPECT_FALSE(dialog.RootView());
    // Exactly one show and one hide are expected; any extra show or hide of the dialog fails here.
    ASSERT_EQ(watch.seen.size(), 2u) << "shown or hidden more than once";
    EXPECT_EQ(watch.seen[0].type, QEvent::Show);
    EXPECT_EQ(watch.seen[1].type, QEvent::Hide);
    for (const ShowsAndHides::Seen& seen : watch.seen) {
        EXPECT_TRUE(seen.modal) << (seen.type == QEvent::Show ? "shown" : "hidden") << " while not modal";
        EXPECT_TRUE(seen.overParent) << (seen.type == QEvent::Show ? "shown" : "hidden")
                                     << " while not the main window's";
    }
}

TEST_F(ProgressDialogTest, a_started_dialog_is_driven_by_its_caller_and_removed_from_its_parent) {
    ScriptedDialog::Body unused = [](ScriptedDialog&) { return kLDone; };
    ScriptedDialog dialog("Started", unused);
    // The main window is hidden first to check that Start shows a hidden parent before the dialog.
    m_main.Show(false);
    ASSERT_TRUE(dialog.Start(m_main.RootView()));
    EXPECT_TRUE(m_main.IsVisible());  // a hidden parent is shown first
    EXPECT_TRUE(dialog.IsVisible());
    // A started dialog stays modal and is driven by the caller's own waits until RemoveFromParent.
    EXPECT_EQ(LModalDepth(), 1u);
    EXPECT_FALSE(dialog.IsCancelled());
    dialog.SetStatusText("Working", 0);
    EXPECT_EQ(dialog.Sleep(20), kLDone);
    // Removal takes the dialog off its parent, marks it cancelled and ends its modal level,
    // leaving the depth at 0.
    dialog.RemoveFromParent();
    EXPECT_FALSE(dialog.RootView());
    EXPECT_EQ(dialog.DialogParent(), nullptr);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(LModalDepth(), 0u);
}

}  // namespace
