// The main window's transport: record, play, stop, the fast moves and
// skips, the record modes, the play speed and the position display.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/main/main_dialog.h"
#include "app/main/main_window_undo_owner.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/confirmation_tones.h"
#include "audio/engine/skim_source.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/control_api_buttons.h"
#include "ui/controls/control_api_lists.h"
#include "ui/controls/control_api_trackbars.h"
#include "ui/controls/time_display.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/menus.h"
#include "ui/window/message_box.h"

namespace {

struct RecordModeLook {
    const char* statusText;
    std::uint32_t selectCommand;
    int buttonImage;
    int startTone;
};

// By record mode: 0 at end, 1 insert, 2 overwrite.
constexpr RecordModeLook kRecordModeLooks[3] = {
    {"Record at End", MainDialog::kVDCommandRecordModeAtEnd, 397, kToneStart},
    {"Record Insert", MainDialog::kVDCommandRecordModeInsert, 396, kToneStart},
    {"Record Overwrite", MainDialog::kVDCommandRecordModeOverwrite, 398, kToneStartAtOnce},
};

constexpr std::int64_t kSkipMs = 5000;
constexpr std::int64_t kReplayMs = 1000;
constexpr std::int64_t kRewindBackMs = 500;
constexpr std::int64_t kFastMoveRampMs = 6000;
// The chain's own limit for draining after the device stopped is 120 s.
constexpr std::uint32_t kDrainWaitMs = 125000;

const RecordModeLook& LookOf(std::uint8_t mode) {
    return kRecordModeLooks[mode <= kLRecordModeOverwrite ? mode : kLRecordModeAtEnd];
}

std::int64_t SourceLengthMs(LSoundSource& source) {
    return MainDialog::FramesToMs(source->GetLength(), source->SampleRate());
}

}  // namespace

std::int64_t MainDialog::FramesToMs(std::int64_t frames, std::int32_t rate) {
    if (rate < 1) return 0;
    return (frames / rate) * 1000 + ((frames % rate) * 1000) / rate;
}

std::int64_t MainDialog::MsToFrames(std::int64_t ms, std::int32_t rate) {
    return (ms / 1000) * rate + ((ms % 1000) * rate) / 1000;
}

std::int64_t MainDialog::DictationLengthMs(const LDictation& dictation) {
    return FramesToMs(dictation.GetTotalSamples(), static_cast<std::int32_t>(dictation.header.sampleRate));
}

bool MainDialog::IsRecording() {
    return (m_recorder.Mode() & kVDRecordModeTarget) != 0 && m_recorder.Recorder().State() != 0;
}

// ---- commands --------------------------------------------------------------------------

bool MainDialog::OnTransportCommand(std::uint32_t command) {
    // While a recording drains, the transport waits for it.
    const bool busy = m_endingRecording;
    switch (command) {
    case kVDCommandRecord:
        if (!busy) Record(m_recordMode);
        return true;
    case kVDCommandRecordOverwrite:
    case kVDCommandRecordInsert:
    case kVDCommandRecordAtEnd:
        if (!busy) {
            StopTransport();
            Record(static_cast<std::uint8_t>(kVDCommandRecordAtEnd - command));
        }
        return true;
    case kVDCommandPlay:
        if (!busy) PlaySelected();
        return true;
    case kVDCommandStop:
    case kVDCommandStopAll:
        if (!busy) StopTransport();
        return true;
    case kVDCommandPlayFromStart:
        if (!busy) {
            StopTransport();
            SetPosition(0);
            PlaySelected();
        }
        return true;
    case kVDCommandSpeedHalf:
    case kVDCommandSpeedNormal:
    case kVDCommandSpeedFast:
        if (!busy) SetPlaySpeed(static_cast<std::int32_t>(command - kVDCommandSpeedHalf));
        return true;
    case kVDCommandGoToStart:
        if (!busy) GoToStart();
        return true;
    case kVDCommandRewind:
    case kVDCommandRewindDown:
    case kVDCommandRewindUp:
        if (!busy) Rewind();
        return true;
    case kVDCommandFastForward:
    case kVDCommandFastForwardDown:
    case kVDCommandFastForwardUp:
        if (!busy) FastForward();
        return true;
    case kVDCommandGoToEnd:
        if (!busy) GoToEnd();
        return true;
    case kVDCommandRecordModeOverwrite: SetRecordMode(kLRecordModeOverwrite); return true;
    case kVDCommandRecordModeInsert: SetRecordMode(kLRecordModeInsert); return true;
    case kVDCommandRecordModeAtEnd: SetRecordMode(kLRecordModeAtEnd); return true;
    case kVDCommandRecordModeMenu: ShowRecordModeMenu(); return true;
    default: return false;
    }
}

