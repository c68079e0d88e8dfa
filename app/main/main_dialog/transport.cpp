// The main window's transport: record, play, stop, the fast moves and
// skips, the record modes, the play speed, the position display and the
// player's and the recorder's reports.
#include "app/main/main_dialog/transport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/dialogs/preferences/preferences_settings.h"
#include "app/main/main_dialog_settings.h"
#include "app/main/main_window_undo_owner.h"
#include "audio/engine/tone_settings.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/confirmation_tones.h"
#include "audio/engine/skim_source.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_undo.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "ui/controls/painting/paint_control.h"

namespace {

// Per-mode look of the transport, read only through LookOf; the table is indexed directly by the
// record mode's value, so its rows must stay in the order of the mode constants' values (at end,
// insert, overwrite).
struct RecordModeLook {
    const char* statusText;
    // The Record Mode menu item that LoadRecordMode checks for this mode.
    std::uint32_t selectCommand;
    // The bundled tone Record plays when the record tone setting is on.
    int startTone;
    // The Record button's images: stopped, while waiting for the voice and
    // while recording.
    int stoppedImage;
    int waitingImage;
    int recordingImage;
};

// By record mode: at end, insert, overwrite.
constexpr RecordModeLook kRecordModeLooks[3] = {
    {"Record at End", VDTransport::kCommandRecordModeAtEnd, kToneStart, 397, 395, 392},
    {"Record Insert", VDTransport::kCommandRecordModeInsert, kToneStart, 396, 393, 390},
    {"Record Overwrite", VDTransport::kCommandRecordModeOverwrite, kToneStartAtOnce, 398, 394, 391},
};
// Set on the Stop button by OnPlayStart, OnRecordStart and OnRecordWait.
constexpr int kStopImage = 365;

// Step of SkipBack and SkipForward.
constexpr std::int64_t kSkipMs = 5000;
// Playback started in a dictation's last second starts this far before its end instead, so
// something is always heard; a shorter dictation does not play at all.
constexpr std::int64_t kReplayMs = 1000;
// Rewind starts this far before the current position.
constexpr std::int64_t kRewindBackMs = 500;
// Third argument of the skim effect that StartFastMove applies.
constexpr std::int64_t kFastMoveRampMs = 6000;
// The chain's own limit for draining after the device stopped is 120 s.
constexpr std::uint32_t kDrainWaitMs = 125000;
// Delay of the stopped tone after playback stops, and between repeats when Repeat is on.
constexpr int kStoppedToneRepeatMs = 7000;
// After a recording the stopped tone follows almost at once.
constexpr int kStoppedToneAfterRecordingMs = 50;

// Any mode above kLRecordModeOverwrite falls back to the at-end row, e.g. a mode of 7 shows
// "Record at End".
const RecordModeLook& LookOf(std::uint8_t mode) {
    return kRecordModeLooks[mode <= kLRecordModeOverwrite ? mode : kLRecordModeAtEnd];
}

// A stored value outside the three modes, e.g. -1 or 9, reads as kLRecordModeAtEnd.
std::uint8_t StoredRecordMode() {
    const std::int32_t mode = kLRecordMode.Read();
    return mode >= kLRecordModeAtEnd && mode <= kLRecordModeOverwrite ? static_cast<std::uint8_t>(mode)
                                                                      : kLRecordModeAtEnd;
}

// Length of a source in ms, from its frame count and its own sample rate.
std::int64_t SourceLengthMs(LSoundSource& source) {
    return VDTransport::FramesToMs(source->GetLength(), source->SampleRate());
}

}  // namespace

// The transport registers as listener of both the player and the recorder, so their reports arrive
// through the On... overrides below.
VDTransport::VDTransport(VDTransportHost& host)
    : m_host(host),
      m_recordMode(StoredRecordMode()) {
    m_player.listener = this;
    m_recorder.listener = this;
}

VDTransport::~VDTransport() {
    Shutdown();
}

// The player is stopped before the listeners are cleared.
void VDTransport::Shutdown() {
    m_player.Stop();
    m_player.listener = nullptr;
    m_recorder.listener = nullptr;
}

// The paint control view is created before the level meter attaches to the same id, and the levels
// start empty.
void VDTransport::AttachControls(LWindow* window, std::int64_t timeDisplayId, std::int64_t levelMeterId) {
    m_timeDisplay.Create(window, timeDisplayId);
    LCreatePaintControlView(window, levelMeterId);
    m_levelMeter.Attach(window, levelMeterId);
    m_levelMeter.ResetLevels();
}

const char* VDTransport::RecordModeName(std::uint8_t mode) {
    return LookOf(mode).statusText;
}

