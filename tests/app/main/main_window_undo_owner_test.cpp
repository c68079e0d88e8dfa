/*
 * Checks that a notes change applied through the main window's undo owner is saved to the
 * dictation's record and reported to the refresh callback on apply, undo and redo, and that undo
 * still saves with no callback.
 */
#include "app/main/main_window_undo_owner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "foundation/settings_store.h"
#include "tests/support/test_support.h"

namespace {

TEST(MainWindowUndoOwner, applies_saves_and_refreshes_the_window) {
    // Points the working data folder at a fresh temporary directory, then reloads the folders.
    LSettingsWrite("Settings", "WorkingDataFolder", (vd::test::MakeTempDir("data") + "/V").c_str());
    LSetUpWorkingFoldersAgainForTesting();
    LDictation d;
    ASSERT_FALSE(d.IsEmpty());
    std::vector<std::string> shown;
    LMainWindowUndoOwner& owner = LGetMainWindowUndoOwner();
    owner.SetRefresh([&](LDictation& which, uint32_t caret) {
        shown.push_back(std::string(which.notes.c_str()) + "@" + std::to_string(caret));
    });
    ASSERT_TRUE(LDictationChangeNotes(owner, d, "hello", 5));
    d.undoHistory.Undo();
    d.undoHistory.Redo();
    // One refresh per step; the undo shows the empty notes.
    EXPECT_EQ(shown, (std::vector<std::string>{"hello@5", "@5", "hello@5"}));
    EXPECT_STREQ(LDictation(d.recordPath).notes.c_str(), "hello");
    owner.SetRefresh(nullptr);
    d.undoHistory.Undo();  // no window: applied and saved all the same
    EXPECT_STREQ(LDictation(d.recordPath).notes.c_str(), "");
}

}  // namespace
