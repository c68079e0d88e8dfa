// A plug-in's saved description in the settings: in section "Settings", the
// keys "<prefix>PluginType" (the kind of plug-in), "<prefix>Type", "<prefix>SubType", "<prefix>componentManufacturer"
// (decimal, unsigned 32-bit) and "<prefix>Lv2Uri" (missing when the plug-in
// has none). The prefix names the slot the plug-in fills.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>

struct LPluginSettings {
    uint32_t type = 0;
    uint32_t subtype = 0;
    uint32_t manufacturer = 0;
    std::string lv2Uri;
};

bool LWritePluginType(const char* prefix, uint32_t type);
// 0 when missing.
uint32_t LReadPluginType(const char* prefix);

// Writes the description's keys in order and stops at the first that fails (false).
bool LWritePluginSettings(const char* prefix, const LPluginSettings& settings);
// Missing numbers read as 0, a missing address as "".
LPluginSettings LReadPluginSettings(const char* prefix);