std::uint32_t VDTransport::RecordModeCommand(std::uint8_t mode) {
    return LookOf(mode).selectCommand;
}

// Whole seconds and the remainder are converted apart, so frames are never multiplied by 1000
// whole; e.g. 66150 frames at 44100 Hz: 1 * 1000 + (22050 * 1000) / 44100 = 1500 ms.
std::int64_t VDTransport::FramesToMs(std::int64_t frames, std::int32_t rate) {
    if (rate < 1) return 0;
    return (frames / rate) * 1000 + ((frames % rate) * 1000) / rate;
}

// Inverse of FramesToMs with the same split; e.g. 1500 ms at 44100 Hz: 1 * 44100 + (500 * 44100) /
// 1000 = 66150 frames.
std::int64_t VDTransport::MsToFrames(std::int64_t ms, std::int32_t rate) {
    return (ms / 1000) * rate + ((ms % 1000) * rate) / 1000;
}

// The header's sample rate is cast to int32, so a rate of 0 yields 0 ms.
std::int64_t VDTransport::DictationLengthMs(const LDictation& dictation) {
    return FramesToMs(dictation.GetTotalSamples(), static_cast<std::int32_t>(dictation.header.sampleRate));
}

// Both conditions are needed: the target mode flag stays set until ClearRecordMode, while the
// device may already be idle, and that counts as not recording.
bool VDTransport::IsRecording() {
    return (m_recorder.Mode() & kVDRecordModeTarget) != 0 && m_recorder.Recorder().State() != kRecorderIdle;
}

// ---- commands --------------------------------------------------------------------------

bool VDTransport::OnCommand(std::uint32_t command) {
    // While a recording drains, the transport waits for it.
    const bool busy = m_endingRecording;
    // Every transport command is still reported as handled while busy, it just does nothing; only
    // the three record mode selections still take effect while a recording drains.
    switch (command) {
    case kCommandRecord:
        if (!busy) Record(m_recordMode);
        return true;
    case kCommandRecordOverwrite:
    case kCommandRecordInsert:
    case kCommandRecordAtEnd:
        if (!busy) {
            // Stop first ends any playback or recording, so the recording starts afresh in the
            // chosen mode.
            Stop();
            // 2033 - command gives 0 for At End, 1 for Insert and 2 for Overwrite, the same order
            // kRecordModeLooks uses.
            Record(static_cast<std::uint8_t>(kCommandRecordAtEnd - command));
        }
        return true;
    case kCommandPlay:
        if (!busy) PlaySelected();
        return true;
    case kCommandStop:
    case kCommandStopAll:
        if (!busy) Stop();
        return true;
    case kCommandPlayFromStart:
        if (!busy) {
            Stop();
            SetPosition(0);
            PlaySelected();
        }
        return true;
    case kCommandSpeedHalf:
    case kCommandSpeedNormal:
    case kCommandSpeedFast:
        // command - 2011 gives 0, 1 and 2, the values of kHalf, kNormal and kFast.
        if (!busy) SetPlaySpeed(static_cast<VDPlaySpeed>(command - kCommandSpeedHalf));
        return true;
    case kCommandGoToStart:
        if (!busy) GoToStart();
        return true;
    // Down and Up both call Rewind, which toggles by m_state: the first call starts the move and
    // the second ends it.
    case kCommandRewind:
    case kCommandRewindDown:
    case kCommandRewindUp:
        if (!busy) Rewind();
        return true;
    // As with Rewind, Down and Up each toggle FastForward.
    case kCommandFastForward:
    case kCommandFastForwardDown:
    case kCommandFastForwardUp:
        if (!busy) FastForward();
        return true;
    case kCommandGoToEnd:
        if (!busy) GoToEnd();
        return true;
    // Changing the record mode also stores it in the setting (SetRecordMode).
    case kCommandRecordModeOverwrite: SetRecordMode(kLRecordModeOverwrite); return true;
    case kCommandRecordModeInsert: SetRecordMode(kLRecordModeInsert); return true;
    case kCommandRecordModeAtEnd: SetRecordMode(kLRecordModeAtEnd); return true;
    default: return false;
    }
}

bool VDTransport::OnTimer(int id) {
    switch (id) {
    case kTimerStoppedTone:
        // The timer still counts as handled when recording or when the setting is off; the tone is
        // then simply skipped.
        if (IsRecording() || !kLStoppedTone.On()) return true;
        LPlayBundledWavNumber(kToneStopped);
        // Re-armed only while Repeat is on, so the reminder sounds again every 7 s until something
        // records.
        if (kLStoppedToneRepeat.On()) m_host.SetTransportTimer(kTimerStoppedTone, kStoppedToneRepeatMs);
        return true;
    case kTimerVolume:
        // Restarting through PlaySelected rereads the play device and volume settings in
        // StartPlayback, continuing from m_position.
        if (m_player.IsPlaying()) PlaySelected();
        return true;
    default: return false;
    }
}

