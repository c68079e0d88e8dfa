// VDDictationListPart: the list's controls and rows, renaming, priorities,
// deleting, loading files and folders, and new dictations.
#include "app/main/main_dialog/dictation_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "app/dialogs/dictation/decryption_key_dialog.h"
#include "app/dialogs/folder_settings.h"
#include "app/dialogs/preferences/prompt_settings.h"
#include "app/dialogs/preferences/prompts_dialog.h"
#include "app/main/main_dialog/kept_changes_notice.h"
#include "app/main/main_dialog/notes_pane.h"
#include "app/main/main_window_undo_owner.h"
#include "app/main/window_settings.h"
#include "app/tasks/dictation_tasks.h"
#include "audio/engine/tone_settings.h"
#include "audio/engine/confirmation_tones.h"
#include "audio/formats/open_by_type.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_name_format.h"
#include "dictation/dictation_undo.h"
#include "dictation/kept_changes.h"
#include "dictation/kept_changes_told.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/file_paths.h"
#include "foundation/formatter.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/drag_drop/dragged_files.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/window.h"

namespace {

// The folder a kept change was moved aside to.
std::string KeptAsideFolderOf(const std::string& movedTo) {
    char folder[kLPathSize];
    LPathGetFolder(folder, movedTo.c_str());
    return folder;
}

constexpr std::uint32_t kCommandSelectionChanged = 3999;
constexpr std::uint32_t kCommandListDoubleClick = 4000;
constexpr std::uint32_t kCommandListRightClick = 4001;
constexpr std::uint32_t kCommandColumnMenu = 4002;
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
const std::int32_t kDictationRowImages[] = {399, 400, 401, 375, 0};
constexpr int kImageWithAttachments = 1;
constexpr int kImageWithoutAttachments = 2;
// The dictation's last change is not on disk.
constexpr int kImageUnsaved = 3;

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

using LLoadAudioTask = LDictationTask<LReloadRequest, LRunReloadDictation>;
using LReadContainerTask = LDictationTask<LLoadDictationRequest, LReadContainerForDictation>;
using LFillContainerTask = LDictationTask<LLoadDictationRequest, LFillDictationFromContainer>;
using LSendLoadedTask = LDictationTask<LSendingRequest, LSendingDictation>;

// The open panel's groups: every type the program reads, then one group
// per format.
constexpr char kLoadFilter[] =
    "Audio Files\0*.wav;*.mp3;*.oga;*.ogg;*.wma;*.aif;*.aiff;*.aifc;*.au;*.ra;*.ram;*.rm;*.rmj;*.flac;*.aac;*.caf;"
    "*.gsm;*.3ga;*.vox;*.raw;*.ds2;*.dct;*.m4a;*.mp4;*.m4b;*.m4r;*.mov;*.mp2;*.mpc;*.mpga;*.shn;*.amr;*.ape;*.spx;"
    "*.opus;*.wv;*.mid;*.smf;*.voc;*.moh\0"
    "CD Audio Tracks (*.cda)\0*.cda\0"
    "Video Files\0*.mp4;*.mov;*.m4v;*.avi;*.wmv\0"
    "Wave Files (*.wav)\0*.wav\0"
    "MPEG Layer-3 Files (*.mp3, *.mp2, *.mpga)\0*.mp3;*.mp2;*.mpga\0"
    "Ogg Vorbis Files (*.oga, *.ogg)\0*.oga;*.ogg\0"
    "Windows Media Audio Files (*.wma)\0*.wma\0"
    "Apple AIFF Files (*.aif, *.aiff, *.aifc)\0*.aif;*.aiff;*.aifc\0"
    "Sun AU Files (*.au)\0*.au\0"
    "Real Audio Files (*.ra, *.ram, *.rm, *.rmj)\0*.ra;*.ram;*.rm;*.rmj\0"
    "FLAC Files (*.flac)\0*.flac\0"
    "AAC Files (*.aac, *.m4a, *.m4b)\0*.aac;*.m4a;*.m4b\0"
    "Dictation Files (*.dct)\0*.dct\0"
    "All Files\0*.*\0\0";

bool IsContainer(const char* path) {
    char extension[260] = {};
    LPathGetExtension(extension, path);
    return strcasecmp(extension, ".dct") == 0;
}

bool IsLoadable(const char* path) {
    char extension[260] = {};
    LPathGetExtension(extension, path);
    return strcasecmp(extension, ".dct") == 0 || (extension[0] && LIsSupportedSoundFileExtension(extension));
}

bool IsSkippedName(const char* name) {
    return name[0] == '.' || std::strncmp(name, "__MACOSX", 8) == 0;
}

// The causes of the list's notices that go once their cause has gone.
constexpr char kDataFolderRefusedCause[] = "data folder cannot be written";
constexpr char kUnwrittenCause[] = "changes not saved";

// Asked with the rights the saves are made with (the effective ones), not
// the real user's. A full disk passes here; its first write says so.
bool DataFolderTakesFiles() {
    return ::faccessat(AT_FDCWD, LGetCurrentFolder(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

VDDictationListPart::VDDictationListPart(std::unique_ptr<VDDictationListHost> host)
    : m_host(std::move(host)) {
    m_saveRetry.setInterval(kSaveRetryMs);
    QObject::connect(&m_saveRetry, &QTimer::timeout, [this] { SaveUnwritten(); });
    m_folderWatch.setInterval(kSaveRetryMs);
    QObject::connect(&m_folderWatch, &QTimer::timeout, [this] {
        if (!DataFolderTakesFiles()) return;
        m_folderWatch.stop();
        LCloseNotices(kDataFolderRefusedCause);
    });
}

VDDictationListPart::~VDDictationListPart() = default;

// ---- controls -------------------------------------------------------------------------

void VDDictationListPart::Create() {
    LListStyle style;
    style.settings |= 0x01 | 0x01000000;  // sortable header, editable names
    LCreateListViewDefaultRect(&Window(), kLDictationListControlId, style);
    LListViewAttachManager(&Window(), kLDictationListControlId, kDictationColumns, kListSection);
    LListViewSetImageList(&Window(), kLDictationListControlId, kDictationRowImages);
    LListViewSetDefaultText(&Window(), kLDictationListControlId, "Press Ctrl+N to create a new dictation.");
    if (LCocoaListViewImpl* view = LGetListViewImpl(&Window(), kLDictationListControlId)) {
        for (int column = 1; column < 6; ++column)
            view->setColumnEditable(column, false);
    }
    LListViewSetSelectionCommand(&Window(), kLDictationListControlId, kCommandSelectionChanged);
    LListViewSetDoubleClickCommand(&Window(), kLDictationListControlId, kCommandListDoubleClick);
    LSetControlRightClickCommand(&Window(), kLDictationListControlId, kCommandListRightClick);
    LListViewSetHeaderRightClickCommand(&Window(), kLDictationListControlId, kCommandColumnMenu);
    LListViewSetLabelEditHandler(this, &Window(), kLDictationListControlId);
    Attach(&Window(), kLDictationListControlId);

    m_host->Notes().Create();
    ApplyColumnsAndNotes();
    FillList();
}

void VDDictationListPart::Destroy() {
    m_host->Notes().Destroy();
    m_saveRetry.stop();
    m_folderWatch.stop();
    LListViewSetLabelEditHandler(nullptr, &Window(), kLDictationListControlId);
    LListViewDetachManagerSaveColumns(&Window(), kLDictationListControlId, kListSection);
}

void VDDictationListPart::ApplyColumnsAndNotes() {
    Window().CheckMenuCommand(kCommandShowNotes, kLViewNotes.On());
    const std::uint32_t hidden = HiddenColumns();
    for (int column = 1; column < 6; ++column)
        LListViewShowColumn(&Window(), kLDictationListControlId, column, (hidden & (1u << column)) == 0);
}

void VDDictationListPart::ToggleColumn(int column) {
    if (column < 1 || column > 5) return;
    kLHiddenColumns.Write(HiddenColumns() ^ (1u << column));
    ApplyColumnsAndNotes();
}

// ---- rows -----------------------------------------------------------------------------

LDictation* VDDictationListPart::GetSelectedDictation(std::int32_t& id) {
    id = -1;
    if (!m_host->ListReady() || LListViewGetSelectedCount(&Window(), kLDictationListControlId) != 1) return nullptr;
    id = RowListId(&Window(), LListViewGetFirstSelectedRow(&Window(), kLDictationListControlId));
    return m_dictations.FindById(id);
}

LDictation* VDDictationListPart::GetSelectedDictation() {
    return GetSelectedDictation(m_selectedId);
}

int VDDictationListPart::FindRowByFileNumber(std::uint32_t fileNumber) {
    const int rows = LListViewGetRowCount(&Window(), kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        const LDictation* dictation = m_dictations.FindById(RowListId(&Window(), row));
        if (dictation && dictation->header.fileNumber == fileNumber) return row;
    }
    return -1;
}

int VDDictationListPart::AddDictationRow(LDictation* dictation) {
    if (!dictation) return -1;
    const int row =
        LListViewAddRow(&Window(), kLDictationListControlId, dictation->header.name, kImageWithoutAttachments,
                        static_cast<std::uint64_t>(static_cast<std::uint32_t>(dictation->listId)));
    FillRow(row, dictation);
    return row;
}

void VDDictationListPart::FillRow(int row, LDictation* dictation) {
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
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 1, date);
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 2, time);
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 3, duration);
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 4, LDictationPriorityWord(header.priority));
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 5, notes);
    // Only the selected dictation's notes may show: the pane's text is
    // written back into the selected dictation.
    if (dictation->listId == m_selectedId) m_host->Notes().Show(dictation->notes.c_str());
    LListViewSetRowImage(&Window(), kLDictationListControlId, row,
                         dictation->IsUnsaved()             ? kImageUnsaved
                         : dictation->attachments.IsEmpty() ? kImageWithoutAttachments
                                                            : kImageWithAttachments);
    if (dictation->IsUnsaved()) CheckWritten(dictation);
    if (!m_kept.empty() && !dictation->IsUnsaved()) ForgetKept(false);
}

