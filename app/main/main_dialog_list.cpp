// MainDialog: the dictation list, the notes pane and the list commands.
#include "app/main/main_dialog.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/main/main_window_undo_owner.h"
#include "app/tasks/dictation_tasks.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_undo.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

constexpr std::uint32_t kCommandSelectionChanged = 3999;
constexpr std::uint32_t kCommandListDoubleClick = 4000;
constexpr std::uint32_t kCommandListRightClick = 4001;
constexpr std::uint32_t kCommandColumnMenu = 4002;
constexpr std::uint32_t kCommandDelete = 1005;
constexpr std::uint32_t kCommandHighPriority = 1041;
constexpr std::uint32_t kCommandNormalPriority = 1042;
constexpr std::uint32_t kCommandLowPriority = 1043;
constexpr std::uint32_t kCommandMarkStart = 2055;
constexpr std::uint32_t kCommandMarkEnd = 2056;
constexpr std::uint32_t kCommandDeleteRegion = 2057;
constexpr std::uint32_t kCommandUndo = 9401;
constexpr std::uint32_t kCommandRedo = 9402;
constexpr std::uint32_t kCommandShowNotes = 6030;

constexpr const char* kListSection = "MainDialogDictationListView";

const LVColDynamicGlobal kDictationColumns[] = {
    {"Dictation", 25, 0, false},
    {"Date", 12, 0, false},
    {"Time", 10, 0, false},
    {"Duration", 10, 0, false},
    {"Priority", 10, 0, false},
    {"Notes", 10, 0, true},
    {},
};
const std::int32_t kDictationRowImages[] = {399, 400, 401, 0};
constexpr int kImageWithAttachments = 1;
constexpr int kImageWithoutAttachments = 2;

// Column toggles: command 4061 + k shows or hides column (1, 2, 3, 4, 5)[k].
struct ColumnToggle {
    std::uint32_t command;
    int column;
};
constexpr ColumnToggle kColumnToggles[] = {{4061, 1}, {4062, 2}, {4064, 3}, {4065, 4}, {4066, 5}};

const char* PriorityText(std::uint8_t priority) {
    if (priority < 35) return "Low";
    return priority <= 80 ? "Normal" : "High";
}

std::uint32_t HiddenColumns() {
    return static_cast<std::uint32_t>(kLHiddenColumns.Read());
}

// The list id a row carries.
std::int32_t RowListId(LWindow* window, int row) {
    return static_cast<std::int32_t>(LListViewGetRowData(window, kLDictationListControlId, row));
}

// The selected dictations' names, one a line, for the delete question: a
// person sees which dictations go. A long selection names the first few and
// counts the rest.
std::string SelectedDictationNames(LWindow* window, LDictationList& list) {
    constexpr int kNamed = 5;
    std::string names;
    int selected = 0;
    const int rows = LListViewGetRowCount(window, kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        if (!LListViewIsRowSelected(window, kLDictationListControlId, row)) continue;
        if (++selected > kNamed) continue;
        const LDictation* dictation = list.FindById(RowListId(window, row));
        if (!names.empty()) names += '\n';
        names += '"';
        names += dictation && dictation->header.name[0] ? dictation->header.name : "Untitled";
        names += '"';
    }
    if (selected > kNamed) names += "\nand " + std::to_string(selected - kNamed) + " more";
    return names;
}

}  // namespace

// ---- the notes pane's host ---------------------------------------------------------------

// The pane shows the selected dictation's notes; its edits are undoable steps
// of the main window.
class MainDialog::NotesHost final : public VDNotesPaneHost {
public:
    explicit NotesHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    LWindow& NotesWindow() override { return m_dialog; }
    LDictation* NotesDictation() override { return m_dialog.m_dictationList.FindById(m_dialog.m_selectedDictationId); }
    void ChangeNotes(LDictation& dictation, const char* text, std::uint32_t caret) override {
        LDictationChangeNotes(LGetMainWindowUndoOwner(), dictation, text, caret);
    }

private:
    MainDialog& m_dialog;
};

std::unique_ptr<VDNotesPaneHost> MainDialog::MakeNotesHost(MainDialog& dialog) {
    return std::make_unique<NotesHost>(dialog);
}

// ---- controls -------------------------------------------------------------------------

