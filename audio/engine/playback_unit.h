// The playback unit: the player's back end on an ALSA output device.
//
// It owns the output PCM on the chosen play device, the sample ring between
// the player's feeder thread and the render side, the playback volume and
// the per-channel output levels for the meters. Our render thread stands in
// for the platform's audio thread: whenever the device has room for a
// period (or, on a device without a clock, once per period time) it calls
// Render, which takes what the ring holds, measures and scales it, and
// writes it to the device. About thirty times a second Render publishes new
// levels; ten times a second (at each publication where these come less
// often) the render thread then tells the news listener (the player), which
// posts the position and the latest levels to the main thread: no thread
// wakes up only to pass the news on.
//
// Threads: Open, Start, Stop, Seek, SetSource, SetPlayDevice and the volume
// setters on the main thread; Fill, HasRoomForChunk, WaitForRoom and
// GetPosition on the feeder; Render and the news listener on the render
// thread; Position and OutputLevels on any thread. The unit's recursive lock
// is held by Render for its whole run and by whoever else moves the ring's
// read index or the position.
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
#include "foundation/result.h"
#include "foundation/signal_object.h"

class LAlsaPcm;
class LThread;

// The ring holds this many samples (131072 stereo frames, about 3 s).
inline constexpr uint64_t kPlaybackRingSamples = 0x40000;
// The query a buffering source answers to translate ring frames into its own.
inline constexpr int32_t kSoundInfoBufferedFrames = 6;

// Hears on the render thread that new levels are out, about ten times a
// second (never more than a tenth of a second apart while levels come that
// often). It must return quickly and never wait for another thread.
class LPlaybackNewsListener {
public:
    virtual void OnRenderNews() = 0;

protected:
    ~LPlaybackNewsListener() = default;
};

class LSoundPlayerLLCA {
public:
    LSoundPlayerLLCA(LSignalObject* dataFed, LSignalObject* feederEnded);
    ~LSoundPlayerLLCA();
    LSoundPlayerLLCA(const LSoundPlayerLLCA&) = delete;
    LSoundPlayerLLCA& operator=(const LSoundPlayerLLCA&) = delete;

    // Opens the device for the source (reopens it when its format changes)
    // and takes the source; news hears the render side's publications.
    // false with Result().
    bool Open(const LSoundSource& source, LPlaybackNewsListener* news);
    // Starts the render thread once the feeder has put data in the ring
    // (waits up to 5000 ms). false with Result() when nothing came.
    bool Start();
    // Stops rendering, empties the ring, lets the source go.
    void Stop();
    void Close();
    // Empties the ring and prefills it from the source's new position.
    void Seek();
    // Feeder: n frames (at most a chunk, 8192) into the ring.
    void Fill(int64_t n);
    bool HasRoomForChunk();
    // Feeder: waits up to ms until the ring has room for frames frames (its
    // whole capacity or more: until it is empty). As LThread::WaitSignal:
    // 0 room, 1 stop requested, 2 time-out.
    LResult WaitForRoom(LThread& feeder, int64_t frames, uint32_t ms);
    int64_t GetBufferedFrames();
    bool HasBufferedFrames();
    // Feeder: the playing position in source frames (never negative), from
    // the source's position and what the ring holds.
    int64_t GetPosition();
    // Any thread: the playing position in source frames, up to the last
    // period rendered: the feeder's last GetPosition moved on by the frames
    // rendered since.
    int64_t Position();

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
    // Why Open or Start failed (main thread).
    const LKeptResult& Result() const { return m_result; }
    const std::string& DeviceName() const;

private:
    class RenderThread;
    bool OpenUnit();
    void SetSource(const LSoundSource& source);
    void Prefill();
    // Takes GetPosition as the position at the frames rendered so far.
    void MarkPosition();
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
    LPlaybackNewsListener* m_news = nullptr;
    std::atomic<uint16_t> m_flags{0};
    // Under m_lock: the position at m_renderedAtMark frames rendered, and
    // the frames Render has taken from the ring.
    int64_t m_markedPosition = 0;
    int64_t m_renderedAtMark = 0;
    int64_t m_rendered = 0;
    int32_t m_rate = 44100;
    uint8_t m_channels = 2;
    LCARingBuffer m_ring;
    LDBMultiChannel<LdB<signed char>> m_levels;  // under m_lock
    LPlaybackChannelMap m_map;                   // under m_lock
    std::atomic<int32_t> m_gain{512};
    int64_t m_framesSincePublish = 0;  // render thread
    int32_t m_renderCalls = 0;
    bool m_published = false;  // render thread: Render has published levels
    double m_sums[255] = {};
    LKeptResult m_result;
};
