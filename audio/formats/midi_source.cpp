/*
 * Plays an LMidiSequence through an LMidiInstrument as a source of interleaved 32-bit samples.
 * Read pulls the sequence's channel events for the requested frames into m_pending, each stamped
 * with its frame, then renders the instrument in pieces that stop at each queued event's frame so
 * every message is sent on time. Seek moves the frame position and the sequence together, drops
 * the queue, resets the instrument and resends the channel state the skipped events would have
 * left. LOpenMidiSource reads a file and takes the instrument from the maker set with
 * LSetMidiInstrumentMaker, or the platform synthesiser when none is set.
 */
#include "audio/formats/midi_source.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/result.h"
#include "foundation/task_context.h"
#include "platform/midi_synth/midi_synth.h"

namespace {

// Records taken from the sequence in one call.
constexpr size_t kRecordBatch = 256;

// The events a seek sends again; channel volume is passed over as it is
// in playing (the program's own gain sets the volume).
bool SetsChannelState(const LMidiEvent& e) {
    // Notes are not resent; only controllers other than 7, program changes, channel pressure and
    // pitch bends.
    if (e.flag != 0) return false;
    switch (e.status & 0xF0) {
    case 0xB0: return e.data1 != 7;
    case 0xC0:
    case 0xD0:
    case 0xE0: return true;
    default: return false;
    }
}

int64_t MsToFrames(int64_t ms, int32_t rate) {
    // Whole seconds and the remainder are scaled apart to keep ms x rate small: 1500 ms at 44100
    // gives 44100 + 22050 = 66150 frames, floored.
    return ms / 1000 * rate + (ms % 1000) * rate / 1000;
}

class LGeneralMidiInstrument : public LMidiInstrument {
public:
    explicit LGeneralMidiInstrument(int32_t sampleRate) {
        // A failed Create leaves a Problem text, the synthesiser's own or a fixed one when it
        // gives none; the source's constructor checks it.
        if (!m_synth.Create(sampleRate)) m_problem = m_synth.Message().empty() ? "No synthesiser" : m_synth.Message();
    }
    const std::string& Problem() const override { return m_problem; }
    uint8_t OutputChannels() const override { return 2; }
    void Send(uint32_t message) override { m_synth.Send(message); }
    void Reset() override { m_synth.Reset(); }
    bool Render(float* left, float* right, int frames) override { return m_synth.Render(left, right, frames); }

private:
    LPlatformMidiSynth m_synth;
    std::string m_problem;
};

// Loaded once per LOpenMidiSource; being atomic, it can be set while another thread opens a file.
std::atomic<LMidiInstrumentMaker> g_instrumentMaker{nullptr};

}  // namespace

std::unique_ptr<LMidiInstrument> LMakeGeneralMidiInstrument(int32_t sampleRate) {
    return std::make_unique<LGeneralMidiInstrument>(sampleRate);
}

void LSetMidiInstrumentMaker(LMidiInstrumentMaker maker) {
    g_instrumentMaker.store(maker);
}

LMidiSoundSource::LMidiSoundSource(std::unique_ptr<LMidiSequence> sequence, int trackIndex,
                                   std::unique_ptr<LMidiInstrument> instrument, int32_t sampleRate, uint8_t channels,
                                   bool allTracks, bool allNotesOff)
    : LSoundSourceBase(sampleRate, channels, kPeakBoundUnknown),
      m_sequence(std::move(sequence)),
      m_synth(std::move(instrument)),
      m_records(kRecordBatch),
      m_left(static_cast<size_t>(kMaxReadFrames)),
      m_right(static_cast<size_t>(kMaxReadFrames)) {
    if (!m_sequence) m_sequence = std::make_unique<LMidiSequence>();
    // m_soloTrack is set only for an index within the track list and only when allTracks is false.
    if (!allTracks && trackIndex >= 0 && size_t(trackIndex) < m_sequence->Tracks().size()) m_soloTrack = trackIndex;
    m_length = MsToFrames(m_sequence->LengthMs(), sampleRate);
    // The instrument is checked first, so its message wins over the rate and channel check; either
    // failure leaves an unsupported status and skips the Seek.
    if (!m_synth || !m_synth->Problem().empty()) {
        SetStatus(kSourceUnsupported, m_synth ? m_synth->Problem() : "No synthesiser");
        return;
    }
    if (sampleRate <= 0 || channels < 1 || channels > 2) {
        SetStatus(kSourceUnsupported, "The synthesiser renders one or two channels");
        return;
    }
    if (allNotesOff)
        for (uint32_t channel = 0; channel < 16; ++channel)
            m_synth->Send((0xB0 | channel) | 123u << 8);
    m_sequence->Seek(0);
}

LMidiSoundSource::~LMidiSoundSource() = default;

int64_t LMidiSoundSource::FrameOfTick(int64_t tick) const {
    const __int128 ns = m_sequence->TickToNs(tick);
    // Nearest frame in 128 bits: ns x rate / 1e9 rounded, so 1,000,000,000 ns at 44100 is frame
    // 44100.
    return static_cast<int64_t>((ns * SampleRate() + 500000000) / 1000000000);
}

