// MainDialog: the program's main window, the one object that holds the
// dictation list, the notes, the toolbars, the transport and record state,
// the player and the recorder. It derives from the frame LMainWindow and
// adds the interfaces through which worker threads, the sound engine,
// timers, lists and the window layer call it back.
//
// The application delegate makes exactly one, before any window exists, and
// deletes it at the end. Construction touches no window: the native window
// comes later (LMainWindow::Init) and the controls with OnCreate. While it
// lives it is the main-window notice handler of the dictation jobs and the
// refresh of the main-window undo owner; it readies the send queue at
// construction (its worker starts once the window is up, StartSendQueue) and
// lets go of all of that before it goes. Destruction runs in the reverse
// order of construction.
//
// Open-document lists (files named on the command line) wait while the
// window is not ready and are opened once it is; a second list while one
// waits is ignored.
//
// Main thread only, except the notice handler's posting side.
#pragma once

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_window.h"
#include "audio/engine/recording_chain.h"
#include "audio/engine/sound_levels.h"
#include "audio/engine/sound_player.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_segments.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/task_context.h"
#include "ui/controls/bubble_tip.h"
#include "ui/controls/button_controls.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/list_sorter.h"
#include "ui/controls/list_view.h"
#include "ui/controls/splitter_bar.h"
#include "ui/controls/toolbar.h"
#include "ui/window/gui_image.h"
#include "ui/window/view_base.h"
#include "ui/window/window_timers.h"

class LDictation;
class LGuiHourGlass;
class LSendQueueThread;

// The dictation list's control id.
inline constexpr std::int64_t kLDictationListControlId = 100;
// Record modes: at end, insert, overwrite.
inline constexpr std::uint8_t kLRecordModeAtEnd = 0;
inline constexpr std::uint8_t kLRecordModeInsert = 1;
inline constexpr std::uint8_t kLRecordModeOverwrite = 2;

class MainDialog : public LMainWindow,
                   public LTaskContext,
                   public LQueuedNotifyDataHandler,
                   // The hot-key client belongs here; it comes with the desktop
                   // integration.
                   public LCoolButtonContainer,
                   public LDragDropHandler,
                   public LListViewDropDownHandler,
                   public LListViewSorter,
                   public LListViewLabelEditHandler,
                   public LSoundPlayerNotify,
                   public LSoundRecorderNotify,
                   public LTimerOwner
