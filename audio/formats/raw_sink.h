// Descriptor writers with a header callback: LRawSoundSink writes converted
// sample bytes after a header that its header writer lays down at creation
// and again, in final form, at destruction. Members: the G.711 WAV writers
// (A-law tag 6, mu-law tag 7, 58-byte header with a "fact" chunk) and the
// headerless 16-bit writer of dictation segment files.
//
// One thread at a time. A short write sets the failed flag.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/sound_sink.h"

class LRawSoundSink;
// Writes the header at offset 0 ("final" at destruction) and returns its size.
using LRawHeaderWriter = uint64_t (*)(LRawSoundSink& sink, bool final);

class LRawSoundSink : public LSoundSinkBase {
public:
    // The file is opened by Start, which each member calls from its own
    // constructor once Convert and the header writer can run.
    LRawSoundSink(uint32_t sampleRate, uint8_t channels, unsigned bytesPerSample, LRawHeaderWriter headerWriter);
    ~LRawSoundSink() override;

    void Write(const int32_t* samples, int64_t frames) override;
    void Truncate(int64_t frames) override;

    // Fills the byte buffer from frames x channels internal samples.
    virtual void Convert(const int32_t* samples, int64_t frames, uint8_t* out) = 0;

    int Descriptor() const { return m_fd; }
    // For header writers: a failing header write marks the sink failed.
    void HeaderWriteFailed() { SetFailed("cannot write the file header"); }

protected:
    // Opens the file (truncated unless existing frames continue it), writes
    // the header and places the offset after the existing frames.
    void Start(const char* path, int64_t existingFrames);

private:
    uint64_t m_bytesPerFrame;
    int m_fd = -1;
    LRawHeaderWriter m_headerWriter;
    uint64_t m_dataStart = 0;
    std::vector<uint8_t> m_buffer;
};

// The 58-byte G.711 WAV header with the current frame count; returns 58.
uint64_t LWriteG711WavHeader(LRawSoundSink& sink, uint16_t tag);

class LMuLawWavSoundSink : public LRawSoundSink {
public:
    LMuLawWavSoundSink(const char* path, uint32_t sampleRate, uint8_t channels, int64_t existingFrames);
    ~LMuLawWavSoundSink() override;
    void Convert(const int32_t* samples, int64_t frames, uint8_t* out) override;
};

class LALawWavSoundSink : public LRawSoundSink {
public:
    LALawWavSoundSink(const char* path, uint32_t sampleRate, uint8_t channels, int64_t existingFrames);
    ~LALawWavSoundSink() override;
    void Convert(const int32_t* samples, int64_t frames, uint8_t* out) override;
};

// Headerless 16-bit little-endian samples ((x + 8) >> 4, saturated).
class LRawSoundSink16 : public LRawSoundSink {
public:
    LRawSoundSink16(const char* path, uint32_t sampleRate, uint8_t channels, int64_t existingFrames);
    ~LRawSoundSink16() override;
    void Convert(const int32_t* samples, int64_t frames, uint8_t* out) override;
};

LSoundSink LCreateG711WavSink(const char* path, uint32_t sampleRate, uint8_t channels, bool aLaw);
