/*
 * Runs the two copy jobs. Each records why it cannot start, clears the thread's failure record,
 * and wraps a copy of the source handle so it matches the sink and is peak-limited. It then moves
 * frames through a heap buffer into the sink, checking for cancel and reporting progress. The
 * finite job reads a round of up to ten pieces before writing them, while the streaming job copies
 * one piece at a time and polls a source that may still be growing. A write failure ends either
 * job with a kept result built by WriteFailure.
 */
#include "audio/core/copy_job.h"

#include "foundation/formatter.h"
#include "foundation/result.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "audio/core/channel_converter.h"
#include "audio/core/crossfade.h"
#include "audio/core/peak_limiter.h"

namespace {

// Frames per Read and Write; with two channels one piece is 16384 samples.
constexpr int64_t kPiece = 8192;
// Pieces per round in the finite job, and the length of its pieces array.
constexpr int kRounds = 10;

// A steady clock, so status throttling does not jump when the wall clock is changed.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Why a job cannot start, or done when it can. The ends were made before
// the job, perhaps on another thread, so the reason is recorded here.
LKeptResult CheckEnds(const LSoundSource& source, const LSoundSink& sink) {
    if (source->Status() != kSourceOk) {
        std::string text = "The audio to copy cannot be read (status " + std::to_string(source->Status()) + ")";
        // The source's own detail text, when it has one, follows the status number.
        if (!source->StatusDetail().empty()) text += ": " + source->StatusDetail();
        return LKeptResult(LFailText(text.c_str()));
    }
    if (sink->Failed()) {
        std::string text = "The audio cannot be written";
        if (sink->Result().HasText()) text += std::string(": ") + sink->Result().Text();
        return LKeptResult(LFailText(text.c_str()));
    }
    // A default kept result, which the callers' Failed() test reads as no failure.
    return {};
}

// The job's failure for a failed write. A sink that records its failures
// (on this thread, the job's) has said which file and why; that record is
// kept, and only where none was made since the job began is this text it.
LKeptResult WriteFailure(const LSoundSink& sink) {
    std::string text = "Writing the audio failed";
    if (sink->Result().HasText()) text += std::string(": ") + sink->Result().Text();
    if (!*LFailureText()) LFailText(text.c_str());
    return LKeptResult(kLFailed, std::move(text));
}

// Adapted to the sink and held within the 16-bit range.
void PrepareSource(LSoundSource& source, const LSoundSink& sink) {
    // The limiter is applied after adaptation, so it limits the very samples that reach the sink.
    LAdaptSoundSource(static_cast<int32_t>(sink->SampleRate()), sink->Channels(), source);
    // The handle copy as input keeps the adapted source alive while Apply reassigns the same
    // handle as output.
    LPeakLimiterEffect(kPeakLimiterLevel16Bit).Apply(source, LSoundSource(source));
}

}  // namespace

LResult LPRSourceToSink::Run(LTaskContext& task, LPRSourceToSink& job) {
    task.SetStatusText(job.title ? job.title : "", 0);
    task.SetStatusText("Please wait...", 1);
    task.SetProgress(0);
    if (task.IsCancelled()) return kLCancelled;
    // Clearing the record here lets WriteFailure tell a failure recorded during this job from an
    // older one.
    LClearFailure();
    job.failure = CheckEnds(job.source, job.sink);
    if (job.failure.Failed()) return kLFailed;

    // Only this local handle is wrapped, so job.source still names the unwrapped source
    // afterwards.
    LSoundSource source = job.source;
    PrepareSource(source, job.sink);
    // Counted from the current position after adaptation, so a partly read source is copied only
    // from there, in the sink's rate.
    const int64_t total = source->GetLength() - source->GetPosition();
    if (job.crossfade) {
        const int64_t rate = source->SampleRate();
        // The fade lasts a tenth of the copy or a tenth of a second, whichever is shorter: at
        // 44100 Hz, 1000000 frames give 4410 frames and 20000 frames give 2000.
        const int64_t n = rate > 19 ? std::min(total / 10, rate / 10) : 1;
        LCrossfadeEffect(n, job.crossfadePartner).Apply(source, LSoundSource(source));
    }

    const int ch = source->Channels();
    int rounds = kRounds;
    // Ten pieces for every channel, e.g. 2 * 8192 * 10 = 163840 samples; if that allocation fails,
    // a single piece is tried and rounds drops to 1.
    std::unique_ptr<int32_t[]> buffer(new (std::nothrow) int32_t[static_cast<size_t>(ch * kPiece * kRounds)]);
    if (!buffer) {
        rounds = 1;
        buffer.reset(new (std::nothrow) int32_t[static_cast<size_t>(ch * kPiece)]);
        if (!buffer) {
            job.failure = LKeptResult(LFailText("Not enough memory to copy the audio"));
            return kLFailed;
        }
    }
    // Nothing left to copy ends as done without touching the sink, which also keeps the next
    // division clear of zero.
    if (total < 1) return kLDone;
    // Progress share of one full round: 10 rounds of 8192 frames over 409600 frames give 0.2.
    const double step = static_cast<double>(rounds) * kPiece / static_cast<double>(total);

    double progress = 0;
    int64_t left = total;
    while (true) {
        if (task.IsCancelled()) return kLCancelled;
        // Each piece's length is kept because the last piece of the copy may be short.
        int64_t pieces[kRounds];
        int count = 0;
        for (; count < rounds && left > 0; ++count) {
            pieces[count] = std::min(left, kPiece);
            source->Read(buffer.get() + count * kPiece * ch, pieces[count]);
            left -= pieces[count];
            if (task.IsCancelled()) return kLCancelled;
        }
        for (int i = 0; i < count; ++i) {
            job.sink->Write(buffer.get() + i * kPiece * ch, pieces[i]);
            if (task.IsCancelled()) return kLCancelled;
            // The sink is checked after every piece, so a failure stops the job before more audio
            // is written.
            if (job.sink->Failed()) {
                job.failure = WriteFailure(job.sink);
                return kLFailed;
            }
        }
        // Reports the fraction reached before this round and then advances it: with step 0.2 the
        // reports are 0, 0.2, 0.4, 0.6 and 0.8.
        task.SetProgress(progress);
        progress += step;
        if (left <= 0) return kLDone;
    }
}

