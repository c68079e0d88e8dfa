// The dictation recording chain (VDSoundRecorder): the main window's
// recording engine. It owns a sound recorder and puts the user's options
// around it: the record device and volume, voice activation, and background
// noise reduction. With noise reduction on, the recorder writes into a sound
// pipe at 22050 Hz and the engine's own thread streams the pipe's other end
// through the noise gate into the dictation's sink, converting to the sink's
// rate and channels on the way; otherwise the recorder writes into the sink.
//
// It is named after the application (VD) but needs nothing of the window
// layer, so it lives in the engine library; the main window only calls it.
//
// Main thread: StartRecording, ClearRecordMode, SetMode and the listener
// calls (the engine is its recorder's listener and passes the reports on
// while it records). Ending a recording drains everything the device
// captured through the capture buffers, the pipe and the gate into the sink
// before the sink is let go; the caller's sink handle is then the last one.
#pragma once

#include <cstdint>
#include <string>

#include "audio/core/sound_sink.h"
#include "audio/core/sound_source.h"
#include "audio/core/copy_job.h"
#include "audio/engine/sound_recorder.h"
#include "foundation/result.h"
#include "foundation/thread.h"

// Mode bits: none (nothing runs), recording into the target sink.
inline constexpr int32_t kVDRecordModeOff = 0;
inline constexpr int32_t kVDRecordModeTarget = 2;

class VDSoundRecorder : public LSoundRecorderNotify, public LThread {
public:
    VDSoundRecorder();
    ~VDSoundRecorder() override;

    // Records into sink (which may already hold audio: its time continues).
    // false with Result() when the sink could not be opened, the device
    // cannot record, or the chain cannot be built.
    bool StartRecording(const LSoundSink& sink);
    // Ends the recording; false with Result() when the noise-reduction
    // stream could not write everything into the sink.
    bool ClearRecordMode();
    bool SetMode(int32_t mode);

    void OnRecordStart(int64_t cookie) override;
    void OnRecordWait(int64_t cookie) override;
    void OnRecordStop(int64_t cookie) override;
    void OnRecordTime(const LSoundTime* time, int64_t cookie) override;
    void OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, int64_t cookie) override;
    void OnRecordError(int32_t code, int64_t cookie) override;

    int32_t Mode() const { return m_mode; }
    const LKeptResult& Result() const { return m_result; }
    LSoundRecorder& Recorder() { return m_recorder; }
    // True while the noise-reduction stream of the current recording runs.
    bool NoiseReductionActive() const { return m_chainStarted; }

    LSoundRecorderNotify* listener = nullptr;
    bool noiseReductionAllowed = true;

protected:
    void Run() override;

private:
    // Stops the recorder and drains the noise-reduction stream; false when
    // the stream failed.
    bool EndRecording();
    bool Forwarding() const { return (m_mode & kVDRecordModeTarget) && listener; }

    LSoundRecorder m_recorder;
    int32_t m_mode = kVDRecordModeOff;
    LSoundSink m_target;
    LSoundSource m_chainSource;
    LPRSourceToSinkStreaming m_job;
    bool m_chainStarted = false;
    int m_jobResult = 0;  // written by the streaming thread, read after it ended
    LKeptResult m_result;
};
