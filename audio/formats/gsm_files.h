// GSM 06.10 files: readers and writers for headerless ".gsm" files (33-byte
// frames of 160 samples at 8000 Hz) and for the data of WAVE format tag 49
// (65-byte pairs of frames, 320 samples), built on the codec core of
// gsm_codec.h.
//
// Callers: the open-by-type dispatch and the dictation backup open and write
// ".gsm" files; the WAV reader hands tag-49 data to LCreateWav49GsmSource and
// LCreateCodecSink makes LWav49GsmSoundSink for tag 49, both through the
// registries that LRegisterGsmWavCodecs fills.
//
// Readers are random access: a seek decodes the frame (or pair) at the
// target from a fresh decoder state. Their peak bound is 0xFFFE0 because a
// decoded frame of full-scale speech can exceed full scale; samples are not
// clipped. Writers take one channel (the headerless one at 8000 Hz); bringing
// audio to that form is the caller's work. The last release of a writer
// encodes the zero-padded rest and, for tag 49, patches the header. A failed
// write sets the sink's failed flag with a detail text.
//
// One source or sink is used by one thread at a time (LSoundSource rules).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/gsm_codec.h"
#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

struct LWavCodecParams;
struct LWaveFormatRecord;

// Offsets and sizes of the 48-byte header that LWav49GsmSoundSink writes.
inline constexpr uint32_t kWav49HeaderSize = 48;
inline constexpr uint32_t kWav49OpenRiffSize = 0xFFFFFFFFu;
inline constexpr uint32_t kWav49OpenDataSize = 0xFFFFFFD7u;

// Headerless ".gsm" reader; never null: a file that cannot be opened gives
// a source with status 4 and length 0.
LSoundSource LOpenGsmFile(const char* path);
// Headerless ".gsm" writer at 8000 Hz, mono.
LSoundSink LCreateGsmFileSink(const char* path);
// Reader of tag-49 data. Owns the descriptor, which stands at the first
// data byte. A data length of 0xFFFFFF01 or more (a header that
// was never finished) reaches to the end of the file.
LSoundSource LCreateWav49GsmSource(LUniqueFd&& descriptor, uint32_t dataLength, int32_t sampleRate);
// Tag-49 WAVE writer, mono, at the given rate (recorded in the header).
LSoundSink LCreateWav49GsmSink(const char* path, uint32_t sampleRate);

// The tag-49 entries of the WAV reader's and the codec writer's registries.
// The reader refuses data of more than one channel with status 7.
LSoundSource LOpenWav49GsmCodec(const LWavCodecParams& params);
LSoundSink LCreateWav49GsmCodecSink(const char* path, const LWaveFormatRecord& format);
// Installs both for tag 49; true when both registries took them.
bool LRegisterGsmWavCodecs();

// Shared reading of fixed-size GSM blocks (one frame or one pair).
class LGsmBlockSource : public LSoundSourceBase {
public:
    ~LGsmBlockSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t frame) override;

protected:
    // pairs: 65-byte pairs of tag 49, else 33-byte frames.
    LGsmBlockSource(int32_t sampleRate, bool pairs);
    // Takes the descriptor and sets the length from the data bytes.
    void Attach(LUniqueFd&& fd, uint64_t dataStart, uint64_t dataBytes);

private:
    // Reads and decodes count blocks from m_nextBlock into out; blocks that
    // do not arrive whole read as silence. Advances m_nextBlock.
    void DecodeBlocks(int32_t* out, int64_t count);

    bool m_pairs;
    int m_blockBytes;
    int m_blockSamples;
    LGsmDecoderState m_decoder;
    LUniqueFd m_fd;
    uint64_t m_dataStart = 0;
    int64_t m_nextBlock = 0;  // the block the descriptor stands at
    std::vector<int32_t> m_buffer;
    int m_readIndex;  // m_blockSamples: buffer empty
    int64_t m_position = 0;
    int64_t m_length = 0;
    std::vector<uint8_t> m_bytes;
};

// Headerless ".gsm" reader: 8000 Hz mono.
class LGsmSoundSource : public LGsmBlockSource {
public:
    explicit LGsmSoundSource(const char* path);
};

// Reader of tag-49 data inside a WAVE file.
class LWav49GsmSoundSource : public LGsmBlockSource {
public:
    LWav49GsmSoundSource(LUniqueFd&& descriptor, uint32_t dataLength, int32_t sampleRate);
};

// Shared writing of fixed-size GSM blocks.
class LGsmBlockSink : public LSoundSinkBase {
public:
    void Write(const int32_t* samples, int64_t frames) override;

protected:
    LGsmBlockSink(uint32_t sampleRate, bool pairs);
    // Opens (create, truncate, shared lock); false with the failed flag set.
    bool Open(const char* path);
    // Encodes the zero-padded rest of the input buffer.
    void Flush();
    bool WriteBytes(const uint8_t* bytes, size_t n);

    int m_fd = -1;
    uint64_t m_dataBytes = 0;

private:
    bool m_pairs;
    int m_blockBytes;
    int m_blockSamples;
    LGsmEncoderState m_encoder;
    std::vector<int32_t> m_input;
    int m_held = 0;
    std::vector<uint8_t> m_bytes;
};

// Headerless ".gsm" writer.
class LGsmSoundSink : public LGsmBlockSink {
public:
    explicit LGsmSoundSink(const char* path);
    ~LGsmSoundSink() override;
};

// Tag-49 WAVE writer: 48-byte header with open sizes until the last release.
class LWav49GsmSoundSink : public LGsmBlockSink {
public:
    LWav49GsmSoundSink(const char* path, uint32_t sampleRate);
    ~LWav49GsmSoundSink() override;

private:
    bool WriteHeader(bool final);
};
