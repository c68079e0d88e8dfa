// MainDialog: the program's main window. It derives from the frame
// LMainWindow, holds the toolbars, the menus, the keys and the controllers,
// and owns its parts (app/main/main_dialog/), each with one host interface
// that the window implements:
//   transport.h       VDTransport: record, play, the fast moves, the
//                     player's and the recorder's reports
//   status_area.h     VDStatusArea: the status bar's message part
//   dictation_list.h  VDDictationListPart: the rows, sorting, renaming,
//                     loading, drops and new dictations
//   notes_pane.h      VDNotesPane: the notes editor and its delayed write
//   send_commands.h   VDSendCommands: the send commands and the send queue
//   remote_verbs.h    VDRemoteVerbs: the verbs a second start hands over
// A menu, toolbar or key command arrives at OnCommand
// (main_dialog_commands.cpp), which hands it to the transport first and then
// by its id to the part or the window's own code; the menus are built in
// main_dialog_menus.cpp and the key table is in main_dialog_keys.cpp.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/free_disk_space.h"
#include "app/main/main_dialog/dictation_list.h"
#include "app/main/main_dialog/notes_pane.h"
#include "app/main/main_dialog/send_commands.h"
#include "app/main/main_dialog/status_area.h"
#include "app/main/main_dialog/transport.h"
#include "app/main/main_window.h"
#include "devices/hot_keys_registration.h"
#include "devices/input_device_manager.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_segments.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/task_context.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/lists/list_sorter.h"
#include "ui/controls/lists/list_view.h"
#include "ui/controls/containers/splitter_bar.h"
#include "ui/controls/buttons/toolbar.h"
#include "ui/window/gui_image.h"
#include "ui/window/menus.h"
#include "ui/window/tray_icon.h"
#include "ui/window/view_base.h"
#include "ui/window/window_timers.h"

class LDesktopNotifier;
class LDictation;
class LGuiHourGlass;
struct LPromptSettings;
class LSendQueueThread;

// The dictation list's control id (kLDictationListControlId) comes with the list.
// The record modes (kLRecordModeAtEnd ...) come with the transport.

class MainDialog : public LMainWindow,
                   public LTaskContext,
                   // The send queue's messages about a dictation.
                   public LDictationReportListener,
                   public LQueuedNotifyDataHandler,
                   // The hot keys and the controllers reach it through
                   // InputHooks (main_dialog_keys.cpp).
                   public LCoolButtonContainer,
                   public LTimerOwner
