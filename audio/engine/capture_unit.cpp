/*
 * Opens an ALSA capture device for the recorder and carries its audio to the capture thread
 * through a ring of slots. Open tries each candidate device name and, for each name, a list of
 * channel counts until one opens. It then wraps the sink for the device's rate and channels and
 * sizes the ring to about four seconds of periods. The nested IoThread reads whole periods and
 * keeps one channel when one is picked, then hands each period to InputProc, which fills the slot
 * at m_writeIndex. ReadBlock and ReadFilled empty slots at m_readIndex through TakeSlot, and a
 * slot's filled count decides which thread may touch it.
 */
#include "audio/engine/capture_unit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "audio/core/gain_arithmetic.h"
#include "audio/core/sample_convert.h"
#include "audio/core/sink_adapters.h"
#include "audio/engine/channel_map.h"
#include "foundation/thread.h"
#include "platform/alsa/alsa_pcm.h"

namespace {

// Both sides of the ring wait at most this long: InputProc for the reader to free a slot,
// ReadBlock for the I/O thread to fill one.
constexpr int kSlotWaitMs = 3000;
constexpr unsigned kDevicePeriods = 4;

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0, never a negative wait, and callers take 0 as time up.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The table value is clamped to 0x7FFFFFFF before the cast, so a gain of 2^31 or more cannot turn
// negative.
int32_t LdBToGain(LdB<signed char> db) {
    return static_cast<int32_t>(std::min<uint32_t>(LdBTables::Get().Gain(db), 0x7FFFFFFFu));
}

// Stands in for the platform's audio thread: reads the device period by
// period and hands each period to the unit's input callback.
class LSoundRecLLCA::IoThread : public LThread {
public:
    explicit IoThread(LSoundRecLLCA& unit)
        : LThread("VDCaptureIO"),
          m_unit(unit) {}
    ~IoThread() override { StopAndWait(); }

protected:
    void Run() override {
        LAlsaPcm& pcm = *m_unit.m_pcm;
        // The device's frames; with one channel picked the unit keeps that one.
        const int ch = static_cast<int>(pcm.Channels());
        const int pick = m_unit.m_pickChannel;
        const int64_t period = m_unit.m_framesPerSlice;
        const int64_t rate = m_unit.m_rate;
        // One period of every device channel; LPickChannel later compacts it in place, so the same
        // buffer also serves for a single kept channel.
        std::unique_ptr<int32_t[]> buffer(new (std::nothrow) int32_t[static_cast<size_t>(period * ch)]);
        if (!buffer) {
            m_unit.m_deviceFailed.store(true, std::memory_order_release);
            return;
        }
        const bool paced = !pcm.HasClock();
        const Clock::time_point start = Clock::now();
        int64_t delivered = 0;  // frames handed over since the start
        int64_t have = 0;       // frames of the current period read so far
        int retries = 0;
        while (!IsCancelled()) {
            if (paced) {
                // No clock of its own: read a period once its time has come.
                if (SleepUntil(start + std::chrono::microseconds((delivered + period) * 1000000 / rate)) != 0) break;
            } else {
                const int r = pcm.Wait(StopSignal().ReadFd(), 1000);
                if (r == 2) break;
                if (r == 0) continue;  // the reader notices a device that went quiet
            }
            // A read may return fewer frames than asked; have gathers partial reads so that only
            // whole periods go to InputProc inside the loop.
            const long n = pcm.Read(buffer.get() + have * ch, static_cast<unsigned long>(period - have));
            if (n < 0) {
                // Overruns and suspends are mended (the next read restarts
                // the capture); anything else means the device has gone.
                if (++retries > 8 || pcm.Recover(static_cast<int>(n)) < 0) {
                    m_unit.m_deviceFailed.store(true, std::memory_order_release);
                    return;
                }
                continue;
            }
            retries = 0;
            have += n;
            if (have == period) {
                LPickChannel(buffer.get(), period, ch, pick);
                m_unit.InputProc(buffer.get(), period);
                delivered += period;
                have = 0;
            }
        }
        // What was captured of the current period before the stop goes too.
        if (paced) {
            const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            // The frames the clock says exist beyond those delivered, at most one period: 250 ms
            // elapsed at 48000 Hz with 9600 delivered gives 2400, and only those not yet read are
            // fetched.
            const int64_t due = std::min<int64_t>(elapsed * rate / 1000000 - delivered, period);
            if (due > have) {
                const long n = pcm.Read(buffer.get() + have * ch, static_cast<unsigned long>(due - have));
                if (n > 0) have += n;
            }
        } else if (have < period) {
            const long n = pcm.Read(buffer.get() + have * ch, static_cast<unsigned long>(period - have));
            if (n > 0) have += n;
        }
        // A partial period goes over with fewer frames than a slice; the reader zero-fills the
        // rest of the slice.
        if (have > 0) {
            LPickChannel(buffer.get(), have, ch, pick);
            m_unit.InputProc(buffer.get(), have);
        }
    }

private:
    LSoundRecLLCA& m_unit;
};

LSoundRecLLCA::LSoundRecLLCA() = default;

LSoundRecLLCA::~LSoundRecLLCA() {
    Close();
}

bool LSoundRecLLCA::Open(LSoundSink& sink) {
    // Closing first releases any earlier device, thread and ring, so Open can be called again.
    Close();
    m_result = LKeptResult();
    m_deviceFailed.store(false, std::memory_order_release);
    const std::vector<std::string> candidates = LRecordDeviceCandidates(recordDevice);
    const int sinkChannels = std::max<int>(sink->Channels(), 1);
    auto pcm = std::make_unique<LAlsaPcm>();
    std::string firstError;
    bool opened = false;
    for (const std::string& name : candidates) {
        LSoundRecordDevice device = recordDevice;
        device.alsaName = name == "default" ? std::string() : name;
        const int rate = LGetNearestRecordSampleRate(device, static_cast<int>(sink->SampleRate()));
        // Asks for a tenth of a second per period within 512 to 8192 frames: 44100 Hz gives 4410,
        // 8000 Hz gives 800, 192000 Hz gives 8192.
        const unsigned long period = static_cast<unsigned long>(std::clamp(rate / 10, 512, 8192));
        // The sink's channel count first; a device that has not that many
        // records at its own, and the sink adapter converts. A chosen channel
        // beyond the first needs the device opened with at least that many.
        const int pick = recordDevice.index >= 0 ? recordDevice.channel : 0;
        // Picking channel 3 needs a device that takes at least 4 channels; 0 means this device
        // cannot, and the sink's count is tried instead.
        const int pickOpen = pick > 0 ? LDeviceChannelsFor(name.c_str(), true, pick + 1) : 0;
        for (int channels : {pickOpen > 0 ? pickOpen : sinkChannels, 2, 1, -1}) {
            // Last, a device that takes none of those counts records at its
            // own smallest, and the chosen channel is kept.
            if (channels < 0) channels = LDeviceChannelsFor(name.c_str(), true, 1);
            // LDeviceChannelsFor gives 0 when the device reports no usable count, which ends the
            // tries for this name.
            if (channels <= 0) break;
            std::string error;
            if (pcm->Open(name.c_str(), LAlsaStream::kCapture, static_cast<unsigned>(rate),
                          static_cast<unsigned>(channels), period, kDevicePeriods, &error) == 0) {
                opened = true;
                break;
            }
            if (firstError.empty()) firstError = error;
            // When the device itself cannot be opened, other channel counts cannot help, so the
            // next candidate name is tried.
            if (error.find("open the audio device") != std::string::npos) break;  // not a format question
        }
        if (opened) break;
    }
    if (!opened) {
        LAudioDeviceList inputs;
        // For the default device, when input devices can still be listed, the general message gets
        // the first error appended. Otherwise the first error stands alone, or the general message
        // when no attempt left one.
        if (recordDevice.index < 0 && LListInputDevices(&inputs) == 0)
            m_result = LKeptResult(LFailF("%s (%s)", kNoInputDeviceMessage, firstError));
        else
            m_result = LKeptResult(LFailText(firstError.empty() ? kNoInputDeviceMessage : firstError.c_str()));
        return false;
    }
    m_pcm = std::move(pcm);
    m_deviceName = m_pcm->Name();
    m_rate = static_cast<int>(m_pcm->Rate());
    m_channels = static_cast<int>(m_pcm->Channels());
    const int pick = recordDevice.index >= 0 ? recordDevice.channel : 0;
    // One channel is kept alone when it exists and either is not the first or the device has more
    // channels than the sink and stereo: pick 0 on 8 channels with a stereo sink keeps channel 0,
    // pick 0 on a stereo device keeps all.
    m_pickChannel = pick < m_channels && (pick > 0 || m_channels > std::max(sinkChannels, 2)) ? pick : -1;
    if (m_pickChannel >= 0) m_channels = 1;
    m_duplicateFirstChannel = recordDevice.channel == recordDevice.multiChannel && m_channels >= 2;

    // Whatever the device runs at, the sink receives its own rate and channels.
    LAdaptSoundSink(static_cast<uint32_t>(m_rate), static_cast<uint8_t>(m_channels), sink);

    m_framesPerSlice = static_cast<int64_t>(m_pcm->PeriodFrames());
    m_samplesPerSlice = m_framesPerSlice * m_channels;
    // Enough slots for four seconds: 4800 frames at 48000 Hz are 0.1 s, giving 40 slots; 8192
    // frames at 44100 Hz give 22.
    m_bufferCount = static_cast<uint32_t>(std::ceil(4.0 / (static_cast<double>(m_framesPerSlice) / m_rate)));
    m_buffers.reset(new (std::nothrow) LSoundRecLLCABuffer[m_bufferCount]);
    if (!m_buffers) {
        m_result = LKeptResult(LFailText("Not enough memory to record"));
        Close();
        return false;
    }
    for (uint32_t i = 0; i < m_bufferCount; ++i) {
        LSoundRecLLCABuffer& slot = m_buffers[i];
        slot.samples = m_samplesPerSlice;
        slot.frames = m_framesPerSlice;
        slot.data.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_samplesPerSlice)]);
        if (!slot.data || !slot.freeSignal.IsValid() || !slot.filledSignal.IsValid()) {
            m_result = LKeptResult(LFailText("Not enough memory or descriptors to record"));
            Close();
            return false;
        }
    }
    // Made here but started only by StartDevice, so no allocation is left for the start.
    m_io = std::make_unique<IoThread>(*this);
    status.store(0);
    return true;
}

