// VDTransport: the main window's transport. It records into and plays the
// selected dictation, moves fast, skips and keeps the position display; its
// state follows the player's and the recorder's reports, which come to it on
// the main thread. Positions and lengths are milliseconds.
//
// The main window owns one and is its host (VDTransportHost): the transport
// asks the host for the dictation it works on and tells it what to show on
// the window's buttons, slider, menus and status bar. It owns the player,
// the recorder, the level meter and the time display, the record mode and
// the play speed.
//
// Stopping a recording waits, with the transport buttons disabled and the
// window's events running, until the recording chain has written everything
// into the dictation. Reports of an earlier player or recorder run (an older
// cookie) are ignored.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/recording_chain.h"
#include "audio/engine/sound_levels.h"
#include "audio/engine/sound_player.h"
#include "devices/input_device.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_segments.h"
#include "ui/controls/levels/level_meter.h"
#include "ui/controls/levels/time_display.h"

class LWindow;

// Record modes: at end, insert, overwrite (the dictation's own kinds of a
// new segment, which "Settings"/"RecordMode" stores).
inline constexpr std::uint8_t kLRecordModeAtEnd = LDictation::kLRecordingAppend;
inline constexpr std::uint8_t kLRecordModeInsert = LDictation::kLRecordingInsert;
inline constexpr std::uint8_t kLRecordModeOverwrite = LDictation::kLRecordingOverwrite;

// What the transport is doing.
enum class VDTransportState : std::int32_t {
    kStopped = 0,
    kPlaying = 1,
    kRecording = 2,
    kFastForward = 3,          // play resumes after it
    kFastForwardFromStop = 4,  // stops after it
    kRewind = 5,               // play resumes after it
    kRewindFromStop = 6,       // stops after it
};

// The play speeds (the setting "Settings"/"PlaySpeed" holds the number).
enum class VDPlaySpeed : std::int32_t { kHalf = 0, kNormal = 1, kFast = 2 };

// The recorder's state beyond the window's own controls: the configured
// controller's lights (their own states) and the program's icon's badge.
enum class VDRecorderShows : int {
    kWaiting = kLInpDevRecorderWaiting,
    kRecording = kLInpDevRecorderRecording,
    kStopped = kLInpDevRecorderStopped,
};

// What the transport needs of the window it sits in.
class VDTransportHost {
public:
    virtual ~VDTransportHost() = default;

    // The selected dictation; null unless the list is up and exactly one is.
    virtual LDictation* TransportDictation() = 0;
    // The listed dictation with the list id; null when it is gone.
    virtual LDictation* FindListedDictation(std::int32_t listId) = 0;
    // Makes a new dictation and selects it: its file number, 0 for none.
    virtual std::uint32_t NewTransportDictation() = 0;
    // The window's controls exist (the position display may be drawn).
    virtual bool TransportControlsReady() = 0;
    // The controls exist and the list has exactly one row selected.
    virtual bool OneDictationSelected() = 0;
    // The window is open (a message box has a place to show).
    virtual bool TransportWindowOpen() = 0;
    virtual void ShowTransportError(const char* text, const char* title) = 0;
    // A failure that comes while the person may be doing something else (a
    // recording the disk or the device stopped): told without taking the
    // keys typed meanwhile (LMessageBoxNotice).
    virtual void ShowTransportNotice(const char* text, const char* title) = 0;

    // The transport's buttons (by their command ids), the position slider
    // (percent), the radio items of the window's menus and the record mode's
    // part of the status bar.
    virtual void SetTransportButtonDown(std::uint32_t command, bool down) = 0;
    virtual void SetTransportButtonImage(std::uint32_t command, int image) = 0;
    virtual void EnableTransportButtons(bool enable) = 0;
    virtual void SetPositionSlider(int percent) = 0;
    virtual int PositionSlider() = 0;
    virtual void CheckTransportMenuRadio(std::uint32_t first, std::uint32_t last, std::uint32_t command) = 0;
    virtual void ShowRecordModeText(const char* text) = 0;
    virtual void ShowRecorderState(VDRecorderShows state) = 0;

