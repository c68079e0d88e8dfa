// Skim playback: plays a source in short overlapping windows (about 11 ms)
// while moving through it at a changing speed, forwards or backwards; the
// player window's fast-forward and rewind controls use it. Each window plays
// the stream that faded in last alone for half a window and then crossfades
// (raised cosine) into a stream that starts one hop further on; the hop
// ramps from the start speed to the end speed over the ramp time.
//
// The skim source answers the position queries of the limiter and the
// playback unit: it turns a count of its output frames into the input frames
// that those windows moved through (kSoundInfoTranslateFrames).
//
// One thread at a time per source, like every source.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/core/sound_effect.h"

class LSkimEffect : public LSoundEffect {
public:
    LSkimEffect(double startSpeed, double endSpeed, int64_t rampMs, bool mapPositions)
        : m_startSpeed(startSpeed),
          m_endSpeed(endSpeed),
          m_rampMs(rampMs),
          m_mapPositions(mapPositions) {}
    void Apply(LSoundSource& output, const LSoundSource& input) override;
    void GetName(std::string& name) override;

private:
    double m_startSpeed, m_endSpeed;
    int64_t m_rampMs;
    bool m_mapPositions;
};

class LSkimSource : public LSoundSourceFilter {
public:
    LSkimSource(const LSoundSource& inner, double startSpeed, double endSpeed, int64_t rampMs, bool mapPositions);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override;
    int64_t GetLength() override;
    void Seek(int64_t frame) override;
    bool GetInfo(int32_t code, int64_t* value) override;

    // Window length in samples (all channels).
    int64_t WindowSamples() const { return m_window; }
    int32_t Hop() const { return m_hop; }

private:
    struct WindowRecord {
        int64_t framesOutput;
        int64_t inputFramesMoved;
    };

    void Prime();
    void PrepareNextWindow();
    void ReadInto(int64_t index, int64_t samples);
    void SeekInnerBy(int64_t samples);
    int32_t WholeFrames(int64_t hop) const;
    int64_t Translate(int64_t frames) const;
    int64_t FramesInFlight() const;

    int m_channels;
    int64_t m_window;                   // W samples
    int64_t m_a = 0, m_b = 0, m_n = 0;  // fading out, fading in, next window start
    int64_t m_k = 0;                    // index in the window
    int64_t m_fill = 0;                 // buffer index of the inner source's position
    bool m_primed = false;
    int32_t m_hop, m_endHop;
    int64_t m_rampLeft;
    std::vector<int32_t> m_buffer;  // 8 W
    std::vector<int32_t> m_windowTable;
    std::deque<WindowRecord> m_records;  // newest first
    int64_t m_recordFrames = 0;
    bool m_mapPositions;
    double m_startSpeed;
};