// The notes view's context menu and the input-device listener come with
// the notes pane and the controllers; the list's sorter, label editing and
// the window's file drops with the list (VDDictationListPart).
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
    std::uint8_t RecordMode() const { return m_transport.RecordMode(); }
    const LDictationList& DictationList() const { return m_list.Dictations(); }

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
    LResult Sleep(std::uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, std::uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, std::uint32_t ms) override;
    void ReportMessage(const char* text) override;
    void SetStatusText(const char* text, int line) override;
    void ReportDictationMessage(const LDictationReport& about, const char* text) override;
    // The dictation's name as it is now: as the list shows it, else as its
    // record in the Current or Send folder has it, else as the report had it.
    std::string DictationNameNow(const LDictationReport& about) const;

    // ---- notices from other threads, drops, lists, timers -----------------------------
    void OnNotifyData(std::uint32_t code, const void* bytes, std::uint64_t lengthOrInt) override;
    // A dictation a failed send has moved back to the Current folder gets
    // its row again.
    void ListReturnedDictation(const std::string& path);
    bool OnDrop(const LDragDropRecord& record) { return m_list.OnDrop(record); }
    void OnLabelEditEnded(std::int64_t controlId, std::uint64_t rowData, const char* text) {
        m_list.OnLabelEditEnded(controlId, rowData, text);
    }
    void OnTimer(int id) override;
    // An undone or redone change of the dictation (caret: the notes editor's).
    void OnUndoRefresh(LDictation& dictation, std::uint32_t caret);

    // Transport, set-up, notifications and the disk monitor
    //
    // The transport (VDTransport, main_dialog/transport.h) records into and
    // plays the selected dictation; the calls below hand on to it. The
    // status area (VDStatusArea, main_dialog/status_area.h) shows the jobs'
    // status lines and messages in part 0 of the status bar.

    // Transport states.
    static constexpr std::int32_t kVDTransportStopped = static_cast<std::int32_t>(VDTransportState::kStopped);
    static constexpr std::int32_t kVDTransportPlaying = static_cast<std::int32_t>(VDTransportState::kPlaying);
    static constexpr std::int32_t kVDTransportRecording = static_cast<std::int32_t>(VDTransportState::kRecording);
    static constexpr std::int32_t kVDTransportFastForward = static_cast<std::int32_t>(VDTransportState::kFastForward);
    static constexpr std::int32_t kVDTransportFastForwardFromStop =
        static_cast<std::int32_t>(VDTransportState::kFastForwardFromStop);
    static constexpr std::int32_t kVDTransportRewind = static_cast<std::int32_t>(VDTransportState::kRewind);
    static constexpr std::int32_t kVDTransportRewindFromStop =
        static_cast<std::int32_t>(VDTransportState::kRewindFromStop);

    // Commands of the transport, the set-up and the status bar.
    static constexpr std::uint32_t kVDCommandRecord = VDTransport::kCommandRecord;
    static constexpr std::uint32_t kVDCommandPlay = VDTransport::kCommandPlay;
    static constexpr std::uint32_t kVDCommandStop = VDTransport::kCommandStop;
    static constexpr std::uint32_t kVDCommandStopAll = VDTransport::kCommandStopAll;
    static constexpr std::uint32_t kVDCommandSpeedHalf = VDTransport::kCommandSpeedHalf;
    static constexpr std::uint32_t kVDCommandSpeedNormal = VDTransport::kCommandSpeedNormal;
    static constexpr std::uint32_t kVDCommandSpeedFast = VDTransport::kCommandSpeedFast;
    static constexpr std::uint32_t kVDCommandGoToStart = VDTransport::kCommandGoToStart;
    static constexpr std::uint32_t kVDCommandRewind = VDTransport::kCommandRewind;
    static constexpr std::uint32_t kVDCommandFastForward = VDTransport::kCommandFastForward;
    static constexpr std::uint32_t kVDCommandGoToEnd = VDTransport::kCommandGoToEnd;
    static constexpr std::uint32_t kVDCommandToggleHotKeys = 2025;
    static constexpr std::uint32_t kVDCommandRecordOverwrite = VDTransport::kCommandRecordOverwrite;
    static constexpr std::uint32_t kVDCommandRecordInsert = VDTransport::kCommandRecordInsert;
    static constexpr std::uint32_t kVDCommandRecordAtEnd = VDTransport::kCommandRecordAtEnd;
    static constexpr std::uint32_t kVDCommandRecordModeOverwrite = VDTransport::kCommandRecordModeOverwrite;
    static constexpr std::uint32_t kVDCommandRecordModeInsert = VDTransport::kCommandRecordModeInsert;
    static constexpr std::uint32_t kVDCommandRecordModeAtEnd = VDTransport::kCommandRecordModeAtEnd;
    static constexpr std::uint32_t kVDCommandRecordModeMenu = 1060;
    static constexpr std::uint32_t kVDCommandPlayFromStart = VDTransport::kCommandPlayFromStart;
    static constexpr std::uint32_t kVDCommandRewindDown = VDTransport::kCommandRewindDown;
    static constexpr std::uint32_t kVDCommandRewindUp = VDTransport::kCommandRewindUp;
    static constexpr std::uint32_t kVDCommandFastForwardDown = VDTransport::kCommandFastForwardDown;
    static constexpr std::uint32_t kVDCommandFastForwardUp = VDTransport::kCommandFastForwardUp;
    static constexpr std::uint32_t kVDCommandVolume = 9000;
    static constexpr std::uint32_t kVDCommandControllerStatus = 3002;
    static constexpr std::int64_t kVDPositionSliderId = 253;
    static constexpr std::int64_t kVDTimeDisplayId = 252;
    static constexpr std::int64_t kVDLevelMeterId = 251;
    static constexpr std::int64_t kVDVolumeLabelId = 6201;
    static constexpr std::int64_t kVDVolumeEditId = 6202;
    static constexpr std::int64_t kVDNotesViewId = 151;
    static constexpr std::int64_t kVDNotesSplitterId = 301;
    static constexpr std::int64_t kVDSmallToolBarId = 101;
    // The transport's image buttons, left to right.
    static constexpr std::int64_t kVDTransportButtonIds[7] = {2002, 2001, 2003, 2021, 2022, 2023, 2024};

    // Window timers.
    static constexpr int kVDTimerStartUp = 1;
    static constexpr int kVDTimerStoppedTone = VDTransport::kTimerStoppedTone;
    static constexpr int kVDTimerBanner = VDStatusArea::kTimerBanner;
    static constexpr int kVDTimerDataFolderReset = 6;
    static constexpr int kVDTimerMessageHold = VDStatusArea::kTimerMessageHold;
    static constexpr int kVDTimerVolume = VDTransport::kTimerVolume;

    // ---- transport (VDTransport; main_dialog_transport.cpp) ----
    // The transport's share of the command ids; false for any other id.
    bool OnTransportCommand(std::uint32_t command);
    // Records into the selected dictation (a new one when none is selected)
    // in the mode; Record while recording stops. The dictation's file
    // number, 0 when nothing was started.
    std::uint32_t Record(std::uint8_t mode) { return m_transport.Record(mode); }
    void PlaySelected() { m_transport.PlaySelected(); }
    bool StartPlayback(const LSoundSource& reader) { return m_transport.StartPlayback(reader); }
    // Stops the player and ends a recording (waiting for its chain).
    void StopTransport() { m_transport.Stop(); }
    void Rewind() { m_transport.Rewind(); }
    void FastForward() { m_transport.FastForward(); }
    void EndFastMove() { m_transport.EndFastMove(); }
    void GoToStart() { m_transport.GoToStart(); }
    void GoToEnd() { m_transport.GoToEnd(); }
    void SkipBack() { m_transport.SkipBack(); }
    void SkipForward() { m_transport.SkipForward(); }
    void SetPosition(std::int64_t ms) { m_transport.SetPosition(ms); }
    void UpdateTransportButtons() { m_transport.UpdateButtons(); }
    void LoadRecordMode() { m_transport.LoadRecordMode(); }
    void SetRecordMode(std::uint8_t mode) { m_transport.SetRecordMode(mode); }
    void ShowRecordModeMenu();
    void SetPlaySpeed(std::int32_t speed) { m_transport.SetPlaySpeed(static_cast<VDPlaySpeed>(speed)); }
    void LoadPlaySpeed() { m_transport.LoadPlaySpeed(); }
    // The slider (253) moved by the user.
    void SetPositionFromSlider() { m_transport.SetPositionFromSlider(); }
    // Recording into a dictation right now.
    bool IsRecording() { return m_transport.IsRecording(); }
    std::int32_t TransportState() const { return static_cast<std::int32_t>(m_transport.State()); }
    std::int64_t Position() const { return m_transport.Position(); }
    std::int64_t Length() const { return m_transport.Length(); }
    std::int32_t PlaySpeed() const { return static_cast<std::int32_t>(m_transport.PlaySpeed()); }
    // What the recording in progress has recorded so far (its last report).
    std::int64_t RecordedMs() const { return m_transport.RecordedMs(); }
    // A folder import runs: Record, Play and the fast moves do nothing.
    void SetImportBusy(bool busy) { m_transport.SetImportBusy(busy); }
    // Integer conversions of the transport (0 ms for a rate below 1).
    static std::int64_t FramesToMs(std::int64_t frames, std::int32_t rate) {
        return VDTransport::FramesToMs(frames, rate);
    }
    static std::int64_t MsToFrames(std::int64_t ms, std::int32_t rate) { return VDTransport::MsToFrames(ms, rate); }
    static std::int64_t DictationLengthMs(const LDictation& dictation) {
        return VDTransport::DictationLengthMs(dictation);
    }
    // "h:mm:ss.t" of the position display.
    static void FormatPosition(std::int64_t ms, char* out, std::size_t size) {
        VDTransport::FormatPosition(ms, out, size);
    }

    // ---- set-up, layout and preferences (main_dialog_setup.cpp) ----
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnResize(int widthPx, int heightPx) override;
    void LayoutMainDialog(int widthPx, int heightPx);
    void SetTooltips();
    // The play volume (6202) changed.
    void ApplyPlayVolume();

    // ---- notifications, timers and the status bar (main_dialog_notify.cpp) ----
    void SetProgress(double fraction) override;
    // The free-disk-space monitor's low (103) and sufficient (102) codes.
    void OnDiskSpaceNotice(std::uint32_t code);
    void OnDialogTimer(int id);
    // Part 0 of the status bar: the text composed of the two status lines
    // and the percentage, as shown last.
    const std::string& ShownStatusMessage() const { return m_status.ShownMessage(); }
    static std::string ProgramBanner() { return VDStatusArea::ProgramBanner(); }