bool LSoundRecLLCA::StartDevice() {
    if (!m_pcm) return false;
    // Stale counts and signals from an earlier run would otherwise pass for data or for a free
    // slot.
    for (uint32_t i = 0; i < m_bufferCount; ++i) {
        m_buffers[i].freeSignal.Reset();
        m_buffers[i].filledSignal.Reset();
        m_buffers[i].filled.store(0, std::memory_order_release);
    }
    m_readIndex = 0;
    m_writeIndex = 0;
    m_pcm->Drop();
    if (m_pcm->Prepare() < 0 || m_pcm->Start() < 0) return false;
    if (m_io->Start(kLThreadPriorityTimeCritical) != 0) return false;
    m_running.store(true, std::memory_order_release);
    return true;
}

void LSoundRecLLCA::StopDevice() {
    // The thread is stopped before Drop because after its loop it still reads the last partial
    // period from the PCM.
    if (m_io) m_io->StopAndWait();
    if (m_pcm) m_pcm->Drop();
    m_running.store(false, std::memory_order_release);
}

int LSoundRecLLCA::InputProc(const int32_t* data, int64_t frames) {
    LSoundRecLLCABuffer& slot = m_buffers[m_writeIndex];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSlotWaitMs);
    while (slot.filled.load(std::memory_order_acquire) != 0) {
        // The reader is a whole ring behind; give it up to three seconds.
        if (RemainingMs(deadline) == 0) return -1;
        // Wakes on either the slot being freed or the stop signal, waiting at least 1 ms so a wait
        // of 0 is never asked for.
        LSignalObject::WaitForEither(slot.freeSignal, m_io->StopSignal(), std::max(RemainingMs(deadline), 1));
        // On a stop the period is given up only if the reader still holds the slot.
        if (m_io->IsCancelled() && slot.filled.load(std::memory_order_acquire) != 0) return -1;
    }
    std::copy(data, data + frames * m_channels, slot.data.get());
    // freeSignal is cleared before the count is published; cleared later, it could erase the
    // reader's Set for this slot and leave the next lap waiting out the timeout.
    slot.freeSignal.Reset();
    slot.filled.store(frames, std::memory_order_release);
    slot.filledSignal.Set();
    m_writeIndex = (m_writeIndex + 1) % m_bufferCount;
    return 0;
}

