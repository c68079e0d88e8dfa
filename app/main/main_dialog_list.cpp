// MainDialog: the window as the dictation list and the notes pane see it,
// and the commands of the list, the notes and sending.
#include "app/main/main_dialog.h"

#include "app/main/main_window_undo_owner.h"
#include "dictation/dictation_undo.h"
#include "dictation/sending/recipient_access.h"

namespace {

constexpr std::uint32_t kCommandSelectionChanged = 3999;
constexpr std::uint32_t kCommandDelete = 1005;
constexpr std::uint32_t kCommandHighPriority = 1041;
constexpr std::uint32_t kCommandNormalPriority = 1042;
constexpr std::uint32_t kCommandLowPriority = 1043;
constexpr std::uint32_t kCommandMarkStart = 2055;
constexpr std::uint32_t kCommandMarkEnd = 2056;
constexpr std::uint32_t kCommandDeleteRegion = 2057;
constexpr std::uint32_t kCommandUndo = 9401;
constexpr std::uint32_t kCommandRedo = 9402;

// Column toggles: command 4061 + k shows or hides column (1, 2, 3, 4, 5)[k].
struct ColumnToggle {
    std::uint32_t command;
    int column;
};
// The commands skip 4063, so a column is not its command minus 4060: command 4064 toggles column
// 3, and 4066 toggles column 5.
constexpr ColumnToggle kColumnToggles[] = {{4061, 1}, {4062, 2}, {4064, 3}, {4065, 4}, {4066, 5}};

}  // namespace

// ---- the notes pane's host ---------------------------------------------------------------

// The pane shows the selected dictation's notes; its edits are undoable steps
// of the main window.
class MainDialog::NotesHost final : public VDNotesPaneHost {
public:
    // Only a reference to the dialog is kept, so a host made by MakeNotesHost must not outlive
    // that dialog.
    explicit NotesHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    LWindow& NotesWindow() override { return m_dialog; }
    // The selected id is looked up on every call, so the pane always gets the dictation that is
    // selected now and no pointer is held across selection changes.
    LDictation* NotesDictation() override {
        return m_dialog.m_list.Dictations().FindById(m_dialog.m_list.SelectedId());
    }
    // The edit goes through the main window's undo owner, so it becomes an undo step there instead
    // of a plain text assignment; the caret travels with the text.
    void ChangeNotes(LDictation& dictation, const char* text, std::uint32_t caret) override {
        LDictationChangeNotes(LGetMainWindowUndoOwner(), dictation, text, caret);
    }

private:
    MainDialog& m_dialog;
};

std::unique_ptr<VDNotesPaneHost> MainDialog::MakeNotesHost(MainDialog& dialog) {
    return std::make_unique<NotesHost>(dialog);
}

// ---- the dictation list's host -------------------------------------------------------------

// The list's rows are the window's control; the transport follows the
// selection and shows the selected dictation's length.
class MainDialog::ListHost final : public VDDictationListHost {
public:
    explicit ListHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    LWindow& ListWindow() override { return m_dialog; }
    // Reports the dialog's m_uiReady flag, so the list can tell whether the window's controls are
    // set up.
    bool ListReady() override { return m_dialog.m_uiReady; }
    VDNotesPane& Notes() override { return m_dialog.m_notesPane; }
    void StopTransport() override { m_dialog.StopTransport(); }
    bool IsPlaying() override { return m_dialog.m_transport.IsPlaying(); }
    void PlaySelected() override { m_dialog.PlaySelected(); }
    // The transport's length and the dialog's position are both set to lengthMs, so the position
    // shown sits at the end of the selected dictation.
    void ShowLength(LSoundTime lengthMs) override {
        m_dialog.m_transport.SetLength(lengthMs);
        m_dialog.SetPosition(lengthMs);
    }
    void SelectionShown() override { m_dialog.UpdateControls(); }
    LSendQueueThread* SendQueue() override { return m_dialog.m_send.Queue(); }
    void ShowListStatus(const char* text, bool error) override { m_dialog.m_status.ShowMessage(text, error); }
    bool IsUnattendedQuit() override { return m_dialog.IsUnattendedQuit(); }

private:
    MainDialog& m_dialog;
};

std::unique_ptr<VDDictationListHost> MainDialog::MakeListHost(MainDialog& dialog) {
    return std::make_unique<ListHost>(dialog);
}

// ---- commands ---------------------------------------------------------------------------

bool MainDialog::OnListCommand(std::uint32_t command, std::uint32_t /*detail*/) {
    switch (command) {
    case kCommandSelectionChanged:
        // The notes pane still holds the previously selected dictation's text, so it is committed
        // before the new selection is shown; in the other order typed notes would be lost or land
        // in the wrong dictation.
        CommitNotes();
        ShowSelectedDictation();
        return true;
    case VDNotesPane::kCommandChanged:
    // Both change notifications mean the same thing here: the user typed in the notes pane.
    case VDNotesPane::kCommandChangedToo: m_notesPane.OnTyped(); return true;
    case kCommandDelete: DeleteSelected(true); return true;
    // Priorities are plain numbers: high is 100, normal 50, low 20.
    case kCommandHighPriority: SetPriority(100); return true;
    case kCommandNormalPriority: SetPriority(50); return true;
    case kCommandLowPriority: SetPriority(20); return true;
    case kCommandMarkStart:
    case kCommandMarkEnd:
        if (LDictation* dictation = GetSelectedDictation()) {
            // Position is in milliseconds and is turned into frames at the dictation's own sample
            // rate; the 64-bit frame count is narrowed to the 32-bit mark by the cast. With no
            // selected dictation nothing is marked, but the command still counts as handled.
            const std::int64_t frames = MsToFrames(Position(), static_cast<std::int32_t>(dictation->header.sampleRate));
            (command == kCommandMarkStart ? dictation->markStart : dictation->markEnd) =
                static_cast<std::int32_t>(frames);
        }
        return true;
    case kCommandDeleteRegion: DeleteMarkedRegion(); return true;
    // true asks for an undo, false for a redo.
    case kCommandUndo: UndoRedo(true); return true;
    case kCommandRedo: UndoRedo(false); return true;
    case VDNotesPane::kCommandCut:
    case VDNotesPane::kCommandCopy:
    case VDNotesPane::kCommandPaste:
    // These four return the pane's own answer, so a clipboard command the pane refuses yields
    // false rather than falling through to the send commands.
    case VDNotesPane::kCommandClear: return m_notesPane.HandleCommand(command);
    default: break;
    }
    // Reached only for commands the switch did not handle; the table is scanned in order and the
    // first matching command wins.
    for (const ColumnToggle& toggle : kColumnToggles)
        if (command == toggle.command) {
            ToggleColumn(toggle.column);
            return true;
        }
    return OnSendCommand(command);
}

// With a default recipient the files are loaded and sent at once. Otherwise the recipient
// properties dialog opens for the slot LRecipientCountUsed gives, and files are loaded only if
// that dialog is accepted; a count equal to kLRecipientNone ends it with nothing done.
void MainDialog::LoadAndSend() {
    if (LRecipientGetDefault() != kLRecipientNone) return LoadFiles(true);
    const std::uint8_t index = LRecipientCountUsed();
    if (index == kLRecipientNone) return;
    if (RunRecipientProperties(this, index)) LoadFiles(true);
}