// ---- stop ------------------------------------------------------------------------------------

void VDTransport::Stop() {
    // The recording is ended whenever the target mode flag is set, even if the device itself
    // already went idle.
    m_player.Stop();
    if (m_recorder.Mode() & kVDRecordModeTarget) EndRecording();
}

void VDTransport::EndRecording() {
    // LRunLoopWait below runs the window's events, which can call Stop or EndRecording again;
    // those nested calls return here.
    if (m_endingRecording) return;
    m_endingRecording = true;
    // The buttons stay disabled for the whole drain and come back on before the reports and boxes
    // below.
    m_host.EnableTransportButtons(false);
    // The device stops and what it captured goes into the chain; the chain's
    // own stream (noise reduction) may still be writing into the dictation,
    // so the window keeps running while it finishes.
    m_recorder.Recorder().Stop();
    if (m_recorder.NoiseReductionActive())
        LRunLoopWait([this] { return m_recorder.FinishedSignal().IsSet(); }, true, kDrainWaitMs);
    // False when the chain did not write the recording; its result text is then shown below.
    const bool written = m_recorder.ClearRecordMode();
    // The writer is complete once the chain has let go of it: a failure of
    // its last writes is told below with the chain's.
    const bool sinkFailed = m_recordSinkWatched && m_recordSink->FailedSeen();
    const std::string sinkFailure = sinkFailed ? m_recordSink->Result().Text() : "";
    m_recordSinkWatched = false;
    m_recordSink = LSoundSink();
    // The watch is already off here, so RecordingStopped finds no failure of its own; sinkFailed
    // is passed to it instead and the box below tells it, once.
    m_endingRecording = false;
    m_host.EnableTransportButtons(true);
    // Set by OnRecordStop during the drain, or by CheckRecordingWrites and OnRecordError before
    // they call here.
    if (m_recordStopPending) {
        m_recordStopPending = false;
        RecordingStopped(sinkFailed);
    }
    // With the window closed neither failure is shown.
    if (!m_host.TransportWindowOpen()) return;
    // A segment the disk did not take also fails the chain: one box says it.
    if (sinkFailed)
        ShowWriteFailure(sinkFailure.c_str());
    else if (!written)
        m_host.ShowTransportNotice(m_recorder.Result().Text(), "Recording");
}

// The dictation may be gone by now: its name and folder are then empty in the text.
void VDTransport::ShowWriteFailure(const char* reason) {
    const LDictation* dictation = m_host.FindListedDictation(m_recordDictationId);
    // Zero-filled, so an absent dictation gives an empty folder string.
    char folder[260] = {};
    if (dictation) dictation->GetFolder(folder);
    std::string text = "The recording of the dictation \"" + std::string(dictation ? dictation->header.name : "") +
                       "\" could not be written to the folder " + folder +
                       " and has stopped; what was recorded until then is kept.";
    // The record is not on disk either: its changes wait in the window, and
    // the list tells of them no more.
    if (dictation && dictation->IsUnsaved())
        text += " The dictation's changes stay in the window and are saved as soon as the folder can be written again.";
    // The sink's or chain's reason follows on its own line.
    text += std::string("\n") + reason;
    m_host.ShowTransportNotice(text.c_str(), "Recording");
}

// Called from the recorder's time and level reports; while EndRecording runs, the failure is left
// to it.
void VDTransport::CheckRecordingWrites() {
    if (!m_recordSinkWatched || !m_recordSink->FailedSeen() || m_endingRecording) return;
    // Stopped as the device's loss stops it; EndRecording tells why.
    m_recordStopPending = true;
    EndRecording();
}

// ---- play -----------------------------------------------------------------------------------

void VDTransport::PlaySelected() {
    // PlaySelected always restarts rather than toggles: whatever plays or records is stopped
    // first, then playback starts from m_position.
    if (m_importBusy) return;
    if (m_state == VDTransportState::kPlaying) Stop();
    if (m_player.IsPlaying())
        m_player.Stop();
    else if (IsRecording())
        Stop();
    LDictation* dictation = m_host.TransportDictation();
    if (!dictation) return;
    LSoundSource reader;
    dictation->CreateSoundSource(reader);
    // An unreadable or empty dictation leaves the state and buttons as they are.
    if (reader->Status() != kSourceOk || reader->GetLength() == 0) return;
    const std::int32_t rate = reader->SampleRate();
    const std::int64_t length = SourceLengthMs(reader);
    // E.g. length 10000 ms, position 9500 ms: playback starts at 9000 ms. With length 600 ms the
    // position becomes -400 and nothing plays; a rate below 1 gives -1000 with the same result.
    // The changed m_position is not shown on the display.
    if (m_position > length - kReplayMs) m_position = rate < 1 ? -kReplayMs : length - kReplayMs;
    if (m_position < 0) return;  // shorter than one second: nothing plays
    // Positions stay the dictation's own: the speed changes how fast it is
    // played, not where a frame lies.
    if (m_playSpeed != VDPlaySpeed::kNormal)
        LSkimEffect((static_cast<int>(m_playSpeed) + 1) * 0.5, 1.0, 0, false).Apply(reader, LSoundSource(reader));
    if (m_position > 0) reader->Seek(MsToFrames(m_position, rate));
    StartPlayback(reader);
    UpdateButtons();
}

