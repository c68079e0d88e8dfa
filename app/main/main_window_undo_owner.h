// The main window's side of the dictation undo records: it applies an undone
// or redone value to the dictation, saves the record, and then asks the
// window to show the new value.
//
// Until the main window's own class exists this owner stands alone: the
// window (or a test) installs the refresh it wants; without one, applying and
// saving is all that happens. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "dictation/dictation_undo.h"

class LMainWindowUndoOwner : public LDictationSavingUndoOwner {
public:
    // Called after each applied value with the dictation and, for notes, the
    // notes editor's caret position (0 otherwise).
    using RefreshFunction = std::function<void(LDictation& dictation, uint32_t caret)>;

    void SetRefresh(RefreshFunction refresh) { m_refresh = std::move(refresh); }

protected:
    void Refresh(LDictation& dictation, uint32_t caret) override {
        if (m_refresh) m_refresh(dictation, caret);
    }

private:
    RefreshFunction m_refresh;
};

// The process's main-window undo owner (created at the first call; main
// thread only).
LMainWindowUndoOwner& LGetMainWindowUndoOwner();
