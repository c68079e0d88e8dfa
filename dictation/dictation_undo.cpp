/*
 * Applies the undo owners' values and builds the records that the undo history keeps. The saving
 * owner writes each value into the dictation, usually saves it, and then calls Refresh. The change
 * helpers apply the new value through the owner first and only then create the record, which takes
 * the dictation's current value as its new one. An audio edit keeps its before and after lists in
 * a step at the front of the dictation's step list, and the step is unlinked again when its record
 * is destroyed.
 */
#include "dictation/dictation_undo.h"

#include <ctime>
#include <memory>

// ---- The saving owner ------------------------------------------------------------

void LDictationSavingUndoOwner::SetPriority(LDictation& dictation, uint8_t value) {
    dictation.header.priority = value;
    dictation.Save();
    Refresh(dictation, 0);
}

void LDictationSavingUndoOwner::SetNotes(LDictation& dictation, const char* notes, uint32_t caret) {
    // Unlike the other three setters, this one calls no Save itself; the notes go through the
    // dictation's own SetNotes.
    dictation.SetNotes(notes);
    Refresh(dictation, caret);
}

void LDictationSavingUndoOwner::SetCuts(LDictation& dictation, const LDictationAudioCutList& cuts) {
    dictation.cuts.Assign(cuts);
    // The modified time is stamped and the duration recomputed from the new cuts before the save,
    // so the saved header carries both.
    dictation.header.modified = static_cast<uint32_t>(std::time(nullptr));
    dictation.UpdateDuration();
    dictation.Save();
    Refresh(dictation, 0);
}

void LDictationSavingUndoOwner::SetAttachments(LDictation& dictation, const LDictationAttachmentList& attachments) {
    dictation.attachments.Assign(attachments);
    // The count is capped at kLMaxAttachments, so the byte-wide header field never exceeds that
    // however long the list is.
    dictation.header.attachmentCount =
        static_cast<uint8_t>(std::min<size_t>(dictation.attachments.GetCount(), kLMaxAttachments));
    dictation.Save();
    Refresh(dictation, 0);
}

// ---- Steps and records -------------------------------------------------------------

LDictationNotesUndo::LDictationNotesUndo(LDictationUndoOwner& owner, LDictation& dictation, const char* oldText,
                                         uint32_t caretPosition)
    : LDictationUndoRecord("Change Notes", owner, dictation),
      oldNotes(oldText ? oldText : ""),
      newNotes(dictation.notes.c_str()),
      caret(caretPosition) {}

LDictationAudioEditUndo::LDictationAudioEditUndo(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                                                 const LDictationAudioCutList& cutsBefore)
    : LDictationUndoRecord(label, owner, dictation) {
    auto step = std::make_unique<LDictationUndoStep>();
    step->undoCuts.Assign(cutsBefore);
    step->redoCuts.Assign(dictation.cuts);
    // The dictation's step list owns the step, and the record keeps only a raw pointer to it, so
    // the files that both lists name stay in use while the record lives.
    m_step = dictation.undoSteps.PushFront(std::move(step));
}

LDictationAudioEditUndo::~LDictationAudioEditUndo() {
    // Unlink hands back this record's step alone, and reset frees it at once; the other steps are
    // untouched.
    m_dictation.undoSteps.Unlink(m_step).reset();
}

LDictationAttachmentsUndo::LDictationAttachmentsUndo(LDictationUndoOwner& owner, const char* label,
                                                     LDictation& dictation,
                                                     const LDictationAttachmentList& attachmentsBefore)
    : LDictationUndoRecord(label, owner, dictation) {
    oldAttachments.Assign(attachmentsBefore);
    newAttachments.Assign(dictation.attachments);
}

// ---- Edits with records ------------------------------------------------------------

bool LDictationChangePriority(LDictationUndoOwner& owner, LDictation& dictation, uint8_t value) {
    const uint8_t old = dictation.header.priority;
    // Nothing is changed or recorded when the value is already set or the dictation is empty.
    if (old == value || dictation.IsEmpty()) return false;
    owner.SetPriority(dictation, value);
    auto record = std::make_unique<LDictationPriorityUndo>(owner, dictation);
    record->oldPriority = old;
    record->newPriority = value;
    dictation.undoHistory.Add(std::move(record));
    return true;
}

bool LDictationChangeNotes(LDictationUndoOwner& owner, LDictation& dictation, const char* text, uint32_t caret) {
    // The old notes are copied before the owner replaces them, because the record is built
    // afterwards from this copy.
    const LStringLongTemplate<char> old(dictation.notes.c_str());
    // A null text compares as empty, so clearing notes that are already empty records nothing.
    if (dictation.IsEmpty() || old.View() == std::string_view(text ? text : "")) return false;
    owner.SetNotes(dictation, text, caret);
    // The record must be made after SetNotes, since its constructor takes the dictation's current
    // notes as the new ones.
    dictation.undoHistory.Add(std::make_unique<LDictationNotesUndo>(owner, dictation, old.c_str(), caret));
    return true;
}

bool LDictationRecordAudioEdit(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                               const LDictationAudioCutList& cutsBefore) {
    if (dictation.cuts.SameAs(cutsBefore)) return false;
    dictation.undoHistory.Add(std::make_unique<LDictationAudioEditUndo>(owner, label, dictation, cutsBefore));
    return true;
}

bool LDictationDeleteRegionWithUndo(LDictationUndoOwner& owner, LDictation& dictation, int64_t from, int64_t to) {
    LDictationAudioCutList before;
    // The copy is taken before DeleteRegion changes the list, so a deletion that leaves the cuts
    // as they were still gives false through the comparison.
    before.Assign(dictation.cuts);
    if (!dictation.DeleteRegion(from, to)) return false;
    return LDictationRecordAudioEdit(owner, "Delete Region", dictation, before);
}

bool LDictationRecordAttachmentsEdit(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                                     const LDictationAttachmentList& attachmentsBefore) {
    // An edit that left the attachments as they were adds no record.
    if (dictation.attachments.SameAs(attachmentsBefore)) return false;
    dictation.undoHistory.Add(std::make_unique<LDictationAttachmentsUndo>(owner, label, dictation, attachmentsBefore));
    return true;
}
