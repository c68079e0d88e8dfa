// Headerless PCM and G.711 data: the LRawSoundSource family reads sample
// bytes that follow a header of known length (or none), one member per
// sample layout; LOpenRawSource opens ".raw"/".snd"/".vox" files by codec
// index. The WAV reader uses the G.711 members for tags 6 and 7; the AIFF,
// AU and segment readers use the others.
//
// One thread at a time per source. Reads are sequential from the
// descriptor's offset; only Seek moves it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/core/sample_convert.h"
#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

// The raw-format parameters that the open-by-type dispatch fills.
struct LRawFormatParams {
    int32_t sampleRate = 8000;
    int32_t channels = 1;
    int32_t codecIndex = 3;
};

// Codec index: 0 Dialogic ADPCM, 1 mu-law, 2 A-law, 3 16-bit LE, 4 8-bit
// unsigned, 5 8-bit signed, 6 16-bit BE, 7 float LE, 8 float BE; any other
// gives a null source with status 1.
LSoundSource LOpenRawSource(const char* path, const LRawFormatParams& params);

class LRawSoundSource : public LSoundSourceBase {
public:
    // Owns the descriptor and reads from its offset. A data length above
    // 0xFFFFFF00 leaves the length open: it follows the file size.
    LRawSoundSource(LUniqueFd&& descriptor, int32_t sampleRate, int channels, uint32_t peakBound, LPcmLayout layout,
                    uint64_t dataLength);
    ~LRawSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override;
    void Seek(int64_t frame) override;

private:
    LUniqueFd m_fd;
    int64_t m_dataStart = 0;
    uint64_t m_bytesPerFrame = 2;
    int64_t m_position = 0;
    int64_t m_length = 0;
    LPcmLayout m_layout;
    std::vector<uint8_t> m_buffer;
};

#define VD_RAW_MEMBER(Name, Peak, Layout)                                                                              \
    struct Name : LRawSoundSource {                                                                                    \
        Name(LUniqueFd&& fd, int32_t rate, int channels, uint64_t dataLength)                                          \
            : LRawSoundSource(std::move(fd), rate, channels, Peak, LPcmLayout::Layout, dataLength) {}                  \
    };
VD_RAW_MEMBER(LRawSoundSource8, kPeakBoundPcm, kU8)
VD_RAW_MEMBER(LRawSoundSource8s, kPeakBoundPcm, kS8)
VD_RAW_MEMBER(LRawSoundSource16, kPeakBoundPcm, kS16Le)
VD_RAW_MEMBER(LRawSoundSource16be, kPeakBoundPcm, kS16Be)
VD_RAW_MEMBER(LRawSoundSource24, kPeakBoundPcm, kS24Le)
VD_RAW_MEMBER(LRawSoundSource24be, kPeakBoundPcm, kS24Be)
VD_RAW_MEMBER(LRawSoundSource32, kPeakBoundPcm, kS32Le)
VD_RAW_MEMBER(LRawSoundSource32be, kPeakBoundPcm, kS32Be)
VD_RAW_MEMBER(LRawSoundSourceFloat, kPeakBoundFloat32, kF32Le)
VD_RAW_MEMBER(LRawSoundSourceFloatBe, kPeakBoundFloat32, kF32BeScaled)
VD_RAW_MEMBER(LRawSoundSourceDoubleBe, kPeakBoundPcm, kF64BeScaled)
VD_RAW_MEMBER(LRawSoundSourceALaw, kPeakBoundG711, kALaw)
VD_RAW_MEMBER(LRawSoundSourceMuLaw, kPeakBoundG711, kMuLaw)
#undef VD_RAW_MEMBER

// Dialogic (OKI) 4-bit ADPCM, mono, as in ".vox" files.
class LVoxAdpcmSoundSource : public LSoundSourceBase {
public:
    LVoxAdpcmSoundSource(const char* path, int32_t sampleRate);
    ~LVoxAdpcmSoundSource() override;

    void Read(int32_t* samples, int64_t count) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override;
    void Seek(int64_t sample) override;

private:
    int32_t DecodeNibble(unsigned nibble);

    int32_t m_stepIndex = 0;
    int32_t m_predicted = 0;
    int m_fd = -1;
    int64_t m_position = 0;
    bool m_nibblePending = false;
    uint8_t m_pendingByte = 0;
};
