// What the main window does when the player, the recorder, the send queue's
// worker and the free-disk-space monitor report, its timers, the stopped
// and error tones and the messages of the status bar.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QStyle>

#include "app/main/free_disk_space.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_undo_owner.h"
#include "audio/engine/confirmation_tones.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_undo.h"
#include "foundation/debug_log.h"
#include "foundation/ini_file.h"
#include "foundation/program_version.h"
#include "foundation/settings_store.h"
#include "ui/controls/control_api_buttons.h"
#include "ui/window/message_box.h"

namespace {

constexpr int kStoppedToneRepeatMs = 7000;
constexpr int kStoppedToneAfterRecordingMs = 50;
constexpr int kMessageHoldMs = 10000;
constexpr int kBannerRetryMs = 1000;
constexpr int kBannerIntervalMs = 5000;

// Record button images by record mode (0 at end, 1 insert, 2 overwrite):
// while recording, while waiting for the voice, and stopped.
constexpr int kRecordingImages[3] = {392, 390, 391};
constexpr int kWaitingImages[3] = {395, 393, 394};
constexpr int kStoppedImages[3] = {397, 396, 398};
constexpr int kStopImage = 365;

int ModeIndex(std::uint8_t mode) {
    return mode <= kLRecordModeOverwrite ? mode : kLRecordModeAtEnd;
}

// A status-bar image from the program's resources, else the desktop's own.
LGuiImage StatusImage(int resourceId, QStyle::StandardPixmap fallback) {
    LGuiImage image;
    char name[16];
    std::snprintf(name, sizeof name, "%d", resourceId);
    if (!image.LoadNamedIcon(name) && qApp)
        image.SetImage(QApplication::style()->standardIcon(fallback).pixmap(16, 16).toImage());
    return image;
}

}  // namespace

// ---- the player ------------------------------------------------------------------------------

void MainDialog::OnPlayStart(std::int64_t cookie) {
    if (cookie != m_playRun) return;
    LSetButtonImage(this, kVDCommandStop, kStopImage);
    UpdateControls();
}

void MainDialog::OnPlayStop(std::int64_t cookie) {
    // A stop of an earlier run never ends the one that replaced it.
    if (cookie != m_playRun) return;
    m_levelMeter.ResetLevels();
    UpdateControls();
    // With Repeat off the reminder still sounds once after playback.
    if (LToneSettingOn("StoppedTone")) SetTimer(kVDTimerStoppedTone, kStoppedToneRepeatMs);
    m_transportState = kVDTransportStopped;
    UpdateTransportButtons();
}

void MainDialog::OnPlayPosition(const LSoundTime* position, std::int64_t cookie) {
    if (cookie != m_playRun || !position || !m_player.IsPlaying()) return;
    SetPosition(*position);
}

void MainDialog::OnPlayLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    if (cookie == m_playRun && levels) m_levelMeter.SetLevels(*levels);
}

// ---- the recorder ------------------------------------------------------------------------------

void MainDialog::OnRecordStart(std::int64_t cookie) {
    if (cookie != m_recordRun) return;
    ShowRecorderState(kVDRecorderShowsRecording);
    LSetButtonImage(this, kVDCommandRecord, kRecordingImages[ModeIndex(m_recordMode)]);
    LSetButtonImage(this, kVDCommandStop, kStopImage);
    UpdateControls();
}

void MainDialog::OnRecordWait(std::int64_t cookie) {
    if (cookie != m_recordRun) return;
    ShowRecorderState(kVDRecorderShowsWaiting);
    LSetButtonImage(this, kVDCommandRecord, kWaitingImages[ModeIndex(m_recordMode)]);
    LSetButtonImage(this, kVDCommandStop, kStopImage);
    UpdateControls();
}

void MainDialog::OnRecordStop(std::int64_t cookie) {
    if (cookie != m_recordRun) return;
    // While the chain drains, the dictation is finished once it has.
    if (m_endingRecording)
        m_recordStopPending = true;
    else
        RecordingStopped();
}

void MainDialog::OnRecordError(std::int32_t /*code*/, std::int64_t cookie) {
    // The device stopped delivering: what was recorded is kept as if the
    // user had pressed Stop.
    if (cookie != m_recordRun) return;
    if (m_recorder.Mode() & kVDRecordModeTarget) {
        m_recordStopPending = true;
        EndRecording();
    } else {
        RecordingStopped();
    }
}

void MainDialog::OnRecordTime(const LSoundTime* time, std::int64_t cookie) {
    if (cookie != m_recordRun || !time || !(m_recorder.Mode() & kVDRecordModeTarget)) return;
    m_recordedMs = *time;
    SetPosition(m_recordStart + *time);
    m_length = m_recordReference + *time;
}

void MainDialog::OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, std::int64_t cookie) {
    if (cookie == m_recordRun && levels) m_levelMeter.SetLevels(*levels);
}

void MainDialog::RecordingStopped() {
    // Notes typed meanwhile are kept before the recording's step reloads them.
    CommitNotes();
    ShowRecorderState(kVDRecorderShowsStopped);
    m_levelMeter.ResetLevels();
    LSetButtonImage(this, kVDCommandRecord, kStoppedImages[ModeIndex(m_recordMode)]);
    if (LToneSettingOn("StoppedTone")) SetTimer(kVDTimerStoppedTone, kStoppedToneAfterRecordingMs);
    if (LDictation* dictation = m_dictationList.FindById(m_recordDictationId)) {
        LDictationRecordAudioEdit(LGetMainWindowUndoOwner(), "Recording", *dictation, m_recordingUndoBase);
        if (dictation->header.sampleRate != 0) dictation->UpdateDuration();
        dictation->Save();
        RefreshDictationRow(dictation);
        // The position stands where the recording ended, counted from what
        // its segment holds rather than from the last report.
        char folder[260], title[260];
        dictation->GetFolder(folder);
        dictation->GetFileTitle(title);
        m_length = DictationLengthMs(*dictation);
        for (const LDictationAudioCut* cut = dictation->cuts.Head(); cut; cut = cut->next)
            if (cut->segmentId == m_recordSegmentId) {
                const std::int64_t frames = cut->GetLength(dictation->header.channels, folder, title);
                SetPosition(m_recordStart +
                            FramesToMs(frames, static_cast<std::int32_t>(dictation->header.sampleRate)));
                break;
            }
    }
    m_recordedMs = 0;
    m_transportState = kVDTransportStopped;
    UpdateTransportButtons();
    UpdateControls();
}