// Device and volume come from the settings on every start; the volume is clamped to -127..127 to
// fit the signed char. On failure m_state is left unchanged.
bool VDTransport::StartPlayback(const LSoundSource& reader) {
    m_player.Stop();
    m_player.BackEnd().SetPlayDevice(LReadPlayDeviceSetting());
    m_playVolume = static_cast<signed char>(std::clamp(kLPlayVolume.Read(), -127, 127));
    m_player.BackEnd().SetVolume(m_playVolume);
    bool started = false;
    // More than two channels is refused before the player is touched.
    if (reader->Channels() > 2) {
        m_host.ShowTransportError("The file could not be played because it has more than two audio channels.",
                                  "Audio Playback Failed");
    } else {
        // The new cookie is set before Play, so later reports of the run stopped above carry the
        // older cookie and are ignored.
        m_player.cookie = ++m_playRun;
        started = m_player.Play(reader);
        if (started)
            m_state = VDTransportState::kPlaying;
        else
            m_host.ShowTransportError(
                "Unable to start playback.\n\nThis might mean you do not have a sound card installed or the sound "
                "card is being used by another application. Please check Hardware Settings.",
                "Sound Device Error");
    }
    UpdateButtons();
    return started;
}

// Not stored: the next StartPlayback takes the volume from kLPlayVolume again.
void VDTransport::SetPlayVolume(int db) {
    m_playVolume = static_cast<signed char>(db);
    m_player.BackEnd().SetVolume(db);
}

// ---- record ---------------------------------------------------------------------------------

std::uint32_t VDTransport::Record(std::uint8_t mode) {
    // The checks run in order: an input device, no import, the data folder, then a dictation; the
    // first failing one ends Record.
    LAudioDeviceList devices;
    if (LListInputDevices(&devices) < 1) {
        m_host.ShowTransportError(kNoInputDeviceMessage, "Error");
        return 0;
    }
    if (m_importBusy) return 0;
    if (!LFolderExists(LGetCurrentFolder())) {
        m_host.ShowTransportError("Recording could not be started because the data folder was invalid.\n\nPlease "
                                  "check Options -> \"Disk Usage\" -> \"Data Folder\" and try again.",
                                  "Invalid Data Folder");
        return 0;
    }
    LDictation* dictation = m_host.TransportDictation();
    if (!dictation) {
        // With none selected a new dictation is made and selected; 0 from the host means none
        // could be made.
        if (m_host.NewTransportDictation() == 0) return 0;
        dictation = m_host.TransportDictation();
        if (!dictation) return 0;
    }
    // Taken before Stop, which may run the window's events and remove the dictation.
    const std::uint32_t fileNumber = dictation->header.fileNumber;
    const std::int32_t listId = dictation->listId;
    // Record while recording stops and reports the dictation's file number.
    if (m_state == VDTransportState::kRecording) {
        Stop();
        return fileNumber;
    }
    // The recorder is still recording while m_state says otherwise: nothing new starts.
    if (IsRecording()) return fileNumber;
    Stop();
    // Stopping may have run the window's events: take the dictation again.
    dictation = m_host.FindListedDictation(listId);
    if (!dictation) return 0;
    if (mode > kLRecordModeOverwrite) mode = kLRecordModeAtEnd;
    // Recording time t then shows as position m_recordStart + t and length m_recordReference + t.
    // E.g. length 10000, position 4000, t = 2000: overwrite shows position 6000; insert shows 6000
    // with length 12000; at end starts at 10000 and shows 12000 for both.
    if (mode == kLRecordModeOverwrite) {
        m_recordStart = m_recordReference = m_position;
    } else if (mode == kLRecordModeInsert) {
        m_recordStart = m_position;
        m_recordReference = m_length;
    } else {
        m_recordStart = m_recordReference = DictationLengthMs(*dictation);
    }
    // The chosen mode also becomes the stored one, even for a one-off record command.
    SetRecordMode(mode);
    if (kLRecordTone.On()) LPlayBundledWavNumber(LookOf(mode).startTone);
    // Copied before InsertRecording changes the cuts, as the undo step's before state.
    m_recordingUndoBase.Assign(dictation->cuts);
    LSoundSink sink;
    const LDictationAudioCut* cut = dictation->InsertRecording(sink, m_recordStart, mode, &m_recordingUndoBase);
    // Without a cut or with a failed sink, nothing starts and m_state stays as it was.
    if (!cut || sink->Failed()) {
        const std::string text = std::string("Unable to open sound sink.\n") + dictation->Result().Text();
        m_host.ShowTransportError(text.c_str(), "Recording");
        UpdateButtons();
        return fileNumber;
    }
    // Kept for RecordingStopped, which finds the dictation and the recorded segment by them later.
    m_recordDictationId = listId;
    m_recordSegmentId = cut->segmentId;
    // The new cookie is set before the start, as the player's is in StartPlayback.
    m_recorder.Recorder().cookie = ++m_recordRun;
    // The sink is watched only once recording has really started.
    if (m_recorder.StartRecording(sink)) {
        m_state = VDTransportState::kRecording;
        m_recordSink = sink;
        m_recordSinkWatched = true;
    } else {
        m_host.ShowTransportError("Unable to start sound record device.", "Recording");
    }
    UpdateButtons();
    return fileNumber;
}

