// The notes pane on a plain window with a fake host in place of the main
// window: typed notes written once a second after the last change, at once
// on a commit, on an edit command and at the end, never while no dictation
// takes them, and the caret of an undone edit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/main/main_dialog/notes_pane.h"
#include "dictation/dictation_record.h"
#include "foundation/growable_string.h"
#include "foundation/run_loop_wait.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/window/cocoa_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// One call the pane made to the host's ChangeNotes: the text and caret it passed, stamped with the
// steady clock so a test can measure how long after the last keystroke the write came.
struct Write {
    std::string text;
    std::uint32_t caret;
    Clock::time_point when;
};

// Stands in for the main window: it hands the pane one window and one dictation, and records each
// write instead of saving notes anywhere.
class FakeHost final : public VDNotesPaneHost {
public:
    explicit FakeHost(LWindow& window)
        : window(window),
          dictation("/nowhere/none.ddf") {}
    LWindow& NotesWindow() override { return window; }
    // Clearing selected makes the pane see no dictation to take its notes, which keeps typed notes
    // pending.
    LDictation* NotesDictation() override { return selected ? &dictation : nullptr; }
    void ChangeNotes(LDictation& changed, const char* text, std::uint32_t caret) override {
        // Every write must name the one dictation this host hands out.
        EXPECT_EQ(&changed, &dictation);
        writes.push_back({text, caret, Clock::now()});
    }

    LWindow& window;
    LDictation dictation;
    bool selected = true;
    std::vector<Write> writes;
};

class NotesPane : public ::testing::Test {
protected:
    // One GUI application serves the whole suite and exists before any window is shown.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        window = vd::test::ShowCountingWindow(400, 300);
        ASSERT_TRUE(window);
        auto fake = std::make_unique<FakeHost>(*window);
        // The pointer is taken before the host moves into the pane, which owns it from then on;
        // the tests read the writes through it.
        host = fake.get();
        pane = std::make_unique<VDNotesPane>(std::move(fake));
        pane->Create();
        ASSERT_TRUE(LGetControl(window->RootView(), VDNotesPane::kViewId));
    }
    void TearDown() override {
        // The pane, and with it the host holding a reference to the window, goes before the
        // window.
        pane.reset();
        window.reset();
        vd::test::SettleAndSweep();
    }

    // What a keystroke does: the view's text changes and its change command
    // reaches the pane.
    void Type(const char* text) {
        LSetControlTextEntry(window.get(), VDNotesPane::kViewId, text);
        pane->OnTyped();
    }
    std::string Shown() {
        LStringLong text;
        pane->GetText(text);
        return text.c_str();
    }

    std::unique_ptr<vd::test::CountingWindow> window;
    FakeHost* host = nullptr;  // the pane's
    std::unique_ptr<VDNotesPane> pane;
};

TEST_F(NotesPane, typed_notes_are_written_a_second_after_the_last_change) {
    Type("D");
    // A condition that never holds just runs the event loop for 600 ms, letting the pane's timer
    // fire if it is due.
    LWaitForCondition([] { return false; }, 600);
    const Clock::time_point last = Clock::now();
    Type("Dear");
    EXPECT_TRUE(pane->IsChanged());
    LWaitForCondition([] { return false; }, 600);
    // The check comes 1200 ms after the first keystroke, so a delay counted from it rather than
    // from the second keystroke would already have written.
    EXPECT_TRUE(host->writes.empty()) << "written before a second without changes";
    ASSERT_EQ(LWaitForCondition([this] { return !host->writes.empty(); }, 3000), kRunLoopWaitCondition)
        << "waited for the delayed write of the notes";
    ASSERT_EQ(host->writes.size(), 1u);
    EXPECT_EQ(host->writes[0].text, "Dear");
    // The write may come up to 50 ms before the full delay after the last change.
    EXPECT_GE(host->writes[0].when - last, std::chrono::milliseconds(VDNotesPane::kWriteDelayMs - 50));
    EXPECT_FALSE(pane->IsChanged());
    // Another 1200 ms brings no second write, since nothing is pending after the first.
    LWaitForCondition([] { return false; }, 1200);
    EXPECT_EQ(host->writes.size(), 1u);
}

TEST_F(NotesPane, a_commit_writes_at_once_and_only_what_is_pending) {
    pane->Commit();
    EXPECT_TRUE(host->writes.empty());
    Type("Call back");
    pane->Commit();
    ASSERT_EQ(host->writes.size(), 1u);
    EXPECT_EQ(host->writes[0].text, "Call back");
    // The delayed write was called off with it.
    LWaitForCondition([] { return false; }, 1300);
    EXPECT_EQ(host->writes.size(), 1u);
}

TEST_F(NotesPane, notes_stay_pending_while_no_dictation_takes_them) {
    host->selected = false;
    Type("Urgent");
    pane->Commit();
    EXPECT_TRUE(host->writes.empty());
    EXPECT_TRUE(pane->IsChanged());
    host->selected = true;
    // Destroy writes what is pending, so notes typed while nothing was selected reach the
    // dictation selected by then.
    pane->Destroy();
    ASSERT_EQ(host->writes.size(), 1u);
    EXPECT_EQ(host->writes[0].text, "Urgent");
}

TEST_F(NotesPane, showing_text_leaves_pending_notes_pending_and_forget_drops_them) {
    Type("typed");
    pane->Show("other");
    EXPECT_EQ(Shown(), "other");
    EXPECT_TRUE(pane->IsChanged());
    // Show alone left the typed notes pending; Forget drops them, so the following Commit finds
    // nothing to write.
    pane->Forget();
    pane->Commit();
    EXPECT_TRUE(host->writes.empty());
    pane->Show(nullptr);
    EXPECT_EQ(Shown(), "");
}

TEST_F(NotesPane, edit_commands_write_their_result_at_once) {
    Type("first");
    EXPECT_TRUE(pane->HandleCommand(VDNotesPane::kCommandClear));
    // The pending notes first, then the cleared pane.
    ASSERT_EQ(host->writes.size(), 2u);
    EXPECT_EQ(host->writes[0].text, "first");
    EXPECT_EQ(host->writes[1].text, "");
    // The change command is not one of the edit commands: HandleCommand returns false and writes
    // nothing.
    EXPECT_FALSE(pane->HandleCommand(VDNotesPane::kCommandChanged));
    EXPECT_EQ(host->writes.size(), 2u);

    pane->Replace("<Client>Smith</Client>");
    ASSERT_EQ(host->writes.size(), 3u);
    EXPECT_EQ(host->writes[2].text, "<Client>Smith</Client>");
    EXPECT_FALSE(pane->IsChanged());
}

TEST_F(NotesPane, undone_notes_show_with_the_caret_where_the_edit_was) {
    Type("Dear Sir");
    // Caret 8 falls just after "Dear Sir", where the undone edit was; the shown text is not
    // pending, so Commit writes nothing.
    pane->ShowUndone("Dear Sir, thanks", 8);
    EXPECT_EQ(Shown(), "Dear Sir, thanks");
    EXPECT_FALSE(pane->IsChanged());
    std::int64_t start = -1, end = -1;
    LEditViewGetSelection(window.get(), VDNotesPane::kViewId, start, end);
    EXPECT_EQ(start, 8);
    EXPECT_EQ(end, 8);
    pane->Commit();
    EXPECT_TRUE(host->writes.empty());
}

}  // namespace
