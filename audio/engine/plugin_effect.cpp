/*
 * Hosts installed LV2 plug-ins as sound effects and keeps their presets. LAudioUnitEffect opens a
 * trial instance to learn the plug-in's control ports and factory presets. It keeps the control
 * values in an array shared with the effect sources that Apply makes, and clamps every value it
 * stores to its port's range. Presets travel as a plist text (the class info) that LMakeClassInfo
 * writes and LParseClassInfo reads; they are saved as files in a per-plug-in folder, applied by
 * port symbol, and kept in effect settings as chunks. LAudioUnitEffectSource runs a single
 * instance, or one per channel for a mono plug-in, over slices of at most 8192 frames.
 */
#include "audio/engine/plugin_effect.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "audio/core/sample_convert.h"
#include "foundation/chunk_file.h"
#include "foundation/file_ops.h"
#include "foundation/growable_string.h"
#include "foundation/standard_folders.h"
#include "foundation/xml_document.h"

namespace {

constexpr uint32_t kPluginSliceFrames = 8192;
constexpr const char* kPresetExtension = ".aupreset";
constexpr size_t kPresetFileByteLimit = 1 << 20;

void AppendPlistKey(LStringLongTemplate<char>& out, const char* indent, const char* key) {
    out.Append(indent);
    out.Append("<key>");
    LXmlEscapeAppend(out, key);
    out.Append("</key>\n");
}

void AppendPlistInteger(LStringLongTemplate<char>& out, const char* key, uint32_t value) {
    AppendPlistKey(out, "\t", key);
    out.Append("\t<integer>");
    out.Append(std::to_string(value).c_str());
    out.Append("</integer>\n");
}

// Shortest text that reads back as the same float, whatever the locale.
std::string PlistFloatText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

const LXmlElement* NextPlistElement(const LXmlElement* node) {
    // Text nodes between plist elements are skipped; a null node passes through as null.
    while (node && node->IsText())
        node = node->next;
    return node;
}

const LXmlElement* FirstPlistElement(const LXmlElement& parent) {
    return NextPlistElement(parent.children);
}

bool ParsePlistU32(const char* text, uint32_t& value) {
    const char* end = text + std::strlen(text);
    int64_t wide = 0;
    const auto result = std::from_chars(text, end, wide);
    // The accepted range runs from INT32_MIN to UINT32_MAX, so a negative value wraps: "-1" reads
    // as 0xFFFFFFFF. Text with anything after the number fails.
    if (result.ec != std::errc() || result.ptr != end || wide < INT32_MIN || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

bool ParsePlistFloat(const char* text, float& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    // Infinity and NaN are refused, as is trailing text.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Makes the folder when missing; true when a real folder (not a link) is there.
bool MakePresetFolder(const std::string& path) {
    // An existing entry is accepted by mkdir; lstat then rejects it unless the entry is itself a
    // directory, so a symbolic link to a folder fails.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A preset's file path in the folder; empty when the name is not usable.
std::string PresetPath(const std::string& folder, const char* name) {
    std::string cleaned;
    // The name goes into the path as given, and only when LCheckPresetName finds it already clean,
    // not blank and short enough.
    if (folder.empty() || LCheckPresetName(name, cleaned) != kPresetNameOk) return {};
    return folder + "/" + name + kPresetExtension;
}

}  // namespace

std::vector<LPluginRef> LListEffectPlugins() {
    std::vector<LPluginRef> list;
    // Lists effects only: hostable, not an instrument, and with at least one audio input. Each one
    // is looked up at once by its derived description and its URI.
    for (const LLv2PluginInfo& info : LLv2ListPlugins())
        if (info.hostable && !info.instrument && info.audioInputs > 0)
            list.push_back(LPluginRef::ForDescription(LDescriptionForLv2(info), info.uri));
    return list;
}

std::string LMakeClassInfo(const LAudioUnitPlugin& plugin, const LLv2PortValues& values) {
    LStringLongTemplate<char> out;
    // Keys are written in the order Lv2Uri, data, manufacturer, subtype, type, version;
    // LParseClassInfo does not depend on that order.
    out.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
    AppendPlistKey(out, "\t", "Lv2Uri");
    out.Append("\t<string>");
    LXmlEscapeAppend(out, plugin.Lv2Uri().c_str());
    out.Append("</string>\n");
    AppendPlistKey(out, "\t", "data");
    out.Append("\t<dict>\n");
    // One real per control, keyed by the port symbol, in the order given.
    for (const auto& [symbol, value] : values) {
        AppendPlistKey(out, "\t\t", symbol.c_str());
        out.Append("\t\t<real>");
        out.Append(PlistFloatText(value).c_str());
        out.Append("</real>\n");
    }
    out.Append("\t</dict>\n");
    AppendPlistInteger(out, "manufacturer", plugin.Description().manufacturer);
    AppendPlistInteger(out, "subtype", plugin.Description().subtype);
    AppendPlistInteger(out, "type", plugin.Description().type);
    // version is always written as 0 and is not read back.
    AppendPlistInteger(out, "version", 0);
    out.Append("</dict>\n</plist>\n");
    return out.c_str();
}

bool LParseClassInfo(const std::string& data, LAudioUnitDescription& description, std::string& lv2Uri,
                     LLv2PortValues& values) {
    LXmlElement root;
    // Text with an embedded NUL is refused, because the parser is given c_str and would see only
    // the part before it.
    if (data.find('\0') != std::string::npos || !LXmlDocument::Parse(data.c_str(), root)) return false;
    const LXmlElement* plist = root.FindChildElement("plist");
    const LXmlElement* dict = plist ? plist->FindChildElement("dict") : nullptr;
    if (!dict) return false;
    // The outputs are cleared only once the document is found to have a plist dict.
    description = {};
    lv2Uri.clear();
    values.clear();
    bool haveType = false, haveSubtype = false, haveManufacturer = false;
    // Children are walked as key/value pairs. key is set to its value at the end of each pass, so
    // the next key is the element after that value. A non-key where a key is due, or a key without
    // a value, fails the whole parse; unknown keys are skipped.
    for (const LXmlElement* key = FirstPlistElement(*dict); key; key = NextPlistElement(key->next)) {
        const LXmlElement* value = NextPlistElement(key->next);
        if (std::strcmp(key->Name(), "key") != 0 || !value) return false;
        const std::string name = key->GetText();
        // An Lv2Uri whose value is not a string element is ignored.
        if (name == "Lv2Uri" && std::strcmp(value->Name(), "string") == 0) {
            lv2Uri = value->GetText();
        } else if (name == "type") {
            // A later duplicate key overrides an earlier one, its have flag included.
            haveType = ParsePlistU32(value->GetText(), description.type);
        } else if (name == "subtype") {
            haveSubtype = ParsePlistU32(value->GetText(), description.subtype);
        } else if (name == "manufacturer") {
            haveManufacturer = ParsePlistU32(value->GetText(), description.manufacturer);
        } else if (name == "data" && std::strcmp(value->Name(), "dict") == 0) {
            for (const LXmlElement* k = FirstPlistElement(*value); k; k = NextPlistElement(k->next)) {
                const LXmlElement* v = NextPlistElement(k->next);
                float number = 0;
                // Any value inside data that is not a finite number fails the whole parse.
                if (!v || std::strcmp(k->Name(), "key") != 0 || !ParsePlistFloat(v->GetText(), number)) return false;
                values.emplace_back(k->GetText(), number);
                k = v;
            }
        }
        key = value;
    }
    // Type, subtype and manufacturer are required; the URI and data may be missing.
    return haveType && haveSubtype && haveManufacturer;
}

LPresetNameCheck LCheckPresetName(const char* name, std::string& cleaned) {
    char valid[kLPathSize] = {};
    // A null name is checked as empty.
    LMakeValidFileName(name ? name : "", valid);
    cleaned = valid;
    // Characters other systems refuse in file names are cleaned out as well,
    // so a preset can be copied to them.
    cleaned.erase(std::remove_if(cleaned.begin(), cleaned.end(),
                                 [](char c) { return std::strchr("<>|\"*?", c) != nullptr && c != 0; }),
                  cleaned.end());
    const std::string given = name ? name : "";
    // Any change made by cleaning marks the name invalid; the cleaned form is never used in its
    // place.
    if (cleaned != given) return kPresetNameInvalidCharacters;
    // Empty and all-space names are refused.
    if (given.find_first_not_of(' ') == std::string::npos) return kPresetNameEmpty;
    size_t characters = 0;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes: "Café" is 5 bytes
    // and 4 characters.
    for (unsigned char c : given)
        characters += (c & 0xC0) != 0x80;
    if (characters > kPresetNameMaxLength) return kPresetNameTooLong;
    return kPresetNameOk;
}

// ---- LAudioUnitEffect -----------------------------------------------------------

// The descriptor's factory lives with the effect it makes, so the descriptor
// stays beneath its host.
LSoundEffect* LAudioUnitPlugin::CreateEffect() const {
    // A descriptor that was not found makes no effect. The effect gets its own copy of the
    // descriptor.
    if (!m_found) return nullptr;
    return new LAudioUnitEffect(LPluginRef(Copy()));
}

LAudioUnitEffect::LAudioUnitEffect(const LPluginRef& plugin)
    : m_plugin(plugin) {
    // Close sets the empty state (no info, a zero-size controls array) before any Open, so a
    // failed Open leaves a consistent closed effect.
    Close();
    m_currentPreset = std::make_shared<LAudioUnitPreset>();
    if (m_plugin->Type() == kLPluginAudioUnit) Open();
}

LAudioUnitEffect::~LAudioUnitEffect() = default;

void LAudioUnitEffect::Close() {
    m_open = false;
    m_info = {};
    m_factoryPresets.clear();
    // A fresh zero-size array; effect sources made earlier keep the array they were given.
    m_controls = std::make_shared<LPluginControls>(0);
    m_presentPreset = -1;
}

void LAudioUnitEffect::Open() {
    Close();
    if (m_plugin->Type() != kLPluginAudioUnit || !m_plugin->IsFound()) return;
    const auto& plugin = static_cast<const LAudioUnitPlugin&>(*m_plugin);
    // A trial instance tells whether the plug-in really runs here.
    LLv2Instance trial;
    // The rate and slice size apply only to this trial; each source opens its own instances at the
    // source's rate. If the plug-in does not open, the effect stays closed.
    if (!trial.Open(plugin.Lv2Uri().c_str(), 48000, kPluginSliceFrames)) return;
    m_info = trial.Info();
    m_open = true;
    m_factoryPresets = LLv2ListPresets(m_info.uri.c_str());
    m_controls = std::make_shared<LPluginControls>(m_info.controls.size());
    // Every control starts at its port's default value.
    for (size_t i = 0; i < m_info.controls.size(); ++i)
        m_controls->values[i] = m_info.controls[i].defaultValue;
    // The current preset is rebuilt from those defaults, so CurrentPreset matches it until a value
    // changes.
    m_currentPreset = FreshPreset();
}

void LAudioUnitEffect::Apply(LSoundSource& output, const LSoundSource& input) {
    // A closed effect or an instrument passes the input through unchanged.
    if (!m_open || IsMusicDevice()) {
        output = input;
        return;
    }
    // The source shares m_controls, so values set later reach it at its next slice.
    output = LSoundSource(new LAudioUnitEffectSource(input, m_info.uri, m_controls));
}

void LAudioUnitEffect::GetName(std::string& name) {
    name = m_open ? m_plugin->GetName() : "";
}

LSoundEffect* LAudioUnitEffect::Clone() {
    // The copy reopens its plug-in from a copied descriptor, so it starts from port defaults
    // rather than this effect's values. Only the flag is carried over.
    auto* copy = new LAudioUnitEffect(LPluginRef(m_plugin->Copy()));
    copy->SetFlag(Flag());
    return copy;
}

int32_t LAudioUnitEffect::GetParameterCount() {
    return m_open ? static_cast<int32_t>(m_info.controls.size()) : 0;
}

const LLv2ControlPort* LAudioUnitEffect::GetParameterInfo(int32_t i) const {
    if (!m_open || i < 0 || size_t(i) >= m_info.controls.size()) return nullptr;
    return &m_info.controls[size_t(i)];
}

std::string LAudioUnitEffect::GetParameterName(int32_t i) const {
    const LLv2ControlPort* port = GetParameterInfo(i);
    return port ? port->name : std::string();
}

float LAudioUnitEffect::GetParameterValue(int32_t i) const {
    return GetParameterInfo(i) ? m_controls->values[size_t(i)].load() : 0.0f;
}

void LAudioUnitEffect::SetParameterValue(int32_t i, float value) {
    // Storing a value leaves any factory preset, so the present preset number goes to -1.
    if (StoreParameterValue(i, value)) m_presentPreset = -1;
}

// Every value reaches the plug-in within its port's range, wherever it came
// from (a knob, a preset file, a factory preset, saved settings).
bool LAudioUnitEffect::StoreParameterValue(int32_t i, float value) {
    const LLv2ControlPort* port = GetParameterInfo(i);
    if (!port || !std::isfinite(value)) return false;
    // The bounds are put in order first, so a port whose minimum is above its maximum still
    // clamps: with minimum 10 and maximum 0, values are held to 0..10.
    m_controls->values[size_t(i)] =
        std::clamp(value, std::min(port->minimum, port->maximum), std::max(port->minimum, port->maximum));
    return true;
}

void LAudioUnitEffect::SetParameterFraction(int32_t i, float fraction) {
    const LLv2ControlPort* port = GetParameterInfo(i);
    // Maps 0..1 onto the port's range: 0.5 on -12..12 gives 0. Fractions outside 0..1 are clamped
    // by the store.
    if (port) SetParameterValue(i, port->minimum + fraction * (port->maximum - port->minimum));
}

void LAudioUnitEffect::Reserved18(int32_t* a, int32_t* b) {
    if (a) *a = 0;
    if (b) *b = 0;
}

int32_t LAudioUnitEffect::GetPresetCount() {
    return static_cast<int32_t>(m_factoryPresets.size());
}

void LAudioUnitEffect::GetPresetName(int32_t n, std::string& name) {
    // An out-of-range number, -1 included, gives an empty name.
    name = n >= 0 && n < GetPresetCount() ? m_factoryPresets[size_t(n)].label : std::string();
}

bool LAudioUnitEffect::SelectFactoryPreset(int32_t n) {
    if (n < 0 || n >= GetPresetCount()) return false;
    LLv2PortValues values;
    // If reading or applying the preset fails, the present preset number stays as it was.
    if (!LLv2ReadPreset(m_factoryPresets[size_t(n)].uri.c_str(), values) || !ApplyValues(values)) return false;
    // The number is recorded only after the values are applied, because each store through
    // SetParameterValue would reset it to -1.
    m_presentPreset = n;
    m_currentPreset = FreshPreset();
    // The fresh preset carries the factory label as its name.
    m_currentPreset->name = m_factoryPresets[size_t(n)].label;
    return true;
}

LLv2PortValues LAudioUnitEffect::CurrentValues() const {
    LLv2PortValues values;
    // Empty when closed; otherwise one symbol/value pair per control port, in port order.
    for (size_t i = 0; m_open && i < m_info.controls.size(); ++i)
        values.emplace_back(m_info.controls[i].symbol, m_controls->values[i].load());
    return values;
}

bool LAudioUnitEffect::ApplyValues(const LLv2PortValues& values) {
    if (!m_open) return false;
    // Values are matched to ports by symbol. Unknown symbols are ignored, and true is returned
    // even when nothing matched.
    for (const auto& [symbol, value] : values)
        for (size_t i = 0; i < m_info.controls.size(); ++i)
            if (m_info.controls[i].symbol == symbol) StoreParameterValue(static_cast<int32_t>(i), value);
    return true;
}

LAudioUnitPresetRef LAudioUnitEffect::FreshPreset() const {
    auto preset = std::make_shared<LAudioUnitPreset>();
    if (!m_open) return preset;  // its plug-in stays undefined
    preset->plugin = m_plugin;
    // The class info holds the current values, so two presets with the same values compare equal
    // as text.
    preset->classInfo = LMakeClassInfo(static_cast<const LAudioUnitPlugin&>(*m_plugin), CurrentValues());
    return preset;
}

LAudioUnitPresetRef LAudioUnitEffect::CurrentPreset() {
    LAudioUnitPresetRef fresh = FreshPreset();
    // The kept preset is returned only while its class info still equals what the current values
    // produce, so its name holds until a value changes; otherwise an unnamed fresh preset is
    // returned.
    if (m_currentPreset && m_currentPreset->classInfo == fresh->classInfo) return m_currentPreset;
    return fresh;
}

bool LAudioUnitEffect::BelongsHere(const LAudioUnitPreset& preset) const {
    // The descriptors decide: same type, subtype and manufacturer and, when both know a URI, the
    // same URI.
    return m_plugin->Equals(*preset.plugin);
}

bool LAudioUnitEffect::ApplyPreset(const LAudioUnitPresetRef& preset) {
    if (!preset || !m_open || !BelongsHere(*preset)) return false;
    LAudioUnitDescription description;
    std::string uri;
    LLv2PortValues values;
    // The parsed description and URI are not used here; only the values are applied, each clamped
    // to its port.
    if (!LParseClassInfo(preset->classInfo, description, uri, values) || !ApplyValues(values)) return false;
    m_presentPreset = -1;
    m_currentPreset = preset;
    return true;
}

bool LAudioUnitEffect::GetPresetsFolder(std::string& folder) {
    // A closed effect uses the plain presets folder.
    return LPresetsFolderFor(m_open ? m_plugin->GetName() : "", folder);
}

bool LPresetsFolderFor(const std::string& name, std::string& folder) {
    folder.clear();
    char base[kLPathSize] = {};
    LGetApplicationSupportFolder(base);
    std::string path = base;
    // Each level is created as it is reached and must be a real folder.
    for (const char* part : {"Audio", "Presets"}) {
        path += "/";
        path += part;
        if (!MakePresetFolder(path)) return false;
    }
    // A name of the form "maker: plugin" adds a folder for each part, with the spaces after the
    // colon dropped: "Maker: Echo" gives .../Audio/Presets/Maker/Echo. A name without a colon
    // stays in Presets.
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const size_t start = name.find_first_not_of(' ', colon + 1);
        const std::string maker = name.substr(0, colon);
        const std::string plugin = start == std::string::npos ? "" : name.substr(start);
        // Both names come from the plug-in's own description: through the
        // sanitiser, so neither can climb out of the presets folder.
        char cleanMaker[kLPathSize] = {}, cleanPlugin[kLPathSize] = {};
        // When either part fails to clean, the maker and plug-in folders are left out.
        if (LMakeValidFileName(maker.c_str(), cleanMaker) && LMakeValidFileName(plugin.c_str(), cleanPlugin)) {
            for (const char* part : {cleanMaker, cleanPlugin}) {
                path += "/";
                path += part;
                if (!MakePresetFolder(path)) return false;
            }
        }
    }
    // The whole path must still fit the path buffer size.
    if (!LPathFits(path.c_str())) return false;
    folder = path;
    return true;
}

bool LAudioUnitEffect::SavePresetFile(const char* name) {
    std::string folder;
    if (!m_open || !GetPresetsFolder(folder)) return false;
    const std::string path = PresetPath(folder, name);
    if (path.empty() || !LPathFits(path.c_str())) return false;
    LAudioUnitPresetRef preset = CurrentPreset();
    // O_EXCL means an existing preset file is never overwritten.
    const int fd = LOpenFileForWriting(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return false;  // the file exists, or cannot be made
    const bool written = LWriteAll(fd, preset->classInfo.data(), preset->classInfo.size());
    const bool closed = close(fd) == 0;
    if (written && closed) return true;
    // A failed write or close removes the partly written file.
    unlink(path.c_str());
    return false;
}

bool LAudioUnitEffect::DeletePresetFile(const char* name) {
    std::string folder;
    // Also works on a closed effect, in the plain presets folder.
    if (!GetPresetsFolder(folder)) return false;
    const std::string path = PresetPath(folder, name);
    if (path.empty() || !LPathFits(path.c_str())) return false;
    // A file that is already gone counts as deleted.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

size_t LAudioUnitEffect::EnumeratePresets(std::vector<LAudioUnitPresetRef>& out) {
    out.clear();
    std::string folder;
    if (!m_open || !GetPresetsFolder(folder)) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const size_t extension = std::strlen(kPresetExtension);
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // Only names that end in the extension and have at least one character before it.
        if (file.size() <= extension || file.compare(file.size() - extension, extension, kPresetExtension) != 0)
            continue;
        // With O_NOFOLLOW, an entry that is a link fails to open and is skipped.
        const int fd = LOpenRegularFile((folder + "/" + file).c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0) continue;
        std::string data;
        // Files over the 1 MiB limit fail to read and are skipped.
        const bool read = LReadAll(fd, data, kPresetFileByteLimit);
        close(fd);
        LAudioUnitDescription description;
        std::string uri;
        LLv2PortValues values;
        if (!read || !LParseClassInfo(data, description, uri, values)) continue;
        auto* owner = new LAudioUnitPlugin;
        // The owner is stored without a look-up, so a preset for a plug-in that is not installed
        // still compares by its description and URI.
        owner->SetStored(description, uri);
        auto preset = std::make_shared<LAudioUnitPreset>();
        preset->name = file.substr(0, file.size() - extension);
        preset->plugin = LPluginRef(owner);
        preset->classInfo = std::move(data);
        // Presets belonging to other plug-ins are dropped.
        if (BelongsHere(*preset)) out.push_back(std::move(preset));
    }
    closedir(dir);
    // Sorted by name, byte by byte, because readdir gives no order.
    std::sort(out.begin(), out.end(),
              [](const LAudioUnitPresetRef& a, const LAudioUnitPresetRef& b) { return a->name < b->name; });
    return out.size();
}

void LAudioUnitEffect::SaveSettings(LChunkWriter& writer) {
    // The base settings come first, in their own container.
    writer.BeginChunk(kEffectBaseChunkId, kLChunkContainer);
    LSoundEffect::SaveSettings(writer);
    writer.EndChunk(kEffectBaseChunkId);
    if (m_plugin->Type() != kLPluginAudioUnit) return;
    const auto& plugin = static_cast<const LAudioUnitPlugin&>(*m_plugin);
    uint8_t bytes[LAudioUnitDescription::kSize];
    plugin.Description().ToBytes(bytes);
    writer.WriteRawChunk(kAudioUnitDescriptionChunkId, bytes, sizeof bytes);
    if (!plugin.Lv2Uri().empty()) writer.WriteStringChunk(kLv2UriChunkId, plugin.Lv2Uri().c_str());
    // A closed effect writes back the class info and the preset number and name it loaded, so its
    // settings survive a save on a system without the plug-in.
    if (!m_open) {
        if (!m_keptClassInfo.empty())
            writer.WriteRawChunk(kEffectClassInfoChunkId, m_keptClassInfo.data(), m_keptClassInfo.size());
        if (m_hasKeptPreset) {
            writer.WriteU32Chunk(kEffectPresetNumberChunkId, m_keptPresetNumber);
            writer.WriteStringChunk(kEffectPresetNameChunkId, m_keptPresetName.c_str());
        }
        return;
    }
    const std::string classInfo = CurrentPreset()->classInfo;
    writer.WriteRawChunk(kEffectClassInfoChunkId, classInfo.data(), classInfo.size());
    // -1 (no factory preset) is stored as 0xFFFFFFFF, and the name written is then empty.
    writer.WriteU32Chunk(kEffectPresetNumberChunkId, static_cast<uint32_t>(m_presentPreset));
    std::string name;
    GetPresetName(m_presentPreset, name);
    writer.WriteStringChunk(kEffectPresetNameChunkId, name.c_str());
}

void LAudioUnitEffect::LoadSettings(LChunkCursor& cursor) {
    LAudioUnitDescription description;
    std::string uri;
    bool haveDescription = false;
    bool opened = false;
    // The URI follows the description, so the plug-in is opened at the first
    // chunk after them.
    auto openOnce = [&] {
        if (!haveDescription || opened) return;
        opened = true;
        OpenDescribed(description, uri);
    };
    for (; cursor.Valid(); cursor.Next()) {
        const uint16_t id = cursor.Current().id;
        std::vector<uint8_t> data;
        LStringLongTemplate<char> text;
        // Any chunk other than the description or URI opens the described plug-in first, so class
        // info and preset chunks find it open.
        if (id != kAudioUnitDescriptionChunkId && id != kLv2UriChunkId) openOnce();
        switch (id) {
        case kAudioUnitDescriptionChunkId:
            haveDescription = cursor.ReadData(data) && description.FromBytes(data.data(), data.size());
            // A second description chunk reopens at the next chunk of another kind.
            opened = false;
            break;
        case kLv2UriChunkId:
            if (cursor.ReadString(text)) uri = text.c_str();
            break;
        case kEffectClassInfoChunkId:
            if (!cursor.ReadData(data)) break;
            TakeClassInfo(data);
            break;
        case kEffectPresetNumberChunkId:
            if (cursor.ReadU32(m_keptPresetNumber)) TakePresetNumber();
            break;
        case kEffectPresetNameChunkId:
            if (cursor.ReadString(text)) TakePresetName(text.c_str());
            break;
        case kEffectBaseChunkId: {
            LChunkCursor base = cursor.Children();
            LSoundEffect::LoadSettings(base);
            break;
        }
        default: break;
        }
    }
    // A description with nothing after it is opened here.
    openOnce();
}

void LAudioUnitEffect::LoadSettingsSequence(LChunkCursor& cursor) {
    std::vector<uint8_t> data;
    LAudioUnitDescription description;
    // The chunks here come in a fixed order, and only the URI's id is checked: description,
    // optional URI, class info, preset number, preset name. Loading stops at the first missing or
    // unreadable one.
    if (!cursor.Valid() || !cursor.ReadData(data) || !description.FromBytes(data.data(), data.size())) return;
    std::string uri;
    LStringLongTemplate<char> text;
    if (cursor.Next() && cursor.Current().id == kLv2UriChunkId) {
        if (cursor.ReadString(text)) uri = text.c_str();
        cursor.Next();
    }
    OpenDescribed(description, uri);
    if (!cursor.Valid() || !cursor.ReadData(data)) return;
    TakeClassInfo(data);
    if (!cursor.Next() || !cursor.ReadU32(m_keptPresetNumber)) return;
    TakePresetNumber();
    if (cursor.Next() && cursor.ReadString(text)) TakePresetName(text.c_str());
}

void LAudioUnitEffect::OpenDescribed(const LAudioUnitDescription& description, const std::string& uri) {
    m_plugin = LPluginRef::ForDescription(description, uri);
    // Kept data belongs to the previous plug-in and is cleared before opening.
    m_keptClassInfo.clear();
    m_hasKeptPreset = false;
    Open();
}

void LAudioUnitEffect::TakeClassInfo(const std::vector<uint8_t>& data) {
    // Kept whether or not the plug-in opened, so SaveSettings can write it back.
    m_keptClassInfo = data;
    if (!m_open) return;
    auto preset = std::make_shared<LAudioUnitPreset>();
    preset->plugin = m_plugin;
    preset->classInfo.assign(data.begin(), data.end());
    ApplyPreset(preset);
}

void LAudioUnitEffect::TakePresetNumber() {
    m_hasKeptPreset = true;
    // A stored 0xFFFFFFFF casts to -1 and selects nothing, keeping the class info's values. A
    // valid number reapplies that factory preset's values over them.
    if (m_open) SelectFactoryPreset(static_cast<int32_t>(m_keptPresetNumber));
}

void LAudioUnitEffect::TakePresetName(const char* name) {
    m_keptPresetName = name;
    m_presetName = m_keptPresetName;
}

// ---- LAudioUnitEffectSource ------------------------------------------------------

LAudioUnitEffectSource::LAudioUnitEffectSource(const LSoundSource& inner, const std::string& uri,
                                               std::shared_ptr<LPluginControls> controls)
    : LSoundSourceFilter(inner),
      m_controls(std::move(controls)) {
    // A source whose inner source failed is left as it is, with no instances.
    if (Status() != kSourceOk) return;
    const uint32_t channels = Channels();
    LLv2PluginInfo info;
    if (!LLv2FindPlugin(uri.c_str(), info)) {
        SetStatus(kSourceOpenFailed, "the effect plug-in is not installed: " + uri);
        return;
    }
    // A plug-in with as many inputs and outputs as the source has channels runs once for all of
    // them; a mono plug-in runs once per channel; anything else is refused. Example: a stereo
    // source with a mono plug-in gets two instances.
    if (info.audioInputs == channels && info.audioOutputs == channels) {
        m_perChannel = false;
    } else if (info.audioInputs == 1 && info.audioOutputs == 1) {
        m_perChannel = true;
    } else {
        SetStatus(kSourceUnsupported,
                  "the effect plug-in \"" + info.name + "\" does not take " + std::to_string(channels) + " channels");
        return;
    }
    const uint32_t count = m_perChannel ? channels : 1;
    for (uint32_t i = 0; i < count; ++i) {
        auto instance = std::make_unique<LLv2Instance>();
        if (!instance->Open(uri.c_str(), SampleRate(), kPluginSliceFrames)) {
            SetStatus(kSourceOpenFailed, instance->Message());
            // If any instance fails to open, none are kept, so Read gives silence.
            m_instances.clear();
            return;
        }
        m_instances.push_back(std::move(instance));
    }
    // Each block holds one full slice of interleaved samples.
    m_inputBlock.assign(size_t(channels) * kPluginSliceFrames, 0);
    m_floatBlock.assign(size_t(channels) * kPluginSliceFrames, 0.0f);
}

LAudioUnitEffectSource::~LAudioUnitEffectSource() = default;

void LAudioUnitEffectSource::Read(int32_t* samples, int64_t frames) {
    const size_t channels = Channels();
    if (m_instances.empty()) {
        // Without instances the output is silence, not the dry input.
        std::fill(samples, samples + frames * int64_t(channels), 0);
        return;
    }
    while (frames > 0) {
        // Slices of at most 8192 frames: 20000 frames run as 8192, 8192 and 3616.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(frames, kPluginSliceFrames));
        RunSlice(samples, n);
        samples += size_t(n) * channels;
        frames -= n;
    }
}

void LAudioUnitEffectSource::RunSlice(int32_t* samples, uint32_t frames) {
    const size_t channels = Channels();
    m_inner->Read(m_inputBlock.data(), frames);
    LSamplesToFloat(m_floatBlock.data(), m_inputBlock.data(), size_t(frames) * channels);
    for (const auto& instance : m_instances)
        for (size_t i = 0; i < m_controls->size; ++i)
            instance->SetControl(i, m_controls->values[i].load(std::memory_order_relaxed));
    // Interleaved floats to the plug-in's one buffer per channel and back.
    for (size_t c = 0; c < channels; ++c) {
        // In per-channel mode, channel c goes to the single input of instance c; otherwise it goes
        // to input c of the one instance.
        float* in = m_perChannel ? m_instances[c]->InputBuffer(0) : m_instances[0]->InputBuffer(uint32_t(c));
        for (uint32_t f = 0; f < frames; ++f)
            in[f] = m_floatBlock[f * channels + c];
    }
    for (const auto& instance : m_instances)
        instance->Run(frames);
    for (size_t c = 0; c < channels; ++c) {
        const float* out = m_perChannel ? m_instances[c]->OutputBuffer(0) : m_instances[0]->OutputBuffer(uint32_t(c));
        for (uint32_t f = 0; f < frames; ++f)
            m_floatBlock[f * channels + c] = out[f];
    }
    LFloatToSamples(samples, m_floatBlock.data(), size_t(frames) * channels);
}

void LAudioUnitEffectSource::Seek(int64_t frame) {
    m_inner->Seek(frame);
    // Each instance is reset after the inner source has moved.
    for (const auto& instance : m_instances)
        instance->Reset();
}
