// The sound recorder: records from a record device into a sound sink.
//
// A thread of its own (the capture loop) takes the capture unit's slots,
// removes the DC offset, measures the input levels, applies voice activation
// (a threshold, a hang time and half a block of pre-roll) and writes to the
// sink. Start, Stop and the listener calls run on the main thread; time,
// levels and state changes reach the listener there through
// LThreadQueuedNotify, about five times a second.
//
// The end of a recording is never lost: Stop stops the device, drains every
// slot captured up to then into the sink, and only then lets the sink go.
// Voice-activation cuts and the optional trim of trailing silence ("Recorder"
// / "Autotrim") reach the sink through its Truncate.
//
// Data the capture thread shares with the main thread is atomic or under the
// recorder's level lock; the sink belongs to the capture thread from Start
// until Stop has joined it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/core/sound_sink.h"
#include "audio/engine/capture_unit.h"
#include "audio/engine/sound_levels.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/thread.h"

// The listener; every call comes on the main thread with the owner's cookie.
class LSoundRecorderNotify {
public:
    virtual ~LSoundRecorderNotify() = default;
    virtual void OnRecordStart(int64_t cookie) { (void)cookie; }
    virtual void OnRecordWait(int64_t cookie) { (void)cookie; }
    virtual void OnRecordStop(int64_t cookie) { (void)cookie; }
    virtual void OnRecordTime(const LSoundTime* time, int64_t cookie) { (void)time, (void)cookie; }
    virtual void OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, int64_t cookie) {
        (void)levels, (void)cookie;
    }
    // A recording that ended by itself: the device stopped delivering (code 2).
    virtual void OnRecordError(int32_t code, int64_t cookie) { (void)code, (void)cookie; }
};

// Recorder mode bit: write from the first block (no voice activation).
inline constexpr uint16_t kRecordModeAtOnce = 2;
// State(): idle, waiting for the voice level, recording.
enum : int32_t { kRecorderIdle = 0, kRecorderWaiting = 1, kRecorderRecording = 2 };
// Status of a recording whose device stopped delivering.
inline constexpr int32_t kRecordStatusDeviceLost = 2;

template <class T> class LSoundRecorderTemplate : public LThread, public LThreadQueuedNotify {
public:
    LSoundRecorderTemplate();
    ~LSoundRecorderTemplate() override;

    // Main thread. Starts recording into sink: at once (mode has
    // kRecordModeAtOnce) or once the level reaches threshold. A time limit of
    // 0 means none. false with Result() when the sink has failed, the device
    // cannot be opened or did not start within 5000 ms.
    bool Start(const LSoundSink& sink, const LSoundTime* timeLimit, const LdB<signed char>* threshold,
               const LSoundTime* hangTime, uint16_t mode);
    // Main thread: ends the recording (see the header comment); OnRecordStop.
    void Stop();

    void OnNotify() override;

    T& BackEnd() { return m_backEnd; }
    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    const LKeptResult& Result() const { return m_result; }
    signed char SilenceThreshold() const { return m_silenceThreshold; }

    LSoundRecorderNotify* listener;
    int64_t cookie = 0;

protected:
    void Run() override;  // the capture loop

private:
    void MeasureLevels(const int32_t* block, int64_t frames, int channels);
    signed char LoudestLevel(const int32_t* block, int64_t frames, int channels, bool store);
    LSoundTime SinkTime() const;

    T m_backEnd;
    LSoundRecorderNotify m_quietListener;
    std::atomic<int32_t> m_state{kRecorderIdle};
    LSoundSink m_sink;
    std::atomic<LSoundTime> m_currentTime{0};
    LSoundTime m_lastLoudTime = 0;  // capture thread
    LSignalObject m_ready;
    LSignalObject m_started;
    std::mutex m_levelLock;
    LDBMultiChannel<LdB<signed char>> m_levels;  // under m_levelLock
    signed char m_threshold = kLdBNone;
    signed char m_silenceThreshold = kLdBNone;
    LSoundTime m_timeLimit = 0;
    LSoundTime m_hangTime = 0;
    std::atomic<bool> m_limitReached{false};
    std::atomic<bool> m_levelsPending{false};
    std::atomic<bool> m_stateChanged{false};
    uint16_t m_mode = 0;
    bool m_running = false;  // main thread: a Start has not been stopped yet
    LKeptResult m_result;    // written before the ready signal or on the main thread
};

extern template class LSoundRecorderTemplate<LSoundRecLLCA>;
using LSoundRecorder = LSoundRecorderTemplate<LSoundRecLLCA>;
