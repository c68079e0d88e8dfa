// Copy jobs: move a whole source into a sink under a task context, adapting
// the source to the sink's rate and channels and limiting its peaks to the
// 16-bit range on the way.
//   - LPRSourceToSink: a finite source, read and written in rounds of up to
//     ten 8192-frame pieces, optionally crossfaded with a partner source
//     (block store, dictation jobs).
//   - LPRSourceToSinkStreaming: a source that may still be growing (the
//     recording engine's pipe); waits for data until the source ends.
//
// They live beneath the format library and the engine because the block
// store copies with them as well as the engine's jobs.
//
// The caller fills the job's fields and calls Run once, on the thread that
// owns the task context; sources, sinks and effects are used by that thread
// only. Results: 0 done, 1 cancelled, 2 failed; on 2 the job's failure says
// why. What was written before a cancel or a failure stays in the sink,
// which finishes its file when its last reference goes.
#pragma once

#include "audio/core/sound_sink.h"
#include "audio/core/sound_source.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

class LPRSourceToSink {
public:
    LPRSourceToSink() = default;

    static LResult Run(LTaskContext& task, LPRSourceToSink& job);

    const char* title = "Process Audio";
    LSoundSource source;
    LSoundSink sink;
    LSoundSource crossfadePartner;
    bool crossfade = false;
    LKeptResult failure;  // why the job failed (done until it does)
};

class LPRSourceToSinkStreaming {
public:
    LPRSourceToSinkStreaming() = default;

    static LResult Run(LTaskContext& task, LPRSourceToSinkStreaming& job);

    const char* title = "Process Audio";
    LSoundSource source;
    LSoundSink sink;
    int64_t expectedDurationMs = 0;  // LSoundTime; 0 = not known
    LKeptResult failure;
};
