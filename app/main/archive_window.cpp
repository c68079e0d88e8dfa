/*
 * Fills a resizable modal list with the dictations of the Send folder and turns the tool bar
 * buttons, the right-click menu and double clicks into tasks on the selected dictations. Fill
 * reloads m_list, rebuilds every row with the dictation's list id as its row data, sorts the rows,
 * restores the selection by record path and then calls UpdateControls. UpdateControls enables the
 * buttons from the selection count and from the hidden Pending column. Each action finds its
 * dictations through SelectedDictations, so a row whose id is no longer in m_list is skipped.
 * Recover, Delete and Refresh end with Fill so the list shows what changed.
 */
#include "app/main/archive_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/dialogs/dictation/backup_audio_dialog.h"
#include "app/dialogs/recipients/recipient_page_settings.h"
#include "app/main/main_dialog.h"
#include "app/main/play_dialog.h"
#include "app/tasks/dictation_tasks.h"
#include "app/tasks/extract_audio_task.h"
#include "dictation/data_folders.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/program_launcher.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/prompts/file_panels.h"
#include "ui/controls/lists/list_view.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

// The section DoModalResizable keeps the window's placement under.
constexpr const char* kPlacementSection = "RecoverWindow";
// The section the list manager reads column widths from; OnDestroy writes them back to it.
constexpr const char* kColumnSection = "RecoverLV";
// The order must match the item indexes Fill sets: 0 date through 5 notes, then 6 pending
// (kPendingColumn) and 7 transcript. The empty entry ends the table.
const LVColDynamicGlobal kColumns[] = {
    {"Date Sent", 16, 0, false},
    {"Time", 11, 0, false},
    {"Dictation", 15, 0, false},
    {"Sent to Recipient", 15, 0, false},
    {"Status", 12, 0, false},
    {"Notes", 10, 0, true},
    {"Pending", 2, 0, false},
    {"Transcript", 2, 0, false},
    {},
};

// One tool bar button: its command id, label and tool tip.
struct ActionButton {
    std::uint32_t id;
    const char* text;
    const char* tip;
};
// Order matters: OnResize lays the buttons out by index and puts a gap before index 3 (Transcript)
// and index 5 (Refresh), so reordering entries moves those gaps.
constexpr ActionButton kActions[] = {
    {LArchiveWindow::kPlay, "Play", "Play dictation"},
    {LArchiveWindow::kRecover, "Recover", "Recover dictation(s)"},
    {LArchiveWindow::kDelete, "Delete", "Delete dictation(s)"},
    {LArchiveWindow::kTranscript, "Transcript", "Download Transcript..."},
    {LArchiveWindow::kBackup, "Backup", "Back up audio..."},
    {LArchiveWindow::kRefresh, "Refresh", "Refresh"},
    {LArchiveWindow::kLogs, "Logs", "View sent dictation logs"},
};

// The transcript status word as shown; "" for any other stored text.
std::string TranscriptStatus(const LDictation& dictation) {
    // Reads the TranscriptStatus key from the dictation's record file. The comparison below is
    // exact, so any other spelling or casing yields "".
    char stored[260] = {};
    LIniGetString(dictation.datPath, "Delegate", "TranscriptStatus", "", stored);
    // Returning the literal rather than the stored text keeps the result to one of the four known
    // words.
    for (const char* word : {"Unassigned", "Assigned", "Transcribing", "Finished"})
        if (std::string(stored) == word) return word;
    return {};
}

// Plays a sent dictation.
class DictationPlayRequest : public LPlayRequest {
public:
    // Holds only a reference, so the dictation must outlive the request; Play keeps both alive on
    // its stack for the whole LRunPlayDialog call.
    explicit DictationPlayRequest(LDictation& dictation)
        : m_dictation(dictation) {
        title = dictation.header.name;
    }
    // Fills out from the dictation and reports success only when the source's status is kSourceOk.
    bool OpenSource(LSoundSource& out) override {
        m_dictation.CreateSoundSource(out);
        return out->Status() == kSourceOk;
    }

private:
    LDictation& m_dictation;
};

}  // namespace

std::uint32_t LArchiveWindow::Run(LWindow* parent) {
    return DoModalResizable(parent, kPlacementSection, 110, 24, 60, 12);
}

// The window lives on the stack for the whole modal run, and Run's result is dropped.
void LRunArchiveWindow(LWindow* parent) {
    LArchiveWindow window;
    window.Run(parent);
}

