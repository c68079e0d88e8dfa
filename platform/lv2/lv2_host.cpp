/*
 * Finds the installed LV2 plug-ins through lilv, describes their ports and presets, and hosts one
 * running plug-in per LLv2Instance. One Lv2World, built lazily and held in a shared_ptr behind a
 * single mutex, answers every query; LLv2Rescan drops it and the next call builds a new one, while
 * each open instance keeps its own reference to the world it came from. Open sorts ports by the
 * same rules as Describe, gives every port a buffer and starts the instance; AddMidiEvent then
 * fills the MIDI sequence, Run processes one slice and empties the atom buffers, and Reset starts
 * a fresh instance on the same buffers. The URI map is the only host feature offered, and its
 * numbers are shared by the whole process.
 */
#include "platform/lv2/lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The URI-to-number map that hosts hand to plug-ins asking for it; numbers
// stay valid for the whole run, as the map's users expect.
struct Lv2UridTable {
    std::mutex lock;
    // Index i holds the URI numbered i + 1; entries are never removed, so a number stays valid for
    // the whole run.
    std::vector<std::string> uris;
};

Lv2UridTable& UridTable() {
    static Lv2UridTable table;
    return table;
}

// Looks the URI up by linear search under the table's lock, so any thread may call it. Numbers
// start at 1, so 0 is never returned: the first URI gets 1, the second new URI 2, and a repeat
// gets its old number.
LV2_URID MapLv2Uri(LV2_URID_Map_Handle, const char* uri) {
    Lv2UridTable& table = UridTable();
    std::lock_guard<std::mutex> hold(table.lock);
    for (size_t i = 0; i < table.uris.size(); ++i)
        if (table.uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    table.uris.emplace_back(uri);
    return static_cast<LV2_URID>(table.uris.size());
}

LV2_URID_Map g_uridMap = {nullptr, MapLv2Uri};
LV2_Feature g_uridFeature = {LV2_URID__map, &g_uridMap};
// Null-terminated, as lilv expects; every instance is offered only the URI map.
const LV2_Feature* const g_features[] = {&g_uridFeature, nullptr};

// The room each atom port gets for one slice: an input sequence holds
// about 1300 MIDI messages.
constexpr uint32_t kAtomBufferBytes = 32768;

// Takes ownership of a node that lilv returns to the caller and frees it; a null node gives "".
std::string TakeLv2NodeText(LilvNode* node) {
    std::string text = node ? lilv_node_as_string(node) : "";
    lilv_node_free(node);
    return text;
}

// One reading of the plug-in path with the vocabulary the queries use.
struct Lv2World {
    LilvWorld* world = nullptr;
    LilvNode* audioPort = nullptr;
    LilvNode* controlPort = nullptr;
    LilvNode* inputPort = nullptr;
    LilvNode* outputPort = nullptr;
    LilvNode* atomPort = nullptr;
    LilvNode* midiEvent = nullptr;
    LilvNode* optional = nullptr;
    LilvNode* instrument = nullptr;
    LilvNode* preset = nullptr;
    LilvNode* label = nullptr;
    LilvNode* port = nullptr;
    LilvNode* symbol = nullptr;
    LilvNode* value = nullptr;

    // Reads every plug-in description on the search path once; the nodes are built once here so
    // that the queries do not create them again.
    Lv2World() {
        world = lilv_world_new();
        lilv_world_load_all(world);
        audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
        controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
        inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
        outputPort = lilv_new_uri(world, LV2_CORE__OutputPort);
        atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
        midiEvent = lilv_new_uri(world, LV2_MIDI__MidiEvent);
        optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
        instrument = lilv_new_uri(world, LV2_CORE__InstrumentPlugin);
        preset = lilv_new_uri(world, LV2_PRESETS__Preset);
        label = lilv_new_uri(world, LILV_NS_RDFS "label");
        port = lilv_new_uri(world, LV2_CORE__port);
        symbol = lilv_new_uri(world, LV2_CORE__symbol);
        value = lilv_new_uri(world, LV2_PRESETS__value);
    }
    ~Lv2World() {
        for (LilvNode* node : {audioPort, controlPort, inputPort, outputPort, atomPort, midiEvent, optional, instrument,
                               preset, label, port, symbol, value})
            lilv_node_free(node);
        lilv_world_free(world);
    }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // A null pointer when the URI cannot be made into a node or no installed plug-in has it.
    const LilvPlugin* Find(const char* uri) const {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* plugin = node ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node) : nullptr;
        lilv_node_free(node);
        return plugin;
    }

    // Any required feature other than urid:map makes the plug-in unhostable, since g_features
    // supplies nothing else.
    bool CanSupply(const LilvPlugin* plugin) const {
        bool ok = true;
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        LILV_FOREACH(nodes, it, required)
        if (std::strcmp(lilv_node_as_uri(lilv_nodes_get(required, it)), LV2_URID__map) != 0) ok = false;
        lilv_nodes_free(required);
        return ok;
    }

    // Resets info first, so nothing from an earlier plug-in is left behind. Ports are counted and
    // classified in index order, and Open relies on the same order and rules.
    void Describe(const LilvPlugin* plugin, LLv2PluginInfo& info) const {
        info = {};
        info.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
        info.name = TakeLv2NodeText(lilv_plugin_get_name(plugin));
        info.maker = TakeLv2NodeText(lilv_plugin_get_author_name(plugin));
        const LilvNode* classUri = lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin));
        // The plug-in counts as an instrument only when its own class is InstrumentPlugin;
        // subclasses of it do not match.
        info.instrument = classUri && lilv_node_equals(classUri, instrument);
        info.hostable = CanSupply(plugin);
        const uint32_t n = lilv_plugin_get_num_ports(plugin);
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* p = lilv_plugin_get_port_by_index(plugin, i);
            const bool in = lilv_port_is_a(plugin, p, inputPort);
            // A port that is neither an input nor typed is counted as an output, since in is false
            // for it.
            if (lilv_port_is_a(plugin, p, audioPort)) {
                (in ? info.audioInputs : info.audioOutputs) += 1;
            } else if (lilv_port_is_a(plugin, p, controlPort)) {
                // Control outputs are left out of controls; Open connects them to a slice of the
                // spare area.
                if (!in) continue;
                LLv2ControlPort control;
                control.index = i;
                control.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, p));
                control.name = TakeLv2NodeText(lilv_port_get_name(plugin, p));
                // lilv hands back the range nodes for the caller to free. A missing minimum or
                // maximum keeps the struct defaults 0 and 1, and a missing default falls back to
                // the minimum.
                LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
                lilv_port_get_range(plugin, p, &def, &min, &max);
                if (min) control.minimum = lilv_node_as_float(min);
                if (max) control.maximum = lilv_node_as_float(max);
                control.defaultValue = def ? lilv_node_as_float(def) : control.minimum;
                lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);
                info.controls.push_back(std::move(control));
            } else if (lilv_port_is_a(plugin, p, atomPort)) {
                // Non-MIDI atom inputs and all atom outputs stay hostable, because Open still
                // gives them buffers.
                if (in && lilv_port_supports_event(plugin, p, midiEvent)) info.midiInputs += 1;
            } else if (!lilv_port_has_property(plugin, p, optional)) {
                // Any other port type (CV, old-style events) that is not marked connectionOptional
                // blocks hosting.
                info.hostable = false;
            }
        }
    }
};