// ---- stop ------------------------------------------------------------------------------------

void MainDialog::StopTransport() {
    m_player.Stop();
    if (m_recorder.Mode() & kVDRecordModeTarget) EndRecording();
}

void MainDialog::EndRecording() {
    if (m_endingRecording) return;
    m_endingRecording = true;
    EnableTransportButtons(false);
    // The device stops and what it captured goes into the chain; the chain's
    // own stream (noise reduction) may still be writing into the dictation,
    // so the window keeps running while it finishes.
    m_recorder.Recorder().Stop();
    if (m_recorder.NoiseReductionActive())
        LRunLoopWait([this] { return m_recorder.FinishedSignal().IsSet(); }, true, kDrainWaitMs);
    const bool written = m_recorder.ClearRecordMode();
    m_endingRecording = false;
    EnableTransportButtons(true);
    if (m_recordStopPending) {
        m_recordStopPending = false;
        RecordingStopped();
    }
    if (!written && IsOpen()) LMessageBoxCritical(this, m_recorder.Message().c_str(), "Recording");
}

void MainDialog::EnableTransportButtons(bool enable) {
    if (!RootView()) return;
    for (std::int64_t id : kVDTransportButtonIds)
        LEnableView(LGetControl(RootView(), id), enable);
}

// ---- play -----------------------------------------------------------------------------------

void MainDialog::PlaySelected() {
    if (m_importBusy) return;
    if (m_transportState == kVDTransportPlaying) StopTransport();
    if (m_player.IsPlaying())
        m_player.Stop();
    else if (IsRecording())
        StopTransport();
    LDictation* dictation = TransportDictation();
    if (!dictation) return;
    LSoundSource reader;
    dictation->CreateSoundSource(reader);
    if (reader->Status() != kSourceOk || reader->GetLength() == 0) return;
    const std::int32_t rate = reader->SampleRate();
    const std::int64_t length = SourceLengthMs(reader);
    if (m_position > length - kReplayMs) m_position = rate < 1 ? -kReplayMs : length - kReplayMs;
    if (m_position < 0) return;  // shorter than one second: nothing plays
    // Positions stay the dictation's own: the speed changes how fast it is
    // played, not where a frame lies.
    if (m_playSpeed != 1) LSkimEffect((m_playSpeed + 1) * 0.5, 1.0, 0, false).Apply(reader, LSoundSource(reader));
    if (m_position > 0) reader->Seek(MsToFrames(m_position, rate));
    StartPlayback(reader);
    UpdateTransportButtons();
}

bool MainDialog::StartPlayback(const LSoundSource& reader) {
    m_player.Stop();
    m_player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    m_playVolume = static_cast<signed char>(std::clamp(LSettingsReadInt("Settings", "PlayVolume", 0), -127, 127));
    m_player.BackEnd().SetVolume(m_playVolume);
    bool started = false;
    if (reader->Channels() > 2) {
        LMessageBoxCritical(this, "The file could not be played because it has more than two audio channels.",
                            "Audio Playback Failed");
    } else {
        m_player.cookie = ++m_playRun;
        started = m_player.Play(reader);
        if (started)
            m_transportState = kVDTransportPlaying;
        else
            LMessageBoxCritical(this,
                                "Unable to start playback.\n\nThis might mean you do not have a sound card installed "
                                "or the sound card is being used by another application. Please check Hardware "
                                "Settings.",
                                "Sound Device Error");
    }
    UpdateTransportButtons();
    return started;
}

