/*
 * A modal window that records a portable recorder's playback through a chosen sound input into a
 * new dictation. Run creates the dictation at 22050 Hz mono and runs the window. OnCreate builds
 * the controls from the saved dock settings and arms a 250 ms timer whose expiry starts the
 * transfer. Each start stops the last recorder, increments m_run and stamps it as the recorder's
 * cookie, so time and level callbacks from a stopped run are ignored. Changes made once audio has
 * arrived only mark a restart. Done saves the dictation and settings and may send it; closing
 * without Done deletes the dictation's files.
 */
#include "app/main/dock_transfer_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/dialogs/dock_settings.h"
#include "app/dialogs/preferences/folder_auto_load_options.h"
#include "app/dialogs/preferences/preferences_settings.h"
#include "app/tasks/dictation_tasks.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/program_launcher.h"
#include "foundation/settings_store.h"
#include "audio/core/sink_adapters.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/choices/device_pull_downs.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

// Written into every new dock dictation's header before the window opens.
constexpr int kDockRate = 22050;
constexpr const char* kConnectText =
    "Please connect your portable recorder to your computer and press the play button on your portable recorder.";
constexpr const char* kRecordingText = "Recording dictation.\nWhen complete please click Done.";
constexpr const char* kRestartText =
    "Recording dictation.\nClick Restart to apply changes and start recording again.\nWhen complete please click "
    "Done.";
constexpr const char* kFailedText =
    "Unable to start transfer.\nThis may be because the correct sound card has not been selected or is being used.";

}  // namespace

// Both are set before any recording starts, so the recorder's time and level callbacks reach this
// window.
LDockTransferWindow::LDockTransferWindow() {
    SetOwner(this);
    m_recorder.listener = this;
}

LDockTransferWindow::~LDockTransferWindow() {
    // The listener is cleared before stopping, so the recorder has no window to report to while it
    // stops.
    m_recorder.listener = nullptr;
    m_recorder.Stop();
}

// Returns null at once when the new dictation reports empty. Otherwise the caller gets ownership
// only after Done; LRunDockWindow releases it as a raw pointer, so its caller then owns it.
std::unique_ptr<LDictation> LDockTransferWindow::Run(LWindow* parent) {
    m_dictation = std::make_unique<LDictation>();
    if (m_dictation->IsEmpty()) return nullptr;
    m_dictation->header.sampleRate = kDockRate;
    m_dictation->header.channels = 1;
    // Blocks until the window ends; only Done sets m_done.
    DoModalResizable(parent, nullptr, 70, 26, 50, 20);
    if (m_done) return std::move(m_dictation);
    // Closed without Done: the new dictation goes with its files.
    m_dictation->DeleteFiles();
    m_dictation.reset();
    return nullptr;
}

LDictation* LRunDockWindow(LWindow* parent) {
    LDockTransferWindow window;
    return window.Run(parent).release();
}

