// The worker routines the dictation's progress tasks share: saving a
// dictation's audio (or one part of it) into a sink, with automatic gain
// control for recipients that ask for it, and loading a source into a
// dictation's segments.
//
// Run as the body of a progress task on the task's thread; results are 0
// done, 1 cancelled, 2 failed (the failure already reported through the task
// context). A save that does not end with 0 leaves no output file.
#pragma once

#include <cstdint>

#include "audio/engine/auto_gain.h"
#include "audio/formats/sound_sink.h"
#include "audio/formats/sound_source.h"
#include "foundation/result.h"

class LDictation;
class LTaskContext;

struct LSaveAudioRequest {
    LDictation* dictation = nullptr;
    char outputPath[260] = {};
    uint32_t partIndex = 0;
    uint32_t partCount = 0;  // 0 or 1: the whole dictation
};

// The frames of part index of count parts of length frames: [start, start +
// length). Every part but the last has length / count frames; the last also
// takes the remainder, so no frame at the end is lost.
void LDictationPartRange(int64_t length, uint32_t index, uint32_t count, int64_t* start, int64_t* partLength);

// Saves the dictation's audio, adapted to the sink's rate and channels, into
// the sink. On any result but 0 the sink is released and the output file
// deleted.
LResult LSaveDictationAudio(LTaskContext& task, const LSaveAudioRequest& request, LSoundSink& sink);

// The gain-control pass from source into sink. 0 done, 1 cancelled, 2 the
// pass could not do its work (reported).
LResult LApplyAutomaticGainControl(LTaskContext& task, const LSoundSource& source, const LSoundSink& sink,
                                   const LAgcParameters& parameters);

// Copies the source into the dictation as a new segment at its end: the
// dictation takes the source's rate (within 6000 to 44100 Hz, the source
// converted when it lies outside) and channels; its duration and record are
// updated.
LResult LLoadDictationAudio(LTaskContext& task, LDictation& dictation, const LSoundSource& source);
