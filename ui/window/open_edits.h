// Edits open in place (a list's name editor, say), and ended edits whose
// end has not been reported yet. A modal window coming up takes the keys
// meant for such an edit, and what brings it up may change the rows under
// the edit, which would throw the typed text away: so before a modal window
// runs (LEnterModalDepth, LWindow::DoModal) the window layer ends each of
// them as Return would, and its end is reported at once.
//
// The control that holds an edit adds itself when the edit begins and
// removes itself once it holds none (and when it goes). Main thread only.
#pragma once

class LOpenEdit {
public:
    // Ends the edit as Return would and reports its end now. The report may
    // change the control (a re-sort, a reload) or show a refusal.
    virtual void FinishOpenEdit() = 0;

protected:
    ~LOpenEdit() = default;
};

// Adding one already added, or removing one not added, changes nothing.
void LAddOpenEdit(LOpenEdit* edit);
void LRemoveOpenEdit(LOpenEdit* edit);
bool LHasOpenEdit(const LOpenEdit* edit);

// Ends every edit added by now, in the order they were added; one removed
// meanwhile (by an earlier one's report) is left alone.
void LFinishOpenEdits();
