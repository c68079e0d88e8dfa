// VDDictationListPart: the dictation list of the main window (control 100)
// and the dictations of the Current folder behind its rows. It builds the
// list's columns, fills the rows, sorts them (it is the list's sorter: the
// natural order of the clicked column's texts), renames a dictation when
// its row's name is edited in place (it is the list's label-edit handler),
// and turns new, loaded and dropped files into dictations (it is the
// window's drop handler once AcceptFileDrops ran). Hidden columns live in
// the settings ("MainDialogLV100"/"HideCols", bit n for column n).
//
// The main window owns one and reaches it through its own forwarders; the
// part reaches the window, the notes pane and the transport through its
// host. Main thread only.
#pragma once

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/sound_levels.h"
#include "dictation/dictation_list.h"
#include "dictation/kept_changes.h"
#include "ui/controls/lists/list_sorter.h"
#include "ui/controls/lists/list_view.h"
#include "ui/window/view_base.h"

class LDictation;
struct LPromptSettings;
class LSendQueueThread;
class LWindow;
class VDNotesPane;

// The dictation list's control id.
inline constexpr std::int64_t kLDictationListControlId = 100;

// What the dictation list needs of its window.
class VDDictationListHost {
public:
    virtual ~VDDictationListHost() = default;
    // The window the list control is on; message boxes and tasks run over it.
    virtual LWindow& ListWindow() = 0;
    // The window's controls are built and show the Current folder.
    virtual bool ListReady() = 0;
    // The pane that shows the selected dictation's notes.
    virtual VDNotesPane& Notes() = 0;
    virtual void StopTransport() = 0;
    virtual bool IsPlaying() = 0;
    // Plays the selected dictation from the position.
    virtual void PlaySelected() = 0;
    // The selected dictation's length: time display, slider, position at the end.
    virtual void ShowLength(LSoundTime lengthMs) = 0;
    // The selection changed: the window enables its commands again.
    virtual void SelectionShown() = 0;
    // The send queue a loaded file is handed to when loading sends.
    virtual LSendQueueThread* SendQueue() = 0;
    // A passing word in the window's status bar (error: with the error icon).
    virtual void ShowListStatus(const char* text, bool error) { (void)text, (void)error; }
    // The window closes for a quit signal: nobody is there to answer.
    virtual bool IsUnattendedQuit() { return false; }
};

