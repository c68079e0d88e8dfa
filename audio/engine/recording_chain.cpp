#include "audio/engine/recording_chain.h"

#include <algorithm>
#include <cstring>

#include "audio/formats/sound_pipe.h"
#include "audio/engine/noise_gate.h"
#include "audio/engine/recording_settings.h"

namespace {

constexpr int32_t kPipeRate = 22050;
constexpr LSoundTime kHangTimeMs = 4000;
// A stream that has not ended this long after the recorder stopped is stuck
// on its sink.
constexpr int kDrainLimitMs = 120000;

bool NoiseReductionSettingOn() {
    return kLNoiseReductionOn.On();
}

bool VoiceActivationOn() {
    return kLVoiceActivateOn.On();
}

int ClampedSetting(const LIntSetting& setting) {
    return std::clamp<int>(setting.Read(), -127, 127);
}

// Holds the noise gate's first look-ahead reads (made while the chain is
// built, before anything records) to silence, and lets audio through once
// the stream starts with its seek, so no recorded block is read twice or
// thrown away. It also gives the stream a position that moves: the pipe's
// reader has none, and without one the look-ahead filters above it could
// never tell that the end has been read.
class StartGateSource : public LSoundSourceFilter {
public:
    explicit StartGateSource(const LSoundSource& inner)
        : LSoundSourceFilter(inner) {}
    void Read(int32_t* samples, int64_t frames) override {
        if (frames <= 0) return;
        if (!m_open) {
            std::memset(samples, 0, static_cast<size_t>(frames * Channels()) * sizeof(int32_t));
            return;
        }
        // Past the end the pipe reads silence; only frames it really held count.
        const bool growing = m_inner->IsGrowing();
        const int64_t available = growing ? frames : m_inner->GetLength();
        m_inner->Read(samples, frames);
        m_position += frames;
        m_delivered += std::min(frames, available);
    }
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_open ? m_delivered + m_inner->GetLength() : 0; }
    void Seek(int64_t frame) override {
        m_open = true;
        m_inner->Seek(frame);
    }

private:
    bool m_open = false;
    int64_t m_position = 0;   // frames handed out since the stream began
    int64_t m_delivered = 0;  // of those, frames the pipe really held
};

}  // namespace

VDSoundRecorder::VDSoundRecorder()
    : LThread("VDSoundRecorder") {
    m_recorder.listener = this;
    m_target.ResetToNull();
    m_chainSource.ResetToNull();
}

VDSoundRecorder::~VDSoundRecorder() {
    SetMode(kVDRecordModeOff);
    m_job.sink.ResetToNull();
    m_job.source.ResetToNull();
    m_chainSource.ResetToNull();
    m_target.ResetToNull();
    StopAndWait();
}

bool VDSoundRecorder::StartRecording(const LSoundSink& sink) {
    m_target = sink;
    const bool result = SetMode(m_mode | kVDRecordModeTarget);
    m_target.ResetToNull();
    return result;
}

bool VDSoundRecorder::ClearRecordMode() {
    return SetMode(m_mode & ~kVDRecordModeTarget);
}

void VDSoundRecorder::Run() {
    m_jobResult = LPRSourceToSinkStreaming::Run(*this, m_job);
}

bool VDSoundRecorder::EndRecording() {
    m_recorder.Stop();
    if (!m_chainStarted) return true;
    // The recorder has let go of the pipe's writing end: the stream reads
    // what is left, the gate's look-ahead included, and ends by itself.
    if (!FinishedSignal().Wait(kDrainLimitMs)) RequestStop();
    StopAndWait();
    m_chainStarted = false;
    const bool ok = m_jobResult != 2;
    if (!ok) m_result = LKeptResult(LFailText(m_job.failure.Text()));
    // The pipe's reader goes last: it applies the final cut to the target.
    m_job.source.ResetToNull();
    m_job.sink.ResetToNull();
    m_chainSource.ResetToNull();
    return ok;
}

