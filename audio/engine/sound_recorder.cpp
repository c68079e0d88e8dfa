/*
 * Records from the input device into a sink on a thread of its own, and reports to a listener on
 * the main thread. Start stores the settings, starts the thread and waits for it to signal that
 * the device runs or has failed. Run then reads blocks, removes DC, measures levels and, in
 * voice-activated mode, switches between waiting and recording, writing only while recording and
 * cutting quiet tails. State, time, levels and flags pass to the main thread through atomics, a
 * level lock and posts. OnNotify reads them there, stops on the time limit or a lost device, and
 * calls the listener. Stop joins the thread and trims what was captured past the current time.
 */
#include "audio/engine/sound_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "audio/core/sample_convert.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/recording_settings.h"

namespace {

// Kept after the current time when Stop trims the sink.
constexpr LSoundTime kStopMarginMs = 50;
// Kept after the cut point when recording falls back to waiting, and after the last loud time when
// autotrim trims at the end.
constexpr LSoundTime kCutMarginMs = 450;

// One counter for all recorders, so two recorders together still post only
// about twenty times a second.
std::atomic<int> g_postCounter{0};

bool AutotrimOn() {
    return kLAutotrim.On();
}

// y = x - acc / 4096; acc += y x k: a first-order high-pass well below speech.
void RemoveDc(int32_t* samples, int64_t frames, int channels, int64_t* acc, int64_t k) {
    // acc / 4096 follows the signal's mean, so a constant offset is subtracted away; acc carries
    // each channel's state from block to block, and the clamp keeps y within int32.
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            int32_t& x = samples[f * channels + c];
            const int64_t y = static_cast<int64_t>(x) - acc[c] / 4096;
            x = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
            acc[c] += y * k;
        }
    }
}

}  // namespace

template <class T>
LSoundRecorderTemplate<T>::LSoundRecorderTemplate()
    : LThread("LSoundRecorder<T>"),
      listener(&m_quietListener) {
    // The recorder starts on the system's default record device, first channel.
    int index = -1;
    std::string name;
    LGetDefaultRecordDevice(&index, &name);
    m_backEnd.recordDevice.index = index;
    m_backEnd.recordDevice.alsaName = name;
    m_backEnd.recordDevice.channel = 0;
    // multiChannel is 1 only for a found device with more than one channel.
    m_backEnd.recordDevice.multiChannel = index >= 0 && LGetRecordDeviceChannelCount(index) > 1 ? 1 : 0;
    m_sink.ResetToNull();
}

template <class T> LSoundRecorderTemplate<T>::~LSoundRecorderTemplate() {
    Stop();
    StopAndWait();
    LThreadQueuedNotify::Destroy();
    m_sink.ResetToNull();
    m_backEnd.Close();
}

template <class T> LSoundTime LSoundRecorderTemplate<T>::SinkTime() const {
    // Sink time in ms from the frames written so far, including audio the sink held before this
    // recording.
    return LFramesToSoundTime(m_sink->FramesWritten(), m_sink->SampleRate());
}