void LMidiSoundSource::PullEventsUntil(int64_t end) {
    const int32_t rate = SampleRate();
    // Every event before the frame of the sequence's position has been
    // handed out, so the position has to reach the time of end.
    const int64_t endMs = (end * 1000 + rate - 1) / rate;
    // Each GetEvents call either consumes events or moves the position towards the window end, so
    // the loop ends.
    while (m_sequence->Position() < endMs) {
        const size_t n = m_sequence->GetEvents(m_records.data(), m_records.size(), endMs - m_sequence->Position());
        for (size_t i = 0; i < n; ++i) {
            const LMidiEventRecord& r = m_records[i];
            // Tempo and empty records are dropped; tempo already shapes FrameOfTick through the
            // sequence's map.
            if (r.kind != LMidiRecordKind::kChannel || !Plays(r.track)) continue;
            // An event whose frame has already passed is sent at the current frame.
            m_pending.push_back({std::max(FrameOfTick(r.tick), m_position), r.value});
        }
    }
}

void LMidiSoundSource::RenderInto(int32_t* samples, int64_t frames) {
    // Read passes at most kMaxReadFrames, the size of m_left and m_right.
    const int n = static_cast<int>(frames);
    if (!m_synth->Render(m_left.data(), m_right.data(), n)) {
        // A failed render gives silence for the piece rather than stale buffer contents.
        std::memset(samples, 0, sizeof(int32_t) * size_t(frames) * Channels());
        return;
    }
    auto convert = [](float v) {
        const float scaled =
            std::clamp(v * float(kSampleFullScale), -float(kPeakBoundUnknown), float(kPeakBoundUnknown));
        return static_cast<int32_t>(scaled);
    };
    if (Channels() == 2) {
        for (int i = 0; i < n; ++i) {
            samples[2 * i] = convert(m_left[size_t(i)]);
            samples[2 * i + 1] = convert(m_right[size_t(i)]);
        }
    } else {
        for (int i = 0; i < n; ++i)
            samples[i] = convert((m_left[size_t(i)] + m_right[size_t(i)]) * 0.5f);
    }
}

void LMidiSoundSource::Read(int32_t* samples, int64_t frames) {
    if (frames <= 0) return;
    const int ch = Channels();
    // Frames past the length, or every frame when the status is not OK, become silence, while
    // m_position still moves by all frames.
    const int64_t live = Status() == kSourceOk ? std::clamp<int64_t>(m_length - m_position, 0, frames) : 0;
    if (live > 0) PullEventsUntil(m_position + live);
    int64_t done = 0;
    while (done < live) {
        const int64_t now = m_position + done;
        // Messages due at or before the current frame are sent before the piece that starts there.
        while (!m_pending.empty() && m_pending.front().frame <= now) {
            m_synth->Send(m_pending.front().message);
            m_pending.pop_front();
        }
        int64_t until = live;
        // The piece ends at the next queued event's frame so that event goes out on time.
        if (!m_pending.empty()) until = std::min(until, m_pending.front().frame - m_position);
        const int64_t n = std::min(until - done, kMaxReadFrames);
        RenderInto(samples + done * ch, n);
        done += n;
    }
    std::memset(samples + live * ch, 0, sizeof(int32_t) * size_t(frames - live) * ch);
    m_position += frames;
}

void LMidiSoundSource::Seek(int64_t frame) {
    frame = std::max<int64_t>(frame, 0);
    const int32_t rate = SampleRate();
    // The same split as MsToFrames: frame 66150 at 44100 gives 1500 ms, floored.
    const int64_t ms = rate > 0 ? frame / rate * 1000 + (frame % rate) * 1000 / rate : 0;
    m_position = frame;
    m_pending.clear();
    m_sequence->Seek(ms);
    // The sequence moves even when the status is not OK; the instrument is touched only when it
    // is.
    if (Status() != kSourceOk) return;
    m_synth->Reset();
    // The state the channels would have had: programs, controllers, pitch
    // bends and pressures before the new position, in tick order.
    struct Earlier {
        int32_t tick;
        uint32_t message;
    };
    std::vector<Earlier> earlier;
    const auto& tracks = m_sequence->Tracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (!Plays(static_cast<int>(t))) continue;
        // Events before each track's cursor are those the sequence's Seek placed before the new
        // position.
        for (uint32_t i = 0; i < tracks[t].cursor; ++i) {
            const LMidiEvent& e = tracks[t].events[i];
            if (SetsChannelState(e))
                earlier.push_back({e.tick, e.status | uint32_t(e.data1) << 8 | uint32_t(e.data2) << 16});
        }
    }
    // Stable: events of one tick keep track order and, within a track, file order.
    std::stable_sort(earlier.begin(), earlier.end(),
                     [](const Earlier& a, const Earlier& b) { return a.tick < b.tick; });
    for (const Earlier& e : earlier)
        m_synth->Send(e.message);
}

LResult LOpenMidiSource(LSoundSource& out, const char* path, LTaskContext& task) {
    auto sequence = std::make_unique<LMidiSequence>();
    const LResult read = sequence->ReadFile(task, path);
    if (read != kLDone) {
        // A failed or cancelled read still leaves out holding a source, a null one carrying the
        // reason.
        out = LMakeNullSource(kSourceEmpty, read == kLCancelled ? "Cancelled" : LFailureText());
        return read;
    }
    const LMidiInstrumentMaker maker = g_instrumentMaker.load();
    std::unique_ptr<LMidiInstrument> instrument =
        maker ? maker(kMidiSourceRate) : LMakeGeneralMidiInstrument(kMidiSourceRate);
    out = LSoundSource(new LMidiSoundSource(std::move(sequence), 0, std::move(instrument), kMidiSourceRate,
                                            kMidiSourceChannels, true, false));
    if (out->Status() != kSourceOk)
        return LFailF("Cannot play the MIDI file \"%s\": %s", path, out->StatusDetail().c_str());
    return kLDone;
}