private:
    // The transport's and the status area's way into the window
    // (main_dialog_transport.cpp, main_dialog_notify.cpp).
    class TransportHost;
    class StatusHost;
    std::unique_ptr<VDTransportHost> MakeTransportHost();
    std::unique_ptr<VDStatusAreaHost> MakeStatusHost();

    void CreateTransportControls();
    void DelayedStartUp();
    // The run count's offer of one of the maker's other programs in the
    // info bar, and the launch its button asks for (run_count_offers.cpp).
    void ShowRunCountOffer();
    void LaunchOfferedProgram(std::uint32_t command);

    VDThreadFreeDiskSpace m_freeDiskSpace;
    bool m_initialised = false;
    int m_notesDividerY = 0;
    // The notes pane's height in pixels, kept through window resizes; -1
    // until the layout takes it from the divider's position.
    int m_notesHeight = -1;
    // The divider's position is still the one read from the settings (no drag yet).
    bool m_notesDividerStored = true;
    std::unique_ptr<VDStatusAreaHost> m_statusHost{MakeStatusHost()};
    VDStatusArea m_status{*m_statusHost};

public:
    // Dictation list, notes, new dictations and sending
    // ---- the list and the notes pane (main_dialog/dictation_list.h, main_dialog_list.cpp) ----
    // The list (VDDictationListPart) does the work; these hand on to it.
    // OnCreate calls it: the dictation list (100) and the notes view (151),
    // placed later by the layout; then the list is filled.
    void CreateListControls() { m_list.Create(); }
    // OnDestroy calls it: keeps the column widths and lets go of the list's
    // handlers.
    void DestroyListControls() { m_list.Destroy(); }
    // The list and notes commands of these parts (selection 3999, priority,
    // delete, undo and redo, the notes edits, columns, send, new dictation):
    // true when the id was one of them.
    bool OnListCommand(std::uint32_t command, std::uint32_t detail);
    LDictation* GetSelectedDictation(std::int32_t& id) { return m_list.GetSelectedDictation(id); }
    LDictation* GetSelectedDictation() { return m_list.GetSelectedDictation(); }
    int FindRowByFileNumber(std::uint32_t fileNumber) { return m_list.FindRowByFileNumber(fileNumber); }
    int AddDictationRow(LDictation* dictation) { return m_list.AddDictationRow(dictation); }
    void FillRow(int row, LDictation* dictation) { m_list.FillRow(row, dictation); }
    void AddAndSelect(LDictation* dictation) { m_list.AddAndSelect(dictation); }
    void RefreshDictationRow(LDictation* dictation) { m_list.RefreshDictationRow(dictation); }
    void RefreshList() { m_list.RefreshList(); }
    void ShowSelectedDictation() { m_list.ShowSelectedDictation(); }
    // Writes pending notes into the selected dictation (with an undo step).
    void CommitNotes() { m_notesPane.Commit(); }
    bool RenameRow(int row, const char* text) { return m_list.RenameRow(row, text); }
    void SetPriority(std::uint8_t value) { m_list.SetPriority(value); }
    void CyclePriority() { m_list.CyclePriority(); }
    void SelectNext() { m_list.SelectNext(); }
    void SelectPrevious() { m_list.SelectPrevious(); }
    void DeleteSelected(bool confirm) { m_list.DeleteSelected(confirm); }
    void DeleteMarkedRegion() { m_list.DeleteMarkedRegion(); }
    void UndoRedo(bool undo) { m_list.UndoRedo(undo); }
    void ToggleColumn(int column) { m_list.ToggleColumn(column); }
    void ApplyColumnsAndNotes() { m_list.ApplyColumnsAndNotes(); }
    bool NotesChanged() const { return m_notesPane.IsChanged(); }

    // ---- new dictations (main_dialog/dictation_list.h) ----
    std::uint32_t NewDictation() { return m_list.NewDictation(); }
    void ApplyPromptValue(const LPromptSettings& prompt, LDictation* dictation, const char* value) {
        m_list.ApplyPromptValue(prompt, dictation, value);
    }
    void SetNotesTag(const char* tag, const char* value) { m_list.SetNotesTag(tag, value); }

    // ---- sending (main_dialog_send.cpp) ----------------------------------------------
    // The recipients' menu items: recipient n (0..254) is this + n, a range
    // no other command uses.
    static constexpr std::uint32_t kSendToRecipientFirst = VDSendCommands::kSendToRecipientFirst;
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

