/*
 * A modal, resizable player for one sound request: creation opens the request's source (and a
 * second source for the waveform), builds the transport buttons, meter, time display, slider,
 * volume and device list, and then starts playing. m_position, in milliseconds, is the state that
 * the transport commands, the slider, the player's reports and ShowPosition all read and write.
 * Each start or stop raises m_playRun, and the player's reports carry the cookie of their run, so
 * reports from an earlier run are dropped. Track-change keys and buttons end the dialog with a
 * result stored in the request for the caller.
 */
#include "app/main/play_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/main/key_tables.h"
#include "app/main/main_dialog.h"
#include "app/main/player_settings.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/skim_source.h"
#include "foundation/settings_store.h"
#include "ui/window/accelerators.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/levels/control_api_trackbars.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/levels/db_slider.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

// The two layouts keep separate placements, so each one remembers its own size.
constexpr const char* kPlacementWithWave = "PlayDlg";
constexpr const char* kPlacementNoWave = "PlayDlgNowave";
// The waveform shows two seconds and is never wider than this.
constexpr int kWaveMaxWidth = 2048;
// The ramp time is given to both wind effects.
constexpr std::int64_t kWindRampMs = 8000;
// The player's level for silence.
constexpr int kLPlaySilentDb = -127;
// Virtual key codes of the keys the dialog handles before its table.
constexpr std::uint16_t kF5 = 0x60;
constexpr std::uint16_t kPageUp = 0x74;
constexpr std::uint16_t kPageDown = 0x79;

// The transport buttons with their pictures (the main window's).
struct TransportButton {
    std::uint32_t id;
    int image;
    // For rewind and forward, the commands sent on release and on press; -1 where a button has
    // neither.
    std::int32_t up, down;
};
// The order matters: OnResize puts the first three entries in the top row and the next four in the
// bottom row, by index.
constexpr TransportButton kButtons[] = {
    {LPlayDialog::kPlay, 363, -1, -1},
    {LPlayDialog::kPause, 352, -1, -1},
    {LPlayDialog::kStop, 365, -1, -1},
    {LPlayDialog::kGoToStart, 358, -1, -1},
    {LPlayDialog::kRewind, 359, LPlayDialog::kRewindUp, LPlayDialog::kRewind},
    {LPlayDialog::kForward, 360, LPlayDialog::kForwardUp, LPlayDialog::kForward},
    {LPlayDialog::kGoToEnd, 361, -1, -1},
};

std::int64_t ToFrames(std::int64_t ms, std::int32_t rate) {
    return MainDialog::MsToFrames(ms, rate);
}

// Turns off focus on the control and on every widget below it; a missing control is skipped.
void KeepFocusAway(QWidget* control) {
    if (!control) return;
    control->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
}

// Rounds half away from zero: with ch 16, 1.29 * ch = 20.64 becomes 21.
int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// The dialog listens to its own player, so stop, position and level reports reach the OnPlay
// methods.
LPlayDialog::LPlayDialog(LPlayRequest& request)
    : LCoolButtonContainer(this),
      m_request(request) {
    SetOwner(this);
    m_player.listener = this;
}

// The listener is cleared before the stop, so no report reaches a dialog that is being destroyed.
LPlayDialog::~LPlayDialog() {
    m_player.listener = nullptr;
    m_player.Stop();
}

std::uint32_t LPlayDialog::Run(LWindow* parent) {
    if (HasWaveform()) return DoModalResizable(parent, kPlacementWithWave, 80, 30, 40, 15);
    return DoModalResizable(parent, kPlacementNoWave, 80, 12, 40, 6);
}

// The dialog lives on the stack for the modal run; a track change reaches the caller through
// request.result.
std::uint32_t LRunPlayDialog(LWindow* parent, LPlayRequest& request) {
    LPlayDialog dialog(request);
    return dialog.Run(parent);
}

// ---- creation ------------------------------------------------------------------------------------

