// Edits open in place (a list's name editor, say), and ended edits whose
// end has not been reported yet. A modal window coming up takes the keys
// meant for such an edit, and what brings it up may change the rows under
// the edit, which would throw the typed text away: so before a modal window
// runs (LEnterModalDepth, LWindow::DoModal) the window layer ends each of
// them as Return would, and its end is reported at once.
//
// The control that holds an edit adds itself when the edit begins and
// removes itself once it holds none (and when it goes).
//
// Work the person's own keys did not start (a background send's failure
// notice, a row a background job brings back) must not take an edit's keys
// nor end it half typed, nor come up over a dialog or a menu the person is
// in: it waits while any edit is open, a modal window is up or a menu is
// open, and runs from the loop's first turn after the last one has ended
// and reported, in the order it came. A way out ends the edits and then
// runs what waits at once (LRunWaitingWork). Main thread only.
#pragma once

#include <functional>
#include <string>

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

// ---- what waits for the open edits

// The property of a modal window to work in (the archive) over which what
// waits may run: it is no dialog the person answers.
inline constexpr char kLNoticesMayComeOver[] = "vdNoticesMayComeOver";

// Runs run now when no edit is open and nothing waits before it, else once
// none is open. told, when given, builds the text the work tells (a box's),
// for a way out where nobody will answer a box.
void LRunAfterOpenEdits(std::function<void()> run, std::function<std::string()> told = nullptr);
// The modal depth says when the first modal window comes up and the last
// goes: what waits runs only while none is up.
void LSetModalWindowUp(bool up);
// Whether work waits for the open edits.
bool LWorkWaitsForOpenEdits();
// On a way out, once the edits have ended: everything waiting runs now; with
// withBoxes false (a quit signal, a logout: nobody answers), work that tells
// writes its text to the debug log instead of running.
void LRunWaitingWork(bool withBoxes);
// Whether what waits is being run by LRunWaitingWork (a way out): a notice
// then shows as a box to answer before the windows go.
bool LWaitingWorkRunsOnWayOut();