// Builds every control before the timer is armed, so StartTransfer can read them all; the transfer
// does not start here.
void LDockTransferWindow::OnCreate() {
    SetTitle("Dock (Audio Cable)");
    LCreatePullDownList(this, kDevice, 0, 0, 300, 24);
    LCreatePullDownList(this, kChannel, 0, 0, 150, 24);
    LSoundRecordDevice device;
    char name[260];
    kLDockRecordDevice.Read(name);
    device = LMakeRecordDevice(name, kLDockRecordDeviceChannel.Read());
    LFillRecordDevicePullDowns(this, kDevice, kChannel, device);
    // Baseline for DeviceChanged, which compares against it to tell a new device from a new
    // channel.
    m_deviceIndex = LPullDownListGetSelectedIndex(this, kDevice);
    LCreatePushButtonDefaultRect(this, kSoundPreferences, "Open System Sound Preferences");
    LPullDownListSetSelectionCommand(this, kDevice, kDeviceChanged);
    LPullDownListSetSelectionCommand(this, kChannel, kDeviceChanged);
    LCreatePaintControlView(this, kVolume);
    LCreateDBEdit(this, kVolume);
    LSetDBEditRange(this, kVolume, -127, 127);
    // The stored value is clamped into the edit's -127..127 range, so an out-of-range setting
    // cannot reach it.
    LSetDBEditValue(this, kVolume, std::clamp(kLRecordVolume.Read(), -127, 127));
    LSetDBEditCommand(this, kVolume, kVolumeChanged);
    LCreateCheckBoxDefaultRect(this, kUseActivate, "Use audio level activated recording start and stop");
    LSetCheck(this, kUseActivate, kLDockUseActivate.On());
    LCreatePaintControlView(this, kActiveLevel);
    LCreateDBEdit(this, kActiveLevel);
    LSetDBEditRange(this, kActiveLevel, -127, 127);
    LSetDBEditValue(this, kActiveLevel, std::clamp(kLDockActiveLevel.Read(), -127, 127));
    LSetDBEditCommand(this, kActiveLevel, kLevelChanged);
    LCreateStaticTextDefaultRect(this, kActiveLevelLabel, "Activate level:");
    LCreateCheckBoxDefaultRect(this, kHighSpeed, "Transfer at high speed");
    LSetCheck(this, kHighSpeed, kLDockHighSpeed.On());
    LCreateStaticTextDefaultRect(this, kSpeedLabel, "Speed (%):");
    LCreateUpDownDefaultRect(this, kSpeed, nullptr);
    LSetUpDownRange(this, kSpeed, 100, 500, 50);
    // 100 to 500 percent in steps of 50; the stored value is clamped the same way.
    LSetUpDownValue(this, kSpeed, std::clamp(kLDockHighSpeedPercent.Read(), 100, 500));
    LCreatePaintControlView(this, kLevelMeter);
    m_levelMeter.Attach(this, kLevelMeter);
    m_levelMeter.ResetLevels();
    // 124 and 126 are the label ids that OnResize places beside the name and notes inputs.
    LCreateStaticTextDefaultRect(this, 124, "Name:");
    LCreateTextInputDefaultRect(this, kName, nullptr);
    LSetControlText(this, kName, m_dictation->header.name);
    LSetControlCommand(this, kName, kNameEdited);
    LCreateStaticTextDefaultRect(this, 126, "Notes:");
    LCreateTextInputDefaultRect(this, kNotes, nullptr);
    LSetControlCommand(this, kNotes, kNotesEdited);
    LCreateCheckBoxDefaultRect(this, kAutoSend, "Automatically send when done");
    // Starts checked only when a default recipient exists as well as the setting.
    LSetCheck(this, kAutoSend, LHasDefaultRecipient() && kLDockAutoSend.On());
    LCreateStaticTextDefaultRect(this, kStatus, "");
    LCreatePushButtonDefaultRect(this, kRestart, "Restart");
    LCreateOKButtonWithText(this, 0, 0, 100, "Done");
    LCreateCancelButton(this, 0, 0, 100);
    LCreateHelpButton(this, 0, 0);
    // The first transfer starts when this one-shot timer fires.
    SetTimer(kStartTimer, 250);
}

void LDockTransferWindow::OnHelp() {
    LShowHelpTopic(RootView(), kHelpTopic);
}

// Timers go first, so a pending start cannot begin a new transfer after StopTransfer.
void LDockTransferWindow::OnDestroy() {
    KillAllTimers();
    StopTransfer();
    LResizableModalWindow::OnDestroy();
}

// Stacks rows of height row (two character heights) with margin m (one character width). For width
// 600 and m 8: w is 584, the device list is 389 wide, and the channel list starts at 401 and is
// 190 wide.
void LDockTransferWindow::OnResize(int widthPx, int heightPx) {
    const int m = static_cast<int>(CharWidthPixels());
    const int row = static_cast<int>(CharHeightPixels() * 2);
    const int w = std::max(widthPx - 2 * m, 1);
    int y = m;
    LMoveControl(this, kDevice, m, y, w * 2 / 3, row);
    LMoveControl(this, kChannel, m + w * 2 / 3 + m / 2, y, w / 3 - m / 2, row);
    y += row + m / 2;
    // The volume, or in its place the way to the system's sound settings.
    LMoveControl(this, kVolume, m, y, w / 3, row);
    LMoveControl(this, kSoundPreferences, m, y, w / 3, row);
    LMoveControl(this, kLevelMeter, m + w / 3 + m / 2, y, w * 2 / 3 - m / 2, row);
    y += row + m / 2;
    // The label and the field each take a sixth of w; the field sits at the right edge and the
    // label just before it.
    const int label = w / 6, field = w / 6;
    const int right = m + w - field;
    LMoveControl(this, kUseActivate, m, y, right - label - m / 2 - m, row);
    LMoveControl(this, kActiveLevelLabel, right - label - m / 2, y, label, row);
    LMoveControl(this, kActiveLevel, right, y, field, row);
    y += row + m / 2;
    LMoveControl(this, kHighSpeed, m, y, right - label - m / 2 - m, row);
    LMoveControl(this, kSpeedLabel, right - label - m / 2, y, label, row);
    LMoveControl(this, kSpeed, right, y, field, row);
    y += row + m / 2;
    LMoveControl(this, 124, m, y, w / 6, row);
    LMoveControl(this, kName, m + w / 6, y, w * 5 / 6, row);
    y += row + m / 2;
    LMoveControl(this, 126, m, y, w / 6, row);
    LMoveControl(this, kNotes, m + w / 6, y, w * 5 / 6, row);
    y += row + m / 2;
    LMoveControl(this, kAutoSend, m, y, w, row);
    y += row + m / 2;
    LMoveControl(this, kStatus, m, y, w, row * 2);
    // Restart follows the help button, which the standard row puts first.
    LMoveControl(this, kRestart, 3 * m + row, heightPx - row - m, w / 4, row);
    LayoutStandardButtons(0, 0, widthPx, heightPx);
}