void LPlayDialog::OnCreate() {
    SetTitle(m_request.title.c_str());
    m_source.ResetToNull();
    // If the source fails to open or reports an error, the null source is used; its zero length
    // later makes playing and winding do nothing.
    if (!m_request.OpenSource(m_source) || m_source->Status() != kSourceOk) m_source.ResetToNull();
    // Falls back to 44100 for the frame conversions when the source reports no rate; the duration
    // uses the source's own rate.
    m_rate = m_source->SampleRate() > 0 ? m_source->SampleRate() : 44100;
    m_duration = MainDialog::FramesToMs(m_source->GetLength(), m_source->SampleRate());
    if (HasWaveform()) {
        LCreatePaintControlView(this, kWaveform);
        m_waveform.Attach(this, kWaveform);
        // The waveform gets its own source, opened only when there is something to show.
        if (m_source->GetLength() > 0 && m_request.OpenSource(m_waveSource)) m_waveform.Start(m_waveSource);
    }

    for (const TransportButton& b : kButtons) {
        LCreateCoolButton(this, b.id);
        SetupButton(b.id, b.up, b.down, true);
        LSetButtonImage(this, b.id, b.image);
    }
    LCreatePaintControlView(this, kLevelMeter);
    m_levelMeter.Attach(this, kLevelMeter);
    m_levelMeter.ResetLevels();
    m_timeDisplay.Create(this, kTimeDisplay);
    LCreateTrackBarDefaultRect(this, kPositionSlider);
    LSetTrackBarRange(this, kPositionSlider, 0, 1000);
    LSetTrackBarCommand(this, kPositionSlider, static_cast<std::uint32_t>(kPositionSlider));
    LCreatePaintControlView(this, kVolume);
    LCreateDBEdit(this, kVolume);
    // The slider's own range; a stored level outside it comes in clamped.
    LSetDBEditValue(this, kVolume, std::clamp(kLPlayerVolume.Read(), -127, 127));
    // Read back from the edit, so m_volume holds what the edit actually shows.
    m_volume = LGetDBEditValue(this, kVolume);
    LSetDBEditCommand(this, kVolume, static_cast<std::uint32_t>(kVolume));

    LCreatePullDownList(this, kDeviceList, 0, 0, 200, 24);
    for (int i = 0; i < LGetPlayDeviceCount(); ++i)
        LPullDownListAddItem(this, kDeviceList, LGetPlayDeviceName(i).c_str());
    char device[260];
    kLPlayerDevice.Read(device);
    // The stored device name selects its entry in the list.
    LPullDownListSelectIndex(this, kDeviceList, LGetPlayDeviceIndexByName(device));
    LPullDownListSetSelectionCommand(this, kDeviceList, kDeviceChanged);

    const LKeyToCommandMap* keys = LPlayDialogKeys();
    const struct {
        std::int64_t id;
        const char* text;
    } tips[] = {
        {kDeviceList, "Playback Device"},
        {kVolume, "Volume"},
        {kPlay, "Play"},
        {kPause, "Pause"},
        {kStop, "Stop"},
        {kGoToStart, (m_request.flags & kLPlayPreviousTrack) ? "Go to Start / Previous Track" : "Go to Start"},
        {kRewind, "Rewind"},
        {kForward, "Forward"},
        {kGoToEnd, (m_request.flags & kLPlayNextTrack) ? "Go to End / Next Track" : "Go to End"},
    };
    for (const auto& tip : tips)
        SetControlToolTipWithShortcut(tip.id, tip.text, keys, kLPlayDialogKeyCount);

    // Shows 0:00:00.00 and the slider at the start before playing begins.
    ShowPosition();
    // The dialog's keys go to the window: the buttons and displays never
    // take the focus, which starts on the window itself.
    for (const TransportButton& b : kButtons)
        KeepFocusAway(LGetControl(RootView(), b.id));
    KeepFocusAway(LGetControl(RootView(), kTimeDisplay));
    KeepFocusAway(LGetControl(RootView(), kLevelMeter));
    KeepFocusAway(LGetControl(RootView(), kPositionSlider));
    KeepFocusAway(LGetControl(RootView(), kWaveform));
    // The focus proxy sends the window's keys to the root view, where OnKeyDown handles them.
    NativeWindow()->setFocusProxy(RootView());
    RootView()->setFocus();
    StartPlaying();
}