void MainDialog::CreateListControls() {
    LListStyle style;
    style.settings |= 0x01 | 0x01000000;  // sortable header, editable names
    LCreateListViewDefaultRect(this, kLDictationListControlId, style);
    LListViewAttachManager(this, kLDictationListControlId, kDictationColumns, kListSection);
    LListViewSetImageList(this, kLDictationListControlId, kDictationRowImages);
    LListViewSetDefaultText(this, kLDictationListControlId, "Press Ctrl+N to create a new dictation.");
    if (LCocoaListViewImpl* view = LGetListViewImpl(this, kLDictationListControlId)) {
        for (int column = 1; column < 6; ++column)
            view->setColumnEditable(column, false);
    }
    LListViewSetSelectionCommand(this, kLDictationListControlId, kCommandSelectionChanged);
    LListViewSetDoubleClickCommand(this, kLDictationListControlId, kCommandListDoubleClick);
    LSetControlRightClickCommand(this, kLDictationListControlId, kCommandListRightClick);
    LListViewSetHeaderRightClickCommand(this, kLDictationListControlId, kCommandColumnMenu);
    LListViewSetLabelEditHandler(this, this, kLDictationListControlId);
    Attach(this, kLDictationListControlId);

    m_notesPane.Create();
    ApplyColumnsAndNotes();
    FillList();
}

void MainDialog::DestroyListControls() {
    m_notesPane.Destroy();
    LListViewSetLabelEditHandler(nullptr, this, kLDictationListControlId);
    LListViewDetachManagerSaveColumns(this, kLDictationListControlId, kListSection);
}

void MainDialog::ApplyColumnsAndNotes() {
    CheckMenuCommand(kCommandShowNotes, kLViewNotes.On());
    const std::uint32_t hidden = HiddenColumns();
    for (int column = 1; column < 6; ++column)
        LListViewShowColumn(this, kLDictationListControlId, column, (hidden & (1u << column)) == 0);
}

void MainDialog::ToggleColumn(int column) {
    if (column < 1 || column > 5) return;
    SaveHiddenColumns(HiddenColumns() ^ (1u << column));
    ApplyColumnsAndNotes();
}

void MainDialog::SaveHiddenColumns(std::uint32_t mask) {
    kLHiddenColumns.Write(mask);
}

// ---- rows -----------------------------------------------------------------------------

LDictation* MainDialog::GetSelectedDictation(std::int32_t& id) {
    id = -1;
    if (!m_uiReady || LListViewGetSelectedCount(this, kLDictationListControlId) != 1) return nullptr;
    id = RowListId(this, LListViewGetFirstSelectedRow(this, kLDictationListControlId));
    return m_dictationList.FindById(id);
}

LDictation* MainDialog::GetSelectedDictation() {
    return GetSelectedDictation(m_selectedDictationId);
}

int MainDialog::FindRowByFileNumber(std::uint32_t fileNumber) {
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        const LDictation* dictation = m_dictationList.FindById(RowListId(this, row));
        if (dictation && dictation->header.fileNumber == fileNumber) return row;
    }
    return -1;
}

int MainDialog::AddDictationRow(LDictation* dictation) {
    if (!dictation) return -1;
    const int row = LListViewAddRow(this, kLDictationListControlId, dictation->header.name, kImageWithoutAttachments,
                                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(dictation->listId)));
    FillRow(row, dictation);
    return row;
}