private:
    bool OnSendCommand(std::uint32_t command);
    // False when a selected dictation has no audio to send; tell names it
    // in a message box.
    bool SelectedHaveAudio(bool tell);
    void ResortAndShowSelected() { m_list.ResortAndShowSelected(); }

    // The notes pane (main_dialog/notes_pane.h) and the window as it sees it.
    class NotesHost;
    static std::unique_ptr<VDNotesPaneHost> MakeNotesHost(MainDialog& dialog);
    VDNotesPane m_notesPane{MakeNotesHost(*this)};

public:
    // Saving, loading and attachments
    //
    // Save As writes the selected dictation as ".dct", ".wav" or ".mp3";
    // the notes go to a text file or the desktop's text editor; "Edit" runs
    // the sound editor the user names ("Settings"/"ExternalEditor") on a WAV
    // copy and takes the edited audio back as one undoable step. Loading
    // turns audio files and containers into dictations of the Current
    // folder (a failed load leaves none); dropped files and folders load
    // the same way.
    static constexpr std::uint32_t kVDCommandSaveAs = 1044;
    static constexpr std::uint32_t kVDCommandAttach = 1045;
    static constexpr std::uint32_t kVDCommandAttachmentList = 1046;
    static constexpr std::uint32_t kVDCommandNotesInEditor = 1047;
    static constexpr std::uint32_t kVDCommandExportNotes = 1048;
    static constexpr std::uint32_t kVDCommandLoadFiles = 1051;
    static constexpr std::uint32_t kVDCommandLoadAndSend = 1052;
    static constexpr std::uint32_t kVDCommandBackupAudio = 1054;
    static constexpr std::uint32_t kVDCommandReport = 1055;
    static constexpr std::uint32_t kVDCommandEditAudio = 2058;

    // ---- save as, notes, external editing, backup, report (main_dialog_save.cpp) ----
    // True when a save job ran.
    bool SaveDictationAs();
    void ExportNotes();
    void OpenNotesInEditor();
    void EditWithSoundEditor();
    void BackupAudio();
    void GenerateReport();
    // Runs the editor on the file and waits for it to end; false (with a
    // message) when none is set or it could not start.
    bool RunSoundEditor(const char* file);

    // ---- loading (main_dialog/dictation_list.h; Load and Send: main_dialog_list.cpp) ----
    void LoadFiles(bool send) { m_list.LoadFiles(send); }
    // A recipient is asked for first when there is no default one.
    void LoadAndSend();
    bool LoadFile(const char* path, bool send) { return m_list.LoadFile(path, send); }
    void LoadFolderTree(const char* folder) { m_list.LoadFolderTree(folder); }
    bool LoadDroppedFiles(const LDragDropRecord& record) { return m_list.LoadDroppedFiles(record); }
    // The main window accepts files dropped from other programs.
    void AcceptFileDrops() { m_list.AcceptFileDrops(); }

    // ---- attachments (main_dialog_attachments.cpp) ----
    void AddAttachments();
    void ShowAttachmentList();

