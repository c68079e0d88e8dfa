/*
 * Turns LV2 instrument plug-ins into MIDI instruments. LPluginInstrument opens an LV2 instance and
 * queues the channel messages given to Send. In Render it hands those messages to the instance at
 * the start of each slice of at most 8192 frames, runs the instance and copies its output buffers.
 * LMissingInstrument keeps only a reason in Problem and renders nothing.
 * LMakeMidiInstrumentFromSettings builds the instrument the settings name through
 * LAudioUnitEffect::MakeInstrument, and falls back to the General MIDI synthesiser when the
 * setting is undefined or the instrument reports a problem; LInstallMidiInstruments registers that
 * maker.
 */
#include "audio/engine/plugin_instrument.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/plugin_effect.h"
#include "audio/formats/midi_sequence.h"
#include "foundation/debug_log.h"
#include "platform/lv2/lv2_host.h"

namespace {

constexpr uint32_t kInstrumentSliceFrames = 8192;
// Messages waiting for the next slice; a seek sends a channel's state again
// all at once, so there is room for many.
constexpr size_t kInstrumentQueueReserve = 4096;

// The bytes of a channel message as the wire has them; 0 for a system
// message, which instruments are not sent.
uint32_t MidiMessageBytes(uint32_t message, uint8_t (&bytes)[3]) {
    // The low byte is the status and the next two bytes are the data bytes, each masked to 7 bits.
    // For example, 0x403C90 gives 90 3C 40, and its size is 1 plus what LMidiDataBytes gives for
    // 0x90.
    const uint8_t status = message & 0xFF;
    bytes[0] = status;
    bytes[1] = (message >> 8) & 0x7F;
    bytes[2] = (message >> 16) & 0x7F;
    // Bytes below 0x80 are not status bytes and 0xF0 and above are system messages; both give 0,
    // and Render skips such messages without sending them.
    if (status < 0x80 || status >= 0xF0) return 0;
    return 1 + static_cast<uint32_t>(LMidiDataBytes(status));
}

// An instrument plug-in playing for a MIDI source.
class LPluginInstrument : public LMidiInstrument {
public:
    // A failure to open, or a plug-in without a MIDI input or an audio output, leaves m_problem
    // non-empty; Render then returns false, and LMakeMidiInstrumentFromSettings falls back on
    // seeing it.
    LPluginInstrument(const std::string& uri, int32_t sampleRate, std::shared_ptr<LPluginControls> controls)
        : m_controls(std::move(controls)) {
        m_queue.reserve(kInstrumentQueueReserve);
        if (!m_instance.Open(uri.c_str(), sampleRate, kInstrumentSliceFrames)) {
            m_problem = m_instance.Message();
        } else if (m_instance.Info().midiInputs == 0 || m_instance.Info().audioOutputs == 0) {
            m_problem = "The plug-in \"" + m_instance.Info().name + "\" is not an instrument";
        }
    }
    const std::string& Problem() const override { return m_problem; }
    // A plug-in with more than two outputs plays only its first two; a mono plug-in feeds both
    // sides (see Render).
    uint8_t OutputChannels() const override { return m_instance.Info().audioOutputs >= 2 ? 2 : 1; }
    void Send(uint32_t message) override { m_queue.push_back(message); }
    // Drops the sent and the unsent messages together and restarts the index, so that m_sent never
    // points past the queue.
    void Reset() override {
        m_queue.clear();
        m_sent = 0;
        m_instance.Reset();
    }
    // Renders in slices no larger than the size the instance was opened with; for example, 20000
    // frames run as 8192, 8192 and 3616. It returns false without writing when there is a problem
    // or frames is negative; 0 frames returns true at once.
    bool Render(float* left, float* right, int frames) override {
        if (!m_problem.empty() || frames < 0) return false;
        const bool stereo = OutputChannels() == 2;
        while (frames > 0) {
            const uint32_t n = std::min<uint32_t>(uint32_t(frames), kInstrumentSliceFrames);
            // Controls are read once per slice, so a change made from another thread takes effect
            // at the next slice boundary.
            for (size_t i = 0; i < m_controls->size; ++i)
                m_instance.SetControl(i, m_controls->values[i].load(std::memory_order_relaxed));
            // Every message waiting starts this slice; what the sequence
            // cannot hold starts the next one.
            for (uint8_t bytes[3]; m_sent < m_queue.size(); ++m_sent) {
                const uint32_t size = MidiMessageBytes(m_queue[m_sent], bytes);
                if (size != 0 && !m_instance.AddMidiEvent(0, bytes, size)) break;
            }
            // The queue is emptied only once every message was handed over; otherwise m_sent keeps
            // its place and the rest goes into later slices.
            if (m_sent == m_queue.size()) m_queue.clear(), m_sent = 0;
            m_instance.Run(n);
            std::memcpy(left, m_instance.OutputBuffer(0), n * sizeof(float));
            // For a mono plug-in, right gets a copy of output 0.
            std::memcpy(right, m_instance.OutputBuffer(stereo ? 1 : 0), n * sizeof(float));
            left += n, right += n, frames -= int(n);
        }
        return true;
    }

private:
    LLv2Instance m_instance;
    std::shared_ptr<LPluginControls> m_controls;
    std::vector<uint32_t> m_queue;
    size_t m_sent = 0;
    std::string m_problem;
};

// An instrument that cannot play, saying why.
class LMissingInstrument : public LMidiInstrument {
public:
    explicit LMissingInstrument(std::string problem)
        : m_problem(std::move(problem)) {}
    const std::string& Problem() const override { return m_problem; }
    uint8_t OutputChannels() const override { return 2; }
    void Send(uint32_t) override {}
    void Reset() override {}
    bool Render(float*, float*, int) override { return false; }

private:
    std::string m_problem;
};

}  // namespace