// The shared_ptr lets an open instance outlive a rescan: resetting it here only drops the holder's
// reference.
struct Lv2WorldHolder {
    std::mutex lock;
    std::shared_ptr<Lv2World> world;
};

Lv2WorldHolder& Lv2Holder() {
    static Lv2WorldHolder holder;
    return holder;
}

// The current world; the caller holds Lv2Holder().lock.
const std::shared_ptr<Lv2World>& CurrentLv2World() {
    Lv2WorldHolder& holder = Lv2Holder();
    // Builds the world on first use, and again after a rescan.
    if (!holder.world) holder.world = std::make_shared<Lv2World>();
    return holder.world;
}

}  // namespace

std::vector<LLv2PluginInfo> LLv2ListPlugins() {
    std::lock_guard<std::mutex> hold(Lv2Holder().lock);
    const Lv2World& w = *CurrentLv2World();
    std::vector<LLv2PluginInfo> list;
    const LilvPlugins* plugins = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH(plugins, it, plugins) {
        LLv2PluginInfo info;
        w.Describe(lilv_plugins_get(plugins, it), info);
        // Plug-ins without audio outputs are left out of the list; LLv2FindPlugin still describes
        // them.
        if (info.audioOutputs > 0) list.push_back(std::move(info));
    }
    // Ties on name are broken by URI, so the order stays the same from one call to the next.
    std::sort(list.begin(), list.end(), [](const LLv2PluginInfo& a, const LLv2PluginInfo& b) {
        return a.name != b.name ? a.name < b.name : a.uri < b.uri;
    });
    return list;
}

