// The play dialog: a modal player for one recording outside the main
// window's transport (the archive window plays a sent dictation in it). It
// has Play, Pause, Stop, Go to Start, Rewind, Forward and Go to End, a
// position slider, the time, a level meter, the volume ("Player/VolumeDB",
// 0 dB when unset; the slider's lowest step is silence) and the playback device ("Player/Device"), and starts
// playing as soon as it opens. Unless the request asks for no waveform
// (kLPlayNoWaveform), a scrolling waveform of the two seconds around the
// position fills the top. Its placement is kept as "PlayDlg", or
// "PlayDlgNowave" without the waveform.
//
// The caller's request opens the audio, gives the title and the flags, and
// gets the result: with kLPlayPreviousTrack, Go to Start within the first
// second (or Page Up) ends the dialog with result 2; with kLPlayNextTrack,
// Go to End (or Page Down) ends it with result 3 (with kLPlayNextOnlyAtEnd
// only at the end). With kLPlayAutoClose the dialog ends by itself 1.2 s
// after playback reached the end, but not after Stop.
//
// Main thread only; the player reports on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "audio/core/sound_source.h"
#include "audio/engine/sound_player.h"
#include "app/main/play_dialog_waveform.h"
#include "ui/controls/buttons/button_controls.h"
#include "ui/controls/levels/level_meter.h"
#include "ui/controls/containers/resizable_modal.h"
#include "ui/controls/levels/time_display.h"
#include "ui/window/window_timers.h"

inline constexpr std::uint16_t kLPlayNoWaveform = 4;
inline constexpr std::uint16_t kLPlayAutoClose = 16;
inline constexpr std::uint16_t kLPlayPreviousTrack = 32;
inline constexpr std::uint16_t kLPlayNextTrack = 64;
inline constexpr std::uint16_t kLPlayNextOnlyAtEnd = 128;

inline constexpr int kLPlayResultPreviousTrack = 2;
inline constexpr int kLPlayResultNextTrack = 3;

class LPlayRequest {
public:
    virtual ~LPlayRequest() = default;
    // Opens the audio to play; false (the source left null) when it cannot.
    virtual bool OpenSource(LSoundSource& out) = 0;

    std::uint16_t flags = 0;
    std::string title;
    int result = 0;  // written when the dialog ends: 2 previous, 3 next track
};

class LPlayDialog : public LResizableModalWindow,
                    public LSoundPlayerNotify,
                    public LCoolButtonContainer,
                    public LTimerOwner {
public:
    // Control and command ids.
    static constexpr std::int64_t kDeviceList = 102;
    static constexpr std::int64_t kVolume = 103;
    static constexpr std::int64_t kLevelMeter = 104;
    static constexpr std::int64_t kWaveform = 105;
    static constexpr std::int64_t kTimeDisplay = 106;
    static constexpr std::int64_t kPositionSlider = 107;
    static constexpr std::uint32_t kPlay = 108;
    static constexpr std::uint32_t kPause = 109;
    static constexpr std::uint32_t kStop = 110;
    static constexpr std::uint32_t kGoToStart = 111;
    static constexpr std::uint32_t kRewind = 112;
    static constexpr std::uint32_t kForward = 113;
    static constexpr std::uint32_t kGoToEnd = 114;
    static constexpr std::uint32_t kClose = 122;
    static constexpr std::uint32_t kPlayEnd = 123;
    static constexpr std::uint32_t kPlayOrPause = 124;
    static constexpr std::uint32_t kRewindUp = 128;
    static constexpr std::uint32_t kForwardUp = 129;
    static constexpr std::uint32_t kDeviceChanged = 133;
    static constexpr int kAutoCloseTimer = 127;

    explicit LPlayDialog(LPlayRequest& request);
    ~LPlayDialog() override;

    // The end command ('ok  ' or 'not!'); 0 when the window could not open.
    std::uint32_t Run(LWindow* parent);

    std::int64_t Position() const { return m_position; }
    std::int64_t Duration() const { return m_duration; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    bool HasWaveform() const { return !(m_request.flags & kLPlayNoWaveform); }
    const LPlayWaveformView& Waveform() const { return m_waveform; }
    // The source's rate (44100 before one is open).
    std::int32_t Rate() const { return m_rate; }

    // ---- LWindow --------------------------------------------------------------------
    void OnCreate() override;
    void OnWindowReady() override;
    void OnDestroy() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void UpdateControls() override;
    void OnResize(int widthPx, int heightPx) override;
    bool OnKeyDown(std::uint32_t code, std::uint32_t state, std::uint32_t word) override;
    void OnTimer(int id) override;

    // ---- the player's reports -------------------------------------------------------------
    void OnPlayStop(std::int64_t cookie) override;
    void OnPlayPosition(const LSoundTime* position, std::int64_t cookie) override;
    void OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) override;

private:
    void StartPlaying();
    bool StartPlayer(const LSoundSource& source);
    void StopPlayer();
    void TogglePause();
    void GoToStart();
    void GoToEnd();
    void StartWind(bool forward);
    void EndWind();
    void PlayEnd();
    void SetPositionFromSlider();
    void ApplyVolume();
    // The level the player gets: silence at the slider's lowest step.
    int PlayerVolume();
    void ChangeDevice();
    void ShowPosition();
    void EndWithResult(int result);

    LPlayRequest& m_request;
    LSoundPlayer m_player;
    LSoundSource m_source;
    // The second reader of the same audio, for the waveform's thread.
    LSoundSource m_waveSource;
    LPlayWaveformView m_waveform;
    LTimeDisplay m_timeDisplay;
    LDBDisplayHorizontal m_levelMeter;
    std::int64_t m_position = 0;
    std::int64_t m_duration = 0;
    std::int32_t m_rate = 44100;
    std::int64_t m_playRun = 0;
    int m_volume = 0;
    bool m_playing = false;
    bool m_paused = false;
    bool m_rewinding = false;
    bool m_forwarding = false;
    bool m_windFromPlay = false;
    bool m_stopPressed = false;
};

// Runs the dialog over the parent (may be null); the end command.
std::uint32_t LRunPlayDialog(LWindow* parent, LPlayRequest& request);