private:
    // In the order of construction. The free-disk-space monitor comes first
    // with the disk monitor's part, the input-device manager after the
    // recorder with the controllers, the help links with the help menu's
    // entries; values whose role belongs to a later part come with it.
    LToolTip m_toolTip;
    std::unique_ptr<VDTransportHost> m_transportHost{MakeTransportHost()};
    VDTransport m_transport{*m_transportHost};
    // The dictation list (main_dialog/dictation_list.h) and the window as it
    // sees it.
    class ListHost;
    static std::unique_ptr<VDDictationListHost> MakeListHost(MainDialog& dialog);
    VDDictationListPart m_list{MakeListHost(*this)};
    LGuiHourGlass* m_waitCursor = nullptr;
    LGuiIcon m_icon374;
    LGuiIcon m_icon389;
    LGuiIcon m_icon375;
    LHMoveBar m_notesDivider;
    LToolBar m_mainToolBar;
    bool m_uiReady = false;
    LToolBar m_smallPlaybackToolBar;

    // Sending and the send queue's worker (main_dialog/send_commands.h), and
    // the window as they see it. Then the waiting documents.
    class SendHost;
    static std::unique_ptr<VDSendCommandsHost> MakeSendHost(MainDialog& dialog);
    VDSendCommands m_send{MakeSendHost(*this)};
    bool m_documentsWaiting = false;
    std::vector<std::string> m_waitingDocuments;
    std::vector<std::string> m_openedFiles;