LResult LPRSourceToSinkStreaming::Run(LTaskContext& task, LPRSourceToSinkStreaming& job) {
    char shortTitle[46];
    LEllipsizeMiddle(shortTitle, job.title ? job.title : "", sizeof shortTitle);
    task.SetStatusText(shortTitle, 0);
    task.SetStatusText("Please wait...", 1);
    LClearFailure();
    job.failure = CheckEnds(job.source, job.sink);
    if (job.failure.Failed()) return kLFailed;

    LSoundSource source = job.source;
    PrepareSource(source, job.sink);
    // Starts at frame 0 whatever the source's position, unlike the finite job.
    source->Seek(0);
    const bool durationKnown = job.expectedDurationMs > 0;
    // NotifyCode5 is sent when the duration is known and NotifyCode4 when it is not; in the second
    // case NotifyCode5 follows when the source ends.
    if (durationKnown)
        task.NotifyCode5();
    else
        task.NotifyCode4();

    const int ch = source->Channels();
    // One piece only, with no smaller fallback.
    std::unique_ptr<int32_t[]> buffer(new (std::nothrow) int32_t[static_cast<size_t>(ch * kPiece)]);
    if (!buffer) {
        job.failure = LKeptResult(LFailText("Not enough memory to copy the audio"));
        return kLFailed;
    }
    const int64_t rate = source->SampleRate();
    // Backdated by a second, so the first pass shows the status at once.
    int64_t lastUpdate = NowMs() - 1000;
    while (true) {
        if (task.IsCancelled()) return kLCancelled;
        const int64_t now = NowMs();
        // The status line is refreshed at most once every 201 ms.
        if (now - lastUpdate >= 201) {
            lastUpdate = now;
            // For example, position 3969000 at 44100 Hz is 90000 ms, which shows as "0:01:30".
            const int64_t ms = rate < 1 ? 0 : source->GetPosition() * 1000 / rate;
            const int64_t seconds = std::max<int64_t>(ms / 1000, 0);
            char time[64];
            LFormatToBufferN(time, sizeof time, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
            task.SetStatusTextF(0, "Read %s of %s", static_cast<const char*>(time), job.title ? job.title : "");
        }
        // Length is read again on every pass because a growing source's length can increase
        // between passes.
        const int64_t left = source->GetLength() - source->GetPosition();
        if (left < 1) {
            if (!source->IsGrowing()) {
                if (!durationKnown) task.NotifyCode5();
                return kLDone;
            }
            if (task.IsCancelled()) return kLCancelled;
            // The wait is followed by continue, so the cancel test and the status refresh run
            // again before the next length check.
            source->WaitForData(150);
            continue;
        }
        const int64_t n = std::min(left, kPiece);
        source->Read(buffer.get(), n);
        job.sink->Write(buffer.get(), n);
        if (job.sink->Failed()) {
            job.failure = WriteFailure(job.sink);
            return kLFailed;
        }
        if (durationKnown) {
            const int64_t sinkRate = std::max<int64_t>(job.sink->SampleRate(), 1);
            const int64_t frames = job.sink->FramesWritten();
            // Whole seconds and the remainder are scaled apart to avoid overflow: 66150 frames at
            // 44100 Hz give 1000 + 500 = 1500 ms.
            const int64_t ms = (frames / sinkRate) * 1000 + (frames % sinkRate) * 1000 / sinkRate;
            task.SetProgress(static_cast<double>(ms) / static_cast<double>(job.expectedDurationMs));
        }
        if (task.IsCancelled()) return kLCancelled;
    }
}