void VDDictationListPart::AddAndSelect(LDictation* dictation) {
    if (!m_host->ListReady() || !dictation) return;
    LListViewSelectRow(&Window(), kLDictationListControlId, -1);
    const int row = AddDictationRow(dictation);
    LListViewSelectRow(&Window(), kLDictationListControlId, row);
    GetSelectedDictation();
    m_host->Notes().Show(dictation->notes.c_str());
    m_host->Notes().Forget();
    ResortAndShowSelected();
}

void VDDictationListPart::RefreshDictationRow(LDictation* dictation) {
    if (!dictation) return;
    const int row =
        LListViewFindRowByData(&Window(), kLDictationListControlId, static_cast<std::uint32_t>(dictation->listId));
    if (row >= 0) FillRow(row, dictation);
}

void VDDictationListPart::ResortAndShowSelected() {
    Sort();
    const int row = LListViewGetFirstSelectedRow(&Window(), kLDictationListControlId);
    if (row >= 0) LListViewEnsureVisible(&Window(), kLDictationListControlId, row);
}

void VDDictationListPart::RefreshList() {
    LListViewDeleteAllRows(&Window(), kLDictationListControlId);
    m_host->Notes().Show("");
    m_host->Notes().Forget();
    FillList();
    if (LListViewGetRowCount(&Window(), kLDictationListControlId) == 0) {
        m_host->ShowLength(0);
        return;
    }
    ShowSelectedDictation();
}