// ---- fast moves -------------------------------------------------------------------------------

void VDTransport::Rewind() {
    // From kRewindFromStop a second Rewind stops; from kRewind it resumes playback; from playing,
    // recording or fast forward the move becomes kRewind, which resumes play after it; otherwise
    // kRewindFromStop.
    if (m_importBusy) return;
    VDTransportState next = VDTransportState::kRewindFromStop;
    switch (m_state) {
    case VDTransportState::kRewindFromStop: Stop(); return;
    case VDTransportState::kRewind: PlaySelected(); return;
    case VDTransportState::kPlaying:
    case VDTransportState::kRecording:
    case VDTransportState::kFastForward: next = VDTransportState::kRewind; break;
    default: break;
    }
    std::int64_t start = m_position - kRewindBackMs;
    if (m_player.IsPlaying()) m_player.Stop();
    if (IsRecording()) {
        // While recording, the start is counted from the last recorder report rather than
        // m_position.
        start = m_recordStart + m_recordedMs - kRewindBackMs;
        Stop();
    }
    // Negative factors make StartFastMove move backwards.
    StartFastMove(next, start, -1.5, -8.0);
}

// Mirrors Rewind, but a recording is not in the switch: fast forward from recording becomes
// kFastForwardFromStop.
void VDTransport::FastForward() {
    if (m_importBusy) return;
    VDTransportState next = VDTransportState::kFastForwardFromStop;
    switch (m_state) {
    case VDTransportState::kFastForwardFromStop: Stop(); return;
    case VDTransportState::kFastForward: PlaySelected(); return;
    case VDTransportState::kPlaying:
    case VDTransportState::kRewind: next = VDTransportState::kFastForward; break;
    default: break;
    }
    std::int64_t start = m_position;
    if (m_player.IsPlaying()) m_player.Stop();
    if (IsRecording()) {
        start = m_recordStart + m_recordedMs;
        Stop();
    }
    StartFastMove(next, start, 1.5, 8.0);
}

// Without a dictation, with an unreadable one, or with nothing to move into, only the buttons are
// refreshed and m_state stays. E.g. a rewind from position 300 gets startMs -200 and returns; a
// forward move at or past the end returns too.
void VDTransport::StartFastMove(VDTransportState next, std::int64_t startMs, double firstFactor, double secondFactor) {
    LDictation* dictation = m_host.TransportDictation();
    if (!dictation) {
        UpdateButtons();
        return;
    }
    LSoundSource reader;
    dictation->CreateSoundSource(reader);
    const bool backwards = firstFactor < 0;
    if (reader->Status() != kSourceOk || (backwards && startMs < 1) ||
        (!backwards && startMs >= SourceLengthMs(reader))) {
        UpdateButtons();
        return;
    }
    LSkimEffect(firstFactor, secondFactor, kFastMoveRampMs, false).Apply(reader, LSoundSource(reader));
    // A negative start seeks to frame 0.
    reader->Seek(MsToFrames(std::max<std::int64_t>(startMs, 0), reader->SampleRate()));
    // The fast-move state replaces the kPlaying that StartPlayback sets.
    if (StartPlayback(reader)) m_state = next;
    UpdateButtons();
}