void MainDialog::FillRow(int row, LDictation* dictation) {
    if (row < 0 || !dictation) return;
    const LDictationHeader& header = dictation->header;
    char date[32] = {};
    char time[32] = {};
    if (header.created != 0) {
        const std::time_t created = header.created;
        std::tm local = {};
        localtime_r(&created, &local);
        std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        std::snprintf(time, sizeof time, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2u:%.2u", header.duration / 60, header.duration % 60);
    char notes[kLTextBufferSize];
    dictation->GetNotesOneLine(notes);
    LListViewSetItemText(this, kLDictationListControlId, row, 1, date);
    LListViewSetItemText(this, kLDictationListControlId, row, 2, time);
    LListViewSetItemText(this, kLDictationListControlId, row, 3, duration);
    LListViewSetItemText(this, kLDictationListControlId, row, 4, PriorityText(header.priority));
    LListViewSetItemText(this, kLDictationListControlId, row, 5, notes);
    // Only the selected dictation's notes may show: the pane's text is
    // written back into the selected dictation.
    if (dictation->listId == m_selectedDictationId) m_notesPane.Show(dictation->notes.c_str());
    LListViewSetRowImage(this, kLDictationListControlId, row,
                         dictation->attachments.IsEmpty() ? kImageWithoutAttachments : kImageWithAttachments);
}

void MainDialog::AddAndSelect(LDictation* dictation) {
    if (!m_uiReady || !dictation) return;
    LListViewSelectRow(this, kLDictationListControlId, -1);
    const int row = AddDictationRow(dictation);
    LListViewSelectRow(this, kLDictationListControlId, row);
    GetSelectedDictation();
    m_notesPane.Show(dictation->notes.c_str());
    m_notesPane.Forget();
    ResortAndShowSelected();
}

void MainDialog::RefreshDictationRow(LDictation* dictation) {
    if (!dictation) return;
    const int row =
        LListViewFindRowByData(this, kLDictationListControlId, static_cast<std::uint32_t>(dictation->listId));
    if (row >= 0) FillRow(row, dictation);
}

void MainDialog::ResortAndShowSelected() {
    Sort();
    const int row = LListViewGetFirstSelectedRow(this, kLDictationListControlId);
    if (row >= 0) LListViewEnsureVisible(this, kLDictationListControlId, row);
}

void MainDialog::RefreshList() {
    LListViewDeleteAllRows(this, kLDictationListControlId);
    m_notesPane.Show("");
    m_notesPane.Forget();
    FillList();
    if (LListViewGetRowCount(this, kLDictationListControlId) == 0) {
        ListShowLength(0);
        return;
    }
    ShowSelectedDictation();
}

void MainDialog::FillList() {
    m_dictationList.LoadFolder(LGetCurrentFolder());
    for (LDictation* d = m_dictationList.dictations.Head(); d; d = d->next)
        AddDictationRow(d);
    m_notesPane.Show("");
    Sort();
}

void MainDialog::ShowSelectedDictation() {
    const bool wasPlaying = ListIsPlaying();
    ListStopTransport();
    LDictation* dictation = GetSelectedDictation();
    LSoundTime length = 0;
    if (dictation) {
        m_notesPane.Show(dictation->notes.c_str());
        length = LFramesToSoundTime(dictation->GetTotalSamples(), dictation->header.sampleRate);
    } else {
        m_notesPane.Show("");
    }
    m_notesPane.Forget();
    ListShowLength(length);
    if (wasPlaying && dictation) ListPlaySelected();
    UpdateControls();
}

// ---- edits ----------------------------------------------------------------------------

void MainDialog::CommitNotes() {
    m_notesPane.Commit();
}

void MainDialog::RenameRow(int row, const char* text) {
    if (!m_uiReady || row < 0) return;
    LDictation* dictation = m_dictationList.FindById(RowListId(this, row));
    if (!dictation || !text) return;
    std::string name(text);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) return;
    char valid[kLTextBufferSize];
    LMakeValidFileName(name.c_str(), valid);
    if (std::strlen(valid) != name.size()) {
        LSetFocus(this, kLDictationListControlId);
        ShowBubbleTip(GetBubbleTip(), kLDictationListControlId,
                      "A file name can't contain any of the following characters: \\ / : * ? \" < > |", 2, nullptr);
        return;
    }
    dictation->SetName(name.c_str());
    LListViewSetItemText(this, kLDictationListControlId, row, 0, dictation->header.name);
    ResortAndShowSelected();
}

void MainDialog::ListLabelEditEnded(std::int64_t controlId, const char* text) {
    if (controlId != kLDictationListControlId || !m_uiReady) return;
    RenameRow(LListViewGetFirstSelectedRow(this, kLDictationListControlId), text);
}

void MainDialog::ListUndoRefresh(LDictation& dictation, std::uint32_t caret) {
    RefreshDictationRow(&dictation);
    if (dictation.listId != m_selectedDictationId) return;
    // Undone or redone notes show with the caret where the edit was.
    m_notesPane.ShowUndone(dictation.notes.c_str(), caret);
    ListShowLength(LFramesToSoundTime(dictation.GetTotalSamples(), dictation.header.sampleRate));
}

void MainDialog::ChangeSelectedPriorities(bool cycle, std::uint8_t value) {
    if (!m_uiReady || LListViewGetRowCount(this, kLDictationListControlId) == 0) return;
    CommitNotes();
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        if (!LListViewIsRowSelected(this, kLDictationListControlId, row)) continue;
        LDictation* dictation = m_dictationList.FindById(RowListId(this, row));
        if (!dictation) continue;
        std::uint8_t next = value;
        if (cycle) {
            const std::uint8_t old = dictation->header.priority;
            next = old <= 20 ? 50 : old <= 50 ? 100 : 20;
        }
        if (dictation->header.priority == next) continue;
        LDictationChangePriority(LGetMainWindowUndoOwner(), *dictation, next);
        FillRow(row, dictation);
    }
}

void MainDialog::SetPriority(std::uint8_t value) {
    ChangeSelectedPriorities(false, value);
}

void MainDialog::CyclePriority() {
    ChangeSelectedPriorities(true, 0);
}

void MainDialog::SelectNext() {
    SelectNeighbour(+1);
}

void MainDialog::SelectPrevious() {
    SelectNeighbour(-1);
}

void MainDialog::SelectNeighbour(int step) {
    if (!m_uiReady) return;
    const int row = LListViewGetFirstSelectedRow(this, kLDictationListControlId) + step;
    if (row < 0 || row >= LListViewGetRowCount(this, kLDictationListControlId)) return;
    CommitNotes();
    LListViewSelectRow(this, kLDictationListControlId, row);
    LListViewEnsureVisible(this, kLDictationListControlId, row);
    ShowSelectedDictation();
}

