/*
 * Plays a dictation's cut list as one continuous stream of frames. Read walks the cuts in order,
 * opening one cut's source at a time and closing it when its frames run out. m_position tracks the
 * place on the combined timeline, and a negative place gives leading silence. Seek stays inside
 * the open cut when it can; otherwise it closes the cut and finds the target cut by summing cut
 * lengths from the head.
 */
#include "dictation/segment_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_ops.h"

LDictationSegmentReader::LDictationSegmentReader(const LDictationAudioCutList& cuts, int32_t rate, uint8_t channels,
                                                 const char* recordPath)
    : LSoundSourceBase(rate, channels < 1 ? 1 : channels, kPeakBoundPcm) {
    m_cuts.Assign(cuts);
    m_next = m_cuts.Head();
    LPathGetFolder(m_folder, recordPath);
    LPathGetTitle(m_title, recordPath);
    m_length = m_cuts.TotalFrames(channels, m_folder, m_title);
}

LDictationSegmentReader::~LDictationSegmentReader() = default;

void LDictationSegmentReader::CloseCut() {
    // A zero frame count makes the next Read or Seek open a cut first.
    if (m_cutOpen) m_current.ResetToNull();
    m_cutOpen = false;
    m_framesLeft = 0;
}

void LDictationSegmentReader::OpenCut(const LDictationAudioCut& cut, int64_t cutTimeline, int64_t offset) {
    cut.OpenSource(m_current, SampleRate(), Channels(), m_folder, m_title);
    ++m_openCount;
    m_cutOpen = true;
    // kLCutToEnd takes the source's own length as the end. A cut from frame 1000 to 5000 opened at
    // offset 500 seeks to 1500 and has 3500 frames left; a start past the end leaves 0.
    const int64_t end = cut.endFrame == kLCutToEnd ? m_current->GetLength() : static_cast<int64_t>(cut.endFrame);
    const int64_t start = static_cast<int64_t>(cut.startFrame) + offset;
    if (start != 0) m_current->Seek(start);
    m_framesLeft = std::max<int64_t>(0, end - start);
    // The cut's start on the timeline tells Seek how far back it may go without reopening.
    m_cutStart = cutTimeline;
}

void LDictationSegmentReader::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    const int channels = Channels();
    int64_t done = 0;
    if (m_position < 0) {
        // With the position at -100 and 300 frames asked, the first 100 frames are silence and the
        // cuts supply the other 200.
        done = std::min(frames, -m_position);
        std::memset(samples, 0, static_cast<size_t>(done * channels) * sizeof(int32_t));
    }
    m_position += frames;
    while (done < frames) {
        // When a cut is used up, the next one opens and the loop tries again, so a cut with no
        // frames is passed over; once the list is done, the rest of the buffer is filled with
        // silence.
        if (m_framesLeft <= 0) {
            CloseCut();
            if (!m_next) {
                std::memset(samples + done * channels, 0,
                            static_cast<size_t>((frames - done) * channels) * sizeof(int32_t));
                return;
            }
            const LDictationAudioCut& cut = *m_next;
            m_next = m_next->next;
            const int64_t cutTimeline = m_nextTimeline;
            m_nextTimeline += cut.GetLength(Channels(), m_folder, m_title);
            OpenCut(cut, cutTimeline, 0);
            continue;
        }
        const int64_t n = std::min(frames - done, m_framesLeft);
        m_current->Read(samples + done * channels, n);
        m_framesLeft -= n;
        done += n;
    }
}

void LDictationSegmentReader::Seek(int64_t frame) {
    if (m_cutOpen) {
        const int64_t move = frame - m_position;
        // Backward moves stay in the cut while the frame is at or after the cut's start. Forward
        // moves stay only when they fall short of the cut's end: with 2000 frames left, a move of
        // 1500 stays and leaves 500 frames, while a move of 2000 reopens.
        if ((move < 0 && frame >= m_cutStart) || (move >= 0 && move < m_framesLeft)) {
            m_current->Seek(m_current->GetPosition() + move);
            m_framesLeft -= move;
            m_position = frame;
            return;
        }
    }
    CloseCut();
    m_position = frame;
    m_next = m_cuts.Head();
    m_nextTimeline = 0;
    // Zero or a negative frame leaves nothing open, so the next Read gives any leading silence and
    // then opens the first cut.
    if (frame <= 0) return;
    int64_t target = frame;
    int64_t timeline = 0;
    for (const LDictationAudioCut* cut = m_cuts.Head(); cut; cut = cut->next) {
        const int64_t length = cut->GetLength(Channels(), m_folder, m_title);
        // A frame equal to a cut's length belongs to the next cut, because that cut starts there.
        if (target >= length) {
            target -= length;
            timeline += length;
            continue;
        }
        OpenCut(*cut, timeline, target);
        m_next = cut->next;
        m_nextTimeline = timeline + length;
        return;
    }
    // Beyond the end: nothing open, reads give silence.
    m_next = nullptr;
    m_nextTimeline = timeline;
}