void LPlayDialog::OnWindowReady() {
    RootView()->setFocus();
}

// m_playRun is raised before the stop, so the stop report is dropped; the volume is saved before
// the base class is destroyed.
void LPlayDialog::OnDestroy() {
    KillAllTimers();
    ++m_playRun;
    m_player.Stop();
    m_waveform.Stop();
    m_waveSource.ResetToNull();
    kLPlayerVolume.Write(m_volume);
    m_source.ResetToNull();
    LResizableModalWindow::OnDestroy();
}

void LPlayDialog::OnResize(int widthPx, int heightPx) {
    const int cw = Round(CharWidthPixels()), ch = Round(CharHeightPixels());
    const int m = Round(CharWidthPixels() / 2);
    const int w = std::max(widthPx - 2 * m, 1);
    int y = m;
    // The fixed rows below the waveform: slider, time and meter, device
    // list, and the two rows of buttons.
    const int rows = Round(1.29 * ch) + m / 2 + Round(1.8 * ch) + m / 2 + Round(1.23 * ch) + 6 + m;
    if (HasWaveform()) {
        const int buttons = Round(4.2 * ch);
        // Continuing that example with heightPx 400: buttons is 67, so the waveform gets max(400 -
        // 8 - 84 - 67 - 4, 16) = 237 pixels; it never gets less than one character height.
        const int waveHeight = std::max(heightPx - 2 * m - rows - buttons - m, ch);
        const int waveWidth = std::min(w, kWaveMaxWidth);
        // When the width is over the cap, the waveform is centred in the row.
        LMoveControl(this, kWaveform, m + (w - waveWidth) / 2, y, waveWidth, waveHeight);
        y += waveHeight + m;
    }
    LMoveControl(this, kPositionSlider, m, y, w, Round(1.29 * ch));
    y += Round(1.29 * ch) + m / 2;
    const int column = std::max(w / 3 - m, cw);
    LMoveControl(this, kTimeDisplay, m, y, column, Round(1.8 * ch));
    // The meter takes the top half of the time row, and the volume control the bottom half.
    LMoveControl(this, kLevelMeter, m + column + m, y, std::max(w - column - m, 1), Round(1.8 * ch) / 2);
    LMoveControl(this, kVolume, m + column + m, y + Round(1.8 * ch) / 2, column, Round(1.8 * ch) / 2 + 2);
    y += Round(1.8 * ch) + m / 2;
    LMoveControl(this, kDeviceList, m, y, w, Round(1.23 * ch) + 6);
    y += Round(1.23 * ch) + 6 + m;
    // The buttons share the rest: three across the first row, four across
    // the second.
    const int strip = std::max(heightPx - y - m, 2);
    // The top row gets 55% of the strip, the bottom row the rest: a strip of 100 pixels becomes 55
    // and 45.
    const int first = strip * 55 / 100, second = strip - first;
    for (int i = 0; i < 3; ++i)
        LMoveControl(this, kButtons[i].id, m + i * w / 3, y, w / 3, first);
    for (int i = 0; i < 4; ++i)
        LMoveControl(this, kButtons[3 + i].id, m + i * w / 4, y + first, w / 4, second);
}

// ---- commands --------------------------------------------------------------------------------