// Lists only LV2 plug-ins that are hostable, are instruments and have at least one MIDI input.
std::vector<LPluginRef> LListInstrumentPlugins() {
    std::vector<LPluginRef> list;
    for (const LLv2PluginInfo& info : LLv2ListPlugins())
        if (info.hostable && info.instrument && info.midiInputs > 0)
            list.push_back(LPluginRef::ForDescription(LDescriptionForLv2(info), info.uri));
    return list;
}

// The checks run in order, not a music device and then not installed; each failure gives an
// LMissingInstrument carrying that reason.
std::unique_ptr<LMidiInstrument> LAudioUnitEffect::MakeInstrument(int32_t sampleRate) {
    if (!IsMusicDevice()) return std::make_unique<LMissingInstrument>("The plug-in is not an instrument");
    if (!m_plugin->IsFound()) return std::make_unique<LMissingInstrument>("The instrument plug-in is not installed");
    // One that is installed but did not open says why when it is tried.
    const auto& plugin = static_cast<const LAudioUnitPlugin&>(*m_plugin);
    return std::make_unique<LPluginInstrument>(plugin.Lv2Uri(), sampleRate, m_controls);
}

// The channel count is read before the instrument is moved into the source, and the source is
// built with that count.
LSoundSource LAudioUnitEffect::MakeMidiSource(std::unique_ptr<LMidiSequence> sequence, int32_t sampleRate) {
    std::unique_ptr<LMidiInstrument> instrument = MakeInstrument(sampleRate);
    const uint8_t channels = instrument->OutputChannels();
    return LSoundSource(
        new LMidiSoundSource(std::move(sequence), 0, std::move(instrument), sampleRate, channels, true, false));
}

LPluginRef LReadMidiInstrumentSetting() {
    return LPluginRef::FromSettings(kMidiInstrumentPrefix);
}

bool LWriteMidiInstrumentSetting(const LPluginRef& plugin) {
    return plugin->SaveToSettings(kMidiInstrumentPrefix);
}

// An undefined setting goes straight to the General MIDI synthesiser without trying any plug-in.
std::unique_ptr<LMidiInstrument> LMakeMidiInstrumentFromSettings(int32_t sampleRate) {
    const LPluginRef plugin = LReadMidiInstrumentSetting();
    if (plugin->Type() == kLPluginUndefined) return LMakeGeneralMidiInstrument(sampleRate);
    LAudioUnitEffect host(plugin);
    std::unique_ptr<LMidiInstrument> instrument = host.MakeInstrument(sampleRate);
    if (instrument->Problem().empty()) return instrument;
    // The file still plays, with the synthesiser every system has.
    LDebugLog::Program().WriteF("MIDI instrument: %s; playing with the General MIDI synthesiser",
                                instrument->Problem().c_str());
    return LMakeGeneralMidiInstrument(sampleRate);
}

void LInstallMidiInstruments() {
    LSetMidiInstrumentMaker(&LMakeMidiInstrumentFromSettings);
}