    // A window timer (its id, after ms).
    virtual void SetTransportTimer(int id, int ms) = 0;
    // The transport's state changed: the window enables its controls anew.
    virtual void TransportChanged() = 0;
    // A recording ends: notes typed meanwhile are kept first, then the
    // recorded dictation's row shows what it holds now. With writeFailed the
    // transport tells of the write the folder did not take in its own box,
    // which covers a record the folder did not take either: the window does
    // not tell of that again.
    virtual void KeepTypedNotes() = 0;
    virtual void ShowRecordedDictation(LDictation* dictation, bool writeFailed) = 0;
};

class VDTransport : private LSoundPlayerNotify, private LSoundRecorderNotify {
public:
    // The command ids the transport handles and shows on its buttons.
    static constexpr std::uint32_t kCommandRecord = 2001;
    static constexpr std::uint32_t kCommandPlay = 2002;
    static constexpr std::uint32_t kCommandStop = 2003;
    static constexpr std::uint32_t kCommandStopAll = 9001;
    static constexpr std::uint32_t kCommandSpeedHalf = 2011;
    static constexpr std::uint32_t kCommandSpeedNormal = 2012;
    static constexpr std::uint32_t kCommandSpeedFast = 2013;
    static constexpr std::uint32_t kCommandGoToStart = 2021;
    static constexpr std::uint32_t kCommandRewind = 2022;
    static constexpr std::uint32_t kCommandFastForward = 2023;
    static constexpr std::uint32_t kCommandGoToEnd = 2024;
    static constexpr std::uint32_t kCommandRecordOverwrite = 2031;
    static constexpr std::uint32_t kCommandRecordInsert = 2032;
    static constexpr std::uint32_t kCommandRecordAtEnd = 2033;
    static constexpr std::uint32_t kCommandRecordModeOverwrite = 2041;
    static constexpr std::uint32_t kCommandRecordModeInsert = 2042;
    static constexpr std::uint32_t kCommandRecordModeAtEnd = 2043;
    static constexpr std::uint32_t kCommandPlayFromStart = 4000;
    static constexpr std::uint32_t kCommandRewindDown = 4003;
    static constexpr std::uint32_t kCommandRewindUp = 4004;
    static constexpr std::uint32_t kCommandFastForwardDown = 4005;
    static constexpr std::uint32_t kCommandFastForwardUp = 4006;
    // The window timers it asks for.
    static constexpr int kTimerStoppedTone = 4;
    static constexpr int kTimerVolume = 9;

    // Takes the stored record mode ("Settings"/"RecordMode"), so a recording
    // asked for on the command line never uses a made-up mode.
    explicit VDTransport(VDTransportHost& host);
    // As Shutdown.
    ~VDTransport() override;
    VDTransport(const VDTransport&) = delete;
    VDTransport& operator=(const VDTransport&) = delete;

    // Stops the player; no report reaches the host after it (the window
    // goes).
    void Shutdown();
    // The time display and the level meter become the window's controls.
    void AttachControls(LWindow* window, std::int64_t timeDisplayId, std::int64_t levelMeterId);

    // The transport's share of the command ids (Record Mode's menu aside);
    // false for any other id.
    bool OnCommand(std::uint32_t command);
    // The stopped tone's and the volume's timers; false for other ids.
    bool OnTimer(int id);

    // Records into the selected dictation (a new one when none is selected)
    // in the mode; Record while recording stops. The dictation's file
    // number, 0 when nothing was started.
    std::uint32_t Record(std::uint8_t mode);
    void PlaySelected();
    bool StartPlayback(const LSoundSource& reader);
    // Stops the player and ends a recording (waiting for its chain).
    void Stop();
    void Rewind();
    void FastForward();
    void EndFastMove();
    void GoToStart();
    void GoToEnd();
    void SkipBack();
    void SkipForward();
    void SetPosition(std::int64_t ms);
    // The position from the slider, unless playing or recording.
    void SetPositionFromSlider();
    // The length a newly shown or edited dictation has.
    void SetLength(std::int64_t ms) { m_length = ms; }
    void UpdateButtons();
    // The record mode and the play speed from the settings, shown.
    void LoadRecordMode();
    void SetRecordMode(std::uint8_t mode);
    void SetPlaySpeed(VDPlaySpeed speed);
    void LoadPlaySpeed();
    // The play volume in dB (the player's, at once).
    void SetPlayVolume(int db);