bool LLv2FindPlugin(const char* uri, LLv2PluginInfo& info) {
    std::lock_guard<std::mutex> hold(Lv2Holder().lock);
    const Lv2World& w = *CurrentLv2World();
    // A null or empty URI counts as not installed.
    const LilvPlugin* plugin = uri && *uri ? w.Find(uri) : nullptr;
    if (!plugin) return false;
    w.Describe(plugin, info);
    return true;
}

void LLv2Rescan() {
    std::lock_guard<std::mutex> hold(Lv2Holder().lock);
    // Only drops the world; the path is read again by the next query or Open, under the LV2_PATH
    // in force then.
    Lv2Holder().world.reset();
}

std::vector<LLv2Preset> LLv2ListPresets(const char* pluginUri) {
    std::lock_guard<std::mutex> hold(Lv2Holder().lock);
    const Lv2World& w = *CurrentLv2World();
    std::vector<LLv2Preset> list;
    const LilvPlugin* plugin = pluginUri && *pluginUri ? w.Find(pluginUri) : nullptr;
    if (!plugin) return list;
    LilvNodes* presets = lilv_plugin_get_related(plugin, w.preset);
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        // Preset labels usually live in separate data files, so the preset's resource is loaded
        // before its label is read.
        lilv_world_load_resource(w.world, preset);
        LLv2Preset entry;
        entry.uri = lilv_node_as_uri(preset);
        entry.label = TakeLv2NodeText(lilv_world_get(w.world, preset, w.label, nullptr));
        // A preset without a label is shown by its URI.
        if (entry.label.empty()) entry.label = entry.uri;
        list.push_back(std::move(entry));
    }
    lilv_nodes_free(presets);
    std::sort(list.begin(), list.end(), [](const LLv2Preset& a, const LLv2Preset& b) {
        return a.label != b.label ? a.label < b.label : a.uri < b.uri;
    });
    return list;
}

bool LLv2ReadPreset(const char* presetUri, LLv2PortValues& values) {
    // Cleared before the lock is taken, so a false return always leaves values empty.
    values.clear();
    std::lock_guard<std::mutex> hold(Lv2Holder().lock);
    const Lv2World& w = *CurrentLv2World();
    LilvNode* preset = presetUri && *presetUri ? lilv_new_uri(w.world, presetUri) : nullptr;
    if (!preset) return false;
    lilv_world_load_resource(w.world, preset);
    LilvNodes* ports = lilv_world_find_nodes(w.world, preset, w.port, nullptr);
    LILV_FOREACH(nodes, it, ports) {
        const LilvNode* port = lilv_nodes_get(ports, it);
        LilvNode* symbol = lilv_world_get(w.world, port, w.symbol, nullptr);
        LilvNode* value = lilv_world_get(w.world, port, w.value, nullptr);
        // Integer values are accepted as well and are read as floats; ports without a symbol or
        // numeric value are skipped.
        if (symbol && value && (lilv_node_is_float(value) || lilv_node_is_int(value)))
            values.emplace_back(lilv_node_as_string(symbol), lilv_node_as_float(value));
        lilv_node_free(symbol), lilv_node_free(value);
    }
    lilv_nodes_free(ports);
    lilv_node_free(preset);
    // False also when the preset exists but holds no numeric port values.
    return !values.empty();
}

struct LLv2Instance::Impl {
    std::shared_ptr<Lv2World> world;
    const LilvPlugin* plugin = nullptr;
    double sampleRate = 0;
    LilvInstance* instance = nullptr;
    LLv2PluginInfo info;
    // The size of every audio and spare slice; Run clamps to it.
    uint32_t maxFrames = 0;
    std::vector<float> controls;  // one per control input
    std::vector<float> spare;     // control outputs and optional ports
    std::vector<std::vector<float>> inputs, outputs;
    // One buffer of kAtomBufferBytes per atom port, 8-byte aligned as atoms
    // must be; the MIDI messages go to the first input that takes them.
    std::vector<std::vector<uint64_t>> atomInputs, atomOutputs;
    // The first atom input that takes MIDI; null when the plug-in has none, so AddMidiEvent
    // refuses.
    LV2_Atom_Sequence* midiInput = nullptr;
    // Mapped with the process-wide table, so they match what the plug-in gets from its own map
    // calls.
    LV2_URID sequenceType = 0, chunkType = 0, midiType = 0;
    // Indexed by port index; Start connects each entry to the port of the same number.
    std::vector<void*> portBuffers;  // where each port is connected

