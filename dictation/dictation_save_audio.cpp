/*
 * Copies a dictation's audio out to a sound sink, and loads outside audio into a dictation as a
 * new segment. On save, a reader over the segments is made with CreateSoundSource and checked
 * along with the sink, then adapted to the sink's rate and channels. Then either an automatic gain
 * control pass runs (recipient with AGC on, no split) or the requested part is copied in blocks,
 * checking for cancel and reporting progress on each block. Every failing or cancelled save exit
 * goes through DropOutput, which resets the sink and unlinks the output path. On load, the header
 * rate and channels are set, a segment is opened with InsertRecording, a copy job fills it, and
 * the duration is updated and the record saved.
 */
#include "dictation/dictation_save_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/core/channel_converter.h"
#include "audio/core/copy_job.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

// The buffer holds kBlockFrames times the channel count of int32 samples.
constexpr int64_t kBlockFrames = 8192;

LResult DropOutput(const LSaveAudioRequest& request, LSoundSink& sink, LResult result) {
    if (result != kLDone) {
        // The sink finishes (and closes) its file first, so nothing writes
        // to the name once it is gone.
        sink.ResetToNull();
        // The file is unlinked only when the request names one.
        if (request.outputPath[0]) ::unlink(request.outputPath);
    }
    return result;
}

// A sink's failure: a record the sink made about this file (with the
// system's reason) is kept; otherwise the sink's own detail is recorded.
LResult SinkFailed(const char* path, const LSoundSink& sink) {
    if (std::strstr(LFailureText(), path)) return kLFailed;
    return LFailF("Cannot write \"%s\": %s", path, sink->Result().Text());
}

}  // namespace

// Each part except the last gets length / count frames; the last also takes the remainder.
// Example: length 10 and count 3 give [0,3), [3,6) and [6,10). An index past the last is clamped
// to the last part. A count below 2 or a non-positive length gives the whole length from 0, or 0
// frames.
void LDictationPartRange(int64_t length, uint32_t index, uint32_t count, int64_t* start, int64_t* partLength) {
    if (count < 2 || length <= 0) {
        *start = 0;
        *partLength = std::max<int64_t>(length, 0);
        return;
    }
    const int64_t each = length / count;
    const uint32_t last = count - 1;
    const uint32_t i = std::min(index, last);
    *start = each * i;
    *partLength = i == last ? length - *start : each;
}

LResult LApplyAutomaticGainControl(LTaskContext& task, const LSoundSource& source, const LSoundSink& sink,
                                   const LAgcParameters& parameters) {
    task.SetStatusText("Performing Automatic Gain Control", 0);
    task.SetStatusText("Please wait...", 1);
    LAgcPass pass(source, sink, parameters);
    for (;;) {
        // Cancel is checked before each step, and Stop runs on every way out.
        if (task.IsCancelled()) {
            pass.Stop();
            return kLCancelled;
        }
        if (!pass.Step()) break;
        task.SetProgress(pass.Progress());
    }
    // A nonzero status after the last step means the pass failed; its reason is shown and then
    // raised.
    if (pass.Status() != 0) {
        task.ReportMessage(pass.Result().Text());
        pass.Stop();
        return pass.Result().Raise();
    }
    pass.Stop();
    return kLDone;
}

