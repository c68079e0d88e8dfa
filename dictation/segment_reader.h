// LDictationSegmentReader: the sound source that plays, sends and saves a
// dictation. It walks the dictation's cuts in order and reads each one's
// frame range from its segment file, so the listener hears the edited
// timeline although no audio was ever rewritten.
//
// The reader takes its own copy of the cut list when it is made; later edits
// of the dictation do not reach it. Positions before 0 read as silence, as
// does everything after the last cut. Seeking inside the open cut moves
// within its segment file; any other seek starts again from the first cut.
//
// One thread at a time (the player's feeder, a save job); the dictation may
// be edited meanwhile on the main thread.
#pragma once

#include <cstdint>

#include "audio/formats/sound_source.h"
#include "dictation/dictation_segments.h"

class LDictationSegmentReader : public LSoundSourceBase {
public:
    // Over the cuts of the record at recordPath, whose segment files lie
    // beside it.
    LDictationSegmentReader(const LDictationAudioCutList& cuts, int32_t rate, uint8_t channels, const char* recordPath);
    // Over a dictation (LDictation, dictation_record.h). A template so that
    // the reader stays below the record, which makes readers of itself.
    template <class Dictation>
    explicit LDictationSegmentReader(const Dictation& dictation)
        : LDictationSegmentReader(dictation.cuts, static_cast<int32_t>(dictation.header.sampleRate),
                                  dictation.header.channels, dictation.recordPath) {}
    ~LDictationSegmentReader() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    void Seek(int64_t frame) override;

    // How often a segment file was opened (tests: seeks inside a cut do not).
    uint64_t OpenCount() const { return m_openCount; }

private:
    // Opens cut as the current cut, beginning at the timeline frame
    // cutTimeline, skipping offset frames into it.
    void OpenCut(const LDictationAudioCut& cut, int64_t cutTimeline, int64_t offset);
    void CloseCut();

    LDictationAudioCutList m_cuts;
    const LDictationAudioCut* m_next = nullptr;  // the next cut to open
    int64_t m_nextTimeline = 0;                  // where m_next begins on the timeline
    int64_t m_position = 0;
    int64_t m_length = 0;
    LSoundSource m_current;
    bool m_cutOpen = false;
    int64_t m_framesLeft = 0;
    int64_t m_cutStart = 0;  // where the open cut begins on the timeline
    char m_folder[260] = {};
    char m_title[260] = {};
    uint64_t m_openCount = 0;
};