public:
    // ---- remote verbs (main_dialog_verbs.cpp, main_dialog/remote_verbs.h) ----
    // The verbs a second start hands over (RunRemoteCommand's "anything
    // else"), run in order on the live window by VDRemoteVerbs.
    int RunVerbs(int count, const char* const* args, char* reply);
    static bool IsNotesTagName(const char* tag);

private:
    // The window as the verbs see it.
    class VerbsHost;

public:
    // ---- keys, hot keys and controller actions (main_dialog_keys.cpp) ----
    // The window's key table: the menus' and tooltips' shortcuts come from
    // it too. Where two rows carry one key the first wins.
    static constexpr std::size_t kVDMainKeyCount = 28;
    static const LKeyToCommandMap* MainKeys();
    // A key held this long or more acts again on its release.
    static constexpr std::uint64_t kVDKeyHoldMs = 850;
    // Longer than the keyboard's delay before its first repeat (at most 660 ms
    // by default on X): a key still held repeats more often than this.
    static constexpr std::uint64_t kVDKeyRepeatGapMs = 1000;
    static constexpr int kVDTimerHotKeyRelease = 3;
    // LKeyHandler: the key table on press (a key already down is not acted
    // on again until it comes up: auto-repeat changes nothing); on release
    // the hold rule of the transport keys and the arrows.
    bool OnKeyDown(std::uint32_t code, std::uint32_t state = 0, std::uint32_t word = 0) override;
    bool OnKeyUp(std::uint32_t code, std::uint32_t state = 0, std::uint32_t word = 0) override;
    bool OnKeyRepeat(std::uint32_t code) override;
    // A system-wide hot key with its configured action (1-22; others do
    // nothing) went down or came up.
    void OnHotKeyAction(int action, bool pressed);
    // The hot-key action that runs the command, -1 for none.
    static int HotKeyActionOfCommand(std::uint32_t command);
    // A controller action (1-22) and how long its button was held.
    void OnControllerAction(std::uint32_t action, std::uint32_t heldMs);
    // The clock of the hold rule: monotonic milliseconds. Tests set their own.
    using KeyClock = std::function<std::uint64_t()>;
    void SetKeyClock(KeyClock clock) { m_keyClock = std::move(clock); }