// m_state is read first because OnPlayStop sets it to kStopped when the stop is reported; only a
// move that came from playback resumes play.
void VDTransport::EndFastMove() {
    const VDTransportState was = m_state;
    m_player.Stop();
    if (was == VDTransportState::kFastForward || was == VDTransportState::kRewind) PlaySelected();
    UpdateButtons();
}

// ---- positions -------------------------------------------------------------------------------

void VDTransport::GoToStart() {
    // While playing only the player seeks; the display follows from its position reports. While
    // recording, the recording stops and playback starts from the beginning.
    if (m_player.IsPlaying()) {
        m_player.Seek(0);
    } else if (IsRecording()) {
        Stop();
        SetPosition(0);
        PlaySelected();
    } else {
        SetPosition(0);
    }
}

void VDTransport::GoToEnd() {
    if (m_player.IsPlaying()) {
        LDictation* dictation = m_host.TransportDictation();
        if (!dictation) return;
        const std::int32_t rate = static_cast<std::int32_t>(dictation->header.sampleRate);
        // One second before the end; a rate below 1 gives -1000, which the clamp turns into 0.
        const std::int64_t target = rate < 1 ? -kReplayMs : DictationLengthMs(*dictation) - kReplayMs;
        // A dictation under a second long plays from its start.
        m_player.Seek(MsToFrames(std::max<std::int64_t>(target, 0), rate));
        return;
    }
    // After a recording the position goes to the end without playing.
    if (IsRecording()) Stop();
    LDictation* dictation = m_host.TransportDictation();
    SetPosition(dictation ? DictationLengthMs(*dictation) : 0);
}

void VDTransport::SkipBack() {
    if (m_player.IsPlaying()) {
        // m_position moves at once, even when no dictation is found to seek in.
        m_position = std::max<std::int64_t>(m_position - kSkipMs, 0);
        LDictation* dictation = m_host.TransportDictation();
        if (dictation) m_player.Seek(MsToFrames(m_position, static_cast<std::int32_t>(dictation->header.sampleRate)));
        return;
    }
    const bool recording = IsRecording();
    // A recording is stopped, the position moves back 5 s and playback starts there.
    if (recording) Stop();
    SetPosition(std::max<std::int64_t>(m_position - kSkipMs, 0));
    if (recording) PlaySelected();
}

void VDTransport::SkipForward() {
    if (m_player.IsPlaying()) {
        LDictation* dictation = m_host.TransportDictation();
        if (!dictation) return;
        // Never past the end: the player's end report stops it there.
        const std::int64_t target = std::min(m_position + kSkipMs, DictationLengthMs(*dictation));
        m_player.Seek(MsToFrames(target, static_cast<std::int32_t>(dictation->header.sampleRate)));
        return;
    }
    const bool recording = IsRecording();
    if (recording) Stop();
    // Clamped to m_length, the transport's length, rather than the dictation's.
    SetPosition(std::min(m_position + kSkipMs, m_length));
    if (recording) PlaySelected();
}

// A negative position becomes 0 and the length is raised to cover it, so the slider never exceeds
// 100. m_position is set even when the controls cannot be drawn yet.
void VDTransport::SetPosition(std::int64_t ms) {
    if (ms < 0) ms = 0;
    m_position = ms;
    if (m_length < ms) m_length = ms;
    if (!m_host.TransportControlsReady()) return;
    char text[64];
    FormatPosition(ms, text, sizeof text);
    m_timeDisplay.SetPositionText(text);
    // Rounded percent, e.g. 2500 of 10000 ms gives 25; a length below 1 gives 0 instead of a
    // division by zero.
    const int slider = m_length < 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(ms) * 100.0 / m_length));
    m_host.SetPositionSlider(slider);
}

void VDTransport::FormatPosition(std::int64_t ms, char* out, std::size_t size) {
    // Rounded to the nearest tenth; e.g. 3723950 ms: 37240 tenths, hours 1, minutes 62 % 60 = 2,
    // seconds 3724 % 60 = 4, tenth 0, giving "1:02:04.0"; 1234 ms gives "0:00:01.2".
    const std::int64_t tenths = (ms + 50) / 100;
    const long long hours = tenths / 36000;
    std::snprintf(out, size, "%lld:%.2d:%.2d.%.1d", hours, static_cast<int>(tenths / 600 % 60),
                  static_cast<int>(tenths / 10 % 60), static_cast<int>(tenths % 10));
}

void VDTransport::SetPositionFromSlider() {
    if (m_player.IsPlaying() || IsRecording()) return;
    // Integer arithmetic: length 10000 ms at 37 percent gives 3700 ms.
    SetPosition(m_length * m_host.PositionSlider() / 100);
}

// ---- buttons and modes -------------------------------------------------------------------------

