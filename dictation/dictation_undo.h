// Undo records of the edits a user makes on a dictation: priority, notes,
// audio (the cut list) and attachments. Each record keeps the value before
// and after the edit and applies it through an owner (the main window), so
// the window can show the value as it changes. An audio edit also keeps an
// undo step holding both cut lists in the dictation's step list, which keeps
// their segment files on disk while the record lives.
//
// Creators follow one pattern: copy the old value, make the change on the
// dictation and save it, then (when it changed something) add the record to
// the dictation's undo history, which drops the redoable records first. The
// LDictationChange... helpers below do exactly that.
//
// Main thread only, like the dictation they belong to.
#pragma once

#include <cstdint>

#include "dictation/dictation_record.h"
#include "foundation/undo_history.h"

// What the undo records call to apply a value; the main window implements it.
class LDictationUndoOwner {
public:
    virtual ~LDictationUndoOwner() = default;
    virtual void SetPriority(LDictation& dictation, uint8_t value) = 0;
    virtual void SetNotes(LDictation& dictation, const char* notes, uint32_t caret) = 0;
    virtual void SetCuts(LDictation& dictation, const LDictationAudioCutList& cuts) = 0;
    virtual void SetAttachments(LDictation& dictation, const LDictationAttachmentList& attachments) = 0;
};

// An owner that copies the value into the dictation and saves it; Refresh,
// called after each, is where a window shows the new value.
class LDictationSavingUndoOwner : public LDictationUndoOwner {
public:
    void SetPriority(LDictation& dictation, uint8_t value) override;
    void SetNotes(LDictation& dictation, const char* notes, uint32_t caret) override;
    void SetCuts(LDictation& dictation, const LDictationAudioCutList& cuts) override;
    void SetAttachments(LDictation& dictation, const LDictationAttachmentList& attachments) override;

protected:
    // caret is the notes editor's cursor for a notes change, else 0.
    virtual void Refresh(LDictation& dictation, uint32_t caret) { (void)dictation, (void)caret; }
};

class LDictationUndoRecord : public LUndoCommand {
public:
    LDictationUndoRecord(const char* label, LDictationUndoOwner& owner, LDictation& dictation)
        : LUndoCommand(label),
          m_owner(owner),
          m_dictation(dictation) {}

protected:
    LDictationUndoOwner& m_owner;
    LDictation& m_dictation;
};

class LDictationPriorityUndo : public LDictationUndoRecord {
public:
    LDictationPriorityUndo(LDictationUndoOwner& owner, LDictation& dictation)
        : LDictationUndoRecord("Change Priority", owner, dictation) {}
    void Undo() override { m_owner.SetPriority(m_dictation, oldPriority); }
    void Redo() override { m_owner.SetPriority(m_dictation, newPriority); }

    uint8_t oldPriority = 0;
    uint8_t newPriority = 0;
};

class LDictationNotesUndo : public LDictationUndoRecord {
public:
    // The new notes are the dictation's current ones.
    LDictationNotesUndo(LDictationUndoOwner& owner, LDictation& dictation, const char* oldText, uint32_t caretPosition);
    void Undo() override { m_owner.SetNotes(m_dictation, oldNotes.c_str(), caret); }
    void Redo() override { m_owner.SetNotes(m_dictation, newNotes.c_str(), caret); }

    LStringLongTemplate<char> oldNotes;
    LStringLongTemplate<char> newNotes;
    uint32_t caret = 0;
};

class LDictationAudioEditUndo : public LDictationUndoRecord {
public:
    // Puts a new step at the head of the dictation's steps: cutsBefore as its
    // undo list, the dictation's current cuts as its redo list.
    LDictationAudioEditUndo(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                            const LDictationAudioCutList& cutsBefore);
    // Unlinks and frees the step; files only it used stay until the next
    // clean-up of the dictation's segment files.
    ~LDictationAudioEditUndo() override;
    void Undo() override { m_owner.SetCuts(m_dictation, m_step->undoCuts); }
    void Redo() override { m_owner.SetCuts(m_dictation, m_step->redoCuts); }

    const LDictationUndoStep& Step() const { return *m_step; }

private:
    LDictationUndoStep* m_step;  // owned by the dictation's step list
};

class LDictationAttachmentsUndo : public LDictationUndoRecord {
public:
    LDictationAttachmentsUndo(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                              const LDictationAttachmentList& attachmentsBefore);
    void Undo() override { m_owner.SetAttachments(m_dictation, oldAttachments); }
    void Redo() override { m_owner.SetAttachments(m_dictation, newAttachments); }

    LDictationAttachmentList oldAttachments;
    LDictationAttachmentList newAttachments;
};

// ---- Edits with their undo records (false: nothing changed, nothing recorded) ----

bool LDictationChangePriority(LDictationUndoOwner& owner, LDictation& dictation, uint8_t value);
bool LDictationChangeNotes(LDictationUndoOwner& owner, LDictation& dictation, const char* text, uint32_t caret);
// Records an audio edit already made: cutsBefore is the list before it.
bool LDictationRecordAudioEdit(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                               const LDictationAudioCutList& cutsBefore);
// "Delete Region" with its record.
bool LDictationDeleteRegionWithUndo(LDictationUndoOwner& owner, LDictation& dictation, int64_t from, int64_t to);
// Records an attachment edit already made: attachmentsBefore is the list before it.
bool LDictationRecordAttachmentsEdit(LDictationUndoOwner& owner, const char* label, LDictation& dictation,
                                     const LDictationAttachmentList& attachmentsBefore);
