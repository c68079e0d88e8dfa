// The platform's General MIDI synthesiser: a software synthesiser playing a
// SoundFont, fed channel messages and asked for float audio block by block.
// The MIDI sound source (audio/formats/midi_source.h) is built on this
// layer; nothing else calls it.
//
// Without a SoundFont path the system's default GM SoundFont is used:
// "sounds/sf2/default-GM.sf2" (then ".sf3") in the folders of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
//
// One synthesiser is used by one thread at a time; several may live on
// different threads. Nothing throws; Create answers false with Message()
// saying why in words for the user. Reverb and chorus are off: the render
// is the dry sound of the instruments.
#pragma once

#include <cstdint>
#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

class LPlatformMidiSynth {
public:
    LPlatformMidiSynth() = default;
    ~LPlatformMidiSynth();
    LPlatformMidiSynth(const LPlatformMidiSynth&) = delete;
    LPlatformMidiSynth& operator=(const LPlatformMidiSynth&) = delete;

    // Builds the synthesiser at the rate with the SoundFont (null or empty:
    // the system's default GM SoundFont).
    bool Create(int32_t sampleRate, const char* soundFontPath = nullptr);
    bool IsCreated() const { return m_synth != nullptr; }

    // One channel message packed as status | data 1 << 8 | data 2 << 16.
    // System messages are ignored.
    void Send(uint32_t message);
    // Silences every voice at once and returns every channel to its power-on
    // state (programs, controllers, pitch bend).
    void Reset();

    // Renders frames frames of the two output channels.
    bool Render(float* left, float* right, int frames);

    const std::string& Message() const { return m_message; }
    const std::string& SoundFontPath() const { return m_soundFont; }

private:
    _fluid_hashtable_t* m_settings = nullptr;
    _fluid_synth_t* m_synth = nullptr;
    std::string m_soundFont;
    std::string m_message;
};

// The system's default GM SoundFont; "" when there is none.
std::string LFindDefaultSoundFont();