LResult LSaveDictationAudio(LTaskContext& task, const LSaveAudioRequest& request, LSoundSink& sink) {
    LDictation& dictation = *request.dictation;
    const char* name = dictation.header.name;
    LSoundSource source;
    dictation.CreateSoundSource(source);
    task.SetStatusText("Saving Audio...", 0);
    if (source->Status() != kSourceOk) {
        task.ReportMessageF("Error reading: %s\n\nAudio data could not be read", name);
        LFailF("Cannot read the audio of \"%s\": %s", name, source->StatusDetail().c_str());
        return DropOutput(request, sink, kLFailed);
    }
    if (source->GetLength() < 1) {
        task.ReportMessageF("Error reading: %s\n\nNo audio data was found", name);
        LFailF("The dictation \"%s\" holds no audio", name);
        return DropOutput(request, sink, kLFailed);
    }
    // The sink may already have failed before any audio reached it; that is reported without
    // reading.
    if (sink->Failed()) {
        task.ReportMessageF("The audio file %s could not be written:\n\n%s", request.outputPath, sink->Result().Text());
        return DropOutput(request, sink, SinkFailed(request.outputPath, sink));
    }
    // After this the frames read from the source match the sink's rate and channels, so the copy
    // loop moves them unchanged.
    LAdaptSoundSource(static_cast<int32_t>(sink->SampleRate()), sink->Channels(), source);
    task.SetStatusText("Saving Audio...", 0);
    task.SetStatusText("Please Wait...", 1);

    const uint8_t recipient = dictation.header.recipient;
    // AGC replaces the block copy and ends the save; split parts are never gain-controlled.
    if (recipient != kLRecipientNone && request.partCount < 2) {
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, recipient);
        if (kLRecipientAgcOn.At(key).On()) {
            const LResult result = LApplyAutomaticGainControl(task, source, sink, LAgcParameters{});
            // A pass that finished can still have left the sink failed, and that makes the save
            // fail.
            if (result == kLDone && sink->Failed()) {
                task.ReportMessageF("The audio file %s could not be written:\n\n%s", request.outputPath,
                                    sink->Result().Text());
                return DropOutput(request, sink, SinkFailed(request.outputPath, sink));
            }
            return DropOutput(request, sink, result);
        }
    }

    // The count is at least 1 only for the status text; LDictationPartRange itself treats a
    // partCount below 2 as the whole dictation.
    const uint32_t count = std::max<uint32_t>(request.partCount, 1);
    task.SetStatusTextF(0, "Splitting Dictation [%u of %u]", request.partIndex + 1, count);
    int64_t start = 0, length = 0;
    LDictationPartRange(source->GetLength(), request.partIndex, request.partCount, &start, &length);
    source->Seek(start);
    std::vector<int32_t> buffer(static_cast<size_t>(kBlockFrames) * std::max<uint8_t>(sink->Channels(), 1));
    for (int64_t done = 0; done < length;) {
        if (task.IsCancelled()) return DropOutput(request, sink, kLCancelled);
        // The last block can be shorter than kBlockFrames.
        const int64_t frames = std::min(kBlockFrames, length - done);
        source->Read(buffer.data(), frames);
        sink->Write(buffer.data(), frames);
        if (sink->Failed()) {
            task.ReportMessageF("The audio file %s could not be written:\n\n%s", request.outputPath,
                                sink->Result().Text());
            return DropOutput(request, sink, SinkFailed(request.outputPath, sink));
        }
        done += frames;
        // length is positive inside the loop, so the division is defined.
        task.SetProgress(static_cast<double>(done) / static_cast<double>(length));
    }
    return kLDone;
}

LResult LLoadDictationAudio(LTaskContext& task, LDictation& dictation, const LSoundSource& source) {
    task.SetStatusText("Loading audio...", 0);
    if (source->Status() != kSourceOk || source->Channels() == 0) {
        task.ReportMessageF("Error reading: %s\n\nAudio data could not be read", dictation.header.name);
        return LFailF("Cannot read the audio for \"%s\": %s", static_cast<const char*>(dictation.header.name),
                      source->Channels() == 0 ? "no channels" : source->StatusDetail().c_str());
    }
    // A record with a rate below 6000 Hz reads back as 22050 Hz, so slower
    // audio is stored at 6000 Hz rather than played too fast after a reload.
    dictation.header.sampleRate = static_cast<uint32_t>(std::clamp<int32_t>(source->SampleRate(), 6000, 44100));
    dictation.header.channels = source->Channels();
    LPRSourceToSink job;
    job.title = "Loading audio...";
    job.source = source;
    // Append mode puts the new segment after the existing cuts, and position 0 does not matter; a
    // failure's reason comes from dictation.Result().
    LDictationAudioCut* cut = dictation.InsertRecording(job.sink, 0, LDictation::kLRecordingAppend, nullptr);
    if (!cut) {
        task.ReportMessage(dictation.Result().Text());
        return dictation.Result().Raise();
    }
    LResult result = LPRSourceToSink::Run(task, job);
    // The sink's result is copied before ResetToNull closes the sink.
    const LKeptResult sinkResult = job.sink->Result();
    job.sink.ResetToNull();  // completes the segment file
    job.source.ResetToNull();
    // A cancelled run stays reported as cancelled even when the segment file also failed.
    if (result != kLCancelled && sinkResult.Failed()) {
        // The segment file stopped taking the audio part way (a full disk):
        // what it holds is cut short, so the load is not done.
        char folder[kLPathSize];
        dictation.GetFolder(folder);
        task.ReportMessageF("The audio of %s could not be stored in the folder %s:\n\n%s", dictation.header.name,
                            folder, sinkResult.Text());
        result = LFailF("Cannot store the audio of \"%s\" in %s: %s", static_cast<const char*>(dictation.header.name),
                        folder, sinkResult.Text());
    } else if (result == kLFailed) {
        task.ReportMessage(job.failure.Text());  // the job recorded why
    }
    if (dictation.header.sampleRate != 0) dictation.UpdateDuration();
    // The record is saved whatever the copy's outcome, so the new cut is written. A save failure
    // only replaces a kLDone result, so an earlier failure or cancel is still what the caller
    // gets.
    if (!dictation.Save() && result == kLDone) {
        task.ReportMessage(dictation.Result().Text());
        // Save refuses a dictation without a record and keeps no reason.
        result = dictation.Result().Failed() ? dictation.Result().Raise() : kLFailed;
    }
    return result;
}