void VDDictationListPart::FillList() {
    // Objects of records still on disk stay: a change the folder did not
    // take lives on in them.
    m_dictations.LoadFolder(LGetCurrentFolder());
    for (LDictation* d = m_dictations.dictations.Head(); d; d = d->next)
        AddDictationRow(d);
    m_host->Notes().Show("");
    Sort();
}

void VDDictationListPart::ShowSelectedDictation() {
    const bool wasPlaying = m_host->IsPlaying();
    m_host->StopTransport();
    LDictation* dictation = GetSelectedDictation();
    LSoundTime length = 0;
    if (dictation) {
        m_host->Notes().Show(dictation->notes.c_str());
        length = LFramesToSoundTime(dictation->GetTotalSamples(), dictation->header.sampleRate);
    } else {
        m_host->Notes().Show("");
    }
    m_host->Notes().Forget();
    m_host->ShowLength(length);
    if (wasPlaying && dictation) m_host->PlaySelected();
    m_host->SelectionShown();
}

// ---- edits ----------------------------------------------------------------------------

void VDDictationListPart::CommitNotes() {
    m_host->Notes().Commit();
}

bool VDDictationListPart::RenameRow(int row, const char* text) {
    if (!m_host->ListReady() || row < 0) return true;
    LDictation* dictation = m_dictations.FindById(RowListId(&Window(), row));
    if (!dictation || !text) return true;
    std::string name(text);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // Nothing typed, or the name it has (an editor closed by a click, with
    // no key pressed): nothing to rename.
    if (name.empty() || name == dictation->header.name) return true;
    std::string refusal;
    if (name.size() > kLPathSize - 1) {
        // The file-name check below cuts what it cannot hold, which would
        // read as a forbidden character.
        refusal = "A file name can't be longer than " + std::to_string(kLPathSize - 1) + " bytes; this name has " +
                  std::to_string(name.size()) + ".";
    } else {
        char valid[kLPathSize];
        LMakeValidFileName(name.c_str(), valid);
        if (std::strlen(valid) != name.size())
            refusal = "A file name can't contain any of the following characters: \\ / : * ? \" < > |";
    }
    if (!refusal.empty()) {
        m_refusalReason = refusal;
        LSetFocus(&Window(), kLDictationListControlId);
        Window().ShowBubbleTip(Window().GetBubbleTip(), kLDictationListControlId, refusal.c_str(), 2, nullptr);
        return false;
    }
    dictation->SetName(name.c_str());
    // The row shows the typed name also when the folder did not take it,
    // marked as not saved until it does.
    LListViewSetItemText(&Window(), kLDictationListControlId, row, 0, dictation->header.name);
    RefreshDictationRow(dictation);
    ResortAndShowSelected();
    return true;
}

void VDDictationListPart::OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) {
    if (controlId != kLDictationListControlId || !m_host->ListReady()) return;
    // The dictation whose name was edited, wherever its row is by now: a
    // click on another row ends the edit after it has moved the selection,
    // and a dictation gone meanwhile takes its edit with it.
    const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(rowData));
    const int row = LListViewFindRowByData(&Window(), kLDictationListControlId, static_cast<std::uint32_t>(id));
    if (row < 0 || !m_dictations.FindById(id)) return;
    const std::string typed = text ? text : "";
    if (id == m_refusedId && typed == m_refusedName) {
        // The refused name came back as it was handed back: the person
        // left it; the bubble has said why already.
        m_refusedId = -1;
        m_refusedName.clear();
        return;
    }
    m_refusedId = -1;
    m_refusedName.clear();
    if (RenameRow(row, text)) return;
    // The typed text goes back into the editor, for the person to correct;
    // from the next turn of the loop, once the list has shown the row's own
    // text again (which would replace the editor's). Only while that
    // dictation is still the one selected: a click elsewhere left it.
    m_refusedId = id;
    m_refusedName = typed;
    m_refusalPending = true;
    QTimer::singleShot(0, &m_saveRetry, [this] {
        m_refusalPending = false;
        std::int32_t selected = -1;
        if (m_refusedId >= 0 && m_host->ListReady() && GetSelectedDictation(selected) && selected == m_refusedId)
            LListViewEditSelectedLabel(&Window(), kLDictationListControlId, m_refusedName.c_str());
    });
}

