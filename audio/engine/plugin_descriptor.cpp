/*
 * Turns plug-in descriptors to and from their stored forms and finds the installed LV2 plug-in
 * each one names. LDescriptionForLv2 gives every installed plug-in a stable description made from
 * hashes of its URI and maker, and LAudioUnitPlugin::LookUp matches against that when it has no
 * URI. Descriptors are stored three ways: as settings keys, as chunks (LPluginRef writes the type
 * chunk, then a container that the kind fills), and as a flat record of type and name. LMakePlugin
 * picks the kind from a clamped type before any kind loads its own data, so a stored type it does
 * not know loads as undefined.
 */
#include "audio/engine/plugin_descriptor.h"

#include <cstring>
#include <string>

#include "audio/engine/plugin_settings.h"
#include "foundation/byte_order.h"
#include "foundation/chunk_file.h"
#include "platform/lv2/lv2_host.h"

namespace {

constexpr size_t kPluginNameLimit = 259;
constexpr const char* kUndefinedPluginName = "Undefined Plugin Type";

// FNV-1a over the bytes: each byte is xored into the hash, which is then multiplied by the prime,
// wrapping modulo 2^32. An empty text gives back the offset basis unchanged.
uint32_t PluginCodeHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// The text cut to the limit at a character boundary.
std::string CutPluginName(const char* text, size_t limit) {
    // A null text reads as empty.
    std::string cut = text ? text : "";
    if (cut.size() <= limit) return cut;
    // Steps back from the limit while the byte there is a UTF-8 continuation byte (10xxxxxx), so
    // the cut falls before a character's lead byte. Example: with limit 259 and a three-byte
    // character at bytes 258..260, byte 259 is a continuation, so n stops at 258 and the whole
    // character is dropped.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80)
        --n;
    cut.resize(n);
    return cut;
}

}  // namespace

// The fields go out in declaration order, each as four little-endian bytes at offsets 0, 4, 8, 12
// and 16.
void LAudioUnitDescription::ToBytes(uint8_t (&bytes)[kSize]) const {
    const uint32_t fields[5] = {type, subtype, manufacturer, flags, mask};
    for (int i = 0; i < 5; ++i)
        LPutLe32(bytes + 4 * i, fields[i]);
}

bool LAudioUnitDescription::FromBytes(const uint8_t* bytes, size_t size) {
    if (size != kSize) return false;
    type = LLe32(bytes);
    subtype = LLe32(bytes + 4);
    manufacturer = LLe32(bytes + 8);
    flags = LLe32(bytes + 12);
    mask = LLe32(bytes + 16);
    return true;
}

LAudioUnitDescription LDescriptionForLv2(const LLv2PluginInfo& info) {
    LAudioUnitDescription description;
    description.type = info.instrument ? LFourCC("aumu") : LFourCC("aufx");
    description.subtype = PluginCodeHash(info.uri);
    description.manufacturer = PluginCodeHash(info.maker);
    return description;
}

std::string LComponentNameForLv2(const LLv2PluginInfo& info) {
    return info.maker.empty() ? info.name : info.maker + ": " + info.name;
}

// ---- LPlugin ---------------------------------------------------------------

LPlugin::~LPlugin() = default;

void LPlugin::Release() {
    // fetch_sub returns the count before the decrement, so the Release that drops it from 1 to 0
    // deletes the descriptor. acq_rel makes the other holders' earlier writes visible before the
    // delete.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void LPlugin::SetName(const char* name) {
    m_name = CutPluginName(name, kPluginNameLimit);
}

// Copies only the name, type and tag. The count stays with each object, so a copy starts at 0.
void LPlugin::CopyBaseTo(LPlugin& other) const {
    other.m_name = m_name;
    other.m_type = m_type;
    other.m_tag = m_tag;
}

LPlugin* LPlugin::Copy() const {
    // The base kind copies as undefined; kinds with data of their own override Copy.
    auto* copy = new LUndefinedPlugin;
    CopyBaseTo(*copy);
    return copy;
}

bool LPlugin::SaveToSettings(const char* prefix) const {
    return LWritePluginType(prefix, m_type);
}

void LPlugin::LoadFromSettings(const char* prefix) {
    // Clamped, so a stored type of 3 or more reads as undefined.
    m_type = LClampPluginType(LReadPluginType(prefix));
}

void LPlugin::SaveChunks(LChunkWriter& writer) const {
    writer.WriteU32Chunk(kPluginTypeChunkId, m_type);
    writer.WriteStringChunk(kPluginNameChunkId, m_name.c_str());
}