bool VDSoundRecorder::SetMode(int32_t mode) {
    bool ended = true;
    if (m_mode != kVDRecordModeOff) ended = EndRecording();
    m_mode = mode;
    if (mode == kVDRecordModeOff) return ended;
    m_result = LKeptResult();

    LSoundSink sink;
    bool target = (mode & kVDRecordModeTarget) != 0;
    if (!target) {
        sink = LSoundSink(new LCountingSink);
    } else if (m_target->Failed()) {
        // A target that could not be opened is a failed start, never a
        // recording into nothing.
        std::string text = "Cannot record: the dictation's audio file could not be opened";
        if (m_target->Result().HasText()) text += std::string(" (") + m_target->Result().Text() + ")";
        m_result = LKeptResult(LFailText(text.c_str()));
        m_mode = 0;
        return false;
    } else if (!NoiseReductionSettingOn() || !noiseReductionAllowed) {
        sink = m_target;
    } else {
        LStreamPipeEnds ends = LCreateStreamPipe(kPipeRate, m_target->Channels(), 0x7FFF0);
        if (ends.reader->Status() != kSourceOk || ends.writer->Failed()) {
            m_result = LKeptResult(LFailF("Cannot set up the noise reduction: %s", ends.reader->StatusDetail()));
            m_mode = 0;
            return false;
        }
        static_cast<LStreamPipeReader*>(ends.reader.Get())->SetCutTarget(m_target);
        const LNoiseBandLevels levels = LNoiseReductionLevelsFromSetting(ClampedSetting(kLNoiseReductionLevel));
        LSoundSource gated(new StartGateSource(ends.reader));
        LNoiseReductionEffect(levels).Apply(m_chainSource, gated);
        sink = ends.writer;
        m_job.source = m_chainSource;
        m_job.sink = m_target;
        m_jobResult = 0;
        if (LThread::Start(LQueryThreadPriority(pthread_self())) != 0) {
            m_result = LKeptResult(LFailText("Cannot start the noise reduction thread"));
            m_job.source.ResetToNull();
            m_job.sink.ResetToNull();
            m_chainSource.ResetToNull();
            m_mode = 0;
            return false;
        }
        m_chainStarted = true;
    }

    LdB<signed char> threshold = kLdBNone;
    uint16_t recorderMode = kRecordModeAtOnce;
    if (target && VoiceActivationOn()) {
        threshold = static_cast<signed char>(ClampedSetting(kLVoiceActivateLevel));
        recorderMode = 0;
    }
    const LSoundRecordDevice device = LResolveRecordDevice(LReadRecordDeviceSetting());
    m_recorder.BackEnd().recordDevice = device;
    LSetRecordDeviceVolume(device, ClampedSetting(kLRecordVolume));
    const LSoundTime limit = 0, hang = kHangTimeMs;
    if (m_recorder.Start(sink, &limit, &threshold, &hang, recorderMode)) return true;
    m_result = m_recorder.Result();
    // Nothing records: let the stream end (its pipe's writer goes with sink).
    sink.ResetToNull();
    EndRecording();
    m_result = m_recorder.Result();
    m_mode = 0;
    return false;
}

void VDSoundRecorder::OnRecordStart(int64_t cookie) {
    if (Forwarding()) listener->OnRecordStart(cookie);
}
void VDSoundRecorder::OnRecordWait(int64_t cookie) {
    if (Forwarding()) listener->OnRecordWait(cookie);
}
void VDSoundRecorder::OnRecordStop(int64_t cookie) {
    if (Forwarding()) listener->OnRecordStop(cookie);
}
void VDSoundRecorder::OnRecordTime(const LSoundTime* time, int64_t cookie) {
    if (!Forwarding()) return;
    const LSoundTime copy = *time;
    listener->OnRecordTime(&copy, cookie);
}
void VDSoundRecorder::OnRecordLevels(const LDBMultiChannel<LdB<signed char>>* levels, int64_t cookie) {
    if (Forwarding()) listener->OnRecordLevels(levels, cookie);
}
void VDSoundRecorder::OnRecordError(int32_t code, int64_t cookie) {
    if (Forwarding()) listener->OnRecordError(code, cookie);
}