void VDDictationListPart::UndoRefresh(LDictation& dictation, std::uint32_t caret) {
    RefreshDictationRow(&dictation);
    if (dictation.listId != m_selectedId) return;
    // Undone or redone notes show with the caret where the edit was.
    m_host->Notes().ShowUndone(dictation.notes.c_str(), caret);
    m_host->ShowLength(LFramesToSoundTime(dictation.GetTotalSamples(), dictation.header.sampleRate));
}

void VDDictationListPart::ChangeSelectedPriorities(bool cycle, std::uint8_t value) {
    if (!m_host->ListReady() || LListViewGetRowCount(&Window(), kLDictationListControlId) == 0) return;
    CommitNotes();
    const int rows = LListViewGetRowCount(&Window(), kLDictationListControlId);
    for (int row = 0; row < rows; ++row) {
        if (!LListViewIsRowSelected(&Window(), kLDictationListControlId, row)) continue;
        LDictation* dictation = m_dictations.FindById(RowListId(&Window(), row));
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

void VDDictationListPart::SetPriority(std::uint8_t value) {
    ChangeSelectedPriorities(false, value);
}

void VDDictationListPart::CyclePriority() {
    ChangeSelectedPriorities(true, 0);
}

void VDDictationListPart::SelectNext() {
    SelectNeighbour(+1);
}

void VDDictationListPart::SelectPrevious() {
    SelectNeighbour(-1);
}

void VDDictationListPart::SelectNeighbour(int step) {
    if (!m_host->ListReady()) return;
    const int row = LListViewGetFirstSelectedRow(&Window(), kLDictationListControlId) + step;
    if (row < 0 || row >= LListViewGetRowCount(&Window(), kLDictationListControlId)) return;
    CommitNotes();
    LListViewSelectRow(&Window(), kLDictationListControlId, row);
    LListViewEnsureVisible(&Window(), kLDictationListControlId, row);
    ShowSelectedDictation();
}

void VDDictationListPart::DeleteSelected(bool confirm) {
    if (!m_host->ListReady() || LListViewGetSelectedCount(&Window(), kLDictationListControlId) == 0) return;
    m_host->StopTransport();
    // The dictations the question names are the ones deleted, whatever the
    // list shows once it is answered.
    LDeleteDictationsRequest request;
    request.list = &m_dictations;
    const int rows = LListViewGetRowCount(&Window(), kLDictationListControlId);
    for (int row = 0; row < rows; ++row)
        if (LListViewIsRowSelected(&Window(), kLDictationListControlId, row))
            request.selection.push_back(RowListId(&Window(), row));
    if (confirm) {
        const std::string question = "Are you sure you want to delete the selected dictation(s)?\n\n" +
                                     SelectedDictationNames(&Window(), m_dictations);
        LMessageBox box(Window().RootView(), question.c_str(), "Confirm Delete");
        box.SetButtons("Delete", "Cancel", nullptr);
        if (box.Run() != kMessageBoxButton1) return;
        std::erase_if(request.selection, [this](std::int32_t id) { return !m_dictations.FindById(id); });
    }
    CommitNotes();
    if (!request.selection.empty()) {
        LDeleteDictationTask task(request);
        task.Run(Window().RootView());
    }
    m_host->Notes().Show("");
    RefreshList();
}

void VDDictationListPart::DeleteMarkedRegion() {
    LDictation* dictation = GetSelectedDictation();
    if (!dictation || dictation->markStart == dictation->markEnd) return;
    // The region is the asked-about dictation's, found again after each
    // question: it may have gone while the box was open.
    const std::int32_t id = dictation->listId;
    LMessageBox confirm(Window().RootView(), "Are you sure you want to delete the marked region?", "Confirm Delete");
    confirm.SetButtons("Delete", "Cancel", nullptr);
    if (confirm.Run() != kMessageBoxButton1 || !(dictation = m_dictations.FindById(id))) return;
    if (dictation->markStart > dictation->markEnd) {
        LMessageBox swap(Window().RootView(),
                         "The starting point of the region you have selected is greater than the end position. Do "
                         "you wish to swap the start and end positions and delete?",
                         "Invalid Delete Region");
        swap.SetButtons("Swap and Delete", "Cancel", nullptr);
        if (swap.Run() != kMessageBoxButton1 || !(dictation = m_dictations.FindById(id))) return;
        std::swap(dictation->markStart, dictation->markEnd);
    }
    m_host->StopTransport();
    if (!LDictationDeleteRegionWithUndo(LGetMainWindowUndoOwner(), *dictation, dictation->markStart,
                                        dictation->markEnd))
        return;
    dictation->markStart = 0;
    dictation->markEnd = 0;
    RefreshDictationRow(dictation);
    m_host->ShowLength(LFramesToSoundTime(dictation->GetTotalSamples(), dictation->header.sampleRate));
}

void VDDictationListPart::UndoRedo(bool undo) {
    m_host->StopTransport();
    LDictation* dictation = GetSelectedDictation();
    if (!dictation) return;
    CommitNotes();
    if (undo)
        dictation->undoHistory.Undo();
    else
        dictation->undoHistory.Redo();
}

// ---- loading --------------------------------------------------------------------------

void VDDictationListPart::LoadFiles(bool send) {
    char music[260] = {};
    LGetMusicFolder(music);
    char folder[kLSettingsTextSize] = {};
    kLLoadFolder.ReadOr(music, folder);
    LStringList paths;
    if (!LChooseFilesToOpen(Window().RootView(), &paths, send ? "Load and Send File(s)" : "Load File(s)", folder,
                            kLoadFilter, "wav", nullptr, nullptr))
        return;
    kLLoadFolder.Write(folder);
    for (const char* path : paths)
        LoadFile(path, send);
}

bool VDDictationListPart::LoadFile(const char* path, bool send) {
    if (!path || !*path) return false;
    m_host->StopTransport();
    CommitNotes();
    char title[260] = {};
    LPathGetTitle(title, path);
    // The file's name comes from outside: it names the dictation only as a
    // valid file name (no controls, no reordering characters, UTF-8).
    char name[kLPathSize] = {};
    LMakeValidFileName(title, name);
    // A file is opened, and a container read whole, before its dictation is
    // made: one that does not load (its box says why) leaves no empty
    // dictation behind, in the list or on disk, not even while that box or
    // the question for a container's key is up.
    const bool container = IsContainer(path);
    LReloadRequest audio;
    LLoadDictationRequest read;
    if (!container) {
        std::uint8_t ask = 1;
        LOpenFileContext context(&ask, &Window());
        if (LOpenSoundFileByType(audio.source, path, context, false, nullptr) != kOpenSoundFileOk) return false;
    } else {
        std::snprintf(read.path, sizeof read.path, "%s", path);
        bool opened = false;
        {
            LReadContainerTask task("Loading file", read);
            opened = task.Run(Window().RootView()) == kLDone;
        }
        if (!opened && read.needsKey) {
            LDecryptionKeyDialog keyDialog(title, read.userId);
            if (keyDialog.Run(&Window())) {
                std::snprintf(read.key, sizeof read.key, "%s", keyDialog.Key().c_str());
                read.needsKey = false;
                LReadContainerTask task("Loading file", read);
                opened = task.Run(Window().RootView()) == kLDone;
            }
        }
        if (!opened) return false;
    }
    if ((container ? read.audio : audio.source)->Channels() > 2) {
        LMessageBoxCritical(&Window(), "The file could not be loaded because it contains more than two audio channels.",
                            "Invalid Audio File");
        return false;
    }
    LDictation* dictation = m_dictations.AddNew(name);
    if (!dictation) {
        const std::string text = std::string("A new dictation could not be made for the file.\n") + LFailureText();
        LMessageBoxCritical(&Window(), text.c_str(), "Load File(s)");
        return false;
    }
    const std::int32_t id = dictation->listId;
    bool loaded = false;
    if (!container) {
        audio.dictation = dictation;
        LLoadAudioTask task("Load File(s)", audio);
        loaded = task.Run(Window().RootView()) == kLDone;
    } else {
        read.dictation = dictation;
        LFillContainerTask task("Loading file", read);
        loaded = task.Run(Window().RootView()) == kLDone;
    }
    const std::uint8_t recipient = LRecipientGetDefault();
    if (loaded && send && recipient != kLRecipientNone) {
        LSendingRequest request;
        request.dictation = dictation;
        request.recipient = recipient;
        request.worker = m_host->SendQueue();
        LSendLoadedTask task("Sending Dictation", request);
        loaded = task.Run(Window().RootView()) == kLDone;
        // Sent, it belongs to the Send folder: the Current list lets it go
        // and its files stay where the send put them.
        if (loaded) {
            m_dictations.Remove(dictation);
            return true;
        }
    }
    if (!loaded) {
        if (!m_dictations.DeleteById(id))
            LDebugLog::Program().WriteJoined("The dictation of a failed load could not be deleted:", path);
        return false;
    }
    AddAndSelect(dictation);
    return true;
}

void VDDictationListPart::LoadFolderTree(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir) {
        LDebugLog::Program().WriteJoined("A dropped folder could not be read:", folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (!IsSkippedName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char path[260] = {};
        if (!LPathJoin(path, folder, name.c_str())) {
            LDebugLog::Program().WriteJoined("A path too long to load was left out:", name.c_str());
            continue;
        }
        // lstat: a link to a folder is not followed, so a link back up the
        // tree cannot make the walk go round.
        struct stat info = {};
        if (::lstat(path, &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            LoadFolderTree(path);
            continue;
        }
        // Only regular files are loaded: a named pipe or a device with a
        // sound file's name is no recording, and reading one would wait.
        if (S_ISLNK(info.st_mode) && ::stat(path, &info) != 0) continue;
        if (!S_ISREG(info.st_mode)) {
            LDebugLog::Program().WriteJoined("A dropped folder's entry that is not a regular file was left out:", path);
            continue;
        }
        if (IsLoadable(path)) LoadFile(path, false);
    }
}

bool VDDictationListPart::OnDrop(const LDragDropRecord& record) {
    return LoadDroppedFiles(record);
}

bool VDDictationListPart::LoadDroppedFiles(const LDragDropRecord& record) {
    LDropFileList files(record.data, record.view);
    for (; files.FileCount() != 0 && files.NextIndex() <= files.FileCount(); files.Next()) {
        struct stat info = {};
        if (::lstat(files.Current(), &info) == 0 && S_ISDIR(info.st_mode))
            LoadFolderTree(files.Current());
        else
            LoadFile(files.Current(), false);
    }
    return files.FileCount() != 0;
}

void VDDictationListPart::AcceptFileDrops() {
    if (auto* view = dynamic_cast<LCocoaViewBase*>(Window().RootView())) view->setDragDropHandler(this);
}

// ---- new dictations --------------------------------------------------------------------

std::uint32_t VDDictationListPart::NewDictation() {
    m_host->StopTransport();
    CommitNotes();
    LDictation* dictation = m_dictations.AddNew("");
    if (!dictation) {
        const std::string text = std::string("A new dictation could not be made in the folder ") + LGetCurrentFolder() +
                                 ".\n" + LFailureText();
        LDebugLog::Program().Write(text.c_str());
        // Said from the event loop: a second start's "-dictcreate" hears of
        // the failure without waiting for the person to answer the box.
        QTimer::singleShot(0, &m_saveRetry,
                           [this, text] { LMessageBoxCritical(&Window(), text.c_str(), "New Dictation"); });
        return 0;
    }
    AddAndSelect(dictation);
    const bool askFirst = kLPrompt1Settings.prompt.On();
    const bool askSecond = kLPrompt2Settings.prompt.On();
    if (askFirst || askSecond) {
        const std::int32_t id = dictation->listId;
        const bool answered = RunPromptsDialog(&Window(), askSecond);
        // The answers are the new dictation's, found again after the box
        // and selected (its notes are the pane's), wherever the list moved.
        dictation = m_dictations.FindById(id);
        if (!answered) {
            // No empty dictation stays behind a cancelled prompt.
            if (dictation && !m_dictations.DeleteById(id))
                LDebugLog::Program().Write("The dictation of a cancelled prompt could not be deleted.");
            RefreshList();
            return 0;
        }
        const int row = LListViewFindRowByData(&Window(), kLDictationListControlId, static_cast<std::uint32_t>(id));
        if (!dictation || row < 0) return 0;
        std::int32_t selected = -1;
        if (!GetSelectedDictation(selected) || selected != id) {
            CommitNotes();
            LListViewSelectRow(&Window(), kLDictationListControlId, row);
            ShowSelectedDictation();
        }
        // The second goes first: the first prompt's name wins and its
        // element stands first in the notes.
        LStringLong value;
        if (askSecond) {
            kLPrompt2Settings.previous.ReadLong(value);
            ApplyPromptValue(kLPrompt2Settings, dictation, value.c_str());
        }
        if (askFirst) {
            kLPrompt1Settings.previous.ReadLong(value);
            ApplyPromptValue(kLPrompt1Settings, dictation, value.c_str());
        }
    }
    if (kLNewTone.On()) LPlayBundledWavNumber(kToneStart);
    return dictation->header.fileNumber;
}

void VDDictationListPart::ApplyPromptValue(const LPromptSettings& prompt, LDictation* dictation, const char* value) {
    if (!m_host->ListReady() || !dictation) return;
    if (prompt.dictationName.On()) {
        dictation->SetName(value);
        const int row =
            LListViewFindRowByData(&Window(), kLDictationListControlId, static_cast<std::uint32_t>(dictation->listId));
        if (row >= 0) LListViewSetItemText(&Window(), kLDictationListControlId, row, 0, dictation->header.name);
        RefreshDictationRow(dictation);
        ResortAndShowSelected();
        return;
    }
    LStringLong tag;
    // No tag stored: none here, where the Creation page shows its default.
    prompt.xmlTag.ReadLongOr("", tag);
    SetNotesTag(tag.c_str(), value);
}

void VDDictationListPart::SetNotesTag(const char* tag, const char* value) {
    LStringLong notes;
    m_host->Notes().GetText(notes);
    LStringLong tagged;
    if (!LNotesWithTagElement(notes.c_str(), tag, value, tagged)) {
        LDebugLog::Program().Write("A prompt's value has no tag to go into the notes with; it is left out.");
        return;
    }
    m_host->Notes().Replace(tagged.c_str());
}

// ---- changes the data folder did not take -------------------------------------------------

bool VDDictationListPart::CheckWritten(LDictation* dictation) {
    if (!dictation || !dictation->IsUnsaved()) return true;
    if (!m_saveRetry.isActive()) m_saveRetry.start();
    if (!m_unwrittenTold) {
        m_unwrittenTold = true;
        // Told from the event loop, not from inside the edit that failed
        // (a notes write runs inside a selection change, say).
        const std::int32_t id = dictation->listId;
        QTimer::singleShot(0, &m_saveRetry, [this, id] {
            if (const LDictation* d = m_dictations.FindById(id); d && d->IsUnsaved()) TellUnwritten(*d);
        });
    }
    return false;
}

void VDDictationListPart::TakeUnwrittenAsTold(const LDictation* dictation) {
    if (dictation && dictation->IsUnsaved()) m_unwrittenTold = true;
}

void VDDictationListPart::TellUnwritten(const LDictation& dictation) {
    char folder[kLPathSize] = {};
    dictation.GetFolder(folder);
    const std::string text = std::string("The changes to the dictation \"") + dictation.header.name +
                             "\" could not be saved in the folder " + folder +
                             ".\nThey stay in the window and are saved as soon as the folder can be written "
                             "again.\n" +
                             dictation.Result().Text();
    LDebugLog::Program().Write(text.c_str());
    // The status bar names what the rows' error picture stands for.
    m_host->ShowListStatus("Not saved: the marked dictations wait for their folder to take them.", true);
    // Told from the loop while the person may go on typing (notes, say).
    LMessageBoxNotice(
        &Window(), [text] { return text; }, "Changes Not Saved", kMessageBoxCritical, kUnwrittenCause);
}

bool VDDictationListPart::HasUnwritten() const {
    for (const LDictation* d = m_dictations.dictations.Head(); d; d = d->next)
        if (d->IsUnsaved()) return true;
    return false;
}

bool VDDictationListPart::SaveUnwritten() {
    bool left = false;
    for (LDictation* d = m_dictations.dictations.Head(); d; d = d->next) {
        if (!d->IsUnsaved()) continue;
        if (d->Save() && m_host->ListReady())
            RefreshDictationRow(d);
        else
            left = left || d->IsUnsaved();
    }
    ForgetKept(false);
    if (left) return false;
    m_saveRetry.stop();
    if (m_unwrittenTold) {
        m_unwrittenTold = false;
        LCloseNotices(kUnwrittenCause);
        const std::string text =
            std::string("The changes not saved before are now saved in the folder ") + LGetCurrentFolder() + ".";
        m_host->ShowListStatus(text.c_str(), false);
    }
    return true;
}

void VDDictationListPart::KeepUnwritten() {
    for (const LDictation* d = m_dictations.dictations.Head(); d; d = d->next) {
        if (!d->IsUnsaved()) continue;
        char folder[kLPathSize];
        const bool kept = LGetKeptChangesFolder(folder) && LKeepUnsavedChanges(*d);
        const std::string text =
            std::string("The changes to the dictation \"") + d->header.name + "\" (" + d->recordPath + ") " +
            (kept ? std::string("are kept in ") + folder + " for the next start."
                  : std::string("could not be kept for the next start and are lost: ") + LFailureText());
        LDebugLog::Program().Write(text.c_str());
    }
}

void VDDictationListPart::ForgetKept(bool all) {
    std::erase_if(m_kept, [this, all](const std::string& path) {
        const LDictation* d = m_dictations.FindByPath(path.c_str());
        // A dictation no longer listed (moved, deleted) keeps its file: its
        // change may never have reached its record.
        if (!d || (!all && d->IsUnsaved())) return false;
        if (LForgetKeptChanges(path.c_str())) return true;
        LDebugLog::Program().WriteJoined("A kept change could not be removed:", LFailureText());
        return false;
    });
}

void VDDictationListPart::ApplyKeptChanges() {
    // A list of its own: the window's is filled once the start has written
    // what it writes, and shows the records as they are then.
    LDictationList found;
    found.LoadFolder(LGetCurrentFolder());
    for (const LKeptChangeApplied& applied : LApplyKeptChanges(found, &m_keptLeft)) {
        if (applied.written)
            m_keptWritten.emplace_back(applied.dictation->header.name);
        else
            m_keptWaiting.push_back(applied.keptPath);
    }
}

void VDDictationListPart::WriteKeptChanges() {
    if (!m_host->ListReady()) return;
    // The changes the folder did not take go into the listed dictations,
    // judged again against what the list read.
    std::vector<LKeptChangeApplied> waiting;
    for (const std::string& path : std::exchange(m_keptWaiting, {}))
        LApplyKeptChange(m_dictations, path.c_str(), waiting, &m_keptLeft);
    std::string names;
    const auto addName = [&names](const std::string& name) { names += (names.empty() ? "\"" : ", \"") + name + "\""; };
    for (const std::string& name : std::exchange(m_keptWritten, {}))
        addName(name);
    int unwritten = 0;
    for (const LKeptChangeApplied& applied : waiting) {
        if (applied.written) {
            addName(applied.dictation->header.name);
        } else {
            m_kept.emplace_back(applied.dictation->recordPath);
            ++unwritten;
        }
        // The row shows the change (its name too); one still not written
        // is marked as such and tried again.
        LDictation* d = applied.dictation;
        const int row =
            LListViewFindRowByData(&Window(), kLDictationListControlId, static_cast<std::uint32_t>(d->listId));
        if (row >= 0) LListViewSetItemText(&Window(), kLDictationListControlId, row, 0, d->header.name);
        RefreshDictationRow(d);
    }
    // Each one not applied was named in the debug log as it was met: now it
    // is moved aside, never to be applied or told again, and told by name,
    // with why and where its file is now; the names first: a narrow status
    // bar cuts the end of the line, and the notice says it all again where
    // it can be read whole. One told at an earlier start that could not be
    // moved, and is still as it was then, is not told again.
    std::vector<LKeptChangeLeft> left = std::exchange(m_keptLeft, {});
    // Each is noted as told before anything moves, so that one that stays
    // where it is is not applied at a later start whatever its record holds
    // then (one told before is noted too: the note may not have been taken
    // then).
    LNoteKeptChangesTold(left);
    std::erase_if(left, [](const LKeptChangeLeft& change) {
        if (!LKeptChangeToldBefore(change)) return false;
        LDebugLog::Program().WriteF("The kept change %s was told as not applied at an earlier start and stays there; "
                                    "it is not told again.",
                                    change.keptPath.c_str());
        return true;
    });
    std::vector<KeptToldEntry> told;
    std::string text;
    for (const LKeptChangeLeft& change : left) {
        KeptToldEntry& entry = told.emplace_back(KeptToldEntry{change, {}, {}});
        entry.movedTo = LSetKeptChangeAside(change, entry.notMoved);
        const std::string where = entry.movedTo.empty() ? "it stays in " + change.keptPath
                                                        : "it is moved to " + KeptAsideFolderOf(entry.movedTo);
        text += text.empty() ? "" : " ";
        if (change.folder)
            text += "The folder of the changes kept from the last run is not read, " + change.why + ": " +
                    change.keptPath + ".";
        else
            text += (change.name.empty() ? std::string("A change") : "\"" + change.name + "\": the change") +
                    " kept from the last run is not applied, " + change.why + "; " + where + ".";
    }
    const bool error = !text.empty() || (names.empty() && unwritten > 0);
    if (!names.empty()) text += (text.empty() ? "" : " ") + names + ": changes kept from the last run are saved now.";
    if (unwritten > 0)
        text +=
            std::string(text.empty() ? "" : " ") + "Changes kept from the last run are back and wait for their folder.";
    if (text.empty()) return;
    if (!waiting.empty()) ResortAndShowSelected();
    LDebugLog::Program().Write(text.c_str());
    m_host->ShowListStatus(text.c_str(), error);
    if (!told.empty()) TellKeptLeft(told);
}

void VDDictationListPart::TellKeptLeft(const std::vector<KeptToldEntry>& told) {
    std::string aside;
    std::string entries;
    bool stayed = false;
    for (const KeptToldEntry& entry : told) {
        const LKeptChangeLeft& change = entry.change;
        entries += entries.empty() ? "" : "\n\n";
        if (change.folder)
            entries += "The folder of the kept changes: " + change.why + ".";
        else if (!change.name.empty())
            entries += "\"" + change.name + "\": " + change.why + ".";
        else if (!change.recordPath.empty())
            entries += "The change kept for " + change.recordPath + ": " + change.why + ".";
        else
            entries += "A file of kept changes: " + change.why + ".";
        if (!change.change.empty()) {
            std::string would = change.change;
            would[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(would[0])));
            entries += "\n" + would + ".";
        }
        if (!entry.movedTo.empty()) {
            aside = KeptAsideFolderOf(entry.movedTo);
            entries += "\nMoved to " + entry.movedTo;
        } else {
            stayed = true;
            entries += "\nIt stays in " + change.keptPath;
            if (!entry.notMoved.empty()) entries += " (" + entry.notMoved + ")";
        }
    }
    std::string intro = "These changes were kept when the program last had to end without saving them. They are not "
                        "in their dictations, and they are not applied or told again.";
    if (!aside.empty())
        intro += " Their files are moved to the folder " + aside + ", where they stay" +
                 (stayed ? "; the others stay where they are." : ".");
    else
        intro += " Each stays where it is.";
    intro += " What each would have changed is named, so that you can make it by hand.";
    VDShowKeptChangesNotice(Window().NativeWindow(), intro, entries);
}

void VDDictationListPart::CheckDataFolder() {
    const char* folder = LGetCurrentFolder();
    if (DataFolderTakesFiles()) return;
    LFailErrno("Cannot write into", folder);
    const std::string text = std::string("The data folder ") + folder +
                             " cannot be written: changes to dictations cannot be saved there, and no dictation can "
                             "be made or recorded, until it can.\n" +
                             LFailureText();
    LDebugLog::Program().Write(text.c_str());
    // Told as the start ends, while the person may already be typing.
    LMessageBoxNotice(
        &Window(), [text] { return text; }, "Data Folder Cannot Be Written", kMessageBoxCritical,
        kDataFolderRefusedCause);
    // The notice goes once the folder takes files again.
    m_folderWatch.start();
}

bool VDDictationListPart::CanClose() {
    m_host->Notes().Commit();
    const LDictation* refused = m_refusalPending ? m_dictations.FindById(m_refusedId) : nullptr;
    if (refused) {
        if (!m_host->IsUnattendedQuit()) return false;
        const std::string text = std::string("The name \"") + m_refusedName + "\" typed for the dictation \"" +
                                 refused->header.name +
                                 "\" was refused as the program ended, and it keeps its name: " + m_refusalReason;
        LDebugLog::Program().Write(text.c_str());
    }
    if (SaveUnwritten()) return true;
    if (m_host->IsUnattendedQuit()) {
        // Nobody is there to answer: the changes wait outside the folder.
        KeepUnwritten();
        return true;
    }
    int count = 0;
    const LDictation* first = nullptr;
    for (const LDictation* d = m_dictations.dictations.Head(); d; d = d->next) {
        if (!d->IsUnsaved()) continue;
        if (!first) first = d;
        ++count;
    }
    char folder[kLPathSize] = {};
    first->GetFolder(folder);
    const std::string question = std::to_string(count) +
                                 " dictation(s) have changes that could not be saved in the folder " + folder +
                                 ". If you quit now, these changes are lost.\n" + first->Result().Text();
    LMessageBox box(Window().RootView(), question.c_str(), "Changes Not Saved");
    box.SetStyle(kMessageBoxWarning);
    // Cancel is the default and the only other button: Return, Escape and
    // the close box (answer 2, with no second button) all keep the window.
    box.SetButtons("Cancel", nullptr, "Quit Without Saving");
    // The retry goes on while the question stands: once the folder has
    // taken every change, nothing is lost and the quit goes on unasked.
    if (!m_saveRetry.isActive()) m_saveRetry.start();
    box.EndWhen([this] { return !HasUnwritten(); });
    const int answer = box.Run();
    if (answer == kMessageBoxCauseGone) return true;
    if (answer != kMessageBoxButton3) return false;
    // The person chose to lose them: a later start must not bring them back.
    ForgetKept(true);
    return true;
}
