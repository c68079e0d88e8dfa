// IMA/DVI ADPCM in WAVE files (format tag 17), mono: the WAV opener hands the
// descriptor, standing at the first data byte, to LOpenImaAdpcmSource. Other
// channel counts give a null source with status 7. One thread at a time.
#pragma once

#include <cstdint>

#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

// Takes the descriptor (moves from it) when it builds a reader; a refused
// channel count leaves it with the caller. A data size of 0xFFFFFFFF stands
// for the rest of the file.
LSoundSource LOpenImaAdpcmSource(LUniqueFd&& descriptor, uint32_t dataSize, int32_t sampleRate, int channels,
                                 uint32_t blockAlign);

struct LImaAdpcmState {
    int32_t predictor = 0;
    int32_t stepIndex = 0;
};
// Decodes one 4-bit code; returns the new predictor x 16 (internal scale).
int32_t LImaAdpcmDecodeNibble(LImaAdpcmState& state, unsigned code);

class LImaAdpcmSoundSource : public LSoundSourceBase {
public:
    // Owns the descriptor.
    LImaAdpcmSoundSource(LUniqueFd&& descriptor, uint32_t dataSize, int32_t sampleRate, uint32_t blockAlign);
    ~LImaAdpcmSoundSource() override;

    void Read(int32_t* samples, int64_t count) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t sample) override;

    uint32_t SamplesPerBlock() const { return m_samplesPerBlock; }

private:
    LImaAdpcmState m_state;
    LUniqueFd m_fd;
    uint64_t m_dataStart = 0;
    uint32_t m_blockAlign = 4;
    uint32_t m_samplesPerBlock = 1;
    int32_t m_position = 0;
    int32_t m_length = 0;
    int32_t m_samplesLeft = 0;
    uint8_t m_pendingByte = 0;
    bool m_nibblePending = false;
};