void LArchiveWindow::OnCreate() {
    SetTitle("Archived Dictations");
    for (const ActionButton& action : kActions) {
        LCreatePushButtonDefaultRect(this, action.id, action.text);
        SetControlToolTipWithShortcut(action.id, action.tip, nullptr, 0);
    }
    LListStyle style;
    style.settings |= 0x01;  // sortable header
    LCreateListViewDefaultRect(this, kList, style);
    LListViewAttachManager(this, kList, kColumns, kColumnSection);
    // The Pending and Transcript columns are hidden but still filled by Fill; AnySelectedPending
    // reads the Pending text back from them.
    LListViewShowColumn(this, kList, kPendingColumn, false);
    LListViewShowColumn(this, kList, kTranscriptColumn, false);
    // Selection changes come back as kSelectionChanged, which OnCommand accepts without doing
    // anything.
    LListViewSetSelectionCommand(this, kList, kSelectionChanged);
    // A double click goes through Play, which repeats its own checks.
    LListViewSetDoubleClickCommand(this, kList, kPlay);
    LSetControlRightClickCommand(this, kList, kRightClick);
    LCreateHelpButton(this, 0, 0);
    SetControlToolTipWithShortcut(kCommandHelp, "Help", nullptr, 0);
    // Made before the placement is restored, which leaves room for it.
    m_statusBar.Create(RootView());
    m_statusBar.SetText(MainDialog::ProgramBanner().c_str(), 0);
    // The first Fill runs here, before the window is shown, so the sorter is attached at creation.
    Fill();
}

void LArchiveWindow::OnHelp() {
    LShowHelpTopic(RootView(), kHelpTopic);
}

void LArchiveWindow::OnWindowReady() {
    // Shown: the list's visible width is known only now.
    LListViewResizeColumns(this, kList, 6, 5, 0);
}

void LArchiveWindow::OnDestroy() {
    // Column widths are saved while the list still exists, before the base class tears the window
    // down.
    LListViewDetachManagerSaveColumns(this, kList, kColumnSection);
    LResizableModalWindow::OnDestroy();
}

void LArchiveWindow::OnResize(int widthPx, int heightPx) {
    // m, one character width, is the margin unit; rowHeight, two character heights, is the height
    // of the buttons.
    const int m = static_cast<int>(CharWidthPixels());
    const int rowHeight = static_cast<int>(CharHeightPixels() * 2);
    // Three groups, as the tool bar's separators part them: the dictation
    // actions, the transcript and backup, refresh and the logs.
    const int count = static_cast<int>(std::size(kActions));
    const int separators = 2;
    const int helpWidth = rowHeight + m;
    // Seven buttons share what the margins, the two gaps and the help button leave. Example:
    // widthPx 800, m 8, rowHeight 32 gives helpWidth 40 and (800-16-16-40)/7-4 = 100 pixels each.
    // The minimum of 1 covers very narrow windows.
    const int buttonWidth = std::max((widthPx - 2 * m - separators * m - helpWidth) / count - m / 2, 1);
    int x = m;
    for (int i = 0; i < count; ++i) {
        // One extra margin before the fourth and the sixth button forms the group gaps.
        if (i == 3 || i == 5) x += m;
        LMoveControl(this, kActions[i].id, x, m / 2, buttonWidth, rowHeight);
        x += buttonWidth + m / 2;
    }
    // The help button closes the row on the right.
    LMoveControl(this, kCommandHelp, std::max(widthPx - m - rowHeight, x), m / 2, rowHeight, rowHeight);
    // The list starts below the button row and its two half-margins.
    const int top = m / 2 + rowHeight + m / 2;
    const int status = StatusBarHeight();
    LMoveControl(this, kStatusBarControlId, 0, heightPx - status, widthPx, status);
    // One part, across the window.
    const int wholeWidth[] = {-1};
    m_statusBar.SetParts(1, wholeWidth);
    // The list fills the space between the button row and the status bar, inset by m on each side
    // and above the bar; both sizes are kept at least 1.
    LListViewMove(this, kList, 0, m, top, std::max(widthPx - 2 * m, 1), std::max(heightPx - status - top - m, 1));
    // The notes take the width the other visible columns leave.
    LListViewResizeColumns(this, kList, 6, 5, 0);
}

// ---- the list -------------------------------------------------------------------------------

