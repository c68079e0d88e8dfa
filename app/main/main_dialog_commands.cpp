// The main window's command table: every id its controls, menus, keys,
// timers and status bar send, what each does, and the enabling of the
// controls and menu items that send them.
#include <algorithm>
#include <memory>
#include <string>

#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/dialogs/preferences/preferences_settings.h"
#include "app/main/archive_window.h"
#include "app/main/dock_transfer_window.h"
#include "app/main/folder_import.h"
#include "app/main/frame_services.h"
#include "app/main/main_dialog.h"
#include "app/main/run_count_offers.h"
#include "audio/engine/tone_settings.h"
#include "audio/engine/confirmation_tones.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/cocoa_window.h"

namespace {

// The Preferences' first page, and the openers of pages 1 to 7 (no 3004).
constexpr std::uint32_t kPreferencesPageCommands[] = {3002, 3003, 3005, 3006, 3007, 3008, 3009};

// Pairs a command id with the single bit that command flips in the main toolbar's button setting.
struct ButtonSetBit {
    std::uint32_t command;
    int bit;
};
// For example, command 6003 flips bit 16 and command 6021 flips bit 2. An id that appears in no
// row falls through to the later tables.
constexpr ButtonSetBit kMainButtonSetBits[] = {{6001, 1}, {6003, 16}, {6004, 32}, {6006, 128}, {6021, 2}};

// The import's questions and its cable dictation, answered by the window.
class MainDialogDockHost : public LDockImportHost {
public:
    explicit MainDialogDockHost(MainDialog& dialog)
        : m_dialog(dialog) {}
    LWindow* ImportWindow() override { return &m_dialog; }
    bool LoadFile(const char* path, bool autoSend) override { return m_dialog.LoadFile(path, autoSend); }
    void SetImporting(bool importing) override { m_dialog.SetImportBusy(importing); }
    LDictation* RecordFromCable() override { return LRunDockWindow(&m_dialog); }
    // The raw pointer is read before the call because AddListedDictation receives the unique_ptr
    // by reference and can take it over. When the add fails, false is returned and nothing is
    // selected.
    bool AddCableDictation(std::unique_ptr<LDictation>&& dictation) override {
        LDictation* added = dictation.get();
        if (!m_dialog.AddListedDictation(dictation)) return false;
        m_dialog.AddAndSelect(added);
        return true;
    }

private:
    MainDialog& m_dialog;
};

}  // namespace

// ---- the table -------------------------------------------------------------------------------

void MainDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    // Transport ids are claimed before the switch, so none of them reaches the tables below.
    if (OnTransportCommand(command)) return;
    switch (command) {
    case kVDPositionSliderId: SetPositionFromSlider(); return;
    case kVDCommandVolume: ApplyPlayVolume(); return;
    case kVDCommandToggleHotKeys: ToggleHotKeys(); return;
    case kVDCommandSaveAs: SaveDictationAs(); return;
    case kVDCommandExportNotes: ExportNotes(); return;
    case kVDCommandNotesInEditor: OpenNotesInEditor(); return;
    case kVDCommandEditAudio: EditWithSoundEditor(); return;
    case kVDCommandBackupAudio: BackupAudio(); return;
    case kVDCommandReport: GenerateReport(); return;
    case kVDCommandLoadFiles: LoadFiles(false); return;
    case kVDCommandLoadAndSend: LoadAndSend(); return;
    case kVDCommandAttach: AddAttachments(); return;
    case kVDCommandAttachmentList: ShowAttachmentList(); return;
    case kVDCommandNew:
        BringToFront();
        NewDictation();
        return;
    case kVDCommandRename: RenameSelected(); return;
    case kVDCommandArchive: RunArchive(); return;
    case kVDCommandDock:
    case kVDCommandDockMenu:
    case kLDockCommandCable:
    case kLDockCommandFiles: RunDockCommand(command); return;
    case kVDCommandShowNotes: ToggleNotesPane(); return;
    case kVDCommandSelectAll: SelectAllCommand(); return;
    case kVDCommandNotesSelectAll:
        LSetFocus(this, kVDNotesViewId);
        LEditViewSelectAll(this, kVDNotesViewId);
        return;
    case kVDCommandListMenu: ShowListMenu(); return;
    case kVDCommandColumnMenu: ShowColumnMenu(); return;
    case kVDCommandNotesMenu: ShowNotesMenu(); return;
    case kVDCommandPreferencesFirstPage:
    case kCommandPreferences: OpenPreferencesPage(0); return;
    case kVDCommandInfoBarClose:
        // Hide is called only while the bar is shown, so a repeated close does nothing.
        if (InfoBar().IsShown()) InfoBar().Hide();
        return;
    case kLOfferCommandAudioEditor:
    case kLOfferCommandTranscriptionPlayer:
    case kLOfferCommandAudioConverter: LaunchOfferedProgram(command); return;
    case kVDCommandUpdateCheck: LCheckForUpdateInteractive(this); return;
    // The dock menu's Quit is the quit request as well.
    case kVDCommandFrameQuit:
    case kVDCommandDockQuit: QuitRequest(); return;
    case kVDCommandShowWindow: BringToFront(); return;
    default: break;
    }
    // A page id's index in the array plus one is the page opened. For example, 3005 sits at index
    // 2 and opens page 3, and 3002 at index 0 opens page 1.
    for (std::size_t page = 0; page < std::size(kPreferencesPageCommands); ++page)
        if (command == kPreferencesPageCommands[page]) return OpenPreferencesPage(static_cast<int>(page) + 1);
    for (const ButtonSetBit& set : kMainButtonSetBits)
        if (command == set.command) return FlipButtonSetting(kLMainToolbarButtons, set.bit);
    // The offset from the first id in the range is the bit's index. For example, the first id plus
    // 3 flips bit value 8 of the small toolbar's setting.
    if (command >= kVDCommandSmallButtonSetFirst && command <= kVDCommandSmallButtonSetLast)
        return FlipButtonSetting(kLSmallToolbarButtons, 1 << (command - kVDCommandSmallButtonSetFirst));
    // Only list commands get the detail value; anything still unclaimed after this goes to the
    // frame.
    if (OnListCommand(command, detail)) return;
    // An id of no table here is the frame's, without the detail.
    LMainWindow::OnCommand(command, 0);
}

void MainDialog::OpenPreferencesPage(int page, bool openWizard) {
    // The sheet may change the devices, the hot keys and the tones: they rest
    // while it is open and start again from the settings it leaves.
    if (IsRecording() && kLStoppedTone.On()) LPlayBundledWavNumber(kToneStopped);
    // Read before StopTransport, which would otherwise always report nothing playing.
    const bool wasPlaying = m_transport.IsPlaying();
    SuspendDesktopInput();
    StopTransport();
    // The repeating stop-tone timer is cancelled while the sheet is open. It is restarted at 7000
    // ms afterwards only if nothing was playing before and both tone settings are still on.
    KillTimer(kVDTimerStoppedTone);
    LShowPreferences(this, page, Controllers(), openWizard);
    SetTooltips();
    ResumeDesktopInput();
    if (!wasPlaying && kLStoppedTone.On() && kLStoppedToneRepeat.On()) SetTimer(kVDTimerStoppedTone, 7000);
    // The stored volume may be out of range, so it is clamped to -127..127 before the edit field
    // and the transport see it. For example, a stored 200 becomes 127.
    const int volume = std::clamp(kLPlayVolume.Read(), -127, 127);
    LSetDBEditValue(this, kVDVolumeEditId, volume);
    m_transport.SetPlayVolume(volume);
}

void MainDialog::RenameSelected() {
    // Renaming needs exactly one selected row; zero or several selected rows do nothing.
    if (LListViewGetSelectedCount(this, kLDictationListControlId) != 1) return;
    LListViewEditSelectedLabel(this, kLDictationListControlId);
}