bool LPlugin::LoadFlat(const uint8_t* data, size_t size, size_t& used) {
    used = 0;
    // The record needs the 4-byte type and a NUL somewhere after it. Without one nothing is taken
    // and used stays 0.
    if (size < 4) return false;
    const void* end = std::memchr(data + 4, 0, size - 4);
    if (!end) return false;
    m_type = LClampPluginType(LLe32(data));
    SetName(reinterpret_cast<const char*>(data + 4));
    // used counts through the NUL: a type followed by "Abc" and its terminator takes 4 + 3 + 1 = 8
    // bytes.
    used = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
    return true;
}

void LPlugin::LoadBaseChunk(LChunkCursor& cursor) {
    uint32_t type = 0;
    LStringLongTemplate<char> name;
    // Only the chunk at the cursor is examined. LoadChunks moves the cursor, so name and type may
    // come in either order, and a later chunk with the same id wins.
    if (cursor.Current().id == kPluginNameChunkId && cursor.ReadString(name)) SetName(name.c_str());
    if (cursor.Current().id == kPluginTypeChunkId && cursor.ReadU32(type)) m_type = LClampPluginType(type);
}

void LPlugin::LoadChunks(LChunkCursor& cursor) {
    for (; cursor.Valid(); cursor.Next())
        LoadBaseChunk(cursor);
}

LUndefinedPlugin::LUndefinedPlugin()
    : LPlugin(kLPluginUndefined) {
    // An undefined descriptor gets a readable name in place of an empty one.
    m_name = kUndefinedPluginName;
}

// ---- LAudioUnitPlugin --------------------------------------------------------

LAudioUnitPlugin::LAudioUnitPlugin()
    : LPlugin(kLPluginAudioUnit) {}

void LAudioUnitPlugin::LookUp(const LAudioUnitDescription& description, const std::string& lv2Uri) {
    m_description = description;
    m_lv2Uri = lv2Uri;
    // The name is cleared first, so a plug-in that is not found ends with an empty name while
    // m_found keeps its earlier value.
    m_name.clear();
    LLv2PluginInfo info;
    // A stored URI decides on its own: when a URI is given but that plug-in is not installed, the
    // description scan below is skipped.
    bool found = !m_lv2Uri.empty() && LLv2FindPlugin(m_lv2Uri.c_str(), info);
    if (!found && m_lv2Uri.empty()) {
        // Without a URI, the first installed plug-in whose derived type, subtype and manufacturer
        // all match wins. Flags and mask play no part.
        for (LLv2PluginInfo& candidate : LLv2ListPlugins()) {
            const LAudioUnitDescription d = LDescriptionForLv2(candidate);
            if (d.type == description.type && d.subtype == description.subtype &&
                d.manufacturer == description.manufacturer) {
                info = std::move(candidate);
                m_lv2Uri = info.uri;
                found = true;
                break;
            }
        }
    }
    if (found) {
        SetName(LComponentNameForLv2(info).c_str());
        m_found = true;
    }
}

LPlugin* LAudioUnitPlugin::Copy() const {
    auto* copy = new LAudioUnitPlugin;
    CopyBaseTo(*copy);
    copy->m_description = m_description;
    copy->m_lv2Uri = m_lv2Uri;
    copy->m_found = m_found;
    return copy;
}

bool LAudioUnitPlugin::SaveToSettings(const char* prefix) const {
    // The base type key is written first, and the kind's own keys only when that succeeded.
    return LPlugin::SaveToSettings(prefix) && LWritePluginSettings(prefix, {m_description.type, m_description.subtype,
                                                                            m_description.manufacturer, m_lv2Uri});
}

void LAudioUnitPlugin::LoadFromSettings(const char* prefix) {
    const LPluginSettings stored = LReadPluginSettings(prefix);
    LAudioUnitDescription description;
    description.type = stored.type;
    description.subtype = stored.subtype;
    description.manufacturer = stored.manufacturer;
    // LookUp rebuilds the name, so no name is read from settings. m_type stays as the constructor
    // set it.
    LookUp(description, stored.lv2Uri.c_str());
}

void LAudioUnitPlugin::SaveChunks(LChunkWriter& writer) const {
    // The kind's chunks wrap the base chunks in a container, followed by the 20-byte description
    // and, only when known, the URI.
    writer.BeginChunk(kPluginContainerChunkId, kLChunkContainer);
    LPlugin::SaveChunks(writer);
    writer.EndChunk(kPluginContainerChunkId);
    uint8_t bytes[LAudioUnitDescription::kSize];
    m_description.ToBytes(bytes);
    writer.WriteRawChunk(kAudioUnitDescriptionChunkId, bytes, sizeof bytes);
    if (!m_lv2Uri.empty()) writer.WriteStringChunk(kLv2UriChunkId, m_lv2Uri.c_str());
}