void LPlayDialog::OnCommand(std::uint32_t command, std::uint32_t detail) {
    switch (command) {
    case static_cast<std::uint32_t>(kVolume): ApplyVolume(); return;
    case kPlay:
        // Ignored while playing or paused; only Pause or PlayOrPause resumes.
        if (!m_playing && !m_paused) StartPlaying();
        return;
    case kPause: TogglePause(); return;
    case kStop:
        // OnPlayStop reads and clears this flag; while it is set, the auto-close timer is not set.
        m_stopPressed = true;
        StopPlayer();
        m_paused = false;
        GoToStart();
        return;
    case kGoToStart:
        // Within the first 999 ms, and with the previous-track flag, this ends the dialog: at 500
        // ms it asks for the previous track, at 2000 ms it only goes back to 0.
        if ((m_request.flags & kLPlayPreviousTrack) && m_position <= 999)
            return EndWithResult(kLPlayResultPreviousTrack);
        GoToStart();
        return;
    case kRewind: StartWind(false); return;
    case kForward: StartWind(true); return;
    case kRewindUp:
    case kForwardUp: EndWind(); return;
    case kGoToEnd: GoToEnd(); return;
    case static_cast<std::uint32_t>(kPositionSlider): SetPositionFromSlider(); return;
    case kClose: EndModal(kCommandOK); return;
    case kPlayEnd: PlayEnd(); return;
    case kPlayOrPause:
        if (!m_playing && !m_paused)
            StartPlaying();
        else
            TogglePause();
        return;
    case kDeviceChanged: ChangeDevice(); return;
    default: LResizableModalWindow::OnCommand(command, detail); return;
    }
}

bool LPlayDialog::OnKeyDown(std::uint32_t code, std::uint32_t, std::uint32_t) {
    const std::uint32_t key = code & ~kKeyModifierMask;
    // F5 is consumed and does nothing.
    if (key == LKeyWordForCode(kF5)) return true;
    // PageDown and PageUp change track only when the request allows it; otherwise they fall
    // through to the key table.
    if (key == LKeyWordForCode(kPageDown) && (m_request.flags & kLPlayNextTrack)) {
        EndWithResult(kLPlayResultNextTrack);
        return true;
    }
    if (key == LKeyWordForCode(kPageUp) && (m_request.flags & kLPlayPreviousTrack)) {
        EndWithResult(kLPlayResultPreviousTrack);
        return true;
    }
    return LTranslateAccelerator(this, code, LPlayDialogKeys(), kLPlayDialogKeyCount);
}

void LPlayDialog::OnTimer(int id) {
    // Armed 1200 ms after playback ends naturally; it closes the dialog only if playing has not
    // started again.
    if (id != kAutoCloseTimer) return;
    KillTimer(id);
    if (!m_playing && IsOpen()) EndModal(kCommandOK);
}

void LPlayDialog::UpdateControls() {
    SetButtonDown(kPlay, m_playing && !m_paused && !m_rewinding && !m_forwarding);
    SetButtonDown(kPause, m_paused);
    // Stop shows down when the player is neither playing nor paused.
    SetButtonDown(kStop, !m_playing && !m_paused);
    SetButtonDown(kForward, m_forwarding);
    SetButtonDown(kRewind, m_rewinding);
}

// ---- the transport ------------------------------------------------------------------------

bool LPlayDialog::StartPlayer(const LSoundSource& source) {
    // The first raise makes the report of the stopped run stale; the second gives this run its own
    // cookie, so each start raises m_playRun by two.
    ++m_playRun;
    m_player.Stop();
    const int index = LPullDownListGetSelectedIndex(this, kDeviceList);
    // With nothing selected, index -1 becomes device 0.
    m_player.BackEnd().SetPlayDevice(LSoundPlayDevice{std::max(index, 0), 0});
    m_player.BackEnd().SetVolume(PlayerVolume());
    m_player.cookie = ++m_playRun;
    m_playing = m_player.Play(source);
    return m_playing;
}

void LPlayDialog::StopPlayer() {
    // The stop this asks for is not the end of the recording.
    ++m_playRun;
    m_player.Stop();
    m_playing = false;
    m_levelMeter.ResetLevels();
}

