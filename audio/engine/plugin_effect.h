// The plug-in effect host: LAudioUnitEffect is an effect of the processing
// chain that runs one plug-in named by a descriptor (plugin_descriptor.h). On
// this system the plug-ins are LV2 plug-ins reached through platform/lv2; the
// plug-in's parameters are its control inputs, its factory presets are its LV2
// presets, and the presets the user saves are ".aupreset" files (an XML
// property list naming the plug-in and holding its parameter values) in the
// presets folder below $XDG_DATA_HOME.
//
// Apply wraps a source in an LAudioUnitEffectSource that converts the audio
// to float (sample x 2^-19), runs the plug-in in slices of at most 8192
// frames and converts back (float x 524288 truncated). A plug-in with one
// audio input and output runs once per channel; one whose inputs and outputs
// match the source's channels runs once. The sources read the effect's
// parameter values as they change, so moving a parameter is heard at the
// next slice.
//
// An instrument plug-in (a music device, plugin_instrument.h) takes MIDI
// rather than audio: Apply gives its input back, and MakeMidiSource plays a
// MIDI sequence through it.
//
// An effect whose plug-in is not installed has no name, parameters or
// presets, gives its input back from Apply, and saves the settings it was
// loaded with unchanged, so a later run where the plug-in is installed finds
// them again.
//
// Effects are used by one thread at a time (the window that edits them); a
// source runs on the audio thread and shares only the parameter values,
// which are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/core/sound_effect.h"
#include "audio/engine/plugin_descriptor.h"
#include "audio/formats/midi_source.h"
#include "platform/lv2/lv2_host.h"

inline constexpr uint16_t kEffectBaseChunkId = 4096;
inline constexpr uint16_t kEffectClassInfoChunkId = 8197;
inline constexpr uint16_t kEffectPresetNumberChunkId = 8198;
inline constexpr uint16_t kEffectPresetNameChunkId = 8199;

// The longest preset name the program accepts.
inline constexpr size_t kPresetNameMaxLength = 27;

// The installed effect plug-ins (with audio in and out, hostable, not
// instruments), each as a looked-up descriptor, in name order.
std::vector<LPluginRef> LListEffectPlugins();

// A preset: a name, the plug-in it belongs to and, for a class-info preset,
// the property list of its parameter values (empty otherwise).
struct LAudioUnitPreset {
    std::string name;
    LPluginRef plugin;
    std::string classInfo;
};
using LAudioUnitPresetRef = std::shared_ptr<LAudioUnitPreset>;

// The property list of a preset file: the plug-in's description and URI and
// the values by port symbol.
std::string LMakeClassInfo(const LAudioUnitPlugin& plugin, const LLv2PortValues& values);
// Reads one back; false when it is not such a property list.
bool LParseClassInfo(const std::string& data, LAudioUnitDescription& description, std::string& lv2Uri,
                     LLv2PortValues& values);

// Why a preset name cannot be used, in the order the name prompt checks.
enum LPresetNameCheck {
    kPresetNameOk = 0,
    kPresetNameInvalidCharacters,  // cleaned holds the suggested name
    kPresetNameEmpty,              // empty or only spaces
    kPresetNameTooLong,            // 28 characters or more
};
LPresetNameCheck LCheckPresetName(const char* name, std::string& cleaned);

// Parameter values shared between an effect and its sources.
struct LPluginControls {
    explicit LPluginControls(size_t count)
        : values(new std::atomic<float>[count]),
          size(count) {}
    std::unique_ptr<std::atomic<float>[]> values;
    size_t size;
};

// The presets folder for a component name (see GetPresetsFolder); made
// when missing. False (folder empty) when it cannot be made.
bool LPresetsFolderFor(const std::string& componentName, std::string& folder);

class LAudioUnitEffect : public LSoundEffect {
public:
    // Opens the plug-in when the descriptor is an Audio Unit descriptor.
    explicit LAudioUnitEffect(const LPluginRef& plugin);
    ~LAudioUnitEffect() override;

    void Apply(LSoundSource& output, const LSoundSource& input) override;
    // The component name ("maker: name"); empty without a plug-in.
    void GetName(std::string& name) override;
    int32_t Reserved5() override { return 32766; }
    LSoundEffect* Clone() override;
    bool Reserved7() override { return true; }
    int32_t GetParameterCount() override;
    // Parameter i = minimum + fraction x (maximum - minimum).
    void SetParameterFraction(int32_t i, float fraction) override;
    void SaveSettings(LChunkWriter& writer) override;
    void LoadSettings(LChunkCursor& cursor) override;
    // From the cursor's current chunk on, one chunk each: the description
    // (then the URI chunk when one follows), the class info, a preset number
    // (that factory preset is selected) and a preset name.
    void LoadSettingsSequence(LChunkCursor& cursor) override;
    int32_t Reserved14() override { return 32767; }
    int32_t Reserved15() override { return 1; }
    void Reserved18(int32_t* a, int32_t* b) override;
    int32_t GetPresetCount() override;
    void GetPresetName(int32_t n, std::string& name) override;
    void SelectPreset(int32_t n) override { SelectFactoryPreset(n); }
    // The present factory preset number, -1 when none.
    int32_t GetCurrentPreset() override { return m_presentPreset; }