void MainDialog::DeleteSelected(bool confirm) {
    if (!m_uiReady || LListViewGetSelectedCount(this, kLDictationListControlId) == 0) return;
    ListStopTransport();
    if (confirm) {
        const std::string question = "Are you sure you want to delete the selected dictation(s)?\n\n" +
                                     SelectedDictationNames(this, m_dictationList);
        LMessageBox box(RootView(), question.c_str(), "Confirm Delete");
        box.SetButtons("Delete", "Cancel", nullptr);
        if (box.Run() != kMessageBoxButton1) return;
    }
    CommitNotes();
    LDeleteDictationsRequest request;
    request.list = &m_dictationList;
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    for (int row = 0; row < rows; ++row)
        if (LListViewIsRowSelected(this, kLDictationListControlId, row))
            request.selection.push_back(RowListId(this, row));
    if (!request.selection.empty()) {
        LDeleteDictationTask task(request);
        task.Run(RootView());
    }
    m_notesPane.Show("");
    RefreshList();
}

void MainDialog::DeleteMarkedRegion() {
    LDictation* dictation = GetSelectedDictation();
    if (!dictation || dictation->markStart == dictation->markEnd) return;
    LMessageBox confirm(RootView(), "Are you sure you want to delete the marked region?", "Confirm Delete");
    confirm.SetButtons("Delete", "Cancel", nullptr);
    if (confirm.Run() != kMessageBoxButton1) return;
    if (dictation->markStart > dictation->markEnd) {
        LMessageBox swap(RootView(),
                         "The starting point of the region you have selected is greater than the end position. Do "
                         "you wish to swap the start and end positions and delete?",
                         "Invalid Delete Region");
        swap.SetButtons("Swap and Delete", "Cancel", nullptr);
        if (swap.Run() != kMessageBoxButton1) return;
        std::swap(dictation->markStart, dictation->markEnd);
    }
    ListStopTransport();
    if (!LDictationDeleteRegionWithUndo(LGetMainWindowUndoOwner(), *dictation, dictation->markStart,
                                        dictation->markEnd))
        return;
    dictation->markStart = 0;
    dictation->markEnd = 0;
    RefreshDictationRow(dictation);
    ListShowLength(LFramesToSoundTime(dictation->GetTotalSamples(), dictation->header.sampleRate));
}

void MainDialog::UndoRedo(bool undo) {
    ListStopTransport();
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    CommitNotes();
    if (undo)
        dictation->undoHistory.Undo();
    else
        dictation->undoHistory.Redo();
}

bool MainDialog::OnListCommand(std::uint32_t command, std::uint32_t /*detail*/) {
    switch (command) {
    case kCommandSelectionChanged:
        CommitNotes();
        ShowSelectedDictation();
        return true;
    case VDNotesPane::kCommandChanged:
    case VDNotesPane::kCommandChangedToo: m_notesPane.OnTyped(); return true;
    case kCommandDelete: DeleteSelected(true); return true;
    case kCommandHighPriority: SetPriority(100); return true;
    case kCommandNormalPriority: SetPriority(50); return true;
    case kCommandLowPriority: SetPriority(20); return true;
    case kCommandMarkStart:
    case kCommandMarkEnd:
        if (LDictation* dictation = GetSelectedDictation()) {
            const std::int64_t frames = MsToFrames(Position(), static_cast<std::int32_t>(dictation->header.sampleRate));
            (command == kCommandMarkStart ? dictation->markStart : dictation->markEnd) =
                static_cast<std::int32_t>(frames);
        }
        return true;
    case kCommandDeleteRegion: DeleteMarkedRegion(); return true;
    case kCommandUndo: UndoRedo(true); return true;
    case kCommandRedo: UndoRedo(false); return true;
    case VDNotesPane::kCommandCut:
    case VDNotesPane::kCommandCopy:
    case VDNotesPane::kCommandPaste:
    case VDNotesPane::kCommandClear: return m_notesPane.HandleCommand(command);
    default: break;
    }
    for (const ColumnToggle& toggle : kColumnToggles)
        if (command == toggle.command) {
            ToggleColumn(toggle.column);
            return true;
        }
    return OnSendCommand(command);
}

// ---- the transport as the list sees it ------------------------------------------------

void MainDialog::ListStopTransport() {
    StopTransport();
}

bool MainDialog::ListIsPlaying() {
    return m_transport.IsPlaying();
}

void MainDialog::ListPlaySelected() {
    PlaySelected();
}

void MainDialog::ListShowLength(LSoundTime lengthMs) {
    m_transport.SetLength(lengthMs);
    SetPosition(lengthMs);
}
