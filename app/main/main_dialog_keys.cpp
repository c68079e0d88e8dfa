// MainDialog: keys pressed in the window, the system-wide hot keys and the
// buttons of a dictation controller. The window's key table runs commands on
// press; the transport keys and hot keys follow the hold rule: held 850 ms
// or more they act again on release (recording or winding only while held),
// a shorter tap latches. The controller's rewind-then-play button remembers
// its last use to tell a tap from a hold.
#include <chrono>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/main/main_dialog.h"
#include "devices/hot_keys.h"
#include "foundation/debug_log.h"
#include "ui/window/accelerators.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/lists/list_view.h"
#include "ui/controls/prompts/notification_bubble.h"
#include "ui/window/dock_tile.h"
#include "ui/window/window_devices.h"

namespace {

// Virtual key codes of the keys the table names by position.
constexpr std::uint16_t kMainKeyF2 = 0x78;
constexpr std::uint16_t kMainKeyF5 = 0x60;
constexpr std::uint16_t kMainKeyF6 = 0x61;
constexpr std::uint16_t kMainKeyF7 = 0x62;
constexpr std::uint16_t kMainKeyF8 = 0x64;
constexpr std::uint16_t kMainKeyF9 = 0x65;
constexpr std::uint16_t kMainKeyF10 = 0x6D;
constexpr std::uint16_t kMainKeyHome = 0x73;
constexpr std::uint16_t kMainKeyEnd = 0x77;
constexpr std::uint16_t kMainKeyDown = 0x7D;
constexpr std::uint16_t kMainKeyUp = 0x7E;

// The modifier bits are ORed with the character code into one key word. For example, 'N' with
// kKeyCommand is the word for Command-N.
constexpr std::uint32_t MainKeyChar(char c, std::uint32_t modifiers = 0) {
    return modifiers | static_cast<std::uint32_t>(c);
}

// The command that quits, as the tray menu's Quit sends it.
constexpr std::uint32_t kMainCommandQuitRequest = 801;
// The delay after a hot-key press before the release check runs again.
constexpr int kHotKeyReleaseTimerMs = 250;
// The wait between a device change and the controller refresh.
constexpr int kControllerRefreshMs = 250;
// The status bar part that receives the controllers' text.
constexpr int kControllerStatusPart = 3;
// The icon's badges: recording, waiting for the voice, and none.
constexpr int kTileRecording = 388;
constexpr int kTileWaiting = 389;
constexpr int kTilePlain = 300;

// LTranslateAccelerator searches these kVDMainKeyCount rows for the pressed key word. Function
// keys are built from their virtual key and modifiers, and letters from their character and
// modifiers.
constexpr LKeyToCommandMap kMainDialogKeys[MainDialog::kVDMainKeyCount] = {
    {{MainKeyChar('N', kKeyCommand)}, 1001},
    {{MainKeyChar('S', kKeyCommand)}, 1006},
    {{MainKeyChar('E', kKeyCommand)}, 1003},
    {{MainKeyChar('S', kKeyCommand | kKeyShift)}, 1044},
    {{MainKeyChar(',', kKeyCommand)}, static_cast<std::int32_t>(kCommandPreferences)},
    {{LKeyWordForCode(kMainKeyF2)}, 1004},
    {{kKeyCommandDelete}, 1005},
    {{MainKeyChar('R', kKeyCommand)}, 1022},
    {{MainKeyChar('Z', kKeyCommand)}, 9401},
    {{MainKeyChar('Z', kKeyCommand | kKeyShift)}, 9402},
    {{MainKeyChar('A', kKeyCommand)}, 9403},
    {{LKeyWordForCode(kMainKeyF5)}, 2001},
    {{LKeyWordForCode(kMainKeyF5, kKeyCommand)}, 2031},
    {{LKeyWordForCode(kMainKeyF5, kKeyShift)}, 2033},
    {{LKeyWordForCode(kMainKeyF5, kKeyCommand | kKeyShift)}, 2032},
    {{LKeyWordForCode(kMainKeyF9)}, 2002},
    {{LKeyWordForCode(kMainKeyF10)}, 2012},
    {{MainKeyChar('S', kKeyCommand | kKeyOption)}, 2011},
    {{MainKeyChar('F', kKeyCommand | kKeyOption)}, 2013},
    {{kKeyEscape | kKeyShift}, 2003},
    {{LKeyWordForCode(kMainKeyHome)}, 2021},
    {{LKeyWordForCode(kMainKeyF7)}, 2022},
    {{LKeyWordForCode(kMainKeyF8)}, 2023},
    {{LKeyWordForCode(kMainKeyEnd)}, 2024},
    // Save As above has the same key and wins; the menu still shows it here.
    {{MainKeyChar('S', kKeyCommand | kKeyShift)}, 2055},
    {{MainKeyChar('E', kKeyCommand | kKeyShift)}, 2056},
    {{MainKeyChar('D', kKeyCommand | kKeyShift)}, 2057},
    {{MainKeyChar('D', kKeyCommand)}, 300},
};

// Maps a window command id to the hot-key action number that RunHotKeyAction and
// HotKeyReleaseCheck switch on. For example, command 2001 maps to action 3 and 2022 to action 7.
struct HotKeyCommandRow {
    std::uint32_t command;
    int action;
};
constexpr HotKeyCommandRow kHotKeyCommandRows[] = {
    {1001, 9}, {1006, 10}, {2001, 3}, {2002, 4},  {2003, 17}, {2021, 5},
    {2022, 7}, {2023, 8},  {2024, 6}, {2031, 12}, {2032, 13}, {2033, 14},
};

// Keeps only the key-code field of a key word. The result is 0 when that field is empty.
std::uint16_t VirtualKeyOfWord(std::uint32_t code) {
    return static_cast<std::uint16_t>((code & kKeyCodeMask) >> kKeyCodeShift);
}

// Keys whose release counts: a second press before it is a repeat.
bool IsHoldKey(std::uint32_t code) {
    // Only the key field is compared, so F5 through F8 count as hold keys with any modifiers,
    // Command-F5 included.
    const std::uint16_t key = VirtualKeyOfWord(code);
    return key == kMainKeyF5 || key == kMainKeyF6 || key == kMainKeyF7 || key == kMainKeyF8;
}

std::uint64_t MonotonicKeyMs() {
    // A steady clock is used so that a wall-clock change cannot stretch or shrink a hold.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

const LKeyToCommandMap* MainDialog::MainKeys() {
    return kMainDialogKeys;
}

// ---- the hold rule --------------------------------------------------------------------------

void MainDialog::StampKey() {
    // A clock set in m_keyClock, when present, replaces the steady clock here and in every other
    // time reading of the hold rule.
    m_keyStampMs = m_keyClock ? m_keyClock() : MonotonicKeyMs();
}

bool MainDialog::HeldLongEnough() const {
    const std::uint64_t now = m_keyClock ? m_keyClock() : MonotonicKeyMs();
    // The comparison is unsigned and starts from the last stamp. A key released kVDKeyHoldMs or
    // more after its stamp counts as held.
    return now - m_keyStampMs >= kVDKeyHoldMs;
}

bool MainDialog::ListHasFocus() {
    QWidget* focus = QApplication::focusWidget();
    // Before the UI is ready there is no list, so the answer is false. Focus on the list itself or
    // on its viewport both count.
    LCocoaListViewImpl* list = m_uiReady ? LGetListViewImpl(this, kLDictationListControlId) : nullptr;
    return focus && list && (focus == list || focus == list->viewport());
}

bool MainDialog::FocusUsesArrows() {
    // Lists, text, sliders and their kin move with the arrows themselves;
    // their releases still come up to the window.
    for (QWidget* view = QApplication::focusWidget(); view && view != RootView(); view = view->parentWidget())
        if (qobject_cast<QAbstractItemView*>(view) || qobject_cast<QAbstractSlider*>(view) ||
            qobject_cast<QAbstractSpinBox*>(view) || qobject_cast<QLineEdit*>(view) || qobject_cast<QTextEdit*>(view) ||
            qobject_cast<QPlainTextEdit*>(view) || qobject_cast<QComboBox*>(view))
            return true;
    return false;
}

// ---- keys -----------------------------------------------------------------------------------

bool MainDialog::OnKeyDown(std::uint32_t code, std::uint32_t /*state*/, std::uint32_t /*word*/) {
    if ((code & ~kKeyModifierMask) == 0) return false;  // a modifier alone
    // A transport key still down comes again only as a repeat (a menu
    // shortcut repeats as presses): it must not toggle what it started.
    const std::uint64_t now = m_keyClock ? m_keyClock() : MonotonicKeyMs();
    // The same hold key seen again within kVDKeyRepeatGapMs of its last sighting is swallowed, and
    // the sighting is renewed. A longer gap means the release was missed, so the stored key is
    // dropped and the press is handled as new.
    if (m_keyDown != 0 && code == m_keyDown) {
        if (now - m_keyDownSeenMs < kVDKeyRepeatGapMs) {
            m_keyDownSeenMs = now;
            return true;
        }
        m_keyDown = 0;  // its release went elsewhere: this is a new press
    }
    // Delete stands in for Command-Delete only where dictations are chosen:
    // in the notes and other text it edits the text.
    if (code == kKeyDelete && !ListHasFocus()) return false;
    // A table hit stamps the time that the hold rule measures from. Only hold keys are remembered
    // as down, starting their repeat window at that stamp.
    if (LTranslateAccelerator(this, code, kMainDialogKeys, kVDMainKeyCount)) {
        StampKey();
        if (IsHoldKey(code)) {
            m_keyDown = code;
            m_keyDownSeenMs = m_keyStampMs;
        }
        return true;
    }
    // Keys outside the window's table go to the translator with no table.
    return LTranslateAccelerator(this, code, nullptr, 0);
}

bool MainDialog::OnKeyRepeat(std::uint32_t code) {
    // A repeat of the held key renews its sighting, so a long hold keeps being recognized as one
    // press.
    if (m_keyDown != 0 && VirtualKeyOfWord(code) == VirtualKeyOfWord(m_keyDown))
        m_keyDownSeenMs = m_keyClock ? m_keyClock() : MonotonicKeyMs();
    // Repeats change nothing; the window's own keys swallow theirs.
    for (const LKeyToCommandMap& row : kMainDialogKeys)
        if (row.key.code == code ||
            (VirtualKeyOfWord(code) != 0 && VirtualKeyOfWord(row.key.code) == VirtualKeyOfWord(code)))
            return true;
    return false;
}

bool MainDialog::OnKeyUp(std::uint32_t code, std::uint32_t /*state*/, std::uint32_t /*word*/) {
    const std::uint16_t key = VirtualKeyOfWord(code);
    // Releasing the remembered hold key forgets it, whatever modifiers the release carries.
    if (key != 0 && VirtualKeyOfWord(m_keyDown) == key) m_keyDown = 0;
    switch (key) {
    case kMainKeyF5:
    case kMainKeyF6:
        // A tap shorter than the hold returns false and leaves the transport running, which is the
        // latch. A longer hold stops what the press started.
        if (!HeldLongEnough()) return false;
        StopTransport();
        return true;
    case kMainKeyF7:
    case kMainKeyF8:
        if (!HeldLongEnough()) return false;
        EndFastMove();
        return true;
    case kMainKeyDown:
    case kMainKeyUp:
        // The arrows only jump to the end or the start when the focused control does not use
        // arrows itself, and never before the UI is ready.
        if (!m_uiReady || FocusUsesArrows()) return false;
        if (key == kMainKeyDown)
            GoToEnd();
        else
            GoToStart();
        return true;
    default: return false;
    }
}

// ---- hot keys -------------------------------------------------------------------------------

int MainDialog::HotKeyActionOfCommand(std::uint32_t command) {
    for (const HotKeyCommandRow& row : kHotKeyCommandRows)
        if (row.command == command) return row.action;
    // -1 means the command has no hot-key action.
    return -1;
}

void MainDialog::OnHotKeyAction(int action, bool pressed) {
    if (!IsOpen()) return;
    if (!pressed) {
        // A release clears the current action only when HotKeyReleaseCheck reports it finished. A
        // short tap keeps it, so the next press sees it as previous.
        if (HotKeyReleaseCheck(action)) m_hotKeyAction = -1;
        return;
    }
    // The previous action is passed on so that a repeated press of the same winding action can be
    // ignored.
    const int previous = m_hotKeyAction;
    m_hotKeyAction = action;
    RunHotKeyAction(action, previous);
    // The same release check runs again after 250 ms through OnInputTimer.
    SetTimer(kVDTimerHotKeyRelease, kHotKeyReleaseTimerMs);
}

bool MainDialog::HotKeyReleaseCheck(int action) {
    switch (action) {
    case 3:
    case 4:
    case 12:
    case 13:
    case 14:
        // A false result leaves m_hotKeyAction set. Actions not listed here have no release effect
        // and count as finished at once.
        if (!HeldLongEnough()) return false;
        StopTransport();
        return true;
    case 7:
    case 8:
        if (!HeldLongEnough()) return false;
        EndFastMove();
        return true;
    default: return true;
    }
}

void MainDialog::RunHotKeyAction(int action, int previous) {
    // While a recording drains, the transport waits for it.
    if (m_transport.EndingRecording()) return;
    switch (action) {
    case 1: RestoreMainWindow(); return;
    case 2: MinimizeMainWindow(); return;
    case 3:
    case 12:
    case 13:
    case 14:
        if (IsRecording()) return;
        // Action 3 records in the current mode. Actions 12, 13 and 14 map to record modes 2, 1 and
        // 0 by 14 minus the action.
        Record(action == 3 ? RecordMode() : static_cast<std::uint8_t>(14 - action));
        StampKey();
        return;
    case 4:
        // A play press while already playing is ignored, unless the previous action was a rewind
        // or fast forward. In that case play resumes from the wound position.
        if (previous != 7 && previous != 8 && TransportState() == kVDTransportPlaying) return;
        PlaySelected();
        StampKey();
        return;
    case 5: GoToStart(); return;
    case 6: GoToEnd(); return;
    case 7:
        // A second press of the winding action that is already active does nothing, so its stamp
        // is not renewed.
        if (previous == 7) return;
        Rewind();
        StampKey();
        return;
    case 8:
        if (previous == 8) return;
        FastForward();
        StampKey();
        return;
    case 9: NewDictation(); return;
    case 10:
        // Action 10 sends only while the window is active. Action 11 sends from anywhere after
        // setting priority 100.
        if (IsActive()) SendToDefault();
        return;
    case 11:
        SetPriority(100);
        SendToDefault();
        return;
    case 15: SkipBack(); return;
    case 16: SkipForward(); return;
    case 17: StopTransport(); return;
    case 18: Close(); return;
    case 19: PostCommand(kMainCommandQuitRequest); return;
    case 20: CyclePriority(); return;
    case 21: SelectPrevious(); return;
    case 22: SelectNext(); return;
    default: return;
    }
}

// ---- controller actions ---------------------------------------------------------------------

void MainDialog::OnControllerAction(std::uint32_t action, std::uint32_t heldMs) {
    // Nothing runs while a recording is being finished; heldMs is read only by action 22.
    if (!IsOpen() || m_transport.EndingRecording()) return;
    const std::int32_t state = TransportState();
    switch (action) {
    case 1: NewDictation(); break;
    case 2:
        // The record mode cycles: at end becomes overwrite, insert becomes at end, and any other
        // mode becomes insert.
        SetRecordMode(RecordMode() == kLRecordModeAtEnd    ? kLRecordModeOverwrite
                      : RecordMode() == kLRecordModeInsert ? kLRecordModeAtEnd
                                                           : kLRecordModeInsert);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        // Each record button toggles: during a recording it stops, otherwise it records in the
        // current mode (action 3) or in the fixed mode the button names (4, 5 or 6).
        if (state == kVDTransportRecording)
            StopTransport();
        else
            Record(action == 3   ? RecordMode()
                   : action == 4 ? kLRecordModeAtEnd
                   : action == 5 ? kLRecordModeInsert
                                 : kLRecordModeOverwrite);
        break;
    case 7:
        if (state == kVDTransportPlaying)
            StopTransport();
        else
            PlaySelected();
        break;
    case 8: StopTransport(); break;
    case 9:
    case 21:
        // Both rewind buttons toggle: a rewind in either rewind state ends, otherwise a rewind
        // starts.
        if (state == kVDTransportRewind || state == kVDTransportRewindFromStop)
            EndFastMove();
        else
            Rewind();
        break;
    case 10:
    case 12: EndFastMove(); break;
    case 11:
        if (state == kVDTransportFastForward || state == kVDTransportFastForwardFromStop)
            EndFastMove();
        else
            FastForward();
        break;
    case 13: SkipBack(); break;
    case 14: SkipForward(); break;
    case 15: GoToStart(); break;
    case 16: GoToEnd(); break;
    case 17: SendToDefault(); break;
    case 18: MinimizeMainWindow(); break;
    case 19: RestoreMainWindow(); break;
    case 20: CyclePriority(); break;
    case 22:
        // The first release after another use plays; a second one plays
        // again only after a hold, a tap stops.
        if (m_rewindPlayMemory != 22) {
            PlaySelected();
            m_rewindPlayMemory = 22;
        } else {
            // A second release held for 250 ms or more plays again; a shorter one stops.
            if (heldMs > 249)
                PlaySelected();
            else
                StopTransport();
            m_rewindPlayMemory = 0;
        }
        break;
    default: break;
    }
    ShowControllerStatus();
    // The memory follows every action except 21 while it is non-zero. After a 22 pair has reset it
    // to 0, it stays 0 until the next 22. A rewind through action 21 between two 22s does not
    // count as another use.
    if (action != 21 && m_rewindPlayMemory != 0) m_rewindPlayMemory = action;
}

// ---- hot keys, sleep, plugs and controllers -------------------------------------------------

// What the desktop and the controllers reach the window through: the
// hot-key registrations, the controller manager and the notice of a new
// controller. The window's own OnCommand has the controller listener's
// signature, so the listener is this object.
class MainDialog::InputHooks final : public LHotKeyCommandListener, public LInpDevManagerListener {
public:
    explicit InputHooks(MainDialog& dialog)
        : m_dialog(dialog) {
        // The click handler captures this, and the notifier is a member of the same object, so
        // neither outlives the other.
        notifier.SetClickHandler([this] { m_dialog.OnNoticeClicked(); });
    }
    // Controllers are stopped before the members are destroyed.
    ~InputHooks() { controllers.Stop(); }

    void OnHotKeyCommand(int command, bool pressed) override { m_dialog.OnHotKeyAction(command, pressed); }
    void OnNewController() override { m_dialog.OnControllerReport(true); }
    void OnDeviceReady() override { m_dialog.OnControllerReport(false); }
    void OnDeviceNotDetected() override { m_dialog.OnControllerReport(false); }
    void OnDeviceError() override { m_dialog.OnControllerReport(false); }
    void OnCommand(uint32_t command, uint32_t ms) override { m_dialog.OnControllerAction(command, ms); }

    LHotKeyEventHandlerAppLevel hotKeyHandler;
    // hotKeyHandler is declared before hotKeys, so it is already constructed when hotKeys is
    // initialised with its address.
    LHotKeyCommandClient hotKeys{&hotKeyHandler, this};
    LInpDevManager controllers;
    LDesktopNotifier notifier;

private:
    MainDialog& m_dialog;
};

// Defined where InputHooks is a complete type, so the class's unique_ptr can delete it.
void MainDialog::InputHooksDeleter::operator()(InputHooks* hooks) const {
    delete hooks;
}

void MainDialog::StartDesktopInput() {
    // The hooks are created once and kept across later calls.
    if (!m_inputHooks) m_inputHooks.reset(new InputHooks(*this));
    if (LHotKeysEnabled()) {
        // Hot keys are registered only while the setting enables them. Registration problems are
        // only logged: either no hot keys on this desktop, or some held elsewhere.
        const LHotKeyRegisterReport report = m_inputHooks->hotKeys.RegisterAll();
        if (!report.available)
            LDebugLog::Program().WriteJoined("The hot keys are not available on this desktop:",
                                             m_inputHooks->hotKeyHandler.UnavailableReason().c_str());
        else if (!report.notRegistered.empty())
            LDebugLog::Program().Write("Some hot keys are held by another program and do not work here.");
    }
    // Power changes arrive as kVDCommandStopAll.
    LWatchSystemPower(this, kVDCommandStopAll);
}

void MainDialog::StartControllers() {
    // StartDesktopInput must have run first; without hooks this does nothing.
    if (!m_inputHooks) return;
    m_inputHooks->controllers.Start(m_inputHooks.get());
    ShowControllerStatus();
    EnableDeviceNotifications(kVDCommandDevicesChanged);
}

void MainDialog::SuspendDesktopInput() {
    if (!m_inputHooks) return;
    // Controllers stop before the hot keys are suspended; ResumeDesktopInput restarts them in the
    // reverse order.
    m_inputHooks->controllers.Stop();
    m_inputHooks->hotKeys.Suspend();
}

void MainDialog::ResumeDesktopInput() {
    if (!m_inputHooks) return;
    m_inputHooks->hotKeys.Resume();
    m_inputHooks->controllers.Start(m_inputHooks.get());
    ShowControllerStatus();
}

void MainDialog::StopDesktopInput() {
    // Both input timers are cancelled and the notice hidden before the hooks go. Afterwards every
    // accessor returns null and the other input methods do nothing.
    KillTimer(kVDTimerControllers);
    KillTimer(kVDTimerHotKeyRelease);
    DisableDeviceNotifications();
    if (m_inputHooks) m_inputHooks->notifier.Hide();
    m_inputHooks.reset();
}

void MainDialog::ToggleHotKeys() {
    // Without hooks only the stored setting flips, and nothing is registered.
    if (m_inputHooks)
        LHotKeysToggle(m_inputHooks->hotKeys);
    else
        LHotKeysSetEnabled(!LHotKeysEnabled());
}

LInpDevManager* MainDialog::Controllers() {
    return m_inputHooks ? &m_inputHooks->controllers : nullptr;
}

LHotKeyClient* MainDialog::HotKeys() {
    return m_inputHooks ? &m_inputHooks->hotKeys : nullptr;
}

void MainDialog::ShowControllerStatus() {
    if (m_inputHooks && StatusBar().View()) m_inputHooks->controllers.GetStatusText(StatusBar(), kControllerStatusPart);
}

void MainDialog::OnControllerReport(bool newController) {
    ShowControllerStatus();
    if (!m_inputHooks) return;
    if (newController) {
        // A new controller shows the notice with the value 15. Any other report hides the notice.
        m_inputHooks->notifier.Show(
            "A new controller has been detected.\nClick here to run the \"Controller setup wizard\".",
            "Vantrel Dictate Digital Dictation Software", 0, 15);
    } else {
        m_inputHooks->notifier.Hide();
    }
    // Remembered so that a click on the notice opens the controller page only for a new-controller
    // notice.
    m_newController = newController;
}

LDesktopNotifier* MainDialog::Notifier() {
    return m_inputHooks ? &m_inputHooks->notifier : nullptr;
}

void MainDialog::OnNoticeClicked() {
    BringToFront();
    if (!m_newController) return;
    // Cleared first: a controller announced again while the sheet is open
    // keeps its notice's meaning.
    m_newController = false;
    OpenPreferencesPage(kLPrefsControl, true);
}

void MainDialog::OnDevicesChanged(const LStringList& /*names*/) {
    // Both handlers ignore the names and only schedule a controller refresh 250 ms later.
    SetTimer(kVDTimerControllers, kControllerRefreshMs);
}

void MainDialog::OnDevicesRemoved(const LStringList& /*names*/) {
    SetTimer(kVDTimerControllers, kControllerRefreshMs);
}

bool MainDialog::OnInputTimer(int id) {
    // Returns true for this file's two timers and false for any other id.
    if (id == kVDTimerHotKeyRelease) {
        if (HotKeyReleaseCheck(m_hotKeyAction)) m_hotKeyAction = -1;
        return true;
    }
    if (id == kVDTimerControllers) {
        // Controllers are refreshed only while the window is active.
        if (m_inputHooks && IsActive()) {
            m_inputHooks->controllers.RefreshDevices();
            ShowControllerStatus();
        }
        return true;
    }
    return false;
}

void MainDialog::ShowRecorderState(VDRecorderShows state) {
    if (m_inputHooks) m_inputHooks->controllers.SetRecorderState(static_cast<int>(state));
    // The tile shows the recording or waiting badge, or the plain icon for any other state.
    LSetDockTileImage(this, state == VDRecorderShows::kRecording ? kTileRecording
                            : state == VDRecorderShows::kWaiting ? kTileWaiting
                                                                 : kTilePlain);
}