std::vector<std::int32_t> LArchiveWindow::RowIds() {
    // Each row's data is the dictation's list id, set by Fill through LListViewAddRow.
    std::vector<std::int32_t> ids;
    const int rows = LListViewGetRowCount(this, kList);
    for (int row = 0; row < rows; ++row)
        ids.push_back(static_cast<std::int32_t>(LListViewGetRowData(this, kList, row)));
    return ids;
}

std::vector<std::int32_t> LArchiveWindow::SelectedIds() {
    std::vector<std::int32_t> ids;
    const int rows = LListViewGetRowCount(this, kList);
    for (int row = 0; row < rows; ++row)
        if (LListViewIsRowSelected(this, kList, row))
            ids.push_back(static_cast<std::int32_t>(LListViewGetRowData(this, kList, row)));
    return ids;
}

// Ids with no dictation in m_list are skipped, so the result can be shorter than the selection.
std::vector<LDictation*> LArchiveWindow::SelectedDictations() {
    std::vector<LDictation*> selected;
    for (std::int32_t id : SelectedIds())
        if (LDictation* dictation = m_list.FindById(id)) selected.push_back(dictation);
    return selected;
}

// "Y" is what Fill writes into the hidden column for a dictation whose status text is empty.
bool LArchiveWindow::AnySelectedPending() {
    char text[260];
    const int rows = LListViewGetRowCount(this, kList);
    for (int row = 0; row < rows; ++row)
        if (LListViewIsRowSelected(this, kList, row) &&
            std::string(LListViewGetItemText(this, kList, row, kPendingColumn, text)) == "Y")
            return true;
    return false;
}

void LArchiveWindow::Fill() {
    // The selection follows the dictations, not the row numbers: after a
    // reload the same rows may hold others.
    std::vector<std::string> selectedPaths;
    // Record paths are taken before the reload because they are what the selection is matched on
    // afterwards.
    for (LDictation* dictation : SelectedDictations())
        selectedPaths.emplace_back(dictation->recordPath);
    // m_list is reloaded from the Send folder and every row is rebuilt from scratch.
    m_list.LoadFolder(LGetSendFolder());
    LListViewDeleteAllRows(this, kList);
    for (LDictation* d = m_list.dictations.Head(); d; d = d->next) {
        char date[32] = {}, time[32] = {};
        const std::time_t sent = d->header.sentTime;
        // A zero sent time, or one localtime_r cannot convert, leaves both date and time empty.
        // Otherwise tm_year and tm_mon are shifted: tm_year 124, tm_mon 0 prints as 2024-01.
        if (std::tm local{}; sent && localtime_r(&sent, &local)) {
            std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
            std::snprintf(time, sizeof time, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
        }
        char recipient[260] = {};
        // The recipient's name is read by its key; kLRecipientNone leaves the column empty.
        if (d->header.recipient != kLRecipientNone) {
            char key[kLRecipientKeySize];
            LRecipientMakeKey(key, d->header.recipient);
            LRecipientPageReadName(key, recipient);
        }
        // Empty status text means not yet sent: the row shows "Pending" and "Y". Delete uses the
        // same test for its second question.
        const bool pending = d->header.statusText[0] == '\0';
        char notes[260];
        d->GetNotesOneLine(notes);
        // The row data is the list id, which the selection helpers, the sorter and the selection
        // restore all map back to a dictation.
        const int row = LListViewAddRow(this, kList, date, -1, static_cast<std::uint64_t>(d->listId));
        LListViewSetItemText(this, kList, row, 1, time);
        LListViewSetItemText(this, kList, row, 2, d->header.name);
        LListViewSetItemText(this, kList, row, 3, recipient);
        LListViewSetItemText(this, kList, row, 4, pending ? "Pending" : d->header.statusText);
        LListViewSetItemText(this, kList, row, 5, notes);
        LListViewSetItemText(this, kList, row, kPendingColumn, pending ? "Y" : "N");
        LListViewSetItemText(this, kList, row, kTranscriptColumn, TranscriptStatus(*d).c_str());
    }
    // The first fill sorts by the time sent; later ones keep the user's sort.
    if (!m_sorted) {
        // Attached once on the first fill; later fills only re-sort by the column and direction
        // the user chose.
        m_sorter.AttachAndSort(this, kList);
        m_sorted = true;
    } else {
        m_sorter.Sort();
    }
    bool any = false;
    for (const std::string& path : selectedPaths)
        if (LDictation* dictation = m_list.FindByPath(path.c_str())) {
            const int row = LListViewFindRowByData(this, kList, static_cast<std::uint64_t>(dictation->listId));
            // The assignment inside the call both sets any and passes true, so every matched row
            // is selected.
            if (row >= 0) LListViewSetRowSelected(this, kList, row, any = true);
        }
    // When nothing could be restored (the first fill, or the chosen dictations are gone), the last
    // row is selected.
    if (!any && LListViewGetRowCount(this, kList) > 0)
        LListViewSelectRow(this, kList, LListViewGetRowCount(this, kList) - 1);
    UpdateControls();
}

// For date and time, rows compare by sentTime through their row data; a row whose dictation cannot
// be found counts as time 0. Ties and all other columns fall back to a natural comparison of the
// text. Descending order negates the result: times 100 and 200 give -1, or 1 when descending.
int LArchiveWindow::Sorter::Compare(const char* a, const char* b) {
    int order = 0;
    const int column = GetSortColumn();
    if (column == 0 || column == 1) {
        const LDictation* first = m_list.FindById(static_cast<std::int32_t>(dataA()));
        const LDictation* second = m_list.FindById(static_cast<std::int32_t>(dataB()));
        const std::uint32_t timeA = first ? first->header.sentTime : 0;
        const std::uint32_t timeB = second ? second->header.sentTime : 0;
        // The difference of two comparisons yields -1, 0 or 1 without subtracting unsigned values.
        order = (timeA > timeB) - (timeA < timeB);
    }
    if (order == 0) order = LNaturalCompare(a, b);
    return IsAscending() ? order : -order;
}

void LArchiveWindow::UpdateControls() {
    const int selected = LListViewGetSelectedCount(this, kList);
    const bool pending = AnySelectedPending();
    // some (any selection, none pending) enables Recover, Backup and Delete; one (exactly one, not
    // pending) enables Play and, if finished, Transcript. Refresh is never disabled here.
    const bool some = selected > 0 && !pending;
    const bool one = selected == 1 && !pending;
    bool finished = false;
    if (one) {
        const std::vector<LDictation*> dictations = SelectedDictations();
        // Transcript is offered only when the stored status is exactly "Finished".
        finished = !dictations.empty() && TranscriptStatus(*dictations.front()) == "Finished";
    }
    LEnableView(LGetControl(RootView(), kRecover), some);
    LEnableView(LGetControl(RootView(), kBackup), some);
    LEnableView(LGetControl(RootView(), kDelete), some);
    LEnableView(LGetControl(RootView(), kPlay), one);
    LEnableView(LGetControl(RootView(), kTranscript), one && finished);
}

// ---- commands --------------------------------------------------------------------------------

void LArchiveWindow::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kPlay: Play(); return;
    case kRecover: Recover(); return;
    case kDelete: Delete(); return;
    case kRefresh: Refresh(); return;
    case kBackup: BackUp(); return;
    case kLogs: LRevealInFinder(LGetLogsFolder()); return;
    case kTranscript: DownloadTranscript(); return;
    case kSelectionChanged: return;
    case kRightClick: ShowContextMenu(); return;
    default: LResizableModalWindow::OnCommand(command, detail); return;
    }
}