class VDDictationListPart final : public LDragDropHandler,
                                  public LListViewDropDownHandler,
                                  public LListViewSorter,
                                  public LListViewLabelEditHandler {
public:
    explicit VDDictationListPart(std::unique_ptr<VDDictationListHost> host);
    ~VDDictationListPart() override;
    VDDictationListPart(const VDDictationListPart&) = delete;
    VDDictationListPart& operator=(const VDDictationListPart&) = delete;

    LDictationList& Dictations() { return m_dictations; }
    const LDictationList& Dictations() const { return m_dictations; }
    // The list id of the dictation the window last took as selected; -1 none.
    std::int32_t SelectedId() const { return m_selectedId; }

    // ---- controls ----
    // The list with its columns, images, commands, sorter and label editing,
    // the notes pane's view, then the rows of the Current folder.
    void Create();
    // Keeps the column widths and lets go of the list's handlers.
    void Destroy();
    // The notes menu item's check and the columns as the settings have them.
    void ApplyColumnsAndNotes();
    // Column n (1..5) shown or hidden; column 0 always shows.
    void ToggleColumn(int column);

    // ---- rows ----
    // Null unless the controls are up and exactly one row is selected; id
    // gets the row's list id (-1 first).
    LDictation* GetSelectedDictation(std::int32_t& id);
    // The same, remembering the id as the selected one.
    LDictation* GetSelectedDictation();
    // The first row whose dictation has the file number; -1 when none.
    int FindRowByFileNumber(std::uint32_t fileNumber);
    int AddDictationRow(LDictation* dictation);
    // Columns 1 to 5, the notes pane and the row's image.
    void FillRow(int row, LDictation* dictation);
    void AddAndSelect(LDictation* dictation);
    void RefreshDictationRow(LDictation* dictation);
    // Sorts again and brings the selected row into view.
    void ResortAndShowSelected();
    // Reloads the Current folder into the list.
    void RefreshList();
    // Shows the selected dictation: notes, length, position at its end.
    void ShowSelectedDictation();
    // An undone or redone change of the dictation (caret: the notes editor's).
    void UndoRefresh(LDictation& dictation, std::uint32_t caret);

    // ---- edits ----
    // The end of an in-place edit of a row's name: names with characters a
    // file name cannot hold, or too long for one, are refused with a bubble
    // tip that says which; false when refused.
    bool RenameRow(int row, const char* text);
    void SetPriority(std::uint8_t value);
    // Low to normal to high to low, for each selected row.
    void CyclePriority();
    void SelectNext();
    void SelectPrevious();
    void DeleteSelected(bool confirm);
    void DeleteMarkedRegion();
    void UndoRedo(bool undo);

    // ---- loading ----
    // The open panel, then each chosen file.
    void LoadFiles(bool send);
    // True when the file became a dictation (and, sending, was handed to
    // the sending job).
    bool LoadFile(const char* path, bool send);
    // Loads every audio file and container below the folder; entries whose
    // names begin with "." or "__MACOSX" are skipped, links to folders are
    // not followed.
    void LoadFolderTree(const char* folder);
    // The files and folders of a drop, in drop order.
    bool LoadDroppedFiles(const LDragDropRecord& record);
    // The window's root view sends its file drops here.
    void AcceptFileDrops();

    // ---- new dictations ----
    // The new dictation's file number; 0 when none was made or the prompts
    // were cancelled.
    std::uint32_t NewDictation();
    void ApplyPromptValue(const LPromptSettings& prompt, LDictation* dictation, const char* value);
    // Writes or replaces the element "<tag>value</tag>" at the front of the
    // selected dictation's notes.
    void SetNotesTag(const char* tag, const char* value);

    // ---- changes the data folder did not take ----
    // Dictations whose last change could not be written keep it in memory,
    // show it with the "not saved" picture in their row, and are written
    // again every kSaveRetryMs until the folder takes them; the person is
    // told at the first failure, and again only after the folder has taken
    // everything once more. A quit that nobody can be asked about keeps
    // them outside the data folder (kept_changes.h) for a later start.
    static constexpr int kSaveRetryMs = 3000;
    // Marks the dictation's row and tells the person when its last write
    // failed; true when the dictation is on disk as it shows.
    bool CheckWritten(LDictation* dictation);
    // Another box tells of the dictation's unwritten change (a recording the
    // folder stopped taking): the list does not tell of it again until the
    // folder has taken everything once more.
    void TakeUnwrittenAsTold(const LDictation* dictation);
    // Writes every dictation that holds an unwritten change; true when none
    // is left.
    bool SaveUnwritten();
    bool HasUnwritten() const;
    // At start: a Current folder that takes no file is said at once, with
    // why, before the person types anything into it.
    void CheckDataFolder();
    // At start, before the start writes any record itself (the duration
    // fix-up): the changes an earlier run kept outside the folder go into
    // their records while these still hold what the changes were made over
    // (kept_changes.h). The rows are not up yet: WriteKeptChanges says what
    // became of them.
    void ApplyKeptChanges();
    // At start, once the rows are up: the status bar says which kept
    // changes are saved now and names each one not applied, with why and
    // where its file is; those the folder does not take yet wait in the
    // window like any other unsaved change. Those not applied, and kept
    // files that cannot be read, are also told, with what each would have
    // changed, in a window that stays until the person closes it and holds
    // nothing up (kept_changes_notice.h). Each is told once: it is noted as
    // told, never to be applied at a later start, and its file is moved
    // aside (kept_changes_told.h).
    void WriteKeptChanges();
    // Before the window closes: pending notes are written; with changes the
    // folder still does not take, the person decides whether to quit
    // without them (Escape, the close box and Return keep the window). A
    // quit signal asks nothing: the changes are kept for the next start.
    // A name refused as the quit ended its edit keeps the window, as Return
    // would: the editor comes back with it and the bubble says why (a quit
    // signal writes it to the debug log; the dictation keeps its name).
    // False: the window stays.
    bool CanClose();

    // ---- the list's and the window's listeners ----
    bool OnDrop(const LDragDropRecord& record) override;
    void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) override;

private:
    LWindow& Window() { return m_host->ListWindow(); }
    void CommitNotes();
    void ChangeSelectedPriorities(bool cycle, std::uint8_t value);
    void SelectNeighbour(int step);
    // The rows of the Current folder's dictations, sorted.
    void FillList();
    void TellUnwritten(const LDictation& dictation);
    // Keeps every unsaved change outside the folder (a quit nobody answers).
    void KeepUnwritten();
    // A kept change not applied, and where its file is once told: moved
    // aside (movedTo), or where it stays and why it could not be moved.
    struct KeptToldEntry {
        LKeptChangeLeft change;
        std::string movedTo;
        std::string notMoved;
    };
    // The notice of the kept changes not applied: each dictation, why, what
    // it would have changed and the full path of its file now.
    void TellKeptLeft(const std::vector<KeptToldEntry>& told);
    // Drops the kept change of each listed dictation whose record is written
    // (all: also those not written, as the person chose to lose them).
    void ForgetKept(bool all);

    std::unique_ptr<VDDictationListHost> m_host;
    std::int32_t m_selectedId = -1;
    LDictationList m_dictations;
    QTimer m_saveRetry;
    // Looks while the data folder is told as refusing files whether it takes
    // them again.
    QTimer m_folderWatch;
    // The person has been told of the changes not written yet.
    bool m_unwrittenTold = false;
    // Record paths of dictations whose change an earlier run kept and that
    // are not written yet.
    std::vector<std::string> m_kept;
    // What ApplyKeptChanges did, for WriteKeptChanges to say: the names of
    // the dictations written, the files of changes their folder did not take
    // yet, the changes not applied.
    std::vector<std::string> m_keptWritten;
    std::vector<std::string> m_keptWaiting;
    std::vector<LKeptChangeLeft> m_keptLeft;
    // The last name refused in place and the list id of its dictation,
    // handed back to the person once to correct (-1: none).
    std::int32_t m_refusedId = -1;
    std::string m_refusedName;
    // Why, and whether it is still to be handed back (the next turn of the
    // loop does).
    std::string m_refusalReason;
    bool m_refusalPending = false;
};