void LPlayDialog::StartPlaying() {
    KillTimer(kAutoCloseTimer);
    // With no output devices, a message is shown and nothing plays.
    if (LListOutputDevices().empty()) {
        LMessageBox box(RootView(), "There are no audio playback devices available. Please check your audio settings.",
                        "No Playback Devices");
        box.SetStyle(kMessageBoxCritical);
        box.Run();
        return;
    }
    if (m_source->GetLength() == 0) return;  // nothing opened: nothing plays
    // Near the end playback starts over: duration 10000, position 9950 gives 10050 > 10000, so it
    // plays from 0.
    if (m_position + 100 > m_duration) m_position = 0;
    m_source->Seek(ToFrames(m_position, m_rate));
    m_paused = false;
    // On failure, the player's own result text is shown.
    if (!StartPlayer(m_source)) LMessageBoxCritical(this, m_player.Result().Text(), "Sound Device Error");
    UpdateControls();
}

// Pausing stops the player but keeps m_position; resuming starts again through StartPlaying, which
// seeks back to that position.
void LPlayDialog::TogglePause() {
    if (m_paused) {
        StartPlaying();
    } else if (m_playing) {
        StopPlayer();
        m_paused = true;
    }
    UpdateControls();
}

void LPlayDialog::GoToStart() {
    m_position = 0;
    // Only a running player is told to seek; a stopped one picks up m_position on the next start.
    if (m_playing) m_player.Seek(0);
    ShowPosition();
}

void LPlayDialog::GoToEnd() {
    // With the next-track flag this ends the dialog, unless next-only-at-end is set and the
    // position is before the last millisecond: at 5000 of 10000 it moves to the end, and a second
    // press at 10000 asks for the next track.
    if ((m_request.flags & kLPlayNextTrack) &&
        !((m_request.flags & kLPlayNextOnlyAtEnd) && m_position < m_duration - 1))
        return EndWithResult(kLPlayResultNextTrack);
    StopPlayer();
    m_paused = false;
    m_position = m_duration;
    ShowPosition();
}

void LPlayDialog::PlayEnd() {
    StopPlayer();
    // Plays the last three seconds: duration 10000 starts at 7000, duration 2000 starts at 0.
    m_position = std::max<std::int64_t>(m_duration - 3000, 0);
    StartPlaying();
}

void LPlayDialog::StartWind(bool forward) {
    if ((forward && m_forwarding) || (!forward && m_rewinding)) {
        // A second press ends it.
        EndWind();
        return;
    }
    if (m_forwarding || m_rewinding) EndWind();
    // Remembers whether to resume normal play when the wind ends.
    m_windFromPlay = m_playing && !m_paused;
    StopPlayer();
    if (m_source->GetLength() == 0) return;
    LSoundSource reader = m_source;
    reader->Seek(ToFrames(std::min(m_position, m_duration), m_rate));
    // The wind plays from the current position through a skim effect, with positive speeds forward
    // and negative speeds backward.
    if (forward)
        LSkimEffect(1.5, 7.0, kWindRampMs, false).Apply(reader, LSoundSource(reader));
    else
        LSkimEffect(-0.5, -7.0, kWindRampMs, false).Apply(reader, LSoundSource(reader));
    if (StartPlayer(reader)) {
        (forward ? m_forwarding : m_rewinding) = true;
    } else {
        // The wind did not start: its flag stays clear.
        LMessageBoxCritical(this, "There was an unknown problem when starting the sound device.", "Sound Device Error");
    }
    UpdateControls();
}

void LPlayDialog::EndWind() {
    if (!m_forwarding && !m_rewinding) return;
    // A forward wind can run past the end, so the position is pulled back to the duration.
    if (m_forwarding && m_position > m_duration) m_position = m_duration;
    StopPlayer();
    m_forwarding = m_rewinding = false;
    // Resumes playing only if the wind began during playback.
    if (m_windFromPlay) StartPlaying();
    ShowPosition();
    UpdateControls();
}

void LPlayDialog::SetPositionFromSlider() {
    // The slider runs 0..1000: duration 60000 and slider 250 give 15000 ms.
    m_position = m_duration * LGetTrackBarPos(this, kPositionSlider) / 1000;
    if (m_playing) m_player.Seek(ToFrames(m_position, m_rate));
    ShowPosition();
}