void LAudioUnitPlugin::LoadChunks(LChunkCursor& cursor) {
    // Starts from the values already held, so a chunk missing from the stream leaves its value
    // unchanged.
    LAudioUnitDescription description = m_description;
    std::string uri = m_lv2Uri;
    std::string name = m_name;
    for (; cursor.Valid(); cursor.Next()) {
        std::vector<uint8_t> data;
        LStringLongTemplate<char> text;
        switch (cursor.Current().id) {
        case kAudioUnitDescriptionChunkId:
            if (cursor.ReadData(data)) description.FromBytes(data.data(), data.size());
            break;
        case kLv2UriChunkId:
            if (cursor.ReadString(text)) uri = text.c_str();
            break;
        case kPluginContainerChunkId: {
            LChunkCursor inner = cursor.Children();
            LPlugin::LoadChunks(inner);
            // The base load may have set a clamped stored type; the kind stays audio unit whatever
            // was stored.
            m_type = kLPluginAudioUnit;
            // The saved name is captured here, before LookUp clears it.
            name = m_name;
            break;
        }
        default: break;
        }
    }
    LookUp(description, uri);
    // A plug-in that is not here keeps the name it was saved with.
    if (!m_found) m_name = name;
}

bool LAudioUnitPlugin::Equals(const LPlugin& other) const {
    if (other.Type() != kLPluginAudioUnit) return false;
    const auto& o = static_cast<const LAudioUnitPlugin&>(other);
    // URIs are compared only when both sides have one, so a descriptor known by its description
    // alone can equal one that also knows its URI.
    if (!m_lv2Uri.empty() && !o.m_lv2Uri.empty() && m_lv2Uri != o.m_lv2Uri) return false;
    return o.m_description.type == m_description.type && o.m_description.subtype == m_description.subtype &&
           o.m_description.manufacturer == m_description.manufacturer;
}

// ---- Factory and references ---------------------------------------------------

LPlugin* LMakePlugin(uint32_t type) {
    if (type == kLPluginAudioUnit) return new LAudioUnitPlugin;
    return new LUndefinedPlugin;
}

LPluginRef LPluginRef::ForDescription(const LAudioUnitDescription& description, const std::string& lv2Uri) {
    auto* plugin = new LAudioUnitPlugin;
    plugin->LookUp(description, lv2Uri);
    return LPluginRef(plugin);
}

LPluginRef LPluginRef::ForLv2Uri(const std::string& uri) {
    LLv2PluginInfo info;
    LAudioUnitDescription description;
    if (LLv2FindPlugin(uri.c_str(), info)) description = LDescriptionForLv2(info);
    return ForDescription(description, uri);
}

LPluginRef LPluginRef::FromSettings(const char* prefix) {
    // The type key is read here only to pick the kind; the kind then reads its own keys.
    LPlugin* made = LMakePlugin(LClampPluginType(LReadPluginType(prefix)));
    made->LoadFromSettings(prefix);
    return LPluginRef(made);
}

void LPluginRef::SaveChunks(LChunkWriter& writer) const {
    writer.WriteU32Chunk(kPluginTypeChunkId, (*this)->Type());
    writer.BeginChunk(kPluginContainerChunkId, kLChunkContainer);
    (*this)->SaveChunks(writer);
    writer.EndChunk(kPluginContainerChunkId);
}

void LPluginRef::LoadChunks(LChunkCursor& cursor) {
    LPlugin* made = nullptr;
    for (; cursor.Valid(); cursor.Next()) {
        uint32_t type = 0;
        if (cursor.Current().id == kPluginTypeChunkId && cursor.ReadU32(type)) {
            // A later type chunk replaces a descriptor made from an earlier one. A container met
            // before any type chunk is skipped.
            delete made;
            made = LMakePlugin(LClampPluginType(type));
        } else if (cursor.Current().id == kPluginContainerChunkId && made) {
            LChunkCursor inner = cursor.Children();
            made->LoadChunks(inner);
        }
    }
    // With no type chunk in the stream, the held descriptor stays.
    if (made) *this = LPluginRef(made);
}

bool LPluginRef::LoadFlat(const uint8_t* data, size_t size, size_t& used) {
    used = 0;
    if (size < 4) return false;
    // The kind is chosen from the first four bytes. Its LoadFlat reads them again along with the
    // name, and a failed load leaves the held descriptor untouched.
    LPlugin* made = LMakePlugin(LClampPluginType(LLe32(data)));
    if (!made->LoadFlat(data, size, used)) {
        delete made;
        return false;
    }
    *this = LPluginRef(made);
    return true;
}
