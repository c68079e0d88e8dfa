/*
 * Presents a list of sources as one continuous source. OpenNext steps m_next through the list,
 * making each usable entry's source the current one (rewound and adapted to this sequence's rate
 * and channels) or, for an unusable entry, counting down m_gapLeft frames of silence. Read drains
 * the current piece and opens the next when it runs out; frames before the start (negative
 * positions) and after the last entry read as silence. GetLength, IsGrowing and WaitForData look
 * at the current piece and at the entries not yet opened, and Seek replays the walk from the first
 * entry.
 */
#include "audio/formats/source_sequence.h"

#include <algorithm>
#include <cstring>

#include "audio/core/channel_converter.h"

namespace {

void ZeroFrames(int32_t* samples, int64_t frames, int channels) {
    if (frames > 0) std::memset(samples, 0, static_cast<size_t>(frames) * static_cast<size_t>(channels) * 4);
}

}  // namespace

LSoundSourceSequence::LSoundSourceSequence(const LSoundSourceList& list, int32_t sampleRate, uint8_t channels,
                                           uint32_t peakBound)
    : LSoundSourceBase(sampleRate, channels, peakBound),
      m_list(list) {
    OpenNext();
}

LSoundSourceSequence::~LSoundSourceSequence() {
    m_current.ResetToNull();
    m_list.Clear();
}

int64_t LSoundSourceSequence::GapFrames(int64_t gapMs) const {
    const int64_t rate = SampleRate();
    // Splits whole seconds from the remainder so gapMs times the rate is never formed in one
    // product: 2500 ms at 44100 Hz gives 2 × 44100 + 500 × 44100 / 1000 = 110250 frames.
    return (gapMs / 1000) * rate + (gapMs % 1000) * rate / 1000;
}

void LSoundSourceSequence::OpenNext() {
    m_current.ResetToNull();
    m_gapLeft = 0;
    if (m_next >= m_list.entries.size()) return;
    const LSoundSourceListEntry& entry = m_list.entries[m_next++];
    if (entry.source->Status() != kSourceOk) {
        m_gapLeft = GapFrames(entry.gapMs);
        return;
    }
    m_current = entry.source;
    // An earlier pass or a Seek may have left the source part-way through, so each opening plays
    // it from its start.
    m_current->Seek(0);
    LAdaptSoundSource(SampleRate(), Channels(), m_current);
}

void LSoundSourceSequence::Read(int32_t* samples, int64_t frames) {
    const int ch = Channels();
    // A negative position, set only by Seek, is silence owed before the first entry.
    if (m_position < 0) {
        const int64_t n = std::min(frames, -m_position);
        ZeroFrames(samples, n, ch);
        m_position += n;
        samples += n * ch;
        frames -= n;
    }
    while (frames > 0) {
        int64_t n;
        if (InGap()) {
            n = std::min(frames, m_gapLeft);
            ZeroFrames(samples, n, ch);
            m_gapLeft -= n;
        } else {
            // Clamped at 0 so a source whose position has passed its length gives nothing rather
            // than a negative count.
            n = std::clamp<int64_t>(m_current->GetLength() - m_current->GetPosition(), 0, frames);
            if (n > 0) m_current->Read(samples, n);
        }
        m_position += n;
        samples += n * ch;
        frames -= n;
        // Stops with the current piece still open even when it is used up; the next Read then
        // finds n = 0 and moves on.
        if (frames == 0) break;
        if (m_next >= m_list.entries.size()) {
            OpenNext();  // leaves a null source: nothing more to play
            ZeroFrames(samples, frames, ch);
            m_position += frames;
            break;
        }
        OpenNext();
    }
}

int64_t LSoundSourceSequence::GetLength() {
    int64_t length = std::max<int64_t>(m_position, 0);
    length += InGap() ? m_gapLeft : std::max<int64_t>(m_current->GetLength() - m_current->GetPosition(), 0);
    for (size_t i = m_next; i < m_list.entries.size(); ++i) {
        const LSoundSourceListEntry& entry = m_list.entries[i];
        if (entry.source->Status() != kSourceOk)
            length += GapFrames(entry.gapMs);
        else  // played from its start when it opens, wherever an earlier pass left it
            length += std::max<int64_t>(entry.source->GetLength(), 0);
    }
    return length;
}

void LSoundSourceSequence::Seek(int64_t frame) {
    m_next = 0;
    m_position = 0;
    OpenNext();
    if (frame < 0) {
        m_position = frame;
        return;
    }
    while (true) {
        const int64_t offset = frame - m_position;
        // A freshly opened piece starts at its beginning, so its whole length is measured; lengths
        // are added until the target frame falls inside one piece.
        const int64_t length = InGap() ? m_gapLeft : m_current->GetLength();
        if (offset < length) {
            if (InGap())
                m_gapLeft -= offset;
            else
                m_current->Seek(offset);
            m_position = frame;
            return;
        }
        m_position += length;
        if (m_next >= m_list.entries.size()) break;
        OpenNext();
    }
    // The target lies past every entry: no piece is left, and Read gives silence from here on.
    m_current.ResetToNull();
    m_gapLeft = 0;
    m_position = frame;
}

bool LSoundSourceSequence::IsGrowing() {
    if (!InGap() && m_current->IsGrowing()) return true;
    for (size_t i = m_next; i < m_list.entries.size(); ++i) {
        const LSoundSource& source = m_list.entries[i].source;
        if (source->Status() == kSourceOk && source->IsGrowing()) return true;
    }
    return false;
}

void LSoundSourceSequence::WaitForData(uint32_t milliseconds) {
    if (!InGap()) m_current->WaitForData(milliseconds);
    for (size_t i = m_next; i < m_list.entries.size(); ++i) {
        const LSoundSource& source = m_list.entries[i].source;
        if (source->Status() == kSourceOk) {
            source->WaitForData(milliseconds);
            return;
        }
    }
}
