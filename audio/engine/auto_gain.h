// Automatic gain control of a recording that is being saved: speech is
// brought to one reference loudness, quiet passages are lifted a little,
// loud ones held down, and (with trim-and-fade) a quiet beginning and end
// are removed, the output keeping the source's length.
//
// LAgcJob works in two passes, one block (20 ms) per Step:
//   1. the source (adapted to the sink's rate and channels) is copied to a
//      temporary sample file while one level byte per channel and block goes
//      to a temporary level file and into a histogram per channel, from
//      which each channel's speech level is taken at the end;
//   2. an LAgcReader replays the samples with each block's gain taken from
//      the level file about one second ahead, through the peak limiter into
//      the sink.
// The temporary files live in the caches folder, private to the user,
// locked, and removed from the folder as soon as they are open.
//
// A job that cannot do its work never hands over silence in place of the
// recording: Step stops, Status() is 2 and Result() says why (a temporary
// file that cannot be made or written, a sink that fails, a recording with
// no audible sound, or levelled audio that came out silent although the
// recording was not, as for a recording of one block, which only fades).
//
// One thread at a time: the save worker makes the job, calls Step until it
// returns false, then reads Status().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/core/sound_sink.h"
#include "audio/core/sound_source.h"
#include "audio/engine/level_analysis.h"
#include "foundation/result.h"

struct LAgcParameters {
    bool trimAndFade = true;
    double lowFrequency = 450;    // emphasis: the level is measured above this
    double highFrequency = 2200;  // ... with the part above this raised by 6 dB
    double lowKnee = -9;
    double highKnee = 2;
    int trackerLower = 2;   // negated: the smoothed level stays at or above -2
    int trackerUpper = -8;  // ... and at or below 8
    double slope = -0.5;
};

// Replays the analysed samples with their block gains (pass 2). Does not own
// the two descriptors.
class LAgcReader : public LSoundSourceBase {
public:
    LAgcReader(int32_t sampleRate, uint8_t channels, const std::vector<int8_t>& referenceLevels, int64_t length,
               int levelFd, int sampleFd, int64_t blockFrames, const LAgcParameters& parameters);

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_framesRead; }
    int64_t GetLength() override { return m_length; }

    // Blocks left to play after trimming (0: nothing audible remains).
    int64_t BlocksKept() const { return m_blocksKept; }
    // The sample file could not be read back, and why.
    bool ReadFailed() const { return m_readResult.Failed(); }
    const LKeptResult& ReadResult() const { return m_readResult; }

private:
    bool ReadRecord(int8_t* record);
    bool ReadRecordAt(int64_t block, int8_t* record) const;
    int8_t LoudestOfFirstTwo(const int8_t* record) const;
    int8_t RelativeLevel(const int8_t* record) const;
    void PushNextRecord();
    int32_t TargetGain(int channel) const;
    void StartBlock();

    LLevelTracker m_tracker;
    LAgcGainCurve m_curve;
    int m_levelFd, m_sampleFd;
    int64_t m_remaining = 0;
    int64_t m_blocksKept = 0;
    int64_t m_block;
    int64_t m_leftInBlock = 0;
    int m_channels;
    std::vector<int8_t> m_record;
    std::vector<int32_t> m_offsets;
    std::vector<int32_t> m_gains, m_increments;
    int64_t m_framesRead = 0;
    int64_t m_length;
    LKeptResult m_readResult;
};

class LAgcJob {
public:
    enum State : uint8_t { kIdle = 0, kPass1 = 1, kPass2 = 2 };

    LAgcJob(const LSoundSource& source, const LSoundSink& sink, const LAgcParameters& parameters = {});
    ~LAgcJob();
    LAgcJob(const LAgcJob&) = delete;
    LAgcJob& operator=(const LAgcJob&) = delete;

    // Processes one block; true while there is more to do. *frames (when
    // given) receives the frames handled.
    bool Step(int64_t* frames = nullptr);
    // Ends the job early: releases the source and the sink and the files.
    void Stop();

    double Progress() const { return m_progress; }
    State CurrentState() const { return m_state; }
    // 0 while fine and when done, 2 when the job failed (Result says why).
    int Status() const { return m_result.Code(); }
    const LKeptResult& Result() const { return m_result; }
    int64_t BlockFrames() const { return m_block; }

private:
    bool StepPass1(int64_t* frames);
    bool StepPass2(int64_t* frames);
    bool StartPass2();
    // Keeps failure (an LFail* result) and releases everything.
    bool Fail(LResult failure);
    void CloseFiles();

    State m_state = kIdle;
    LAgcParameters m_parameters;
    LSoundSource m_source;
    LSoundSink m_sink;
    LAgcReader* m_reader = nullptr;  // held through m_source in pass 2
    int m_sampleFd = -1, m_levelFd = -1;
    int64_t m_block = 20;
    int64_t m_length = 0;
    int m_channels = 1;
    std::vector<int32_t> m_buffer, m_measured;
    std::vector<int32_t> m_emphasisLow, m_emphasisHigh;  // filter states per channel
    int32_t m_c1 = 0, m_c2 = 0;
    std::vector<LLevelHistogram> m_histograms;
    std::vector<int8_t> m_levels;
    std::vector<int8_t> m_referenceLevels;
    int32_t m_inputPeak = 0, m_outputPeak = 0;
    double m_progress = 0, m_progressScale = 0;
    LKeptResult m_result;
};

// The gain-control pass as the save worker names it.
using LAgcPass = LAgcJob;