template <class T>
bool LSoundRecorderTemplate<T>::Start(const LSoundSink& sink, const LSoundTime* timeLimit,
                                      const LdB<signed char>* threshold, const LSoundTime* hangTime, uint16_t mode) {
    // A second Start first ends the running recording, with its OnRecordStop.
    if (m_running) Stop();
    m_backEnd.status.store(0);
    m_result = LKeptResult();
    if (sink->Failed()) {
        std::string text = "Cannot record: the recording's file could not be written";
        if (sink->Result().HasText()) text += std::string(" (") + sink->Result().Text() + ")";
        m_result = LKeptResult(LFailText(text.c_str()));
        return false;
    }
    m_sink = sink;
    {
        std::lock_guard<std::mutex> lock(m_levelLock);
        m_levels = {};
        m_levels.channelCount = sink->Channels();
    }
    m_timeLimit = timeLimit ? *timeLimit : 0;
    m_threshold = threshold ? *threshold : kLdBNone;
    m_hangTime = hangTime ? *hangTime : 0;
    // Quiet means 4 dB below the start threshold: -30 gives -34. With no threshold, or one at -123
    // or below, it becomes kLdBNone; no level is below that, so recording never falls back to
    // waiting.
    const int silence = m_threshold - 4;
    m_silenceThreshold = silence > -127 ? static_cast<signed char>(std::min(silence, 127)) : kLdBNone;
    // Recording into a sink that already holds audio continues its time.
    m_currentTime.store(SinkTime());
    m_lastLoudTime = m_currentTime.load();
    m_mode = mode;
    m_state.store((mode & kRecordModeAtOnce) ? kRecorderRecording : kRecorderWaiting, std::memory_order_release);
    m_limitReached.store(false);
    m_levelsPending.store(false);
    m_stateChanged.store(false);
    m_ready.Reset();
    m_started.Set();
    // The capture thread starts at the caller's priority and sets priority 40 itself once its
    // buffers exist.
    if (LThread::Start(LQueryThreadPriority(pthread_self())) != 0) {
        m_result = LKeptResult(LFailText("Cannot start the recording thread"));
        m_state.store(kRecorderIdle);
        m_sink.ResetToNull();
        return false;
    }
    m_running = true;
    // Run sets m_ready on every outcome: either the device runs, or the state is already back to
    // idle after a failure.
    if (!m_ready.Wait(LDeviceStartWaitMs())) {
        m_result = LKeptResult(LFailText("The input device did not start within 5 seconds"));
        return false;  // a later Stop ends the thread
    }
    // A state other than idle means the device started; the listener hears the state the mode
    // began in.
    if (m_state.load(std::memory_order_acquire) != kRecorderIdle) {
        if (mode & kRecordModeAtOnce)
            listener->OnRecordStart(cookie);
        else
            listener->OnRecordWait(cookie);
        return true;
    }
    StopAndWait();  // after the join the thread's results may be read
    if (!m_result.HasText())
        m_result = m_backEnd.Result().HasText() ? m_backEnd.Result() : LKeptResult(LFailText(kNoInputDeviceMessage));
    m_result.Raise();  // a failure met on the capture thread is this thread's too
    m_sink.ResetToNull();
    m_running = false;
    return false;
}

template <class T> void LSoundRecorderTemplate<T>::Stop() {
    if (!m_running) return;
    RequestStop();
    StopAndWait();
    // Everything the device captured before the stop is in the sink now;
    // what the drain added beyond the current time plus 50 ms is cut.
    const LSoundTime current = m_currentTime.load() + kStopMarginMs;
    // Example: a current time of 10000 ms keeps 10050 ms, so a sink holding 10120 ms is cut to
    // 482400 frames at 48000 Hz.
    if (SinkTime() > current) m_sink->Truncate(LSoundTimeToFrames(current, m_sink->SampleRate()));
    m_sink.ResetToNull();
    m_currentTime.store(0);
    m_state.store(kRecorderIdle, std::memory_order_release);
    m_limitReached.store(false);
    m_levelsPending.store(false);
    m_stateChanged.store(false);
    m_running = false;
    listener->OnRecordStop(cookie);
}

template <class T>
signed char LSoundRecorderTemplate<T>::LoudestLevel(const int32_t* block, int64_t frames, int channels, bool store) {
    signed char levels[256];
    // Only channels present in both the level array and the block are measured.
    const int count = std::min<int>(m_levels.channelCount, channels);
    for (int c = 0; c < count; ++c) {
        int32_t peak = 0;
        for (int64_t f = 0; f < frames; ++f) {
            const int32_t x = block[f * channels + c];
            // INT32_MIN has no positive int32, so its magnitude counts as INT32_MAX.
            peak = std::max(peak, x < 0 ? (x == INT32_MIN ? INT32_MAX : -x) : x);
        }
        levels[c] = LPeakToLevel(peak);
    }
    if (store) {
        // The lock is needed because OnNotify copies the levels on the main thread.
        std::lock_guard<std::mutex> lock(m_levelLock);
        for (int c = 0; c < count; ++c)
            m_levels.level[c] = levels[c];
    }
    if (count == 0) return kLdBNone;
    if (count == 1) return levels[0];
    // Only the first two channels steer the threshold; the others are stored for the meter only.
    return std::max(levels[0], levels[1]);
}