void VDTransport::UpdateButtons() {
    using S = VDTransportState;
    const S s = m_state;
    // Stop is down only when stopped; Play is also down during the fast moves that resume play,
    // and each fast-move button is down in both of its states.
    m_host.SetTransportButtonDown(kCommandStop, s == S::kStopped);
    m_host.SetTransportButtonDown(kCommandPlay, s == S::kPlaying || s == S::kFastForward || s == S::kRewind);
    m_host.SetTransportButtonDown(kCommandRecord, s == S::kRecording);
    m_host.SetTransportButtonDown(kCommandFastForward, s == S::kFastForward || s == S::kFastForwardFromStop);
    m_host.SetTransportButtonDown(kCommandRewind, s == S::kRewind || s == S::kRewindFromStop);
}

void VDTransport::LoadRecordMode() {
    m_recordMode = StoredRecordMode();
    const RecordModeLook& look = LookOf(m_recordMode);
    m_host.ShowRecordModeText(look.statusText);
    // Radio range 2041..2043 of the Record Mode menu.
    m_host.CheckTransportMenuRadio(kCommandRecordModeOverwrite, kCommandRecordModeAtEnd, look.selectCommand);
    // During a recording the button keeps the image OnRecordStart or OnRecordWait set.
    if (!IsRecording()) m_host.SetTransportButtonImage(kCommandRecord, look.stoppedImage);
}

void VDTransport::SetRecordMode(std::uint8_t mode) {
    // Written first and read back, so m_recordMode always passes StoredRecordMode's range check.
    kLRecordMode.Write(mode);
    LoadRecordMode();
}

void VDTransport::SetPlaySpeed(VDPlaySpeed speed) {
    // Ignored unless exactly one dictation is selected; otherwise the speed is stored and playback
    // restarts through PlaySelected, even from stopped.
    if (!m_host.OneDictationSelected()) return;
    kLPlaySpeed.Write(static_cast<int>(speed));
    LoadPlaySpeed();
    PlaySelected();
}

void VDTransport::LoadPlaySpeed() {
    const std::int32_t speed = kLPlaySpeed.Read();
    // A stored value outside 0..2 reads as kNormal; the checked item is 2011 plus the speed's
    // value.
    m_playSpeed = speed >= static_cast<int>(VDPlaySpeed::kHalf) && speed <= static_cast<int>(VDPlaySpeed::kFast)
                      ? static_cast<VDPlaySpeed>(speed)
                      : VDPlaySpeed::kNormal;
    m_host.CheckTransportMenuRadio(kCommandSpeedHalf, kCommandSpeedFast,
                                   kCommandSpeedHalf + static_cast<std::uint32_t>(m_playSpeed));
}

// ---- the player's reports ------------------------------------------------------------------------

void VDTransport::OnPlayStart(std::int64_t cookie) {
    // Reports of an earlier run are ignored here and in every report below.
    if (cookie != m_playRun) return;
    m_host.SetTransportButtonImage(kCommandStop, kStopImage);
    m_host.TransportChanged();
}

void VDTransport::OnPlayStop(std::int64_t cookie) {
    // A stop of an earlier run never ends the one that replaced it.
    if (cookie != m_playRun) return;
    m_levelMeter.ResetLevels();
    m_host.TransportChanged();
    // With Repeat off the reminder still sounds once after playback.
    if (kLStoppedTone.On()) m_host.SetTransportTimer(kTimerStoppedTone, kStoppedToneRepeatMs);
    // Any run's end, fast moves included, leaves the transport stopped.
    m_state = VDTransportState::kStopped;
    UpdateButtons();
}

void VDTransport::OnPlayPosition(const LSoundTime* position, std::int64_t cookie) {
    // Position reports are dropped once the player no longer plays, so a late report does not move
    // a position set meanwhile.
    if (cookie != m_playRun || !position || !m_player.IsPlaying()) return;
    SetPosition(*position);
}

void VDTransport::OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    if (cookie == m_playRun && levels) m_levelMeter.SetLevels(*levels);
}

// ---- the recorder's reports ----------------------------------------------------------------------

void VDTransport::OnRecordStart(std::int64_t cookie) {
    // The Record button shows the recording image of the current mode.
    if (cookie != m_recordRun) return;
    m_host.ShowRecorderState(VDRecorderShows::kRecording);
    m_host.SetTransportButtonImage(kCommandRecord, LookOf(m_recordMode).recordingImage);
    m_host.SetTransportButtonImage(kCommandStop, kStopImage);
    m_host.TransportChanged();
}