void LPlayDialog::ApplyVolume() {
    m_volume = std::clamp<int>(LGetDBEditValue(this, kVolume), -127, 127);
    m_player.BackEnd().SetVolume(PlayerVolume());
}

int LPlayDialog::PlayerVolume() {
    // The slider's lowest step is off.
    const LDBEdit* slider = LGetDBEdit(this, kVolume);
    // The edit's lowest step plays as silence (-127); without the edit, the level is used as it
    // is.
    return slider && m_volume <= slider->Minimum() ? kLPlaySilentDb : m_volume;
}

void LPlayDialog::ChangeDevice() {
    // Stops play, stores the chosen name and switches the device; it does not start playing again.
    StopPlayer();
    char name[260] = {};
    LPullDownListGetSelectedText(this, kDeviceList, name);
    kLPlayerDevice.Write(name);
    m_player.BackEnd().SetPlayDevice(
        LSoundPlayDevice{std::max(LPullDownListGetSelectedIndex(this, kDeviceList), 0), 0});
    m_player.BackEnd().SetVolume(PlayerVolume());
    UpdateControls();
}

void LPlayDialog::EndWithResult(int result) {
    m_request.result = result;
    // The caller reads request.result after the dialog ends.
    EndModal(kCommandCancel);
}

void LPlayDialog::ShowPosition() {
    const std::int64_t ms = std::max<std::int64_t>(m_position, 0);
    char text[64];
    // 3723456 ms is shown as "1:02:03.45".
    std::snprintf(text, sizeof text, "%lld:%.2d:%.2d.%.2d", static_cast<long long>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms / 10 % 100));
    m_timeDisplay.SetPositionText(text);
    // Slider position in thousandths: 15000 of 60000 ms gives 250; a zero duration leaves it at 0.
    LSetTrackBarPos(this, kPositionSlider, m_duration > 0 ? static_cast<int>(ms * 1000 / m_duration) : 0);
    if (HasWaveform()) {
        // Two seconds centred on the position, pulled back at the end.
        const std::int64_t length = m_source->GetLength();
        const std::int64_t centre = std::min(ToFrames(ms, m_rate), length);
        std::int64_t start = std::max<std::int64_t>(centre - m_rate, 0);
        if (start + 2 * std::int64_t{m_rate} > length)
            start = std::max<std::int64_t>(length - 2 * std::int64_t{m_rate}, 0);
        m_waveform.SetView(centre, start, 2 * std::int64_t{m_rate});
    }
}

// ---- the player's reports -------------------------------------------------------------------

void LPlayDialog::OnPlayStop(std::int64_t cookie) {
    if (cookie != m_playRun) return;  // a stop the dialog asked for
    m_playing = false;
    m_levelMeter.ResetLevels();
    // A wind that ends by itself has reached one end of the recording.
    const bool wound = m_forwarding || m_rewinding;
    if (wound) {
        // The wind ran to an end of the recording.
        m_position = m_forwarding ? m_duration : 0;
        m_forwarding = m_rewinding = false;
        // Play resumes only after a rewind to 0, because a forward wind has reached the end.
        if (m_windFromPlay && m_position < m_duration) StartPlaying();
        ShowPosition();
        UpdateControls();
        return;
    }
    // A natural end rewinds the display to 0.
    m_position = 0;
    ShowPosition();
    UpdateControls();
    // Only a natural end of a play run arms auto-close, and only when the request asks for it.
    if (!m_stopPressed && (m_request.flags & kLPlayAutoClose)) SetTimer(kAutoCloseTimer, 1200);
    m_stopPressed = false;
}

void LPlayDialog::OnPlayPosition(const LSoundTime* position, std::int64_t cookie) {
    if (cookie != m_playRun || !position) return;
    // Reports only from the current run count, and each one is clamped to 0..m_duration.
    m_position = std::clamp<std::int64_t>(*position, 0, m_duration);
    ShowPosition();
}

void LPlayDialog::OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    // Levels from a stale run are ignored.
    if (cookie == m_playRun && levels) m_levelMeter.SetLevels(*levels);
}