void MainDialog::SelectAllCommand() {
    // Focus in the notes wins over the list: Select All then selects the notes' text, never the
    // dictations.
    if (LIsControlFocused(this, kVDNotesViewId)) {
        LEditViewSelectAll(this, kVDNotesViewId);
        return;
    }
    if (IsListShown()) LListViewSelectAll(this, kLDictationListControlId);
}

void MainDialog::ToggleNotesPane() {
    // The setting is flipped first so that ApplyColumnsAndNotes and UpdateLayout read the new
    // value.
    kLViewNotes.Write(!kLViewNotes.On());
    ApplyColumnsAndNotes();
    UpdateLayout();
}

void MainDialog::RunArchive() {
    StopTransport();
    LRunArchiveWindow(this);
    // The list is reloaded after the archive window returns.
    RefreshList();
}

void MainDialog::RunDockCommand(std::uint32_t command) {
    // The host lives on the stack only for this one call. An id that is none of the four dock ids
    // does nothing.
    MainDialogDockHost host(*this);
    switch (command) {
    case kVDCommandDock: LDockImportRun(host); return;
    case kVDCommandDockMenu: host.OfferMethods(); return;
    case kLDockCommandCable: LDockImportFromCable(host); return;
    case kLDockCommandFiles: LDockImportScan(host); return;
    default: return;
    }
}

void MainDialog::FlipButtonSetting(const LIntSetting& buttons, int bit) {
    // XOR flips only the given bit. For example, a setting of 6 with bit 2 becomes 4, and with bit
    // 2 again becomes 6.
    buttons.Write(buttons.Read() ^ bit);
}

// ---- enabling --------------------------------------------------------------------------------

void MainDialog::UpdateControls() {
    // Nothing is enabled or disabled while the list is hidden.
    if (!IsListShown()) return;
    EnableCommandControls();
}