private:
    // Minimises the window unless it is minimised.
    void MinimizeMainWindow();
    // To the front, and the program's other minimised windows back.
    void RestoreMainWindow();
    void StampKey();
    bool HeldLongEnough() const;
    bool HotKeyReleaseCheck(int action);
    void RunHotKeyAction(int action, int previous);
    bool ListHasFocus();
    bool FocusUsesArrows();

public:
    // ---- hot keys, sleep, plugs and controllers (main_dialog_keys.cpp) ----
    // What the USB watch sends on an arrival or removal.
    static constexpr std::uint32_t kVDCommandDevicesChanged = 7000;
    static constexpr int kVDTimerControllers = 8;
    // OnCreate: the hot keys (registered while "Hotkey"/"Enabled" is on)
    // and the sleep watch (9001 before the system sleeps).
    void StartDesktopInput();
    // The start-up step: the controller manager with its status in status
    // bar part 3, and the USB watch.
    void StartControllers();
    // OnDestroy: the hot keys, the controllers and the USB watch end.
    void StopDesktopInput();
    // Around the Preferences: the controllers stop and the hot keys are
    // given up; afterwards both start again from the settings.
    void SuspendDesktopInput();
    void ResumeDesktopInput();
    void ToggleHotKeys();
    // The controller's icon and tooltip into status bar part 3.
    void ShowControllerStatus();
    // A plugged or unplugged device: the controllers are listed again a
    // moment later (timer 8), while the window is the active one.
    void OnDevicesChanged(const LStringList& names) override;
    void OnDevicesRemoved(const LStringList& names) override;
    // Timers 3 and 8; false for the others.
    bool OnInputTimer(int id);
    // Null before StartDesktopInput and after StopDesktopInput.
    LInpDevManager* Controllers();
    LHotKeyClient* HotKeys();

private:
    class InputHooks;
    struct InputHooksDeleter {
        void operator()(InputHooks* hooks) const;
    };
    void OnControllerReport(bool newController);

    KeyClock m_keyClock;
    // When the table last handled a key or a hot key ran a transport action.
    std::uint64_t m_keyStampMs = 0;
    // The table key that is down (its repeats are swallowed), 0 for none,
    // and when it or one of its repeats last came: a key whose release went
    // to another window is taken as released once its repeats stop.
    std::uint32_t m_keyDown = 0;
    std::uint64_t m_keyDownSeenMs = 0;
    int m_hotKeyAction = -1;
    // The rewind-then-play memory of the controller actions.
    std::uint64_t m_rewindPlayMemory = 255;
    // A controller was announced and is not set up yet.
    bool m_newController = false;
    std::unique_ptr<InputHooks, InputHooksDeleter> m_inputHooks;