void LArchiveWindow::ShowContextMenu() {
    LPopupMenu menu;
    menu.Create(this, "");
    // With nothing selected, the menu offers only Refresh.
    if (LListViewGetSelectedCount(this, kList) == 0) {
        menu.AddItem(kRefresh, "Refresh");
    } else {
        menu.AddItem(kPlay, "Play dictation");
        menu.AddItem(kRecover, "Recover dictation(s)");
        menu.AddItem(kDelete, "Delete dictation(s)");
        menu.AddSeparator();
        menu.AddItem(kTranscript, "Download Transcript...");
        menu.AddItem(kBackup, "Back up audio...");
        // Each menu item copies its button's enabled state, so the menu and the tool bar agree.
        for (std::uint32_t id : {kPlay, kRecover, kDelete, kTranscript, kBackup})
            if (QWidget* button = LGetControl(RootView(), id)) menu.EnableItem(id, button->isEnabled());
    }
    menu.TrackAtMouse(this, false);
}

void LArchiveWindow::Play() {
    const std::vector<LDictation*> selected = SelectedDictations();
    // Repeated here because a double click reaches Play whatever the buttons' state is.
    if (selected.size() != 1 || AnySelectedPending()) return;
    DictationPlayRequest request(*selected.front());
    LRunPlayDialog(this, request);
}