    // Empty input sequences, and output room as a chunk of the whole
    // buffer, as the plug-in expects them before each run.
    void ClearAtoms() {
        // An empty sequence holds only its 8-byte body header; the plug-in reads the events that
        // follow it.
        for (auto& buffer : atomInputs) {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
            sequence->atom.type = sequenceType;
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
        for (auto& buffer : atomOutputs) {
            auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
            atom->type = chunkType;
            // Output atoms announce the free room after their header as their size, which the
            // plug-in may fill and overwrite.
            atom->size = kAtomBufferBytes - sizeof(LV2_Atom);
        }
    }

    // A new instance on the same buffers, activated; false when refused.
    bool Start() {
        // Any running instance is freed first, so Start also serves as a restart on the same
        // buffers.
        Stop();
        {
            // Instantiation reads the shared world, so it runs under the same lock as the queries.
            std::lock_guard<std::mutex> hold(Lv2Holder().lock);
            instance = lilv_plugin_instantiate(plugin, sampleRate, g_features);
        }
        if (!instance) return false;
        // The atom buffers are reset before connecting, so a restart drops MIDI events not yet
        // run.
        ClearAtoms();
        for (uint32_t i = 0; i < portBuffers.size(); ++i)
            lilv_instance_connect_port(instance, i, portBuffers[i]);
        lilv_instance_activate(instance);
        return true;
    }
    void Stop() {
        if (!instance) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        instance = nullptr;
    }
    ~Impl() { Stop(); }
};

LLv2Instance::LLv2Instance() = default;
LLv2Instance::~LLv2Instance() = default;

// Always false, so that callers can return it directly; a null URI is quoted as empty.
bool LLv2Instance::Refuse(const char* what, const char* uri) {
    m_message = std::string(what) + " \"" + (uri ? uri : "") + "\"";
    return false;
}

bool LLv2Instance::Open(const char* uri, double sampleRate, uint32_t maxFrames) {
    // Whatever was open is closed first, so a failed Open leaves IsOpen false with the reason in
    // Message.
    m_impl.reset();
    m_message.clear();
    auto impl = std::make_unique<Impl>();
    impl->sampleRate = sampleRate;
    impl->maxFrames = maxFrames;
    {
        std::lock_guard<std::mutex> hold(Lv2Holder().lock);
        // The copy keeps this world alive for the instance, even after a later rescan.
        impl->world = CurrentLv2World();
        const Lv2World& w = *impl->world;
        impl->plugin = uri && *uri ? w.Find(uri) : nullptr;
        if (!impl->plugin) return Refuse("The plug-in is not installed", uri);
        w.Describe(impl->plugin, impl->info);
        if (!impl->info.hostable) return Refuse("The plug-in needs a port or feature this program cannot supply", uri);
        const uint32_t portCount = lilv_plugin_get_num_ports(impl->plugin);
        impl->controls.resize(impl->info.controls.size());
        // One maxFrames slice per port, zeroed: for example 10 ports at 512 frames give 5120
        // floats, with port i at offset i * 512.
        impl->spare.assign(static_cast<size_t>(portCount) * maxFrames, 0.0f);
        impl->inputs.assign(impl->info.audioInputs, std::vector<float>(maxFrames));
        impl->outputs.assign(impl->info.audioOutputs, std::vector<float>(maxFrames));
        // Everything but the audio and control inputs gets a buffer of its
        // own (the spare area holds one slice per port), so no port dangles.
        for (uint32_t i = 0; i < portCount; ++i)
            impl->portBuffers.push_back(&impl->spare[size_t(i) * maxFrames]);
        // Control inputs are connected straight to controls, so SetControl takes effect at the
        // next Run.
        for (size_t c = 0; c < impl->info.controls.size(); ++c) {
            impl->controls[c] = impl->info.controls[c].defaultValue;
            impl->portBuffers[impl->info.controls[c].index] = &impl->controls[c];
        }
        // Audio buffers are handed out in port order; the counts match because Describe classified
        // the same ports the same way.
        uint32_t in = 0, out = 0;
        for (uint32_t i = 0; i < portCount; ++i) {
            const LilvPort* p = lilv_plugin_get_port_by_index(impl->plugin, i);
            const bool input = lilv_port_is_a(impl->plugin, p, w.inputPort);
            if (lilv_port_is_a(impl->plugin, p, w.audioPort)) {
                impl->portBuffers[i] = input ? impl->inputs[in++].data() : impl->outputs[out++].data();
            } else if (lilv_port_is_a(impl->plugin, p, w.atomPort)) {
                auto& buffers = input ? impl->atomInputs : impl->atomOutputs;
                // 32768 bytes as 4096 uint64_t values, which gives the 8-byte alignment the atoms
                // need.
                buffers.emplace_back(kAtomBufferBytes / sizeof(uint64_t));
                impl->portBuffers[i] = buffers.back().data();
                // Only the first MIDI input is fed; any others get empty sequences.
                if (input && !impl->midiInput && lilv_port_supports_event(impl->plugin, p, w.midiEvent))
                    impl->midiInput = reinterpret_cast<LV2_Atom_Sequence*>(buffers.back().data());
            }
        }
    }
    // Mapped outside the holder's lock, since MapLv2Uri has a lock of its own.
    impl->sequenceType = MapLv2Uri(nullptr, LV2_ATOM__Sequence);
    impl->chunkType = MapLv2Uri(nullptr, LV2_ATOM__Chunk);
    impl->midiType = MapLv2Uri(nullptr, LV2_MIDI__MidiEvent);
    // impl is moved into m_impl only on success, so a refused plug-in leaves nothing open.
    if (!impl->Start()) return Refuse("The plug-in refused to start", uri);
    m_impl = std::move(impl);
    return true;
}

bool LLv2Instance::IsOpen() const {
    return m_impl != nullptr;
}

const LLv2PluginInfo& LLv2Instance::Info() const {
    // A closed instance gives an empty description, so the reference stays valid.
    static const LLv2PluginInfo none;
    return m_impl ? m_impl->info : none;
}

void LLv2Instance::SetControl(size_t i, float value) {
    // Out-of-range indexes and calls on a closed instance are ignored.
    if (m_impl && i < m_impl->controls.size()) m_impl->controls[i] = value;
}

float* LLv2Instance::InputBuffer(uint32_t i) {
    return m_impl && i < m_impl->inputs.size() ? m_impl->inputs[i].data() : nullptr;
}

float* LLv2Instance::OutputBuffer(uint32_t i) {
    return m_impl && i < m_impl->outputs.size() ? m_impl->outputs[i].data() : nullptr;
}

bool LLv2Instance::AddMidiEvent(uint32_t frame, const uint8_t* bytes, uint32_t size) {
    LV2_Atom_Sequence* sequence = m_impl ? m_impl->midiInput : nullptr;
    // Messages longer than 3 bytes are refused, which keeps each event at 24 bytes or less.
    if (!sequence || !bytes || size == 0 || size > 3) return false;
    // Sequence size counts the body header and the events, so on an empty sequence used is 8 + 8 =
    // 16 bytes.
    const uint32_t used = sizeof(LV2_Atom) + sequence->atom.size;
    // Event header plus message, padded to 8: a 3-byte message needs pad(16 + 3) = 24, so an empty
    // buffer holds (32768 - 16) / 24 = 1364 of them.
    const uint32_t needed = lv2_atom_pad_size(sizeof(LV2_Atom_Event) + size);
    // Written as a subtraction, because used never exceeds the buffer, while used + needed could
    // be compared wrongly only by overflow.
    if (needed > kAtomBufferBytes - used) return false;
    auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(sequence) + used);
    // Frames past the slice are pulled back to its last frame; events are appended as given, so
    // frame order is the caller's job.
    event->time.frames = std::min(frame, m_impl->maxFrames - 1);
    event->body.type = m_impl->midiType;
    event->body.size = size;
    std::memcpy(event + 1, bytes, size);
    // Grows by the padded size, so the next event starts on an 8-byte boundary.
    sequence->atom.size += needed;
    return true;
}

void LLv2Instance::Run(uint32_t frames) {
    if (!m_impl || !m_impl->instance) return;
    // Frames are clamped to maxFrames, the size of every connected buffer.
    lilv_instance_run(m_impl->instance, std::min(frames, m_impl->maxFrames));
    // Events are consumed by this run: the input sequences are emptied and the output room
    // restored for the next one.
    m_impl->ClearAtoms();
}

// On success the new instance is connected to the same buffers, so the control values stay; on
// failure no instance is left and Run returns at once, so the outputs are zeroed to stay silent.
void LLv2Instance::Reset() {
    // A fresh instance rather than deactivate and activate: some plug-ins
    // allocate their lines in activate and free them only when destroyed.
    if (m_impl && !m_impl->Start())
        for (auto& buffer : m_impl->outputs)
            std::fill(buffer.begin(), buffer.end(), 0.0f);
}
