// Our stand-in for the platform's effect plug-ins, on LV2 through lilv: the
// list of installed plug-ins (found on LV2_PATH, or lilv's default path when
// it is not set), each plug-in's control input ports and factory presets, and
// one running plug-in instance that processes float audio in place of the
// platform's effect unit, or, for an instrument, turns MIDI events into float
// audio in place of the platform's music device.
//
// The plug-in world is read once, on first use, and again on LLv2Rescan; the
// queries may come from any thread (they share one lock). An LLv2Instance
// belongs to one thread at a time; it keeps the world it came from alive, so
// a rescan never pulls a running plug-in from under its user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct LLv2ControlPort {
    uint32_t index = 0;  // the plug-in's port index
    std::string symbol;
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
};

struct LLv2PluginInfo {
    std::string uri;
    std::string name;
    std::string maker;        // the author's name; empty when the plug-in gives none
    bool instrument = false;  // an instrument (a MIDI-driven synthesiser)
    // False when the plug-in has a port we cannot feed (old-style events,
    // CV, ...) that it does not mark optional, or needs a feature we do not
    // give; such a plug-in is listed but not run. Atom ports are fed: inputs
    // an empty event sequence (MIDI inputs the events added), outputs room.
    bool hostable = true;
    uint32_t audioInputs = 0;
    uint32_t audioOutputs = 0;
    uint32_t midiInputs = 0;                // atom sequence inputs that take MIDI events
    std::vector<LLv2ControlPort> controls;  // control inputs, in port order
};

struct LLv2Preset {
    std::string uri;
    std::string label;
};

// (port symbol, value) pairs, as a preset stores them.
using LLv2PortValues = std::vector<std::pair<std::string, float>>;

// Every installed plug-in with at least one audio output, sorted by name.
std::vector<LLv2PluginInfo> LLv2ListPlugins();
// The plug-in of that URI; false when it is not installed.
bool LLv2FindPlugin(const char* uri, LLv2PluginInfo& info);
// Drops what was read and reads the plug-in path again (LV2_PATH as it is now).
void LLv2Rescan();

// The plug-in's factory presets, sorted by label.
std::vector<LLv2Preset> LLv2ListPresets(const char* pluginUri);
// The control values of a preset; false when it names none.
bool LLv2ReadPreset(const char* presetUri, LLv2PortValues& values);

class LLv2Instance {
public:
    LLv2Instance();
    ~LLv2Instance();
    LLv2Instance(const LLv2Instance&) = delete;
    LLv2Instance& operator=(const LLv2Instance&) = delete;

    // Instantiates and activates the plug-in at that rate. Every control
    // input starts at its default; other control ports and optional ports
    // get buffers of their own. False when the
    // plug-in is missing, cannot be hosted or refuses; Message() says which.
    bool Open(const char* uri, double sampleRate, uint32_t maxFrames);
    bool IsOpen() const;
    const LLv2PluginInfo& Info() const;

    // Value of control input i (in Info().controls order).
    void SetControl(size_t i, float value);
    // Float buffers of maxFrames samples for each audio input and output.
    float* InputBuffer(uint32_t i);
    float* OutputBuffer(uint32_t i);
    // Adds one MIDI message (1 to 3 bytes) at that frame of the next Run to
    // the plug-in's first MIDI input; messages are added in frame order.
    // False when the plug-in takes no MIDI or the next Run's sequence is
    // full (what was added stays; the caller sends the rest with a later
    // Run).
    bool AddMidiEvent(uint32_t frame, const uint8_t* bytes, uint32_t size);
    // Runs one slice of at most maxFrames frames over those buffers; the
    // MIDI events added go to the plug-in with it, and are then gone.
    void Run(uint32_t frames);
    // Clears the plug-in's inner state (delay lines, filters, sounding
    // notes) by starting it afresh; the control values stay, MIDI events
    // not yet run are dropped. Allocates: not for the render path.
    void Reset();
    const std::string& Message() const { return m_message; }

private:
    struct Impl;
    bool Refuse(const char* what, const char* uri);

    std::unique_ptr<Impl> m_impl;
    std::string m_message;
};