    bool IsOpen() const { return m_open; }
    const LPluginRef& Plugin() const { return m_plugin; }
    uint32_t PluginType() const { return m_plugin->Type(); }
    bool IsMusicDevice() const { return m_plugin->IsMusicDevice(); }
    // A MIDI source playing the whole sequence through this instrument at
    // the rate, with the channels of its output (two at most). Any other
    // effect, or an instrument that does not start, gives a source of
    // status 5 saying why.
    LSoundSource MakeMidiSource(std::unique_ptr<LMidiSequence> sequence, int32_t sampleRate = kMidiSourceRate);
    // A running instance of this instrument at the rate, with the effect's
    // parameter values as they are and as they change; its Problem() says
    // why when it cannot play.
    std::unique_ptr<LMidiInstrument> MakeInstrument(int32_t sampleRate);
    uint32_t InputElements() const { return m_open ? m_info.audioInputs : 0; }
    uint32_t OutputElements() const { return m_open ? m_info.audioOutputs : 0; }
    // The port behind parameter i (name, range, default); null when none.
    const LLv2ControlPort* GetParameterInfo(int32_t i) const;
    std::string GetParameterName(int32_t i) const;
    float GetParameterValue(int32_t i) const;
    // Sets parameter i to a value (clamped to its range). A changed
    // parameter leaves the factory preset, so the number becomes -1.
    void SetParameterValue(int32_t i, float value);

    bool SelectFactoryPreset(int32_t n);
    // The current preset: the stored one while the values still match it
    // (it keeps its name), else a fresh unnamed one of the present values.
    LAudioUnitPresetRef CurrentPreset();
    // Applies a class-info preset of this plug-in; false for any other.
    bool ApplyPreset(const LAudioUnitPresetRef& preset);
    bool BelongsHere(const LAudioUnitPreset& preset) const;

    // The folder of this plug-in's presets, made when missing: the base
    // folder "Audio/Presets" of $XDG_DATA_HOME, then folders named after the
    // maker and the plug-in when the component name has both (each through
    // the file-name sanitiser). False (folder empty) when a folder cannot be
    // made or is not a folder.
    bool GetPresetsFolder(std::string& folder);
    // Writes the current preset as "<name>.aupreset"; refused when the name
    // is not a valid preset name, the folder is missing or the file exists.
    bool SavePresetFile(const char* name);
    // True when the file is gone afterwards (also when it never was).
    bool DeletePresetFile(const char* name);
    // This plug-in's presets in the folder, by name; the number kept.
    size_t EnumeratePresets(std::vector<LAudioUnitPresetRef>& out);

    void SetSelectedPresetFlag(int8_t flag) { m_selectedPresetFlag = flag; }
    int8_t SelectedPresetFlag() const { return m_selectedPresetFlag; }
    void SetPresetName(const char* name) { m_presetName = name ? name : ""; }
    const std::string& PresetName() const { return m_presetName; }
    void SetSecondFlag(uint8_t flag) { m_secondFlag = flag; }
    uint8_t SecondFlag() const { return m_secondFlag; }

private:
    void Open();
    void Close();
    LLv2PortValues CurrentValues() const;
    bool ApplyValues(const LLv2PortValues& values);
    // Stores a finite value clamped to the port's range; false for no such
    // port or a value that is not finite.
    bool StoreParameterValue(int32_t i, float value);
    LAudioUnitPresetRef FreshPreset() const;
    // Steps shared by the two settings loaders; each also keeps what it read
    // for a plug-in that is not here.
    void OpenDescribed(const LAudioUnitDescription& description, const std::string& uri);
    void TakeClassInfo(const std::vector<uint8_t>& data);
    void TakePresetNumber();
    void TakePresetName(const char* name);

    LPluginRef m_plugin;
    uint8_t m_secondFlag = 0;
    bool m_open = false;
    LLv2PluginInfo m_info;
    std::vector<LLv2Preset> m_factoryPresets;
    std::shared_ptr<LPluginControls> m_controls;
    int8_t m_selectedPresetFlag = 0;
    std::string m_presetName;
    int32_t m_presentPreset = -1;
    LAudioUnitPresetRef m_currentPreset;
    // Settings loaded for a plug-in that is not here, written back as read.
    std::vector<uint8_t> m_keptClassInfo;
    bool m_hasKeptPreset = false;
    uint32_t m_keptPresetNumber = 0;
    std::string m_keptPresetName;
};

// The source an LAudioUnitEffect gives: the inner source through the plug-in.
class LAudioUnitEffectSource : public LSoundSourceFilter {
public:
    LAudioUnitEffectSource(const LSoundSource& inner, const std::string& uri,
                           std::shared_ptr<LPluginControls> controls);
    ~LAudioUnitEffectSource() override;

    void Read(int32_t* samples, int64_t frames) override;
    void Seek(int64_t frame) override;

private:
    void RunSlice(int32_t* samples, uint32_t frames);

    std::vector<std::unique_ptr<LLv2Instance>> m_instances;
    std::shared_ptr<LPluginControls> m_controls;
    bool m_perChannel = false;
    std::vector<int32_t> m_inputBlock;  // channels x 8192 samples
    std::vector<float> m_floatBlock;    // channels x 8192 samples
};
