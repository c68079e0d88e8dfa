// MainDialog: the host of a second start's verbs (main_dialog/remote_verbs.h)
// and the window's place on the screen that two of them change.

#include <QApplication>
#include <QWidget>

#include "app/main/main_dialog.h"
#include "app/main/main_dialog/remote_verbs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/cocoa_window.h"

// The verbs act as the user's own commands on the window.
class MainDialog::VerbsHost final : public VDRemoteVerbsHost {
public:
    // A fresh host is built on the stack for each command and lasts only for that call.
    explicit VerbsHost(MainDialog& dialog)
        : m_dialog(dialog) {}

    void MinimizeWindow() override { m_dialog.MinimizeMainWindow(); }
    void RestoreWindow() override { m_dialog.RestoreMainWindow(); }
    void Quit() override { m_dialog.QuitRequest(); }

    int SelectedCount() override {
        // Before the UI is ready this reports 0 instead of querying the list view.
        return m_dialog.m_uiReady ? LListViewGetSelectedCount(&m_dialog, kLDictationListControlId) : 0;
    }
    LDictation* SelectedDictation() override { return m_dialog.GetSelectedDictation(); }
    const LDictation* FindDictation(std::int32_t listId) override {
        return m_dialog.m_list.Dictations().FindById(listId);
    }
    bool SelectFileNumber(std::uint32_t fileNumber) override {
        // A row below 0, either because the UI is not ready or no row has that file number, leaves
        // the selection alone and answers false.
        const int row = m_dialog.m_uiReady ? m_dialog.FindRowByFileNumber(fileNumber) : -1;
        if (row < 0) return false;
        // Notes typed for the previous selection are committed before the selection moves, so they
        // are not lost.
        m_dialog.CommitNotes();
        LListViewSelectRow(&m_dialog, kLDictationListControlId, row);
        LListViewEnsureVisible(&m_dialog, kLDictationListControlId, row);
        m_dialog.ShowSelectedDictation();
        return true;
    }
    void SelectAll() override {
        // Nothing happens when the list is missing or hidden, and the caller is not told.
        if (QWidget* list = m_dialog.m_uiReady ? LGetControl(m_dialog.RootView(), kLDictationListControlId) : nullptr;
            list && list->isVisible()) {
            m_dialog.CommitNotes();
            LListViewSelectAll(&m_dialog, kLDictationListControlId);
            m_dialog.ShowSelectedDictation();
        }
    }
    void SelectNone() override {
        if (!m_dialog.m_uiReady) return;
        m_dialog.CommitNotes();
        // Row -1 clears the selection; the notes were committed first, as in SelectFileNumber.
        LListViewSelectRow(&m_dialog, kLDictationListControlId, -1);
        m_dialog.ShowSelectedDictation();
    }
    std::uint32_t NewDictation() override { return m_dialog.NewDictation(); }
    bool LoadFile(const char* path) override { return m_dialog.LoadFile(path, false); }
    void RenameSelected(const char* name) override {
        // Only the first selected row is renamed, even when several rows are selected.
        m_dialog.RenameRow(LListViewGetFirstSelectedRow(&m_dialog, kLDictationListControlId), name);
    }
    void SetPriority(std::uint8_t priority) override { m_dialog.SetPriority(priority); }
    void SetNotesTag(const char* tag, const char* value) override { m_dialog.SetNotesTag(tag, value); }
    bool SendToDefault() override { return m_dialog.SendToDefault(); }
    void DeleteSelected() override { m_dialog.DeleteSelected(false); }

    void Play() override { m_dialog.PlaySelected(); }
    // Records in whatever mode the dialog currently has, then answers what Record returns.
    std::uint32_t Record() override { return m_dialog.Record(m_dialog.RecordMode()); }
    void Stop() override { m_dialog.StopTransport(); }
    void GoToStart() override { m_dialog.GoToStart(); }
    void GoToEnd() override { m_dialog.GoToEnd(); }

private:
    MainDialog& m_dialog;
};

int MainDialog::RunRemoteCommand(int count, const char* const* args, char* reply) {
    VerbsHost host(*this);
    // RunRemoteCommand and RunVerbs build the same host and verbs object and differ only in which
    // entry point of VDRemoteVerbs they call.
    return VDRemoteVerbs(host).RunCommand(count, args, reply);
}

int MainDialog::RunVerbs(int count, const char* const* args, char* reply) {
    VerbsHost host(*this);
    return VDRemoteVerbs(host).RunVerbs(count, args, reply);
}

bool MainDialog::IsNotesTagName(const char* tag) {
    return VDRemoteVerbs::IsNotesTagName(tag);
}

// ---- the window's place on the screen ------------------------------------------------------

void MainDialog::MinimizeMainWindow() {
    // Minimizing goes through the frame's own command handler with detail 0, the same path as the
    // menu command.
    LMainWindow::OnCommand(kLCommandMinimize, 0);
}

void MainDialog::RestoreMainWindow() {
    // BringToFront shows, raises and activates the main window; the loop below then restores every
    // other minimized top-level window, skipping the main one.
    BringToFront();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != NativeWindow() && top->isWindow() && top->isMinimized()) top->showNormal();
}
