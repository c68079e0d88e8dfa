// A list of sources played one after the other (LSoundSourceSequence), with
// gaps of silence between them: the segmented voice files of this library
// are read this way.
//
// An entry whose source is not usable (a null source) stands for a gap of its
// gap length; every other entry plays its source, adapted to the sequence's
// rate and channels. The sequence holds its own copy of the list. One thread
// at a time, like every source.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/formats/sound_source.h"

struct LSoundSourceListEntry {
    LSoundSource source;  // one reference per copy of the list
    int64_t gapMs = 0;
};

class LSoundSourceList {
public:
    void Append(const LSoundSource& source, int64_t gapMs = 0) { entries.push_back({source, gapMs}); }
    // A gap of silence.
    void AppendGap(int64_t gapMs) { entries.push_back({LSoundSource(), gapMs}); }
    // Releases every entry's source; the list is empty afterwards.
    void Clear() { entries.clear(); }

    std::vector<LSoundSourceListEntry> entries;
};

class LSoundSourceSequence : public LSoundSourceBase {
public:
    LSoundSourceSequence(const LSoundSourceList& list, int32_t sampleRate, uint8_t channels, uint32_t peakBound);
    ~LSoundSourceSequence() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override;
    void Seek(int64_t frame) override;
    bool IsGrowing() override;
    void WaitForData(uint32_t milliseconds) override;

private:
    void OpenNext();
    int64_t GapFrames(int64_t gapMs) const;
    bool InGap() { return m_current->Status() != kSourceOk; }

    LSoundSourceList m_list;
    size_t m_next = 0;
    int64_t m_position = 0;
    int64_t m_gapLeft = 0;
    LSoundSource m_current;
};
