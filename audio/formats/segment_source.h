// Sources that play a segment list (segment_list.h): LCreateSegmentListSource
// makes an LSoundSourceSegments over a private copy of the list, which opens
// one LSoundSourceSegment at a time; each reads its block through an
// LSoundSourceBlock (the block's ".aud" file, scaled by the segment's gain)
// or stands for silence through an LSoundSourceSilence.
//
// Editing the list a source was made from is safe while the source plays:
// the copy keeps the blocks alive until the source is destroyed. One thread
// at a time per source, like every source.
#pragma once

#include <cstdint>

#include "audio/formats/segment_list.h"
#include "audio/formats/sound_source.h"

// A new source over a copy of the list (status 1 for an empty list).
LSoundSource LCreateSegmentListSource(const LAudioSegmentList& list);

class LSoundSourceSegments : public LSoundSourceBase {
public:
    explicit LSoundSourceSegments(const LAudioSegmentList& list);
    ~LSoundSourceSegments() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;

private:
    void NextSegment();

    LAudioSegmentList m_list;
    const LAudioSegment* m_next = nullptr;
    LSoundSource m_current;
    int64_t m_framesBefore = 0;
};

class LSoundSourceSegment : public LSoundSourceBase {
public:
    // The segment is borrowed from the list that outlives this source.
    LSoundSourceSegment(const LAudioSegment& segment, int32_t sampleRate, uint8_t channels);

    void Read(int32_t* samples, int64_t frames) override { m_inner->Read(samples, frames); }
    int64_t GetPosition() override { return m_inner->GetPosition() - m_segment.start; }
    int64_t GetLength() override { return m_segment.length; }
    void Seek(int64_t frame) override { m_inner->Seek(frame + m_segment.start); }

private:
    const LAudioSegment& m_segment;
    LSoundSource m_inner;
};

// A block's samples; a block whose file cannot be opened reads as silence.
class LSoundSourceBlock : public LSoundSourceBase {
public:
    LSoundSourceBlock(uint32_t blockId, int32_t sampleRate, uint8_t channels, int32_t segmentGain);
    ~LSoundSourceBlock() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;

private:
    int m_fd = -1;
    uint64_t m_bytesPerFrame;
    int32_t m_gain;  // 512 = unity
    int64_t m_silenceOffset = 0;
};

class LSoundSourceSilence : public LSoundSourceBase {
public:
    LSoundSourceSilence(int32_t sampleRate, uint8_t channels, int64_t length);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t frame) override { m_position = frame; }

private:
    int64_t m_position = 0;
    int64_t m_length;
};
