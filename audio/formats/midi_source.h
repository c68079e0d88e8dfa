// MIDI files (".mid", ".smf") as ordinary sound sources: LOpenMidiSource
// reads the file into an LMidiSequence and makes an LMidiSoundSource that
// plays the sequence through an instrument, rendering block by block on
// demand as interleaved internal samples. Each channel event is sent to the
// instrument at the frame its tick has on the sequence's tempo map; the
// length ends at the last event.
//
// The instrument is the platform's General MIDI synthesiser unless start-up
// installs a maker (LSetMidiInstrumentMaker): the plug-in host uses it to
// play MIDI files through the instrument plug-in the settings name.
//
// Callers: the open-by-type dispatch on the thread that loads files; the
// source is then read by one thread at a time (LSoundSource rules).
//
// A file that cannot be read yields the empty null source (status 1) with
// the reason as its detail; an instrument that cannot play (no SoundFont, a
// plug-in that refuses) gives a source of status 5 whose detail says why.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/formats/midi_sequence.h"
#include "audio/formats/sound_source.h"
#include "foundation/result.h"

class LTaskContext;

// The rate and channels of an opened MIDI file.
inline constexpr int32_t kMidiSourceRate = 44100;
inline constexpr uint8_t kMidiSourceChannels = 2;

// What a MIDI source plays through. Used by one thread at a time.
class LMidiInstrument {
public:
    virtual ~LMidiInstrument() = default;
    // Empty when the instrument plays; otherwise why not, in words for the
    // user.
    virtual const std::string& Problem() const = 0;
    // The channels it renders of its own: 1 or 2.
    virtual uint8_t OutputChannels() const = 0;
    // One channel message packed as status | data 1 << 8 | data 2 << 16,
    // heard from the next Render on. System messages are ignored.
    virtual void Send(uint32_t message) = 0;
    // Silences every voice at once and returns every channel to its
    // power-on state.
    virtual void Reset() = 0;
    // Renders frames frames of two channels (a one-channel instrument gives
    // both the same); false when it could not.
    virtual bool Render(float* left, float* right, int frames) = 0;
};

// The platform's General MIDI synthesiser at that rate (its Problem() says
// when it cannot be built).
std::unique_ptr<LMidiInstrument> LMakeGeneralMidiInstrument(int32_t sampleRate);

// Makes the instrument MIDI files play through at that rate; never null.
using LMidiInstrumentMaker = std::unique_ptr<LMidiInstrument> (*)(int32_t sampleRate);
// Installed once by start-up; null goes back to the General MIDI
// synthesiser.
void LSetMidiInstrumentMaker(LMidiInstrumentMaker maker);

class LMidiSoundSource : public LSoundSourceBase {
public:
    // Plays every track, or only the one of trackIndex (when it exists)
    // without allTracks. allNotesOff sends "all notes off" on the sixteen
    // channels first. An instrument that cannot play (or none) makes the
    // source report status 5.
    LMidiSoundSource(std::unique_ptr<LMidiSequence> sequence, int trackIndex,
                     std::unique_ptr<LMidiInstrument> instrument, int32_t sampleRate, uint8_t channels, bool allTracks,
                     bool allNotesOff);
    ~LMidiSoundSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    int64_t GetPosition() override { return m_position; }
    int64_t GetLength() override { return m_length; }
    // Continues from the tick the tempo map gives for the frame's time; the
    // programs, controllers and pitch bends set before it are sent again.
    void Seek(int64_t frame) override;

    const LMidiSequence& Sequence() const { return *m_sequence; }

private:
    struct Pending {
        int64_t frame;
        uint32_t message;
    };
    // Moves the events before frame end from the sequence to m_pending.
    void PullEventsUntil(int64_t end);
    int64_t FrameOfTick(int64_t tick) const;
    bool Plays(int track) const { return m_soloTrack < 0 || track == m_soloTrack; }
    void RenderInto(int32_t* samples, int64_t frames);

    std::unique_ptr<LMidiSequence> m_sequence;
    std::unique_ptr<LMidiInstrument> m_synth;
    int m_soloTrack = -1;
    int64_t m_position = 0;
    int64_t m_length = 0;
    std::deque<Pending> m_pending;
    std::vector<LMidiEventRecord> m_records;
    std::vector<float> m_left;
    std::vector<float> m_right;
};

// Opens the file into out: 0 opened, 1 cancelled by the task, 2 failed (the
// reason recorded, foundation/result.h, and in out's detail).
LResult LOpenMidiSource(LSoundSource& out, const char* path, LTaskContext& task);
