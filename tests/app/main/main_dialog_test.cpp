// The main dialog as an object: what building and deleting it does before
// any window exists, and what it takes from the settings and other threads.
#include "app/main/main_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>

#include "app/main/main_window_undo_owner.h"
#include "dictation/dictation_record.h"
#include "dictation/main_window_notify.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/settings_store.h"
#include "platform/eventloop/main_queue.h"
#include "tests/app/main/start_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/window/window_test_support.h"

namespace {

// Counts top-level widgets that are either shown or already have a native window, so a hidden
// window the dialog created would still be counted.
int VisibleOrNativeWidgets() {
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        n += widget->isVisible() || widget->testAttribute(Qt::WA_WState_Created) ? 1 : 0;
    return n;
}

// Runs what other threads have queued for the main thread so far.
void DrainMainQueue() {
    vd::eventloop::RunMainThreadTasks();
    QCoreApplication::processEvents();
}

class MainDialogObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
};

TEST_F(MainDialogObject, building_and_deleting_it_makes_no_window_and_lets_go_of_what_it_published) {
    // Taken first, so widgets left by earlier tests cancel out and the checks compare against this
    // count rather than against zero.
    const int before = VisibleOrNativeWidgets();
    {
        MainDialog dialog;
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_EQ(VisibleOrNativeWidgets(), before);
        EXPECT_EQ(LGetMainWindowNotifyHandler(), static_cast<LQueuedNotifyDataHandler*>(&dialog));
        EXPECT_NE(LSendQueueThread::Instance(), nullptr);
        EXPECT_EQ(LGetMainWindow(), static_cast<LMainWindow*>(&dialog));
    }
    EXPECT_EQ(VisibleOrNativeWidgets(), before);
    EXPECT_EQ(LGetMainWindowNotifyHandler(), nullptr);
    EXPECT_EQ(LSendQueueThread::Instance(), nullptr);
    EXPECT_EQ(LGetMainWindow(), nullptr);
    // A returned dictation posted now reaches nobody and harms nothing.
    LPostDictationReturned("/nowhere/x.ddf");
    // Runs the post now, with no handler registered, so any crash would happen inside this test.
    DrainMainQueue();
}

TEST_F(MainDialogObject, the_record_mode_is_the_stored_one_from_the_start) {
    struct Case {
        const char* stored;  // null: no value
        int mode;
    };
    // Only 0, 1 and 2 are kept. An unset value, the out-of-range 3 and -1, and the non-number x
    // all give mode 0.
    const Case cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"-1", 0}, {"x", 0}};
    for (const Case& c : cases) {
        // A null case deletes the key so the previous case's value does not carry over.
        if (c.stored)
            LSettingsWrite("Settings", "RecordMode", c.stored);
        else
            LSettingsDelete("Settings", "RecordMode");
        MainDialog dialog;
        EXPECT_EQ(dialog.RecordMode(), c.mode) << (c.stored ? c.stored : "(none)");
    }
    // Leaves no stored mode for the tests that follow.
    LSettingsDelete("Settings", "RecordMode");
}

TEST_F(MainDialogObject, a_dictation_that_came_back_to_current_is_listed_once) {
    MainDialog dialog;
    auto dictation = std::make_unique<LDictation>();
    ASSERT_FALSE(dictation->IsEmpty()) << dictation->Result().Text();
    const std::string path = dictation->recordPath;
    // The dictation object is gone before the posts, so the dialog has only the path to go on.
    dictation.reset();
    // From a worker thread, as the send job posts it; twice.
    std::thread worker([&path] {
        LPostDictationReturned(path.c_str());
        LPostDictationReturned(path.c_str());
    });
    worker.join();
    ASSERT_TRUE(vd::test::WaitWhileRunning([&] { return dialog.DictationList().GetCount() >= 1; }, 20000));
    // The wait ends on the first entry. Draining afterwards handles the second post too, so a
    // count of 1 shows the duplicate was not listed again.
    DrainMainQueue();
    EXPECT_EQ(dialog.DictationList().GetCount(), 1u);
    EXPECT_NE(dialog.DictationList().FindByPath(path.c_str()), nullptr);
}

TEST_F(MainDialogObject, files_wait_until_the_window_is_ready_and_a_second_list_meanwhile_is_ignored) {
    MainDialog dialog;
    dialog.OpenDocuments({"/tmp/first.dss", "/tmp/second.wav"});
    dialog.OpenDocuments({"/tmp/ignored.dss"});
    // Init was never called, so the window is not ready and the first list stays waiting.
    dialog.OpenWaitingDocuments();  // not ready: nothing opens
    EXPECT_TRUE(dialog.OpenedFiles().empty());
    EXPECT_TRUE(dialog.HasWaitingDocuments());
}

}  // namespace