// A volume change applies at once to the device; the setting changes below only mark a restart,
// and a device change may restart.
void LDockTransferWindow::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case kVolumeChanged:
        // The capture unit scales by the device's remembered volume.
        LSetRecordDeviceVolume(LReadRecordDevicePullDowns(this, kDevice, kChannel), LGetDBEditValue(this, kVolume));
        return;
    case kNameEdited: m_nameEdited = true; return;
    case kNotesEdited: m_notesEdited = true; return;
    case kLevelChanged:
    case kSpeedChanged:
    case static_cast<std::uint32_t>(kSpeed):      // typed, clicked or clamped
    case static_cast<std::uint32_t>(kSpeed + 1):  // stepped with the Up and Down keys
    case static_cast<std::uint32_t>(kHighSpeed):
    case static_cast<std::uint32_t>(kUseActivate): ChangeNeedsRestart(); return;
    case kDeviceChanged: DeviceChanged(); return;
    case static_cast<std::uint32_t>(kSoundPreferences): LOpenSoundPreferences(); return;
    case static_cast<std::uint32_t>(kAutoSend):
        // Without a default recipient the box cannot stay checked: it is cleared and a tip says
        // why.
        if (LIsButtonChecked(this, kAutoSend) && !LHasDefaultRecipient()) {
            LSetCheck(this, kAutoSend, false);
            ShowBubbleTip(GetBubbleTip(), kAutoSend, "You must create a recipient for the Auto Send feature to work", 2,
                          nullptr);
        }
        return;
    // Restart goes through the same timer; StartTransfer stops the running transfer first.
    case static_cast<std::uint32_t>(kRestart): SetTimer(kStartTimer, 250); return;
    case kCommandOK: Done(); return;
    default: LResizableModalWindow::OnCommand(command, detail); return;
    }
}

// Before any audio has arrived nothing is marked, because the next StartTransfer reads the
// controls anew.
void LDockTransferWindow::ChangeNeedsRestart() {
    if (!m_hasData) return;
    LSetStaticText(this, kStatus, kRestartText);
    m_restartNeeded = true;
}

// A new device refills the channel list; a new channel of the same device only updates the
// controls and restarts or marks a restart.
void LDockTransferWindow::DeviceChanged() {
    const int device = LPullDownListGetSelectedIndex(this, kDevice);
    if (device != m_deviceIndex) {
        // Another device: its own channels.
        m_deviceIndex = device;
        LPullDownListFillInputChannels(this, kDevice, kChannel);
    }
    if (m_hasData) {
        ChangeNeedsRestart();
    } else {
        // Nothing recorded yet: the transfer moves to the chosen input.
        SetTimer(kStartTimer, 250);
    }
    UpdateControls();
}

// The volume and the sound-preferences button share one place (see OnResize): the volume shows
// when the channel list has a selection, and the button shows otherwise.
void LDockTransferWindow::UpdateControls() {
    const bool activate = LIsButtonChecked(this, kUseActivate);
    for (std::int64_t id : {kActiveLevel, kActiveLevelLabel})
        LEnableView(LGetControl(RootView(), id), activate);
    const bool highSpeed = LIsButtonChecked(this, kHighSpeed);
    for (std::int64_t id : {kSpeed, kSpeed + 1, kSpeedLabel})
        LEnableView(LGetControl(RootView(), id), highSpeed);
    // A transfer that could not start may be tried again too.
    LEnableView(LGetControl(RootView(), kRestart), m_restartNeeded || m_hasData || !m_recording);
    const bool channels = LPullDownListGetSelectedIndex(this, kChannel) >= 0;
    if (QWidget* volume = LGetControl(RootView(), kVolume)) volume->setVisible(channels);
    if (QWidget* preferences = LGetControl(RootView(), kSoundPreferences)) preferences->setVisible(!channels);
}

// Killing the timer first makes it fire once per arming.
void LDockTransferWindow::OnTimer(int id) {
    if (id != kStartTimer) return;
    KillTimer(id);
    StartTransfer();
}

