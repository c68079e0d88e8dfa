// Creative Voice Files (".voc"): LOpenVocSource checks the header, walks the
// block list into a table of sound and silence rows and makes an
// LVocSoundSource that plays the rows in order with their repeat counts.
// Decoded: 8-bit unsigned and 16-bit signed PCM, G.711 A-law and mu-law, the
// Creative 4-, 2.6- and 2-bit ADPCM formats and 4-bit ADPCM in 16-bit words.
//
// Called by the open-by-type dispatch on the thread that loads files; each
// open keeps its own parse state, so opens may run on several threads. A
// source is used by one thread at a time (LSoundSource rules).
//
// Results: status 4 when the file cannot be opened; 3 for a short or foreign
// header, impossible parameters or no sound at all; 5 for the "_VOC_File"
// variant (left to an external decoder); 8 for more sound blocks than the
// table takes (49).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

inline constexpr int kVocMaxRows = 49;

// One row of the block table: a sound block or a run of silence.
struct LVocBlock {
    uint32_t offset = 0;   // file offset of the first data byte
    uint32_t bytes = 0;    // data bytes
    uint64_t samples = 0;  // samples of all channels (silence: its length)
    int32_t repeat = 0;    // played repeat + 1 times
    uint8_t silence = 0;
};

// Samples (all channels) that n data bytes of the codec hold.
uint64_t LVocBlockSamples(uint32_t bytes, uint16_t codec);

LSoundSource LOpenVocSource(const char* path);

class LVocSoundSource : public LSoundSourceBase {
public:
    // Owns the descriptor.
    LVocSoundSource(LUniqueFd&& descriptor, const std::vector<LVocBlock>& rows, uint16_t codec, uint16_t bits,
                    int32_t sampleRate, uint8_t channels, uint32_t peakBound);
    ~LVocSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t frame) override;

    // Bits per sample as the file states them (8 unless a type-9 block says).
    uint16_t Bits() const { return m_bits; }
    uint16_t Codec() const { return m_codec; }

private:
    int64_t RowFrames(size_t row) const;
    // Decodes count frames of the current row from frame offset first.
    void DecodeChunk(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out);
    void DecodePcm(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out);
    void DecodeAdpcm(const LVocBlock& row, uint64_t first, int64_t count, int32_t* out);

    int64_t m_length = 0;
    LUniqueFd m_fd;
    int64_t m_position = 0;
    uint16_t m_bits;
    uint16_t m_codec;
    size_t m_row = 0;           // current row
    uint64_t m_rowOffset = 0;   // frame offset inside the current row
    int32_t m_repeatsDone = 0;  // of the current row
    std::vector<LVocBlock> m_rows;
    // ADPCM state per channel, and the row whose first data carry the
    // reference levels.
    std::vector<int32_t> m_level;
    std::vector<int32_t> m_step;
    bool m_adpcmStarted = false;
    size_t m_referenceRow = 0;
    std::vector<uint8_t> m_bytes;
};