// ---- the send queue's reports (the window as task context) ------------------------------------

void MainDialog::ReportMessage(const char* text) {
    if (!text) return;
    if (IsOpen()) BringToFront();
    m_statusLines[0][0] = m_statusLines[1][0] = 0;
    m_statusPercent = 0;
    m_shownMessage.clear();
    if (LToneSettingOn("ErrorTone")) {
        ShowStatusMessage(text, true);
        LPlayBundledWavNumber(kToneError);
    } else if (IsOpen()) {
        // The failed job's progress lines end with it.
        if (m_uiReady) {
            StatusBar().ClearPartImage(0);
            StatusBar().SetText(ProgramBanner().c_str(), 0);
        }
        LMessageBoxProgramTitle(this, text);
    } else {
        LDebugLog::Program().Write(text);
    }
}

void MainDialog::SetStatusText(const char* text, int line) {
    if (line < 0 || line > 1) return;
    std::snprintf(m_statusLines[line], sizeof m_statusLines[line], "%s", text ? text : "");
    if (m_uiReady) StatusBar().ClearPartImage(0);
    ComposeStatusMessage();
}

void MainDialog::SetProgress(double fraction) {
    const double scaled = fraction * 100.0;
    const int percent = scaled >= 100.0 ? 100 : scaled <= 0.0 ? 0 : static_cast<int>(scaled);
    if (percent == m_statusPercent) return;
    m_statusPercent = percent;
    ComposeStatusMessage();
}

void MainDialog::ComposeStatusMessage() {
    std::string text = m_statusLines[0];
    if (m_statusLines[1][0]) text += std::string(" ") + m_statusLines[1];
    if (m_statusPercent > 0) {
        text += ' ';
        text += std::to_string(m_statusPercent);
        text += '%';
    }
    if (text == m_shownMessage) return;
    ShowStatusMessage(text.c_str(), false);
}

void MainDialog::ShowStatusMessage(const char* text, bool error) {
    m_shownMessage = text;
    m_messageShowing = true;
    if (m_uiReady) {
        if (error) StatusBar().SetPartImage(StatusImage(375, QStyle::SP_MessageBoxCritical), 0);
        StatusBar().SetText(text, 0);
    }
    SetTimer(kVDTimerMessageHold, kMessageHoldMs);
}

// ---- notices from other threads -------------------------------------------------------------------

void MainDialog::OnDiskSpaceNotice(std::uint32_t code) {
    if (!m_uiReady) return;
    if (code == kVDNotifyDiskSpaceOk) {
        StatusBar().ClearPartImage(2);
        StatusBar().SetPartTooltip("", 2);
        return;
    }
    if (code != kVDNotifyDiskSpaceLow) return;
    StatusBar().SetPartImage(StatusImage(374, QStyle::SP_MessageBoxWarning), 2);
    StatusBar().SetPartTooltip("Free disk space is low", 2);
    const unsigned long long freeMb = VDFreeMegabytesAt(VDFreeDiskSpaceFolder().c_str());
    char text[260];
    std::snprintf(text, sizeof text,
                  "The space on the hard drive is running low. Currently only %lluMB is free. Please free space by "
                  "deleting unused files.",
                  freeMb);
    LMessageBoxWarning(this, text, "Disk Space");
}

// ---- timers -------------------------------------------------------------------------------------------

void MainDialog::OnDialogTimer(int id) {
    switch (id) {
    case kVDTimerStartUp: DelayedStartUp(); break;
    case kVDTimerStoppedTone:
        if (IsRecording() || !LToneSettingOn("StoppedTone")) break;
        LPlayBundledWavNumber(kToneStopped);
        if (LToneSettingOn("StoppedToneRepeat")) SetTimer(kVDTimerStoppedTone, kStoppedToneRepeatMs);
        break;
    case kVDTimerBanner:
        if (m_messageShowing) {
            SetTimer(kVDTimerBanner, kBannerRetryMs);
            break;
        }
        if (m_uiReady) {
            StatusBar().ClearPartImage(0);
            StatusBar().SetText(ProgramBanner().c_str(), 0);
        }
        m_shownMessage.clear();
        LIniFlushIdle();
        SetTimer(kVDTimerBanner, kBannerIntervalMs);
        break;
    case kVDTimerDataFolderReset:
        LMessageBoxCritical(
            this,
            "The Vantrel Dictate data folder could not be found or created due to an invalid path or lack of "
            "permissions.\n\nThe data folder setting has now been reset to it's default, and any dictations present "
            "in the previous data folder will no longer be visible in Vantrel Dictate.\n\nTo configure the data "
            "folder, please open the Options dialog and click on the Disk Usage tab.",
            "Invalid data folder");
        break;
    case kVDTimerMessageHold: m_messageShowing = false; break;
    case kVDTimerVolume:
        if (m_player.IsPlaying()) PlaySelected();
        break;
    default: break;
    }
}

std::string MainDialog::ProgramBanner() {
    return std::string("Vantrel Dictate Digital Dictation Software v ") + kLProgramVersionText;
}