void MainDialog::EnableCommandControls() {
    const int rows = LListViewGetRowCount(this, kLDictationListControlId);
    const int selected = LListViewGetSelectedCount(this, kLDictationListControlId);
    const bool one = selected == 1;
    const bool some = selected >= 1;
    // The per-dictation flags need exactly one selection; with several selected, every flag
    // derived from the dictation is false.
    LDictation* dictation = one ? GetSelectedDictation() : nullptr;
    const std::int32_t rate = dictation ? static_cast<std::int32_t>(dictation->header.sampleRate) : 0;
    // With no dictation or a sample rate below 1, the length is taken as 0 and never computed, so
    // audio stays false.
    const std::int64_t duration = dictation && rate >= 1 ? DictationLengthMs(*dictation) : 0;
    const bool audio = one && duration > 0;
    const bool recording = IsRecording();
    // With one dictation and no recording running, the position is compared with the length.
    // Otherwise "at end" means the record mode appends at the end.
    const bool atEnd = dictation && !recording ? Position() == duration : RecordMode() == kLRecordModeAtEnd;
    const bool canUndo = dictation && dictation->undoHistory.CanUndo();
    const bool canRedo = dictation && dictation->undoHistory.CanRedo();
    const bool notes = dictation && !dictation->notes.IsEmpty();
    // Winding is offered only for audio outside a recording: backward when away from 0, forward
    // when not at the end.
    const bool backward = audio && Position() != 0 && !recording;
    const bool forward = audio && !atEnd && !recording;

    // The transport row, unless a recording is being finished.
    if (!m_transport.EndingRecording()) {
        auto enable = [this](std::int64_t id, bool on) { LEnableView(LGetControl(RootView(), id), on); };
        enable(kVDCommandPlay, audio);
        // A first recording into an empty dictation has no audio yet and
        // must still be stoppable.
        enable(kVDCommandStop, audio || (one && TransportState() != kVDTransportStopped));
        enable(kVDCommandGoToStart, backward);
        enable(kVDCommandRewind, backward);
        enable(kVDCommandFastForward, forward);
        enable(kVDCommandGoToEnd, forward);
    }
    LEnableView(LGetControl(RootView(), kVDNotesViewId), one);
    LSetEditViewPrompt(this, kVDNotesViewId,
                       audio ? "<Type notes for the currently selected dictation here>"
                             : "<After you have recorded some audio you can type notes for your dictation here>");
    // The meter shows the input of any recording, the first take into an
    // empty dictation too: it tells whether the microphone is heard.
    LEnableView(LGetControl(RootView(), kVDLevelMeterId), audio || recording);
    LEnableView(LGetControl(RootView(), kVDPositionSliderId), audio);
    LEnableView(LGetControl(RootView(), kVDTimeDisplayId), one);

    // A dictation without audio has nothing to send.
    const bool sendable = some && SelectedHaveAudio(false);
    ToolBar().EnableItem(kVDCommandSendDefault, sendable);
    // These toolbar items act on a single dictation, so they need exactly one selected row.
    for (std::uint32_t command : {kVDCommandAttach, kVDCommandRename, kVDCommandEditAudio, kVDCommandSaveAs})
        m_mainToolBar.EnableItem(static_cast<std::int32_t>(command), one);
    m_mainToolBar.EnableItem(kVDCommandDelete, some);
    m_mainToolBar.EnableItem(kVDCommandUndo, canUndo);
    m_mainToolBar.EnableItem(kVDCommandRedo, canRedo);

    // Select All is offered only while some row is unselected. For example, 3 rows with 3 selected
    // disables it, and 0 rows always disables it.
    EnableMenuCommand(kVDCommandSelectAll, rows > 0 && selected < rows);
    EnableMenuCommand(kVDCommandReport, rows > 0);
    for (std::uint32_t command : {kVDCommandRename, kVDCommandSaveAs, kVDCommandAttach, kVDCommandAttachmentList,
                                  kVDCommandEditAudio, 2055u, 2056u, 2057u})
        EnableMenuCommand(command, one);
    for (std::uint32_t command : {kVDCommandPlay, kVDCommandSpeedHalf, kVDCommandSpeedNormal, kVDCommandSpeedFast})
        EnableMenuCommand(command, audio);
    EnableMenuCommand(kVDCommandGoToStart, backward);
    EnableMenuCommand(kVDCommandRewind, backward);
    // Unlike the toolbar buttons, the menu's forward items need only one selection and not being
    // at the end, whether or not there is audio or a recording.
    EnableMenuCommand(kVDCommandFastForward, one && !atEnd);
    EnableMenuCommand(kVDCommandGoToEnd, one && !atEnd);
    EnableMenuCommand(kVDCommandStop, one && TransportState() != kVDTransportStopped);
    EnableMenuCommand(kVDCommandNotesInEditor, notes);
    EnableMenuCommand(kVDCommandExportNotes, notes);
    for (std::uint32_t command : {kVDCommandDelete, 1041u, 1042u, 1043u, kVDCommandBackupAudio})
        EnableMenuCommand(command, some);
    EnableMenuCommand(kVDCommandSendDefault, sendable);
    EnableMenuCommand(kVDCommandSendMenu, sendable);

    // Undo and Redo name the step they would take.
    char name[260] = {};
    std::string title = "Undo";
    // When canUndo is true, dictation is non-null. The name is appended only when non-empty, so an
    // unnamed step leaves the title as plain "Undo".
    if (LUndoCommand* step = canUndo ? dictation->undoHistory.GetUndoCommand() : nullptr) {
        step->GetName(name);
        if (name[0]) title += std::string(" ") + name;
    }
    SetMenuCommandTitle(kVDCommandUndo, title.c_str());
    EnableMenuCommand(kVDCommandUndo, canUndo);
    title = "Redo";
    // The buffer is cleared so that Redo never shows the name left by the Undo step.
    name[0] = 0;
    if (LUndoCommand* step = canRedo ? dictation->undoHistory.GetRedoCommand() : nullptr) {
        step->GetName(name);
        if (name[0]) title += std::string(" ") + name;
    }
    SetMenuCommandTitle(kVDCommandRedo, title.c_str());
    EnableMenuCommand(kVDCommandRedo, canRedo);
}
