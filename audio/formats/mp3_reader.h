// LMpegSoundSource: the sound source for MPEG audio Layer III files (".mp3"
// and the other MPEG extensions) and for MPEG data inside WAVE files (format
// tag 85, whose reader hands over its open descriptor).
//
// It finds the audio between ID3 tags, reads the "Xing", "Info" and "VBRI"
// headers and the "LAME" tag (encoder delay and padding), estimates or counts
// the frames, keeps a seek table and feeds frames to LMpegLayer3Decoder.
// Samples are interleaved i32 at full scale plus or minus 2^19; positions run
// 529 samples (the decoder's delay) behind decoded time, less the encoder
// delay when made gapless. One thread uses a source at a time.
//
// Status after construction: 0 usable; 4 when the file cannot be opened; 3
// when no Layer III frame is found (Layer I and II data never matches).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/formats/mp3_decoder.h"
#include "audio/formats/mp3_frame_header.h"
#include "audio/formats/sound_source.h"
#include "foundation/unique_fd.h"

// The file part of the source: a buffered descriptor whose reads stop at the
// audio end (before an ID3v1 tag).
class LMpegFileReader : public LMpegByteInput {
public:
    LMpegFileReader() = default;
    ~LMpegFileReader() override;
    LMpegFileReader(const LMpegFileReader&) = delete;
    LMpegFileReader& operator=(const LMpegFileReader&) = delete;

    // Owns the descriptor from here on; measures the file, notes an ID3v1
    // tag and stays at the descriptor's offset. The audio ends at most
    // dataBytes after that offset (a chunk's end inside a WAVE file), else at
    // the end of the file. False when the descriptor is invalid or cannot be
    // measured.
    bool Open(LUniqueFd&& descriptor, uint64_t dataBytes = UINT64_MAX);

    size_t Read(uint8_t* buffer, size_t count) override;
    uint64_t Offset() const override { return m_offset; }
    bool SeekTo(uint64_t offset) override;

    // The end of the data: the file's size, or less for a WAVE chunk.
    uint64_t FileSize() const { return m_fileSize; }
    uint64_t AudioEnd() const { return m_audioEnd; }
    uint64_t BytesRemaining() const { return m_offset < m_audioEnd ? m_audioEnd - m_offset : 0; }
    // Reads at an absolute offset, not moving the reader; the bytes read.
    size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t count);

private:
    LUniqueFd m_fd;
    uint64_t m_fileSize = 0;
    uint64_t m_audioEnd = 0;
    uint64_t m_offset = 0;
    std::vector<uint8_t> m_buffer;
    uint64_t m_bufferStart = 0;
    size_t m_bufferLength = 0;
};

// Seek table: the file offsets of frames, one entry per framesPerEntry frames.
struct LMpegSeekTable {
    static constexpr uint64_t kEmpty = 0xFFFFFFFFFFFFFFFFull;
    struct Entry {
        uint64_t frame = kEmpty;
        uint64_t offset = 0;
    };
    std::vector<Entry> entries;
    uint64_t capacity = 0;
    uint64_t framesPerEntry = 1;
    int64_t highestFilled = -1;
};

class LMpegSoundSource : public LSoundSourceBase {
public:
    // Opens the file read-only. The opener of files by type passes scan 0 and
    // gapless 1.
    LMpegSoundSource(const char* path, bool scanWholeFile, bool gapless);
    // Owns the descriptor and reads from its offset, at most dataBytes (the
    // data chunk of a WAVE file, whose reader passes gapless 1).
    LMpegSoundSource(LUniqueFd&& descriptor, bool scanWholeFile, bool gapless, uint64_t dataBytes = UINT64_MAX);
    ~LMpegSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;

    // Facts of the open stream, for tests and the format dialogs.
    int64_t FrameCount() const { return m_frameCount; }
    int64_t UndecodableLeadingFrames() const { return m_undecodable; }
    int64_t SamplesPerFrame() const { return m_samplesPerFrame; }
    int32_t EncoderDelay() const { return m_encoderDelay; }
    int32_t EncoderPadding() const { return m_encoderPadding; }
    bool IsVariableBitRate() const { return m_variableBitRate; }
    bool HasCountedLength() const { return m_countedLength; }
    uint64_t AudioStart() const { return m_audioStart; }

    // Decoder delay: decoded time runs this many samples ahead of positions.
    static constexpr int64_t kDecoderDelay = 529;

private:
    void Open(LUniqueFd&& descriptor, bool scanWholeFile, uint64_t dataBytes);
    bool FindFirstFrame(LMpegFrameHeader* first, uint64_t* firstOffset);
    bool BeginsRun(const LMpegFrameHeader& first, uint64_t firstOffset);
    bool ReadVbrHeader(const LMpegFrameHeader& first, uint64_t firstOffset, bool* countAccepted);
    void TakeCountedLength(int64_t count, uint64_t audioStart);
    void ReadLameTag(uint64_t offset);
    bool MeasureByWalking(const LMpegFrameHeader& first, uint64_t firstOffset, bool sideInfoZero);
    void MakeSeekTable();
    void ScanAllFrames();
    void Record(int64_t frame, uint64_t offset);
    bool DecodeNext(int32_t* target);
    bool PositionDecoder(int64_t decodedTime);
    int64_t GaplessDelay() const { return m_gapless ? m_encoderDelay : 0; }

    LMpegFileReader m_file;
    std::unique_ptr<LMpegLayer3Decoder> m_decoder;
    LMpegFrameHeader m_firstHeader;
    bool m_gapless = false;

    int64_t m_frameCount = 0;
    int64_t m_undecodable = 0;
    bool m_leadingKnown = false;
    int64_t m_samplesPerFrame = 1152;
    int m_channelCount = 1;

    // Decoded time (samples from the first decodable frame) of the next
    // sample delivered; position = decoded time - 529 - gapless delay.
    int64_t m_time = 0;
    bool m_positioned = false;
    // File frame index (from the audio start) the decoder reads next, and the
    // frame whose samples the frame buffer holds. Frames from m_gapStart up
    // to m_bufferFrame were passed over and read as silence.
    int64_t m_nextFrame = 0;
    int64_t m_bufferFrame = -1;
    int64_t m_gapStart = -1;
    std::vector<int32_t> m_frameBuffer;

    int32_t m_encoderDelay = 0;
    int32_t m_encoderPadding = 0;
    double m_averageFrameSize = 0;
    bool m_variableBitRate = false;
    bool m_countedLength = false;
    bool m_paddingSeen = false;
    uint64_t m_audioStart = 0;
    uint64_t m_lameOffset = 0;
    LMpegSeekTable m_seekTable;
    int64_t m_nextEstimateFrame = 0;
};