// ---- record ---------------------------------------------------------------------------------

std::uint32_t MainDialog::Record(std::uint8_t mode) {
    LAudioDeviceList devices;
    if (LListInputDevices(&devices) < 1) {
        LMessageBoxCritical(this, kNoInputDeviceMessage, "Error");
        return 0;
    }
    if (m_importBusy) return 0;
    if (!LFolderExists(LGetCurrentFolder())) {
        LMessageBoxCritical(this,
                            "Recording could not be started because the data folder was invalid.\n\nPlease check "
                            "Options -> \"Disk Usage\" -> \"Data Folder\" and try again.",
                            "Invalid Data Folder");
        return 0;
    }
    LDictation* dictation = TransportDictation();
    if (!dictation) {
        if (NewDictation() == 0) return 0;
        dictation = TransportDictation();
        if (!dictation) return 0;
    }
    const std::uint32_t fileNumber = dictation->header.fileNumber;
    const std::int32_t listId = dictation->listId;
    if (m_transportState == kVDTransportRecording) {
        StopTransport();
        return fileNumber;
    }
    if (IsRecording()) return fileNumber;
    StopTransport();
    // Stopping may have run the window's events: take the dictation again.
    dictation = m_dictationList.FindById(listId);
    if (!dictation) return 0;
    if (mode > kLRecordModeOverwrite) mode = kLRecordModeAtEnd;
    if (mode == kLRecordModeOverwrite) {
        m_recordStart = m_recordReference = m_position;
    } else if (mode == kLRecordModeInsert) {
        m_recordStart = m_position;
        m_recordReference = m_length;
    } else {
        m_recordStart = m_recordReference = DictationLengthMs(*dictation);
    }
    SetRecordMode(mode);
    if (LToneSettingOn("RecordTone")) LPlayBundledWavNumber(LookOf(mode).startTone);
    m_recordingUndoBase.Assign(dictation->cuts);
    LSoundSink sink;
    const LDictationAudioCut* cut = dictation->InsertRecording(sink, m_recordStart, mode, &m_recordingUndoBase);
    if (!cut || sink->Failed()) {
        LMessageBoxCritical(this, "Unable to open sound sink.", "Recording");
        UpdateTransportButtons();
        return fileNumber;
    }
    m_recordDictationId = listId;
    m_recordSegmentId = cut->segmentId;
    m_recorder.Recorder().cookie = ++m_recordRun;
    if (m_recorder.StartRecording(sink))
        m_transportState = kVDTransportRecording;
    else
        LMessageBoxCritical(this, "Unable to start sound record device.", "Recording");
    UpdateTransportButtons();
    return fileNumber;
}

// ---- fast moves -------------------------------------------------------------------------------

void MainDialog::Rewind() {
    if (m_importBusy) return;
    std::int32_t next = kVDTransportRewindFromStop;
    switch (m_transportState) {
    case kVDTransportRewindFromStop: StopTransport(); return;
    case kVDTransportRewind: PlaySelected(); return;
    case kVDTransportPlaying:
    case kVDTransportRecording:
    case kVDTransportFastForward: next = kVDTransportRewind; break;
    default: break;
    }
    std::int64_t start = m_position - kRewindBackMs;
    if (m_player.IsPlaying()) m_player.Stop();
    if (IsRecording()) {
        start = m_recordStart + m_recordedMs - kRewindBackMs;
        StopTransport();
    }
    StartFastMove(next, start, -1.5, -8.0);
}