template <class T> void LSoundRecorderTemplate<T>::Run() {
    // Each failure sets the state to idle before m_ready, so Start, which waits on m_ready, sees
    // the failure.
    if (!m_backEnd.Open(m_sink)) {
        m_state.store(kRecorderIdle, std::memory_order_release);
        m_ready.Set();
        return;
    }
    const int64_t rate = m_sink->SampleRate();
    const int channels = std::max<int>(m_sink->Channels(), 1);
    std::unique_ptr<int64_t[]> acc(new (std::nothrow) int64_t[static_cast<size_t>(channels)]());
    // The filter step scales with the rate so the cutoff stays near the same frequency: 5 at 44100
    // and 48000 Hz, 25 at 8000 Hz.
    const int64_t k = rate > 0 ? 192000 / rate + 1 : 1;
    const int64_t samples = m_backEnd.SamplesPerSlice();
    std::unique_ptr<int32_t[]> block(new (std::nothrow) int32_t[static_cast<size_t>(samples)]());
    std::unique_ptr<int32_t[]> preroll(new (std::nothrow) int32_t[static_cast<size_t>(samples)]());
    if (!acc || !block || !preroll) {
        m_backEnd.Close();
        m_state.store(kRecorderIdle, std::memory_order_release);
        m_result = LKeptResult(LFailText("Not enough memory to record"));
        m_ready.Set();
        return;
    }
    SetPriority(40);
    if (!m_backEnd.StartDevice()) {
        m_backEnd.Close();
        m_state.store(kRecorderIdle, std::memory_order_release);
        m_result = LKeptResult(LFailText("Cannot start recording from the input device"));
        m_ready.Set();
        return;
    }
    m_ready.Set();

    // In voice-activated mode, five blocks are dropped: skipCount runs down from 5, and the fifth
    // block clears skipping.
    bool skipping = !(m_mode & kRecordModeAtOnce);
    int skipCount = 5;
    bool prerollValid = false;
    // n frames per block are measured and written; 1024 frames at 48000 Hz give 46 blocks a
    // second.
    const int64_t n = std::min<int64_t>(m_backEnd.FramesPerSlice(), 8192);
    const int64_t blocksPerSecond = n > 0 ? rate / n : 0;
    while (m_backEnd.ReadBlock(*this, block.get())) {
        RemoveDc(block.get(), samples / channels, channels, acc.get(), k);
        if (skipping) {
            // The first blocks of a voice-activated recording carry the
            // device's start-up noise.
            if (skipCount < 2) skipping = false;
            --skipCount;
            continue;
        }
        const signed char level = LoudestLevel(block.get(), n, channels, true);
        const int32_t state = m_state.load(std::memory_order_relaxed);
        if (state == kRecorderWaiting) {
            // A with-no-threshold recorder (kLdBNone) starts recording at its first counted block.
            // Otherwise each quiet block replaces the pre-roll, which then holds the block just
            // before the voice.
            if (level < m_threshold) {
                std::copy(block.get(), block.get() + samples, preroll.get());
                prerollValid = true;
            } else {
                const signed char firstHalf = LoudestLevel(block.get(), n / 2, channels, false);
                // If the first half of the loud block is already over the threshold, the voice may
                // have begun earlier, so the second half of the pre-roll is written first.
                if (prerollValid && firstHalf >= m_threshold)
                    m_sink->Write(preroll.get() + (n / 2) * channels, n - n / 2);
                m_sink->Write(block.get(), n);
                // The voice starts here: the hang time counts from now, so a
                // short word after a long pause is not cut away.
                m_lastLoudTime = SinkTime();
                m_currentTime.store(m_lastLoudTime);
                m_state.store(kRecorderRecording, std::memory_order_release);
                m_stateChanged.store(true);
            }
        } else if (state == kRecorderRecording) {
            m_sink->Write(block.get(), n);
            const LSoundTime t = SinkTime();
            // Back to waiting only once the hang time has passed since the last loud block; the
            // sink is cut to 450 ms after the last stored time.
            if (level < m_silenceThreshold && t - m_lastLoudTime > m_hangTime) {
                const LSoundTime cut = m_currentTime.load() + kCutMarginMs;
                m_sink->Truncate(LSoundTimeToFrames(cut, rate));
                // The file now ends at the cut: a Stop while waiting keeps
                // the 450 ms instead of cutting back to 50 ms.
                m_currentTime.store(std::min(cut, t));
                m_state.store(kRecorderWaiting, std::memory_order_release);
                std::copy(block.get(), block.get() + samples, preroll.get());
                prerollValid = true;
                m_stateChanged.store(true);
            } else if (level < m_silenceThreshold) {
                // Quiet but within the hang time: the time moves on, and the hang still counts
                // from the last loud block.
                m_currentTime.store(t);
            } else {
                m_lastLoudTime = t;
                m_currentTime.store(t);
            }
            // This only sets the flag; OnNotify stops the recording when the next post arrives.
            if (m_timeLimit > 0 && t > m_timeLimit) m_limitReached.store(true);
        }
        // Example: at 46 blocks a second the limit is 2. The counter climbs 0, 1, 2, 3, and the
        // fourth block posts and resets it. Blocks from other recorders advance the same counter.
        if (g_postCounter.load(std::memory_order_relaxed) > blocksPerSecond / 20) {
            m_levelsPending.store(true);
            Post();
            g_postCounter.store(0, std::memory_order_relaxed);
        } else {
            g_postCounter.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Not cancelled means ReadBlock ended on its own, which is reported as a lost device below.
    const bool stopped = IsCancelled();
    m_backEnd.StopDevice();
    // Only a recording in progress drains the device's remaining blocks into the sink; a waiting
    // recorder keeps none of them.
    if (m_state.load(std::memory_order_relaxed) == kRecorderRecording) {
        // Everything captured before the stop goes into the sink.
        int64_t m;
        while ((m = m_backEnd.ReadFilled(block.get())) > 0) {
            RemoveDc(block.get(), m, channels, acc.get(), k);
            m_sink->Write(block.get(), m);
        }
        m_currentTime.store(SinkTime());
    }
    // Autotrim cuts everything later than 450 ms past the last loud block.
    if (AutotrimOn()) m_sink->Truncate(LSoundTimeToFrames(m_lastLoudTime + kCutMarginMs, rate));
    m_limitReached.store(false);
    m_levelsPending.store(false);
    m_state.store(kRecorderIdle, std::memory_order_release);
    // OnNotify sees the change, but the idle state makes no listener call.
    m_stateChanged.store(true);
    m_backEnd.Close();
    if (!stopped) {
        // The device stopped delivering: the main thread hears of it.
        m_backEnd.status.store(kRecordStatusDeviceLost);
        Post();
    }
}

template <class T> void LSoundRecorderTemplate<T>::OnNotify() {
    const int32_t status = m_backEnd.status.load();
    // A lost device ends the recording without Stop's trim or OnRecordStop; the listener gets the
    // status as an error.
    if (status != 0 && m_running) {
        RequestStop();
        StopAndWait();
        m_sink.ResetToNull();
        m_state.store(kRecorderIdle);
        m_currentTime.store(0);
        m_running = false;
        listener->OnRecordError(status, cookie);
        return;
    }
    if (m_limitReached.load()) {
        Stop();
        return;
    }
    // exchange clears the flag, so each post reports the time and levels once.
    if (m_levelsPending.exchange(false)) {
        const LSoundTime time = m_currentTime.load();
        LDBMultiChannel<LdB<signed char>> levels;
        {
            std::lock_guard<std::mutex> lock(m_levelLock);
            levels = m_levels;
        }
        listener->OnRecordTime(&time, cookie);
        listener->OnRecordLevels(&levels, cookie);
    }
    if (m_stateChanged.exchange(false)) {
        const int32_t state = m_state.load();
        if (state == kRecorderRecording)
            listener->OnRecordStart(cookie);
        else if (state == kRecorderWaiting)
            listener->OnRecordWait(cookie);
    }
}

template class LSoundRecorderTemplate<LSoundRecLLCA>;
