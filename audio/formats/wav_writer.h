// WAV writing: the LWavSoundSink family writes PCM (8, 16, 24, 32 bits) and
// 32-bit float WAV files. The header is written at once in its open form
// (RIFF size 0xFFFFFFFF, data size 0xFFFFFFD9), so a reader of the same file
// can already play it while it grows; the final sizes are patched when the
// last handle goes. Data past 0xFFFFFFD8 bytes continues in further "data"
// chunks. The writers saturate at full scale instead of wrapping.
//
// Made by LCreateCodecSink (codec_sink.h) or directly; one thread at a time.
// While open, the file carries a shared flock and is listed in the
// open-writer registry that readers in this process consult.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/core/sample_convert.h"
#include "audio/formats/sound_sink.h"
#include "foundation/result.h"

inline constexpr uint32_t kWavHeaderSize = 46;
inline constexpr uint32_t kWavOpenRiffSize = 0xFFFFFFFFu;
inline constexpr uint32_t kWavOpenDataSize = 0xFFFFFFD9u;
inline constexpr uint64_t kWavFirstChunkMax = 0xFFFFFFD8u;
inline constexpr uint64_t kWavNextChunkMax = 0xFFFFFFF0u;

// Opens path for writing with create, close-on-exec and a shared flock;
// truncates when asked. -1 on failure, recorded as the thread's failure and
// kept in *failure with the shorter text the writers' sinks give. Shared by
// the writers of this library.
int LOpenSoundFileForWriting(const char* path, bool truncate, LKeptResult* failure);

class LWavSoundSink : public LSoundSinkBase {
public:
    LWavSoundSink(const char* path, uint32_t sampleRate, uint8_t channels, LPcmOutLayout layout,
                  int64_t existingFrames);
    ~LWavSoundSink() override;

    void Write(const int32_t* samples, int64_t frames) override;
    void Truncate(int64_t frames) override;

private:
    bool WriteHeader(bool final);
    void WriteContinuationHeaders(uint64_t total);
    // Records the failed write (errno) and sets the failed flag.
    void WriteFailed();
    static uint64_t FileOffsetOf(uint64_t dataBytes);

    LPcmOutLayout m_layout;
    uint64_t m_bytesPerSample;
    uint64_t m_bytesPerFrame;
    std::string m_path;  // for failure texts
    int m_fd = -1;
    uint64_t m_device = 0, m_inode = 0;
    std::vector<uint8_t> m_buffer;
};

#define VD_WAV_SINK(Name, Layout)                                                                                      \
    struct Name : LWavSoundSink {                                                                                      \
        Name(const char* path, uint32_t rate, uint8_t channels, int64_t existing)                                      \
            : LWavSoundSink(path, rate, channels, LPcmOutLayout::Layout, existing) {}                                  \
    };
VD_WAV_SINK(LWavSoundSink8, kU8)
VD_WAV_SINK(LWavSoundSink16, kS16Le)
VD_WAV_SINK(LWavSoundSink24, kS24Le)
VD_WAV_SINK(LWavSoundSink32, kS32Le)
VD_WAV_SINK(LWavSoundSinkFloat, kF32Le)
#undef VD_WAV_SINK

// PCM writer by bits (up to 8, 16, 24, else 32) and the float writer.
LSoundSink LCreateWavPcmSink(const char* path, uint32_t sampleRate, uint8_t channels, unsigned bits);
LSoundSink LCreateWavFloatSink(const char* path, uint32_t sampleRate, uint8_t channels);
