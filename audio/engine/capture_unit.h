// The capture unit: the recorder's back end on an ALSA input device.
//
// Open (on the recorder's capture thread) opens the record device at the
// rate nearest the sink's and the sink's channel count, and wraps the sink
// so it accepts whatever the device delivers. StartDevice starts the PCM and
// our I/O thread, which stands in for the platform's audio thread: it reads
// one period at a time (paced by the system clock when the device has no
// clock of its own) and hands each to InputProc, which fills one slot of a
// ring holding four seconds. The capture thread takes the slots in order
// with ReadBlock (blocking) and, after StopDevice, ReadFilled (the slots
// still filled, and the last partial period captured before the stop).
//
// The I/O thread and the capture thread meet only through the slots: a slot
// belongs to the I/O thread while its filled count is 0 and to the reader
// while it is not; each side hands it over by setting the other side's
// signal after the count has been written. Nothing is allocated after Open.
// LdBToGain is the dB-to-gain lookup of the recorder and the playback unit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/core/sound_sink.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/sound_levels.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"

class LThread;
class LAlsaPcm;

// 10^(dB/20) x 2^24 from the shared dB table (-127 gives 0). Shifted right
// by 15 it is a working gain with 512 = unity.
int32_t LdBToGain(LdB<signed char> db);

struct LSoundRecLLCABuffer {
    int64_t samples = 0;
    int64_t frames = 0;
    std::unique_ptr<int32_t[]> data;  // 32-bit samples, full scale 2^31
    std::atomic<int64_t> filled{0};   // frames the I/O thread put in; 0 = free
    LSignalObject freeSignal;         // set by the reader when it has taken the slot
    LSignalObject filledSignal;       // set by the I/O thread when it has filled the slot
};

class LSoundRecLLCA {
public:
    LSoundRecLLCA();
    ~LSoundRecLLCA();
    LSoundRecLLCA(const LSoundRecLLCA&) = delete;
    LSoundRecLLCA& operator=(const LSoundRecLLCA&) = delete;

    // Capture thread. Opens the device (the default device tries "default"
    // and then every input device until one opens) and replaces sink by an
    // adapter from the device's rate and channels. false with Result().
    bool Open(LSoundSink& sink);
    // Capture thread: empties the slots, starts the PCM and the I/O thread.
    bool StartDevice();
    // Capture thread: ends the I/O thread (which hands over what it captured
    // of the current period) and stops the PCM.
    void StopDevice();
    // The next slot, converted, scaled by the device's remembered volume;
    // waits up to 3000 ms for it. false when the thread is asked to stop or
    // no slot arrives in time.
    bool ReadBlock(LThread& thread, int32_t* out);
    // The next slot without waiting: its frame count, 0 when it is empty.
    int64_t ReadFilled(int32_t* out);
    void Close();

    // The I/O thread's hand-over of one period: 0, or -1 when the ring stayed
    // full for 3000 ms (the period is lost).
    int InputProc(const int32_t* data, int64_t frames);

    // Set on the owner's thread before the capture thread starts.
    LSoundRecordDevice recordDevice;
    // 0 after a successful Open; see the recorder.
    std::atomic<int32_t> status{0};

    int64_t FramesPerSlice() const { return m_framesPerSlice; }
    int64_t SamplesPerSlice() const { return m_samplesPerSlice; }
    uint32_t BufferCount() const { return m_bufferCount; }
    int Channels() const { return m_channels; }
    int CaptureRate() const { return m_rate; }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    // The device the unit opened.
    const std::string& DeviceName() const { return m_deviceName; }
    // Why Open failed (written on the capture thread before the recorder's
    // ready signal).
    const LKeptResult& Result() const { return m_result; }
    // True when the I/O thread ended because the device failed.
    bool DeviceFailed() const { return m_deviceFailed.load(std::memory_order_acquire); }

private:
    class IoThread;
    void TakeSlot(LSoundRecLLCABuffer& slot, int32_t* out, int64_t frames);

    std::unique_ptr<LAlsaPcm> m_pcm;
    std::unique_ptr<IoThread> m_io;
    std::unique_ptr<LSoundRecLLCABuffer[]> m_buffers;
    uint32_t m_bufferCount = 0;
    uint32_t m_readIndex = 0;   // capture thread only
    uint32_t m_writeIndex = 0;  // I/O thread only
    int64_t m_framesPerSlice = 0;
    int64_t m_samplesPerSlice = 0;
    int m_channels = 1;
    int m_rate = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_deviceFailed{false};
    bool m_duplicateFirstChannel = false;
    int m_pickChannel = -1;  // the device channel kept alone, -1 all of them
    std::string m_deviceName;
    LKeptResult m_result;
};