void LArchiveWindow::Recover() {
    if (AnySelectedPending()) return;
    for (LDictation* dictation : SelectedDictations()) {
        LRecoverRequest request;
        request.dictation = dictation;
        LRecoverDictationTask task(request);
        task.Run(RootView());
        // One task runs per dictation; a cancel stops the rest, but Fill still runs and shows
        // those already recovered.
        if (task.Result() == kLCancelled) break;
    }
    Fill();
}

void LArchiveWindow::Delete() {
    const std::vector<LDictation*> selected = SelectedDictations();
    if (selected.empty() || AnySelectedPending()) return;
    LMessageBox confirm(RootView(), "Are you sure you want to delete the selected dictation(s) permanently?",
                        "Confirm Delete");
    confirm.SetButtons("Delete", "Cancel", nullptr);
    // This first question covers the whole selection.
    if (confirm.Run() != kMessageBoxButton1) return;
    LDeleteDictationsRequest request;
    request.list = &m_list;
    for (LDictation* dictation : selected) {
        if (dictation->header.statusText[0] == '\0') {
            char text[400];
            std::snprintf(text, sizeof text,
                          "The dictation \"%s\" is not yet sent. Are you sure you want to delete it permanently?",
                          dictation->header.name);
            LMessageBox ask(RootView(), text, "Confirm Delete");
            ask.SetButtons("Delete", "Cancel", nullptr);
            // A cancel at any per-dictation question returns before anything is deleted and
            // without a refill, abandoning even the dictations already confirmed.
            if (ask.Run() != kMessageBoxButton1) return;
        }
        request.selection.push_back(dictation->listId);
    }
    if (!request.selection.empty()) {
        LDeleteDictationTask task(request);
        task.Run(RootView());
    }
    Fill();
}

void LArchiveWindow::Refresh() {
    // Runs the status update with no input, then refills so the new statuses show.
    LNoTaskInput input;
    LUpdateStatusTask task(input);
    task.Run(RootView());
    Fill();
}

void LArchiveWindow::DownloadTranscript() {
    const std::vector<LDictation*> selected = SelectedDictations();
    if (selected.size() != 1) return;
    LDictation& dictation = *selected.front();
    // The attachment paths before the download let the new one be found by difference afterwards.
    std::vector<std::string> before;
    for (const LDictationAttachment* a = dictation.attachments.Head(); a; a = a->next)
        before.emplace_back(a->path);
    LDownloadTranscriptTask task(dictation);
    if (task.Run(RootView()) != kLDone) return;
    // The transcript is the attachment the download added.
    std::string downloaded;
    for (const LDictationAttachment* a = dictation.attachments.Head(); a; a = a->next)
        if (std::find(before.begin(), before.end(), a->path) == before.end()) downloaded = a->path;
    if (downloaded.empty()) return;
    char target[260];
    // Copies the path into the chooser's buffer, truncated to 259 characters; the save panel
    // starts from that path.
    std::snprintf(target, sizeof target, "%s", downloaded.c_str());
    if (!LChooseFileToSaveInFolderOf(RootView(), target, "Save Transcript", nullptr)) return;
    // Choosing the downloaded file itself needs no copy.
    if (downloaded == target) return;
    // Asks before replacing a file that already exists at the chosen path.
    if (::access(target, F_OK) == 0) {
        LMessageBox ask(RootView(), "Overwrite existing file with this transcript?", "Overwrite?");
        ask.SetButtons("Overwrite", "Cancel", nullptr);
        if (ask.Run() != kMessageBoxButton1) return;
    }
    if (!LFileCopy(downloaded.c_str(), target)) LMessageBoxCritical(this, "Error writing transcript file", "Error");
}

void LArchiveWindow::BackUp() {
    if (LListViewGetRowCount(this, kList) == 0) {
        LMessageBoxProgramTitle(this, "There is no file to back up.");
        return;
    }
    // With nothing selected, every row is selected, so the backup covers the whole list.
    if (LListViewGetSelectedCount(this, kList) == 0) LListViewSelectAll(this, kList);
    // A false result from the backup dialog cancels the backup.
    if (!LRunBackupAudioDialog(this)) return;
    // The audio of each chosen dictation, extracted and backed up
    // compressed as the "Backup" settings say.
    LExtractAudioRequest request;
    request.parentWindow = RootView();
    for (LDictation* dictation : SelectedDictations())
        request.dictations.Add(dictation);
    LExtractAudioTask task(request);
    // The completion box shows only when the task reports kLDone.
    if (task.Run(RootView()) == kLDone) LMessageBoxInfo(this, "Backup process complete", "Backup Complete");
}