void MainDialog::FastForward() {
    if (m_importBusy) return;
    std::int32_t next = kVDTransportFastForwardFromStop;
    switch (m_transportState) {
    case kVDTransportFastForwardFromStop: StopTransport(); return;
    case kVDTransportFastForward: PlaySelected(); return;
    case kVDTransportPlaying:
    case kVDTransportRewind: next = kVDTransportFastForward; break;
    default: break;
    }
    std::int64_t start = m_position;
    if (m_player.IsPlaying()) m_player.Stop();
    if (IsRecording()) {
        start = m_recordStart + m_recordedMs;
        StopTransport();
    }
    StartFastMove(next, start, 1.5, 8.0);
}

void MainDialog::StartFastMove(std::int32_t next, std::int64_t startMs, double firstFactor, double secondFactor) {
    LDictation* dictation = TransportDictation();
    if (!dictation) {
        UpdateTransportButtons();
        return;
    }
    LSoundSource reader;
    dictation->CreateSoundSource(reader);
    const bool backwards = firstFactor < 0;
    if (reader->Status() != kSourceOk || (backwards && startMs < 1) ||
        (!backwards && startMs >= SourceLengthMs(reader))) {
        UpdateTransportButtons();
        return;
    }
    LSkimEffect(firstFactor, secondFactor, kFastMoveRampMs, false).Apply(reader, LSoundSource(reader));
    reader->Seek(MsToFrames(std::max<std::int64_t>(startMs, 0), reader->SampleRate()));
    if (StartPlayback(reader)) m_transportState = next;
    UpdateTransportButtons();
}

void MainDialog::EndFastMove() {
    const std::int32_t was = m_transportState;
    m_player.Stop();
    if (was == kVDTransportFastForward || was == kVDTransportRewind) PlaySelected();
    UpdateTransportButtons();
}

// ---- positions -------------------------------------------------------------------------------

void MainDialog::GoToStart() {
    if (m_player.IsPlaying()) {
        m_player.Seek(0);
    } else if (IsRecording()) {
        StopTransport();
        SetPosition(0);
        PlaySelected();
    } else {
        SetPosition(0);
    }
}

void MainDialog::GoToEnd() {
    if (m_player.IsPlaying()) {
        LDictation* dictation = TransportDictation();
        if (!dictation) return;
        const std::int32_t rate = static_cast<std::int32_t>(dictation->header.sampleRate);
        const std::int64_t target = rate < 1 ? -kReplayMs : DictationLengthMs(*dictation) - kReplayMs;
        // A dictation under a second long plays from its start.
        m_player.Seek(MsToFrames(std::max<std::int64_t>(target, 0), rate));
        return;
    }
    if (IsRecording()) StopTransport();
    LDictation* dictation = TransportDictation();
    SetPosition(dictation ? DictationLengthMs(*dictation) : 0);
}

void MainDialog::SkipBack() {
    if (m_player.IsPlaying()) {
        m_position = std::max<std::int64_t>(m_position - kSkipMs, 0);
        LDictation* dictation = TransportDictation();
        if (dictation) m_player.Seek(MsToFrames(m_position, static_cast<std::int32_t>(dictation->header.sampleRate)));
        return;
    }
    const bool recording = IsRecording();
    if (recording) StopTransport();
    SetPosition(std::max<std::int64_t>(m_position - kSkipMs, 0));
    if (recording) PlaySelected();
}

void MainDialog::SkipForward() {
    if (m_player.IsPlaying()) {
        LDictation* dictation = TransportDictation();
        if (!dictation) return;
        // Never past the end: the player's end report stops it there.
        const std::int64_t target = std::min(m_position + kSkipMs, DictationLengthMs(*dictation));
        m_player.Seek(MsToFrames(target, static_cast<std::int32_t>(dictation->header.sampleRate)));
        return;
    }
    const bool recording = IsRecording();
    if (recording) StopTransport();
    SetPosition(std::min(m_position + kSkipMs, m_length));
    if (recording) PlaySelected();
}

void MainDialog::SetPosition(std::int64_t ms) {
    if (ms < 0) ms = 0;
    m_position = ms;
    if (m_length < ms) m_length = ms;
    if (!m_uiReady) return;
    char text[64];
    FormatPosition(ms, text, sizeof text);
    m_timeDisplay.SetPositionText(text);
    const int slider = m_length < 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(ms) * 100.0 / m_length));
    LSetTrackBarPos(this, kVDPositionSliderId, slider);
}

