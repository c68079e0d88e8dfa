// Instrument plug-ins (music devices): the installed LV2 instruments as
// plug-in descriptors of type 'aumu', and the instrument MIDI files play
// through. An LAudioUnitEffect over an instrument's descriptor makes MIDI
// sources of its own (LAudioUnitEffect::MakeMidiSource); start-up installs
// LInstallMidiInstruments so that the MIDI files the user opens play
// through the instrument the settings name, under the key prefix
// kMidiInstrumentPrefix of section "Settings" (the descriptor's own keys),
// or through the General MIDI synthesiser when they name none.
//
// An instrument runs on the thread reading its source; the effect that made
// it may still move its parameters from another thread (they are atomic).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/engine/plugin_descriptor.h"
#include "audio/formats/midi_source.h"

inline constexpr const char* kMidiInstrumentPrefix = "MidiInstrument";

// The installed instruments that can run here (a MIDI input and audio
// outputs), each as a looked-up descriptor, in name order.
std::vector<LPluginRef> LListInstrumentPlugins();

// The instrument the settings name for MIDI files (undefined: the General
// MIDI synthesiser), and storing another (an undefined descriptor chooses
// the synthesiser again).
LPluginRef LReadMidiInstrumentSetting();
bool LWriteMidiInstrumentSetting(const LPluginRef& plugin);

// The instrument for MIDI files at that rate: the one the settings name
// when it is installed and starts, else (its reason in the debug log) the
// General MIDI synthesiser.
std::unique_ptr<LMidiInstrument> LMakeMidiInstrumentFromSettings(int32_t sampleRate);

// Start-up: MIDI files play through LMakeMidiInstrumentFromSettings.
void LInstallMidiInstruments();
