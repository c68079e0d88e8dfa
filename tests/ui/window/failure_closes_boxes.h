// Shared by every test program that makes a QApplication (GuiApp() installs
// it): once a test has failed, each modal window, message box, dialog, menu
// and pop-up that is open, and each that opens until the test ends, is
// closed as Cancel would close it. A check that fails inside a box's callback
// only returns from the callback, and the box's modal loop would hold the
// test until CTest's time-out; closed, the loop returns to the code under
// test and the test ends, failed, in seconds.
//
// A passing test is left alone. The failure may be reported on any thread;
// the closing runs on the main thread, from whichever loop is running, and
// stops when the test ends. Watchers that a helper parents to TestScope() are
// deleted when a failed test ends, so that none outlives its test and acts
// on the next test's window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>

#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

namespace vd::test {

class FailureClosesBoxes : public ::testing::EmptyTestEventListener {
public:
    // Once per program, on the main thread, after the QApplication is made.
    static void Install() {
        static FailureClosesBoxes* installed = nullptr;
        if (installed || !QCoreApplication::instance()) return;
        installed = new FailureClosesBoxes;
        Instance() = installed;
        ::testing::UnitTest::GetInstance()->listeners().Append(installed);
    }

    // The parent of a helper's watcher (a timer that waits for a window to
    // show) that must end with a failed test; null before Install().
    static QObject* TestScope() {
        FailureClosesBoxes* self = Instance();
        if (!self) return nullptr;
        if (!self->m_scope) self->m_scope = new QObject(QCoreApplication::instance());
        return self->m_scope;
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || m_failed.exchange(true)) return;
        // Queued: the failure may come from another thread, and a box's own
        // callback should return before its box is closed.
        QMetaObject::invokeMethod(
            m_timer,
            [this] {
                if (m_failed.load()) m_timer->start();
            },
            Qt::QueuedConnection);
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        m_failed.store(false);
        m_timer->stop();
        if (test.result()->Failed()) delete m_scope.data();
    }

private:
    FailureClosesBoxes() {
        // The application's child: never deleted before the timer's last use.
        m_timer = new QTimer(QCoreApplication::instance());
        m_timer->setInterval(20);
        QObject::connect(m_timer, &QTimer::timeout, [this] { CloseTopBox(); });
    }

    static FailureClosesBoxes*& Instance() {
        static FailureClosesBoxes* instance = nullptr;
        return instance;
    }

    // The top-level window of the window layer that native is.
    static LWindow* WindowOfNative(QWidget* native) {
        for (QWidget* child : native->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<LCocoaWindowContentView*>(child))
                if (LWindow* window = view->Window();
                    window && window->IsTopLevel() && window->NativeWindow() == native)
                    return window;
        return nullptr;
    }

    // One box a turn, the top one first: the one below it gets its turn once
    // the top one's loop has returned.
    void CloseTopBox() {
        if (!m_failed.load()) {
            m_timer->stop();
            return;
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else if (LWindow* window = WindowOfNative(modal)) {
            // As its Cancel: the modal loop ends with "cancelled" even where
            // the window would refuse a close (a progress window cancels its
            // task).
            window->EndModal(kCommandCancel);
        } else {
            modal->close();
        }
    }

    std::atomic<bool> m_failed{false};
    QTimer* m_timer = nullptr;
    QPointer<QObject> m_scope;
};

// Where helpers parent their watchers (see FailureClosesBoxes::TestScope).
inline QObject* TestScope() {
    return FailureClosesBoxes::TestScope();
}

}  // namespace vd::test