// The notes view's context menu and the input-device listener come with
// the notes pane and the controllers.
{
public:
    MainDialog();
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // ---- start-up and the frame ---------------------------------------------------
    // Starts the send queue's worker (once the window is up).
    void StartSendQueue();
    // An open-documents list: opened at once when the window is ready, else
    // kept until OpenWaitingDocuments; ignored while another list waits.
    void OpenDocuments(const std::vector<std::string>& paths);
    // Opens a waiting list once the window is ready and open.
    void OpenWaitingDocuments();
    bool HasWaitingDocuments() const { return m_documentsWaiting; }
    // A reopen (start without files): to the front unless
    // "Settings"/"MainWindowShownAtStartup" begins with '0'.
    void Reopen();
    // The paths the open-file operation was handed, in order.
    const std::vector<std::string>& OpenedFiles() const { return m_openedFiles; }
    std::uint8_t RecordMode() const { return m_recordMode; }
    const LDictationList& DictationList() const { return m_dictationList; }

    // ---- LMainWindow --------------------------------------------------------------
    void Preferences() override;
    void OpenFile(const char* path) override;
    int RunRemoteCommand(int count, const char* const* args, char* reply) override;

    // ---- LWindow ---------------------------------------------------------------
    void OnCreate() override;
    void OnDestroy() override;
    void UpdateControls() override;

    // ---- LTaskContext (the main thread's own work) ----------------------------------
    bool IsCancelled() override;
    int Sleep(std::uint32_t ms) override;
    int WaitSignal(LSignalObject& signal, std::uint32_t ms) override;
    int WaitPollSet(LPollSet& set, std::uint32_t ms) override;
    void ReportMessage(const char* text) override;
    void SetStatusText(const char* text, int line) override;

    // ---- notices from other threads, drops, lists, timers -----------------------------
    void OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) override;
    bool OnDrop(const LDragDropRecord& record) override;
    void OnLabelEditEnded(std::int64_t controlId, const char* text) override;
    void OnTimer(int id) override;
    // An undone or redone change of the dictation (caret: the notes editor's).
    void OnUndoRefresh(LDictation& dictation, std::uint32_t caret);

    // Transport, set-up, notifications and the disk monitor
    // (declarations and members of these parts go here)

    // Dictation list, notes, new dictations and sending
    // ---- the list and the notes pane (main_dialog_list.cpp) -------------------------
    // OnCreate calls it: the dictation list (100) with its columns, images,
    // commands, sorter and label editing, and the notes view (151); both are
    // placed later by the layout. Then the list is filled.
    void CreateListControls();
    // OnDestroy calls it: keeps the column widths and lets go of the list's
    // handlers.
    void DestroyListControls();
    // The list and notes commands of these parts (selection 3999, priority,
    // delete, undo and redo, the notes edits, columns, send, new dictation):
    // true when the id was one of them.
    bool OnListCommand(std::uint32_t command, std::uint32_t detail);
    // Null unless the controls are up and exactly one row is selected; id
    // gets the row's list id (-1 first).
    LDictation* GetSelectedDictation(std::int32_t& id);
    LDictation* GetSelectedDictation();
    // The first row whose dictation has the file number; -1 when none.
    int FindRowByFileNumber(std::uint32_t fileNumber);
    int AddDictationRow(LDictation* dictation);
    // Columns 1 to 5, the notes pane and the row's image.
    void FillRow(int row, LDictation* dictation);
    void AddAndSelect(LDictation* dictation);
    void RefreshDictationRow(LDictation* dictation);
    // Reloads the Current folder into the list.
    void RefreshList();
    // Shows the selected dictation: notes, length, position at its end.
    void ShowSelectedDictation();
    // Writes pending notes into the selected dictation (with an undo step).
    void CommitNotes();
    // The end of an in-place edit of a row's name.
    void RenameRow(int row, const char* text);
    void SetPriority(std::uint8_t value);
    void CyclePriority();
    void SelectNext();
    void SelectPrevious();
    void DeleteSelected(bool confirm);
    void DeleteMarkedRegion();
    void UndoRedo(bool undo);
    // Column n (1..5) shown or hidden; column 0 always shows.
    void ToggleColumn(int column);
    void ApplyColumnsAndNotes();
    bool NotesChanged() const { return m_notesChanged; }

    // ---- new dictations (main_dialog_new.cpp) ----------------------------------------
    // The new dictation's file number; 0 when none was made or the prompts
    // were cancelled.
    std::uint32_t NewDictation();
    void ApplyPromptValue(const char* section, LDictation* dictation, const char* value);
    // Writes or replaces the element "<tag>value</tag>" at the front of the
    // selected dictation's notes.
    void SetNotesTag(const char* tag, const char* value);

    // ---- sending (main_dialog_send.cpp) ----------------------------------------------
    // The recipients' menu items: recipient n (0..254) is this + n, a range
    // no other command uses.
    static constexpr std::uint32_t kSendToRecipientFirst = 7700;
    // Sends every selected dictation to the recipient (0-based index).
    bool SendSelected(std::uint8_t recipient);
    bool SendToDefault();
    bool SendToNewRecipient();
    bool RunRecipientProperties(LWindow* parent, std::uint8_t index);
    // The recipients' pop-up menu at the mouse.
    void ShowSendMenu();
    // The can-close check: asks while the send queue's worker still sends.
    bool CanClose() override;
    bool CanCloseWhileSending();
    // Stops the send queue's worker, its current send cancelled, within a
    // bounded wait (the record stays queued for the next run).
    void StopSendQueue();

    // The label-edit and undo-refresh calls of the window land here.
    void ListLabelEditEnded(std::int64_t controlId, const char* text);
    void ListUndoRefresh(LDictation& dictation, std::uint32_t caret);

private:
    bool HandleNotesCommand(std::uint32_t command);
    bool OnSendCommand(std::uint32_t command);
    void SaveHiddenColumns(std::uint32_t mask);
    void ChangeSelectedPriorities(bool cycle, std::uint8_t value);
    void SelectNeighbour(int step);
    void ResortAndShowSelected();
    // The rows of the Current folder's dictations, sorted.
    void FillList();
    // Shows the text in the notes pane unless it shows it already.
    void ShowNotes(const char* text);
    // The transport as these parts use it.
    void ListStopTransport();
    bool ListIsPlaying();
    void ListPlaySelected();
    // The selected dictation's length: time display, slider, position at the end.
    void ListShowLength(LSoundTime lengthMs);
    void ListPlayTone(int tone);

    bool m_notesChanged = false;
    // Typed notes are written a second after the last change.
    QTimer m_notesTimer;

private:
    // In the order of construction. The free-disk-space monitor comes first
    // with the disk monitor's part, the input-device manager after the
    // recorder with the controllers, the help links with the help menu's
    // entries; values whose role belongs to a later part come with it.
    std::int32_t m_transportState = 0;
    LToolTip m_toolTip;
    LSoundPlayerTemplate<LSoundPlayerLLCA> m_player;
    VDSoundRecorder m_recorder;
    LDBDisplayHorizontal m_levelMeter;
    std::int32_t m_playSpeed = 1;
    std::uint8_t m_recordMode = kLRecordModeOverwrite;
    LDictationAudioCutList m_recordingUndoBase;
    std::uint32_t m_lastKeyTimeMs = 0;
    std::int32_t m_selectedDictationId = -1;
    LDictationList m_dictationList;
    LGuiHourGlass* m_waitCursor = nullptr;
    LGuiIcon m_icon374;
    LGuiIcon m_icon389;
    LGuiIcon m_icon375;
    LHMoveBar m_notesDivider;
    LToolBar m_mainToolBar;
    bool m_uiReady = false;
    LdB<signed char> m_playVolume = 0;
    LToolBar m_smallPlaybackToolBar;

    // Start-up state of this port: the send queue, the waiting documents.
    std::unique_ptr<LSendQueueThread> m_sendQueue;
    bool m_documentsWaiting = false;
    std::vector<std::string> m_waitingDocuments;
    std::vector<std::string> m_openedFiles;
};