// While waiting for the voice, the button shows the mode's waiting image.
void VDTransport::OnRecordWait(std::int64_t cookie) {
    if (cookie != m_recordRun) return;
    m_host.ShowRecorderState(VDRecorderShows::kWaiting);
    m_host.SetTransportButtonImage(kCommandRecord, LookOf(m_recordMode).waitingImage);
    m_host.SetTransportButtonImage(kCommandStop, kStopImage);
    m_host.TransportChanged();
}

void VDTransport::OnRecordStop(std::int64_t cookie) {
    if (cookie != m_recordRun) return;
    // While the chain drains, the dictation is finished once it has.
    if (m_endingRecording)
        m_recordStopPending = true;
    else
        RecordingStopped();
}

void VDTransport::OnRecordError(std::int32_t /*code*/, std::int64_t cookie) {
    // The device stopped delivering: what was recorded is kept as if the
    // user had pressed Stop.
    if (cookie != m_recordRun) return;
    // With the target flag still set, EndRecording runs with the stop pending, so RecordingStopped
    // comes from inside it; if a drain is already running, the flag alone makes it finish the
    // stop.
    if (m_recorder.Mode() & kVDRecordModeTarget) {
        m_recordStopPending = true;
        EndRecording();
    } else {
        RecordingStopped();
    }
}

void VDTransport::OnRecordTime(const LSoundTime* time, std::int64_t cookie) {
    if (cookie != m_recordRun || !time || !(m_recorder.Mode() & kVDRecordModeTarget)) return;
    // The length is set after SetPosition, so it is exactly m_recordReference + t even if
    // SetPosition had raised it.
    m_recordedMs = *time;
    SetPosition(m_recordStart + *time);
    m_length = m_recordReference + *time;
    CheckRecordingWrites();
}

void VDTransport::OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    if (cookie == m_recordRun && levels) m_levelMeter.SetLevels(*levels);
    // Writes are also checked on level reports, so a failure is noticed when no time reports
    // arrive.
    if (cookie == m_recordRun) CheckRecordingWrites();
}

void VDTransport::RecordingStopped(bool writeFailed) {
    // A recording the recorder ended by itself (its time limit) is not
    // watched any longer either.
    bool failedHere = false;
    std::string failure;
    // Still watched only when the recorder ended by itself outside EndRecording; the failure is
    // then read and told here.
    if (m_recordSinkWatched) {
        m_recordSinkWatched = false;
        failedHere = m_recordSink->FailedSeen();
        if (failedHere) failure = m_recordSink->Result().Text();
        m_recordSink = LSoundSink();
    }
    // Whoever tells of the failed write tells of a record not saved with it.
    const bool failureTold = (writeFailed || failedHere) && m_host.TransportWindowOpen();
    // Notes typed meanwhile are kept before the recording's step reloads them.
    m_host.KeepTypedNotes();
    m_host.ShowRecorderState(VDRecorderShows::kStopped);
    m_levelMeter.ResetLevels();
    m_host.SetTransportButtonImage(kCommandRecord, LookOf(m_recordMode).stoppedImage);
    if (kLStoppedTone.On()) m_host.SetTransportTimer(kTimerStoppedTone, kStoppedToneAfterRecordingMs);
    if (LDictation* dictation = m_host.FindListedDictation(m_recordDictationId)) {
        // Records the undo step from the cuts kept at Record's start to the dictation's cuts now.
        LDictationRecordAudioEdit(LGetMainWindowUndoOwner(), "Recording", *dictation, m_recordingUndoBase);
        // With a sample rate of 0 the duration is left as it was.
        if (dictation->header.sampleRate != 0) dictation->UpdateDuration();
        dictation->Save();
        m_host.ShowRecordedDictation(dictation, failureTold);
        // The position stands where the recording ended, counted from what
        // its segment holds rather than from the last report.
        char folder[260], title[260];
        dictation->GetFolder(folder);
        dictation->GetFileTitle(title);
        m_length = DictationLengthMs(*dictation);
        // The recorded segment is found by its id; if it is not among the cuts the position stays
        // at the last report's value.
        for (const LDictationAudioCut* cut = dictation->cuts.Head(); cut; cut = cut->next)
            if (cut->segmentId == m_recordSegmentId) {
                const std::int64_t frames = cut->GetLength(dictation->header.channels, folder, title);
                SetPosition(m_recordStart +
                            FramesToMs(frames, static_cast<std::int32_t>(dictation->header.sampleRate)));
                break;
            }
    }
    // Cleared so the next Rewind or FastForward while recording starts from the new recording's
    // own time.
    m_recordedMs = 0;
    m_state = VDTransportState::kStopped;
    UpdateButtons();
    m_host.TransportChanged();
    // Shown last, after the state and the window are up to date.
    if (failedHere && m_host.TransportWindowOpen()) ShowWriteFailure(failure.c_str());
}