public:
    // ---- command table, menus and enabling (main_dialog_commands.cpp) ----
    // Every id the window accepts goes through OnCommand; one it does not
    // know goes on to the frame. UpdateControls enables the transport, the
    // toolbars, the notes pane and the menus by the selection and the
    // transport, and names the Undo and Redo items after their steps.
    static constexpr std::uint32_t kVDCommandNew = 1001;
    static constexpr std::uint32_t kVDCommandSendMenu = 1003;
    static constexpr std::uint32_t kVDCommandRename = 1004;
    static constexpr std::uint32_t kVDCommandDelete = 1005;
    static constexpr std::uint32_t kVDCommandSendDefault = 1006;
    static constexpr std::uint32_t kVDCommandArchive = 1022;
    static constexpr std::uint32_t kVDCommandDock = 300;
    static constexpr std::uint32_t kVDCommandDockMenu = 3020;
    static constexpr std::uint32_t kVDCommandShowNotes = 6030;
    static constexpr std::uint32_t kVDCommandUndo = 9401;
    static constexpr std::uint32_t kVDCommandRedo = 9402;
    static constexpr std::uint32_t kVDCommandSelectAll = 9403;
    static constexpr std::uint32_t kVDCommandNotesSelectAll = 2063;
    static constexpr std::uint32_t kVDCommandListMenu = 4001;
    static constexpr std::uint32_t kVDCommandColumnMenu = 4002;
    // The notes pane's right click (the pane's own menu).
    static constexpr std::uint32_t kVDCommandNotesMenu = 4007;
    static constexpr std::uint32_t kVDCommandPreferencesFirstPage = 3001;
    static constexpr std::uint32_t kVDCommandInfoBarClose = 3014;
    static constexpr std::uint32_t kVDCommandUpdateCheck = 981;
    static constexpr std::uint32_t kVDCommandFrameQuit = 1099;
    static constexpr std::uint32_t kVDCommandDockQuit = 801;
    static constexpr std::uint32_t kVDCommandShowWindow = 6000;
    static constexpr std::uint32_t kVDCommandMainButtonSetFirst = 6001;
    static constexpr std::uint32_t kVDCommandSmallButtonSetFirst = 6010;
    static constexpr std::uint32_t kVDCommandSmallButtonSetLast = 6018;

    // The menus' shortcuts: the window's key table, a key that two rows
    // carry kept on the first row only.
    static const LKeyToCommandMap* MenuKeys(std::size_t& count);
    // The Preferences on a page (0-based); the one place that opens them.
    // openWizard: the Controller Setup Wizard runs at once over the sheet.
    void OpenPreferencesPage(int page, bool openWizard = false);
    // The list is built and shows the Current folder.
    bool IsListShown() const { return m_initialised && m_uiReady; }
    // The dock menu of the desktop's tray, null when the desktop has no tray.
    LPopupMenu* DockMenu() { return m_dockMenu.get(); }
    // Fills a menu with the dock menu's items and enabling.
    void FillDockMenu(LPopupMenu& menu);
    void EnableDockMenu(LPopupMenu& menu);
    // The small toolbar above the list (Save As ... Edit).
    const LToolBar& SmallToolBar() const { return m_mainToolBar; }
    // Lists a dictation the cable brought (the list owns it then); false,
    // with the dictation left to the caller, when the list refuses it.
    bool AddListedDictation(std::unique_ptr<LDictation>& dictation) { return m_list.Dictations().Add(dictation); }

private:
    void CreateCommandMenus();
    void DestroyCommandMenus();
    void ShowListMenu();
    void ShowColumnMenu();
    void ShowNotesMenu();
    void RenameSelected();
    void SelectAllCommand();
    void ToggleNotesPane();
    void RunArchive();
    void RunDockCommand(std::uint32_t command);
    void FlipButtonSetting(const LIntSetting& buttons, int bit);
    void EnableCommandControls();

    std::unique_ptr<LPopupMenu> m_dockMenu;
    std::unique_ptr<LTrayIcon> m_trayIcon;

private:
    // The recorder's state beyond the window's own controls: the configured
    // controller's lights (its recorder states) and the badge on the
    // program's icon.
    void ShowRecorderState(VDRecorderShows state);

public:
    // ---- the desktop notices' click (main_dialog_keys.cpp) ----
    // The notifier of the window's notices (the new-controller notice); null
    // while the desktop input is stopped.
    LDesktopNotifier* Notifier();

private:
    // A click on a notice shows the window; after the new-controller notice
    // it opens the Preferences on the Control page with the wizard.
    void OnNoticeClicked();
};
