// The "Dock (Audio Cable)" window: records a portable recorder played into
// the sound input as a new dictation, optionally only while the level is
// above the activate level, optionally restoring the speed of a recorder
// that plays faster than it recorded, and on Done stores it (name and notes
// as typed) and, with "Automatically send when done", hands it to the send
// job once (which moves it to the Send folder). Closed without Done, the new
// dictation and its files are deleted. Before any audio arrived, a change
// of device restarts the transfer on the new one; afterwards every change
// waits for Restart, so nothing recorded is lost by a click.
// Settings ("Dock"/"RecordDevice", "RecordDeviceChannel", "ActiveLevel",
// "HighSpeed", "HighSpeedPercent", "AutoSend", "Settings"/"RecordVolume",
// "dockuseactivate") are read when it opens and written on Done.
//
// Help (its button, or the help key) opens the help topic "dock".
//
// The folder import runs it for the cable method. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/engine/sound_recorder.h"
#include "ui/controls/levels/level_meter.h"
#include "ui/controls/containers/resizable_modal.h"
#include "ui/window/window_timers.h"

class LDictation;

class LDockTransferWindow : public LResizableModalWindow, public LSoundRecorderNotify, public LTimerOwner {
public:
    static constexpr std::int64_t kDevice = 103;
    static constexpr std::int64_t kChannel = 105;
    static constexpr std::int64_t kSoundPreferences = 110;
    static constexpr std::int64_t kVolume = 111;
    static constexpr std::int64_t kUseActivate = 112;
    static constexpr std::int64_t kActiveLevel = 113;
    static constexpr std::int64_t kActiveLevelLabel = 114;
    static constexpr std::int64_t kHighSpeed = 115;
    static constexpr std::int64_t kSpeed = 116;  // its field is 117
    static constexpr std::int64_t kSpeedLabel = 118;
    static constexpr std::int64_t kLevelMeter = 121;
    static constexpr std::int64_t kName = 125;
    static constexpr std::int64_t kNotes = 127;
    static constexpr std::int64_t kAutoSend = 129;
    static constexpr std::int64_t kStatus = 130;
    static constexpr std::int64_t kRestart = 132;
    static constexpr std::uint32_t kVolumeChanged = 1001;
    static constexpr std::uint32_t kNameEdited = 1002;
    static constexpr std::uint32_t kNotesEdited = 1003;
    static constexpr std::uint32_t kLevelChanged = 1004;
    static constexpr std::uint32_t kSpeedChanged = 1005;
    static constexpr std::uint32_t kDeviceChanged = 1006;
    static constexpr int kStartTimer = 1;
    static constexpr const char* kHelpTopic = "dock";

    LDockTransferWindow();
    ~LDockTransferWindow() override;

    // Runs the window; the new dictation after Done, else null.
    std::unique_ptr<LDictation> Run(LWindow* parent);
    bool HasData() const { return m_hasData; }
    bool IsRecording() const { return m_recording; }
    // Transfers started so far (the first one included).
    int Starts() const { return m_starts; }

    void OnCreate() override;
    void OnDestroy() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void UpdateControls() override;
    void OnResize(int widthPx, int heightPx) override;
    void OnHelp() override;
    void OnTimer(int id) override;
    void OnRecordTime(const LSoundTime* time, std::int64_t cookie) override;
    void OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) override;

private:
    void StartTransfer();
    void StopTransfer();
    void ChangeNeedsRestart();
    void DeviceChanged();
    void Done();

    std::unique_ptr<LDictation> m_dictation;
    LSoundRecorder m_recorder;
    LDBDisplayHorizontal m_levelMeter;
    std::int64_t m_run = 0;
    int m_starts = 0;
    int m_deviceIndex = -1;
    bool m_recording = false;
    bool m_hasData = false;
    bool m_restartNeeded = false;
    bool m_nameEdited = false;
    bool m_notesEdited = false;
    bool m_done = false;
};

// Runs the window over the parent; the caller owns the dictation.
LDictation* LRunDockWindow(LWindow* parent);
