/*
 * Stores and reads a plug-in's description as keys in section "Settings", each key being the
 * caller's prefix followed by a fixed name. Numbers travel as decimal text and the LV2 address as
 * a string.
 */
#include "audio/engine/plugin_settings.h"

#include "foundation/settings_store.h"

namespace {

constexpr const char* kPluginSettingsSection = "Settings";

// A null prefix gives the bare name; for example, prefix "MidiInstrument" with "Type" gives
// "MidiInstrumentType".
std::string PluginKey(const char* prefix, const char* name) {
    return std::string(prefix ? prefix : "") + name;
}

bool WriteNumber(const char* prefix, const char* name, uint32_t value) {
    return LSettingsWrite(kPluginSettingsSection, PluginKey(prefix, name).c_str(), std::to_string(value).c_str());
}

// Settings hold the numbers as decimal text; a u32 above 2^31 must come back
// whole, so the 64-bit reader is used and the value taken modulo 2^32.
uint32_t ReadNumber(const char* prefix, const char* name) {
    return static_cast<uint32_t>(LSettingsReadInt64(kPluginSettingsSection, PluginKey(prefix, name).c_str(), 0));
}

}  // namespace

bool LWritePluginType(const char* prefix, uint32_t type) {
    return WriteNumber(prefix, "PluginType", type);
}

uint32_t LReadPluginType(const char* prefix) {
    return ReadNumber(prefix, "PluginType");
}

// Because of the && chain, keys after a failed write are not written and keep whatever the store
// held. An empty lv2Uri is passed as a null value rather than as an empty string.
bool LWritePluginSettings(const char* prefix, const LPluginSettings& s) {
    return WriteNumber(prefix, "Type", s.type) && WriteNumber(prefix, "SubType", s.subtype) &&
           WriteNumber(prefix, "componentManufacturer", s.manufacturer) &&
           LSettingsWrite(kPluginSettingsSection, PluginKey(prefix, "Lv2Uri").c_str(),
                          s.lv2Uri.empty() ? nullptr : s.lv2Uri.c_str());
}

LPluginSettings LReadPluginSettings(const char* prefix) {
    LPluginSettings s;
    s.type = ReadNumber(prefix, "Type");
    s.subtype = ReadNumber(prefix, "SubType");
    s.manufacturer = ReadNumber(prefix, "componentManufacturer");
    LStringLongTemplate<char> uri;
    // Reads through a long-string buffer, with "" as the default for a missing key.
    LSettingsReadLong(kPluginSettingsSection, PluginKey(prefix, "Lv2Uri").c_str(), "", uri);
    s.lv2Uri = uri.c_str();
    return s;
}