    // Recording into a dictation right now.
    bool IsRecording();
    bool IsPlaying() const { return m_player.IsPlaying(); }
    // A recording is being finished: the transport's commands wait.
    bool EndingRecording() const { return m_endingRecording; }
    VDTransportState State() const { return m_state; }
    std::int64_t Position() const { return m_position; }
    std::int64_t Length() const { return m_length; }
    VDPlaySpeed PlaySpeed() const { return m_playSpeed; }
    std::uint8_t RecordMode() const { return m_recordMode; }
    // What the recording in progress has recorded so far (its last report).
    std::int64_t RecordedMs() const { return m_recordedMs; }
    // A folder import runs: Record, Play and the fast moves do nothing.
    void SetImportBusy(bool busy) { m_importBusy = busy; }

    // The record mode's name and its Record Mode menu item.
    static const char* RecordModeName(std::uint8_t mode);
    static std::uint32_t RecordModeCommand(std::uint8_t mode);
    // Integer conversions of the transport (0 ms for a rate below 1).
    static std::int64_t FramesToMs(std::int64_t frames, std::int32_t rate);
    static std::int64_t MsToFrames(std::int64_t ms, std::int32_t rate);
    static std::int64_t DictationLengthMs(const LDictation& dictation);
    // "h:mm:ss.t" of the position display.
    static void FormatPosition(std::int64_t ms, char* out, std::size_t size);

    // The player's and the recorder's reports, on the main thread (public:
    // the tests hand it reports of an earlier run).
    void OnPlayStart(std::int64_t cookie) override;
    void OnPlayStop(std::int64_t cookie) override;
    void OnPlayPosition(const LSoundTime* position, std::int64_t cookie) override;
    void OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) override;
    void OnRecordStart(std::int64_t cookie) override;
    void OnRecordWait(std::int64_t cookie) override;
    void OnRecordStop(std::int64_t cookie) override;
    void OnRecordTime(const LSoundTime* time, std::int64_t cookie) override;
    void OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) override;
    void OnRecordError(std::int32_t code, std::int64_t cookie) override;
    // The cookies of the current runs (the reports carry them).
    std::int64_t PlayRun() const { return m_playRun; }
    std::int64_t RecordRun() const { return m_recordRun; }

private:
    void EndRecording();
    // writeFailed: the caller tells of the segment's failed write.
    void RecordingStopped(bool writeFailed = false);
    void StartFastMove(VDTransportState next, std::int64_t startMs, double firstFactor, double secondFactor);
    // A write into the recording's segment failed (a full disk): the
    // recording stops, keeping what was written, and the person is told now
    // rather than at Stop.
    void CheckRecordingWrites();
    void ShowWriteFailure(const char* reason);

    VDTransportHost& m_host;
    VDTransportState m_state = VDTransportState::kStopped;
    LSoundPlayerTemplate<LSoundPlayerLLCA> m_player;
    VDSoundRecorder m_recorder;
    LDBDisplayHorizontal m_levelMeter;
    LTimeDisplay m_timeDisplay;
    VDPlaySpeed m_playSpeed = VDPlaySpeed::kNormal;
    std::uint8_t m_recordMode = kLRecordModeOverwrite;
    LdB<signed char> m_playVolume = 0;
    // The dictation's cuts before the recording: its undo step's "before".
    LDictationAudioCutList m_recordingUndoBase;
    std::int64_t m_position = 0;
    std::int64_t m_length = 0;
    // Where the recording started and the length it is counted from.
    std::int64_t m_recordStart = 0;
    std::int64_t m_recordReference = 0;
    std::int64_t m_recordedMs = 0;
    std::int32_t m_recordDictationId = -1;
    std::uint16_t m_recordSegmentId = 0;
    // The segment's writer while recording, watched for a failed write; a
    // null sink when none is watched.
    LSoundSink m_recordSink;
    bool m_recordSinkWatched = false;
    // Cookies of the current player and recorder runs: reports of an earlier
    // run are ignored.
    std::int64_t m_playRun = 0;
    std::int64_t m_recordRun = 0;
    bool m_importBusy = false;
    bool m_endingRecording = false;
    bool m_recordStopPending = false;
};
