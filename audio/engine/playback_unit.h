// The playback unit: the player's back end on an ALSA output device.
//
// It owns the output PCM on the chosen play device, the sample ring between
// the player's feeder thread and the render side, the playback volume and
// the per-channel output levels for the meters. Our render thread stands in
// for the platform's audio thread: whenever the device has room for a
// period (or, on a device without a clock, once per period time) it calls
// Render, which takes what the ring holds, measures and scales it, and
// writes it to the device. About thirty times a second Render publishes new
// levels and sets the render signal, which wakes the player's relay thread.
//
// Threads: Open, Start, Stop, Seek, SetSource, SetPlayDevice and the volume
// setters on the main thread; Fill, HasRoomForChunk, WaitForRoom and the position
// queries on the feeder; WaitForRender on the relay; Render on the render
// thread. The unit's recursive lock is held by Render for its whole run and
// by whoever else moves the ring's read index.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/core/sound_source.h"
#include "audio/engine/audio_devices.h"
#include "audio/engine/channel_map.h"
#include "audio/engine/sample_ring.h"
#include "audio/engine/sound_levels.h"
#include "foundation/lock_object.h"
#include "foundation/signal_object.h"

class LAlsaPcm;
class LThread;

// The ring holds this many samples (131072 stereo frames, about 3 s).
inline constexpr uint64_t kPlaybackRingSamples = 0x40000;
// The query a buffering source answers to translate ring frames into its own.
inline constexpr int32_t kSoundInfoBufferedFrames = 6;

class LSoundPlayerLLCA {
public:
    LSoundPlayerLLCA(LSignalObject* dataFed, LSignalObject* feederEnded);
    ~LSoundPlayerLLCA();
    LSoundPlayerLLCA(const LSoundPlayerLLCA&) = delete;
    LSoundPlayerLLCA& operator=(const LSoundPlayerLLCA&) = delete;

    // Opens the device for the source (reopens it when its format changes)
    // and takes the source. false with Message().
    bool Open(const LSoundSource& source, LThread* owner);
    // Starts the render thread once the feeder has put data in the ring
    // (waits up to 5000 ms). false with Message() when nothing came.
    bool Start();
    // Stops rendering, empties the ring, lets the source go.
    void Stop();
    void Close();
    // Empties the ring and prefills it from the source's new position.
    void Seek();
    // Feeder: at most rate / 30 of n frames into the ring.
    void Fill(int64_t n);
    bool HasRoomForChunk();
    // Feeder: waits up to ms until the ring has room for two chunks (2 x 8192
    // frames). As LThread::WaitSignal: 0 room, 1 stop requested, 2 time-out.
    int WaitForRoom(LThread& feeder, uint32_t ms);
    int64_t GetBufferedFrames();
    bool HasBufferedFrames();
    // Feeder: the playing position in source frames (never negative).
    int64_t GetPosition();
    // Any thread: the position last computed by the feeder.
    int64_t Position() const { return m_position.load(std::memory_order_acquire); }
    // Relay: waits for the next published level set; false when the owner stops.
    bool WaitForRender();

    void SetVolume(int db) { SetVolumeReturnGain(db); }
    int32_t SetVolumeReturnGain(int db);
    int32_t Gain() const { return m_gain.load(std::memory_order_relaxed); }
    // Another device reopens; other channels on the same device only change
    // the routing when the open device has the channels (channel_map.h).
    void SetPlayDevice(const LSoundPlayDevice& device);
    // The play device as in force (its second channel as the map made it).
    LSoundPlayDevice PlayDevice() const { return m_device; }

    // Render thread: fills out with up to frames frames; the frames written.
    int64_t Render(int32_t* out, int64_t frames);

    bool IsPlaying() const { return m_flags.load(std::memory_order_acquire) != 0; }
    LDBMultiChannel<LdB<signed char>> OutputLevels();
    int32_t SampleRate() const { return m_rate; }
    uint8_t Channels() const { return m_channels; }
    LCARingBuffer& Ring() { return m_ring; }
    const std::string& Message() const { return m_message; }
    const std::string& DeviceName() const;

private:
    class RenderThread;
    bool OpenUnit();
    void SetSource(const LSoundSource& source);
    void Prefill();
    // Render thread: whether the device's channels differ from the source's
    // by the map, and the routing of a rendered block.
    bool IsRouted();
    void Route(const int32_t* in, int64_t frames, int32_t* out, int outChannels);

    LLockObject m_lock;
    LSignalObject* m_dataFed;
    LSignalObject* m_feederEnded;
    std::unique_ptr<LAlsaPcm> m_pcm;
    std::unique_ptr<RenderThread> m_render;
    LSoundSource m_source;
    LSoundPlayDevice m_device;
    LThread* m_owner = nullptr;
    std::atomic<uint16_t> m_flags{0};
    std::atomic<int64_t> m_position{0};
    int32_t m_rate = 44100;
    uint8_t m_channels = 2;
    LCARingBuffer m_ring;
    LSignalObject m_renderSignal;
    LDBMultiChannel<LdB<signed char>> m_levels;  // under m_lock
    LPlaybackChannelMap m_map;                   // under m_lock
    std::atomic<int32_t> m_gain{512};
    int64_t m_framesSincePublish = 0;  // render thread
    int32_t m_renderCalls = 0;
    double m_sums[255] = {};
    std::string m_message;
};