// A failed InsertRecording shows the failure text and leaves m_recording false after StopTransfer,
// so Restart stays enabled to try again.
void LDockTransferWindow::StartTransfer() {
    StopTransfer();
    m_restartNeeded = false;
    LSoundSink sink;
    if (!m_dictation->InsertRecording(sink, 0, LDictation::kLRecordingAppend, nullptr) || sink->Failed()) {
        LSetStaticText(this, kStatus, kFailedText);
        UpdateControls();
        return;
    }
    ++m_starts;
    // A recorder that plays faster than it recorded: the audio is slowed
    // back down to its own speed before the dictation gets it.
    if (LIsButtonChecked(this, kHighSpeed)) LCreateSpeedSink(LGetUpDownValue(this, kSpeed), sink);
    m_recorder.BackEnd().recordDevice = LReadRecordDevicePullDowns(this, kDevice, kChannel);
    LSetRecordDeviceVolume(m_recorder.BackEnd().recordDevice, LGetDBEditValue(this, kVolume));
    // The cookie matches m_run only until the next stop or start changes m_run.
    m_recorder.cookie = ++m_run;
    // The level edit's range of -127..127 fits in a signed char, so the cast keeps the value.
    const LdB<signed char> threshold(static_cast<signed char>(LGetDBEditValue(this, kActiveLevel)));
    const bool activate = LIsButtonChecked(this, kUseActivate);
    // With level activation on, the threshold and mode 0 are passed; otherwise there is no
    // threshold and recording starts at once.
    m_recording =
        m_recorder.Start(sink, nullptr, activate ? &threshold : nullptr, nullptr, activate ? 0 : kRecordModeAtOnce);
    LSetStaticText(this, kStatus, m_recording ? kConnectText : kFailedText);
    UpdateControls();
}

// m_run is increased before Stop, so callbacks that arrive during or after the stop carry an old
// cookie and are ignored.
void LDockTransferWindow::StopTransfer() {
    if (!m_recording) return;
    ++m_run;
    m_recorder.Stop();
    m_recording = false;
}

// Stops recording before the duration is updated and the dictation is saved, so the saved length
// covers all the audio.
void LDockTransferWindow::Done() {
    StopTransfer();
    LDictation& d = *m_dictation;
    d.UpdateDuration();
    char text[260];
    // The name is replaced only when it was edited and is not empty after trimming; otherwise the
    // name the dictation was created with stays.
    if (m_nameEdited && LGetControlTextTrimmed(this, kName, text)[0]) d.SetName(text);
    if (m_notesEdited) {
        LStringLongTemplate<char> notes;
        LGetControlTextLong(this, kNotes, notes);
        d.SetNotes(notes.c_str());
    }
    d.Save();
    const LSoundRecordDevice device = LReadRecordDevicePullDowns(this, kDevice, kChannel);
    kLDockRecordDevice.Write(device.alsaName.c_str());
    kLDockRecordDeviceChannel.Write(device.channel);
    kLRecordVolume.Write(LGetDBEditValue(this, kVolume));
    kLDockUseActivate.Write(LIsButtonChecked(this, kUseActivate));
    kLDockActiveLevel.Write(LGetDBEditValue(this, kActiveLevel));
    kLDockHighSpeed.Write(LIsButtonChecked(this, kHighSpeed));
    kLDockHighSpeedPercent.Write(LGetUpDownValue(this, kSpeed));
    // Checked against the recipient again here, since the recipient may be gone since the box was
    // ticked.
    const bool autoSend = LIsButtonChecked(this, kAutoSend) && LHasDefaultRecipient();
    kLDockAutoSend.Write(autoSend);
    if (autoSend) {
        // The send job assigns the recipient and moves the files, once.
        LSendingRequest request;
        request.dictation = &d;
        request.recipient = LRecipientGetDefault();
        LSendingDictationTask task(request);
        task.Run(RootView());
    }
    // Read by Run after the modal loop ends to keep the dictation instead of deleting its files.
    m_done = true;
    EndModal(kCommandOK);
}

// The first positive time of the current run sets m_hasData once; after that, setting changes only
// mark a restart.
void LDockTransferWindow::OnRecordTime(const LSoundTime* time, std::int64_t cookie) {
    if (cookie != m_run || !time || *time <= 0 || m_hasData) return;
    m_hasData = true;
    LSetStaticText(this, kStatus, kRecordingText);
    UpdateControls();
}

// Levels from an earlier run are ignored, so the meter shows only the current input.
void LDockTransferWindow::OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    if (cookie == m_run && levels) m_levelMeter.SetLevels(*levels);
}
