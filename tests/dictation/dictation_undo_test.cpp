/*
 * Tests undo and redo of dictation edits: priority, notes, attachments, audio deletions and
 * overwrites, and the history's end when a dictation moves. Each test starts in a fresh data
 * folder with a new dictation. Edits go through the LDictation... functions with an owner that
 * records every refresh. OnDisk reads the record back so each check sees what was saved.
 */
#include "dictation/dictation_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "tests/dictation/dictation_test_support.h"

namespace {

using namespace vd::test;

// Records what a window would have shown.
class WatchingOwner : public LDictationSavingUndoOwner {
public:
    // One entry per Refresh, in call order, holding the caret it was given.
    std::vector<uint32_t> carets;

protected:
    void Refresh(LDictation&, uint32_t caret) override { carets.push_back(caret); }
};

class DictationUndo : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder comes first so that the new dictation's record lands in the temporary Current
        // folder.
        UseFreshDataFolder();
        d = std::make_unique<LDictation>();
        ASSERT_FALSE(d->IsEmpty());
    }
    // Opens a second dictation from the record's path, so checks read the saved record rather than
    // the edited copy in d.
    LDictation OnDisk() const { return LDictation(d->recordPath); }

    std::unique_ptr<LDictation> d;
    WatchingOwner owner;
};

TEST_F(DictationUndo, priority_change_undoes_and_redoes_through_the_owner) {
    const uint8_t start = d->header.priority;
    // Setting the priority it already has returns false and leaves the history empty.
    EXPECT_FALSE(LDictationChangePriority(owner, *d, start));  // no change, no record
    EXPECT_FALSE(d->undoHistory.CanUndo());
    ASSERT_TRUE(LDictationChangePriority(owner, *d, 95));
    EXPECT_EQ(OnDisk().header.priority, 95);
    char name[260];
    d->undoHistory.GetUndoCommand()->GetName(name);
    EXPECT_STREQ(name, "Change Priority");
    d->undoHistory.Undo();
    EXPECT_EQ(OnDisk().header.priority, start);
    d->undoHistory.Redo();
    EXPECT_EQ(OnDisk().header.priority, 95);
    // Three refreshes: the change, its undo and its redo.
    EXPECT_EQ(owner.carets.size(), 3u);
}

TEST_F(DictationUndo, notes_change_keeps_both_texts_and_the_caret) {
    ASSERT_TRUE(LDictationChangeNotes(owner, *d, "first", 5));
    ASSERT_TRUE(LDictationChangeNotes(owner, *d, "first and second", 16));
    // The same text with only another caret counts as no change and adds no step.
    EXPECT_FALSE(LDictationChangeNotes(owner, *d, "first and second", 3));
    d->undoHistory.Undo();
    EXPECT_STREQ(OnDisk().notes.c_str(), "first");
    // The caret handed back is 16, the one given with the second edit that was just undone.
    EXPECT_EQ(owner.carets.back(), 16u);
    d->undoHistory.Undo();
    EXPECT_STREQ(OnDisk().notes.c_str(), "");
    EXPECT_EQ(OnDisk().header.notesLength, 0u);
    d->undoHistory.Redo();
    EXPECT_STREQ(d->notes.c_str(), "first");
}

TEST_F(DictationUndo, attachments_edit_restores_the_old_list) {
    ASSERT_TRUE(d->AddAttachment("/a.pdf"));
    LDictationAttachmentList before;
    before.Assign(d->attachments);
    ASSERT_TRUE(d->AddAttachment("/b.pdf"));
    ASSERT_TRUE(d->RemoveAttachment("/a.pdf"));
    // before is the list after "/a.pdf" alone, so undo restores one attachment.
    ASSERT_TRUE(LDictationRecordAttachmentsEdit(owner, "Attach Files", *d, before));
    d->undoHistory.Undo();
    LDictation back = OnDisk();
    ASSERT_EQ(back.header.attachmentCount, 1);
    EXPECT_STREQ(back.attachments.Head()->path, "/a.pdf");
    d->undoHistory.Redo();
    EXPECT_STREQ(OnDisk().attachments.Head()->path, "/b.pdf");
    // Recording the current list against itself is no edit.
    EXPECT_FALSE(LDictationRecordAttachmentsEdit(owner, "Attach Files", *d, d->attachments));
}

TEST_F(DictationUndo, audio_steps_live_exactly_as_long_as_their_records) {
    LSoundSink sink;
    ASSERT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr);
    std::vector<int32_t> samples(4000, 320);
    sink->Write(samples.data(), 4000);
    // Replacing the sink lets go of the recording before any edit.
    sink = LSoundSink();
    ASSERT_TRUE(LDictationDeleteRegionWithUndo(owner, *d, 0, 1000));
    ASSERT_TRUE(LDictationDeleteRegionWithUndo(owner, *d, 0, 1000));
    EXPECT_EQ(d->undoSteps.GetCount(), 2u);
    // Each deletion takes 1000 of the 4000 samples, leaving 2000. The undo then gives back 1000,
    // making 3000.
    EXPECT_EQ(d->GetTotalSamples(), 2000);
    d->undoHistory.Undo();
    EXPECT_EQ(d->GetTotalSamples(), 3000);
    // A new edit after an undo drops the undone record and its step.
    ASSERT_TRUE(LDictationChangePriority(owner, *d, 1));
    EXPECT_EQ(d->undoSteps.GetCount(), 1u);
    EXPECT_FALSE(LDictationDeleteRegionWithUndo(owner, *d, 5, 1));
    // Clearing the history drops every audio step with it.
    d->undoHistory.Clear();
    EXPECT_EQ(d->undoSteps.GetCount(), 0u);
}

TEST_F(DictationUndo, moving_clears_the_history_and_the_files_only_undo_needed) {
    LDictationAudioCutList before;
    LSoundSink sink;
    ASSERT_NE(d->InsertRecording(sink, 0, 0, nullptr), nullptr);
    std::vector<int32_t> samples(1000, 320);
    sink->Write(samples.data(), 1000);
    before.Assign(d->cuts);
    // Overwrites from frame 0 with 500 samples; before holds the cuts of the first take.
    ASSERT_NE(d->InsertRecording(sink, 0, LDictation::kLRecordingOverwrite, &before), nullptr);
    sink->Write(samples.data(), 500);
    sink = LSoundSink();
    ASSERT_TRUE(LDictationRecordAudioEdit(owner, "Overwrite", *d, before));
    const std::string title = std::to_string(d->header.fileNumber);
    const std::string current = LGetCurrentFolder();
    ASSERT_TRUE(Exists(current + "/" + title + "_0.dau"));
    // The move drops the history, so _0.dau, which only undo still needed, is deleted rather than
    // moved. The 500 overwritten samples in _1.dau remain.
    ASSERT_TRUE(d->MoveToFolder(LGetSendFolder()));
    EXPECT_FALSE(d->undoHistory.CanUndo());
    EXPECT_FALSE(Exists(current + "/" + title + "_0.dau"));
    EXPECT_FALSE(Exists(std::string(LGetSendFolder()) + "/" + title + "_0.dau"));
    EXPECT_TRUE(Exists(std::string(LGetSendFolder()) + "/" + title + "_1.dau"));
    EXPECT_EQ(d->GetTotalSamples(), 500);
}

}  // namespace
