// The sample ring between the player's feeder thread and the playback
// unit's render side: a single-producer, single-consumer ring of internal
// samples (full scale 2^19). The feeder fills it from a sound source in
// pieces of at most 8192 frames; the render side reads it out, measuring
// each channel's level, applying the playback gain and converting to the
// device's 32-bit form (x << 12).
//
// One producer thread (write index) and one consumer thread (read index);
// both indices are atomic. The producer that finds the ring full arms the
// room signal (ArmRoomSignal) and waits on it; the consumer sets it once the
// room asked for is free, so neither side makes a system call for a wake-up
// nobody waits for. Emptying the ring (Clear) moves the read
// index and is done only while the consumer is held off (the playback
// unit's lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/core/sound_source.h"
#include "foundation/signal_object.h"

class LCARingBuffer {
public:
    static constexpr uint64_t kChunkFrames = 8192;

    // size samples, channels per frame.
    void Init(int32_t rate, uint8_t channels, uint64_t size, uint64_t chunk = kChunkFrames);
    // Re-shapes for another channel count (the ring must be idle).
    void SetChannels(uint8_t channels);

    uint64_t UsedSamples() const;
    uint64_t FreeSamples() const;
    int64_t UsedFrames() const { return static_cast<int64_t>(UsedSamples() / m_channels); }
    int64_t FreeFrames() const { return static_cast<int64_t>(FreeSamples() / m_channels); }
    int64_t FrameCapacity() const { return m_frameCapacity; }
    uint8_t Channels() const { return m_channels; }

    void Put(const int32_t* samples, uint64_t n);
    void Get(int32_t* out, uint64_t n);
    // Empties the ring (read index = write index).
    void Clear();

    // Reads n frames (at most what the source has left) into the ring.
    void FillFromSource(LSoundSourceBase& source, int64_t n);
    // Takes n frames into out as 32-bit device samples scaled by gain (512 =
    // unity); levels[c] gets each channel's level (129 for silence).
    void ReadOut(int32_t* out, int64_t n, int32_t gain, signed char* levels);

    // Producer: drains the room signal and asks the consumer to set it once
    // frames frames are free; true when they are already (wait no more).
    bool ArmRoomSignal(int64_t frames);
    LSignalObject& RoomSignal() { return m_room; }

private:
    uint64_t m_size = 0;
    std::vector<int32_t> m_data;
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_write{0};
    LSignalObject m_room;
    std::atomic<bool> m_roomWanted{false};
    std::atomic<uint64_t> m_roomWantedSamples{0};
    std::vector<int32_t> m_chunkA;  // render side
    std::vector<int32_t> m_chunkB;  // feeder side
    uint8_t m_channels = 1;
    int64_t m_frameCapacity = 0;
    uint64_t m_chunk = kChunkFrames;
};

// The level of a block's mean square (x >> 5 squared) on the meters' scale:
// 10 log10(ms / 8388626) rounded half away from zero, 129 for 0.
signed char LMeanSquareToLevel(int64_t meanSquare);