void LSoundRecLLCA::TakeSlot(LSoundRecLLCABuffer& slot, int32_t* out, int64_t frames) {
    const size_t n = static_cast<size_t>(frames * m_channels);
    LConvertInt32ToSamples(out, slot.data.get(), n);
    // Shifting right by 15 turns the table's 2^24 scale into the working gain, and scaling is
    // skipped at unity.
    const int32_t gain = LdBToGain(LGetRecordDeviceVolume(recordDevice)) >> 15;
    if (gain != kWorkingGainUnity) LScaleSamplesByGain(gain, out, n);
    if (m_duplicateFirstChannel && m_channels == 2) {
        for (int64_t i = 0; i < frames; ++i)
            out[2 * i + 1] = out[2 * i];
    }
    // The count is cleared before freeSignal is set, so InputProc, woken by the signal, finds the
    // slot free.
    slot.filledSignal.Reset();
    slot.filled.store(0, std::memory_order_release);
    slot.freeSignal.Set();
}

bool LSoundRecLLCA::ReadBlock(LThread& thread, int32_t* out) {
    if (!m_buffers) return false;
    LSoundRecLLCABuffer& slot = m_buffers[m_readIndex];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSlotWaitMs);
    // A signal left over from the slot's previous turn must not pass for data.
    while (slot.filled.load(std::memory_order_acquire) == 0) {
        const int left = RemainingMs(deadline);
        if (left == 0) return false;
        if (thread.WaitSignal(slot.filledSignal, static_cast<uint32_t>(left)) != 0) return false;
        // A signal left from an earlier turn is cleared only while the slot is still empty; a fill
        // that lands meanwhile is seen by the next check of the count.
        if (slot.filled.load(std::memory_order_acquire) == 0) slot.filledSignal.Reset();
    }
    // A stop that comes with a slot ready returns false and leaves the slot filled.
    if (thread.IsCancelled()) return false;
    const int64_t frames = slot.filled.load(std::memory_order_acquire);
    TakeSlot(slot, out, frames);
    // A partial slot is padded with silence so out always holds one full slice.
    if (frames < m_framesPerSlice) std::fill(out + frames * m_channels, out + m_samplesPerSlice, 0);
    m_readIndex = (m_readIndex + 1) % m_bufferCount;
    return true;
}

int64_t LSoundRecLLCA::ReadFilled(int32_t* out) {
    if (!m_buffers) return 0;
    LSoundRecLLCABuffer& slot = m_buffers[m_readIndex];
    const int64_t frames = slot.filled.load(std::memory_order_acquire);
    if (frames > 0) TakeSlot(slot, out, frames);
    // The index moves on even past an empty slot.
    m_readIndex = (m_readIndex + 1) % m_bufferCount;
    return frames;
}

void LSoundRecLLCA::Close() {
    m_running.store(false, std::memory_order_release);
    // The thread goes first because it uses both the PCM and the slots freed below.
    m_io.reset();
    if (m_pcm) m_pcm->Close();
    m_pcm.reset();
    m_buffers.reset();
    m_bufferCount = 0;
    m_framesPerSlice = m_samplesPerSlice = 0;
}
