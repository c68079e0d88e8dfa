// Typed settings the program's own windows need beyond setting_value.h: a
// 64-bit number, and a text read with a default known only at run time.
// Record files of app/ declare their keys with these as with the base types.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/setting_value.h"

// A 64-bit integer stored as decimal text (dates in seconds, running totals),
// read with the program's saturating 64-bit parser.
struct LWideIntSetting : LSettingKey {
    std::int64_t fallback = 0;

    constexpr LWideIntSetting(const char* section_, const char* name_, std::int64_t fallback_ = 0)
        : LSettingKey{section_, name_},
          fallback(fallback_) {}

    std::int64_t Read() const { return LSettingsReadInt64(section, name, fallback); }
    // The value as the 32-bit readers see it (saturated at 32 bits).
    std::int32_t ReadInt() const { return LSettingsReadInt(section, name, static_cast<std::int32_t>(fallback)); }
    bool Write(std::int64_t value) const { return LSettingsWrite(section, name, std::to_string(value).c_str()); }
};

// The key's text, or otherFallback when it has none (a default that depends
// on the machine, such as the user's documents folder).
inline bool LReadTextOr(const LTextSetting& key, const char* otherFallback, char* out) {
    return LSettingsRead(key.section, key.name, otherFallback, out);
}
inline bool LReadLongTextOr(const LTextSetting& key, const char* otherFallback, LStringLongTemplate<char>& out) {
    return LSettingsReadLong(key.section, key.name, otherFallback, out);
}

// A text of the shared settings file, which sibling programs of the maker
// read too (LSharedSettingsGet): the value attribute of element section/name.
struct LSharedFileSetting {
    const char* section;
    const char* name;
    const char* fallback = "";

    // out (kLSettingsTextSize bytes) gets the value, or the fallback when any
    // step is missing; true when the value was found.
    bool Read(char* out) const { return LSharedSettingsGet(section, name, fallback, out); }
};