void MainDialog::FormatPosition(std::int64_t ms, char* out, std::size_t size) {
    const std::int64_t tenths = (ms + 50) / 100;
    const long long hours = tenths / 36000;
    std::snprintf(out, size, "%lld:%.2d:%.2d.%.1d", hours, static_cast<int>(tenths / 600 % 60),
                  static_cast<int>(tenths / 10 % 60), static_cast<int>(tenths % 10));
}

void MainDialog::SetPositionFromSlider() {
    if (m_player.IsPlaying() || IsRecording()) return;
    const int percent = LGetTrackBarPos(this, kVDPositionSliderId);
    SetPosition(m_length * percent / 100);
}

// ---- buttons and modes -------------------------------------------------------------------------

void MainDialog::UpdateTransportButtons() {
    const std::int32_t s = m_transportState;
    SetButtonDown(kVDCommandStop, s == kVDTransportStopped);
    SetButtonDown(kVDCommandPlay, s == kVDTransportPlaying || s == kVDTransportFastForward || s == kVDTransportRewind);
    SetButtonDown(kVDCommandRecord, s == kVDTransportRecording);
    SetButtonDown(kVDCommandFastForward, s == kVDTransportFastForward || s == kVDTransportFastForwardFromStop);
    SetButtonDown(kVDCommandRewind, s == kVDTransportRewind || s == kVDTransportRewindFromStop);
}

void MainDialog::LoadRecordMode() {
    const std::int32_t stored = LSettingsReadInt("Settings", "RecordMode", kLRecordModeAtEnd);
    m_recordMode = stored >= kLRecordModeAtEnd && stored <= kLRecordModeOverwrite ? static_cast<std::uint8_t>(stored)
                                                                                  : kLRecordModeAtEnd;
    const RecordModeLook& look = LookOf(m_recordMode);
    StatusBar().SetText(look.statusText, 1);
    CheckMenuRadio(kVDCommandRecordModeOverwrite, kVDCommandRecordModeAtEnd, look.selectCommand);
    if (!IsRecording()) LSetButtonImage(this, kVDCommandRecord, look.buttonImage);
}

void MainDialog::SetRecordMode(std::uint8_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", mode);
    LSettingsWrite("Settings", "RecordMode", text);
    LoadRecordMode();
}

void MainDialog::ShowRecordModeMenu() {
    LPopupMenu menu;
    menu.Create(this, "");
    for (int mode = kLRecordModeOverwrite; mode >= kLRecordModeAtEnd; --mode)
        menu.AddItem(kRecordModeLooks[mode].selectCommand, kRecordModeLooks[mode].statusText);
    menu.CheckRadioRange(kVDCommandRecordModeOverwrite, kVDCommandRecordModeAtEnd, LookOf(m_recordMode).selectCommand);
    menu.TrackAtMouse(this, false);
}

void MainDialog::SetPlaySpeed(std::int32_t speed) {
    if (!m_uiReady || LListViewGetSelectedCount(this, kLDictationListControlId) != 1) return;
    char text[8];
    std::snprintf(text, sizeof text, "%d", speed);
    LSettingsWrite("Settings", "PlaySpeed", text);
    LoadPlaySpeed();
    PlaySelected();
}

void MainDialog::LoadPlaySpeed() {
    const std::int32_t speed = LSettingsReadInt("Settings", "PlaySpeed", 1);
    m_playSpeed = speed >= 0 && speed <= 2 ? speed : 1;
    CheckMenuRadio(kVDCommandSpeedHalf, kVDCommandSpeedFast, kVDCommandSpeedHalf + m_playSpeed);
}

// ---- the dictation the transport works on ------------------------------------------------------

LDictation* MainDialog::TransportDictation() {
    std::int32_t id = -1;
    return GetSelectedDictation(id);
}
