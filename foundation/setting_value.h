// Typed settings: one key of the settings store with its type and default.
//
// A settings group's record file declares its keys once, as values of these
// types, and reads and writes them through them; no other file spells a key:
//     inline constexpr LIntSetting kVDPlaySpeed{"Settings", "PlaySpeed", 1};
//     speed = kVDPlaySpeed.Read();
//     kVDPlaySpeed.Write(2);
// A group whose section is numbered ("SendTo3") declares its names with an
// empty section and is read through At(section).
//
// They hold no value: every Read goes to the store, so a change made by
// another thread or a sibling program is seen at once, and every Write goes to
// disk at once, as the plain calls of settings_store.h do (false when the write
// failed; LFailureText() says why).
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/settings_store.h"

// What the typed settings share: where the key lives.
struct LSettingKey {
    const char* section;
    const char* name;

    bool Exists() const { return LSettingsExists(section, name); }
    // Removes the value and its obscured twin.
    bool Delete() const { return LSettingsDelete(section, name); }
    // Removes the value alone.
    bool Remove() const { return LSettingsWrite(section, name, nullptr); }
};

// A text value (260-byte buffers, as the store's reads).
struct LTextSetting : LSettingKey {
    const char* fallback = "";

    constexpr LTextSetting(const char* section_, const char* name_, const char* fallback_ = "")
        : LSettingKey{section_, name_},
          fallback(fallback_) {}
    // The same name in another section (a numbered group's).
    constexpr LTextSetting At(const char* otherSection) const { return {otherSection, name, fallback}; }

    // True when the key has a value; out (kLSettingsTextSize bytes) gets it
    // or the fallback.
    bool Read(char* out) const { return LSettingsRead(section, name, fallback, out); }
    // The same with a default known only at run time (a user's folder).
    bool ReadOr(const char* otherFallback, char* out) const { return LSettingsRead(section, name, otherFallback, out); }
    std::string Value() const {
        char text[kLSettingsTextSize];
        Read(text);
        return text;
    }
    // The whole value, without the 260-byte limit.
    bool ReadLong(LStringLongTemplate<char>& out) const { return LSettingsReadLong(section, name, fallback, out); }
    bool ReadLongOr(const char* otherFallback, LStringLongTemplate<char>& out) const {
        return LSettingsReadLong(section, name, otherFallback, out);
    }
    // The value as a 32-bit number (saturating), otherFallback when empty,
    // for a key that some readers take as text and others as a number.
    std::int32_t ReadInt(std::int32_t otherFallback) const { return LSettingsReadInt(section, name, otherFallback); }
    // A null value removes the key.
    bool Write(const char* value) const { return LSettingsWrite(section, name, value); }
};

// A 32-bit integer stored as decimal text.
struct LIntSetting : LSettingKey {
    std::int32_t fallback = 0;

    constexpr LIntSetting(const char* section_, const char* name_, std::int32_t fallback_ = 0)
        : LSettingKey{section_, name_},
          fallback(fallback_) {}
    constexpr LIntSetting At(const char* otherSection) const { return {otherSection, name, fallback}; }

    std::int32_t Read() const { return LSettingsReadInt(section, name, fallback); }
    // The stored number with another default.
    std::int32_t Read(std::int32_t otherFallback) const { return LSettingsReadInt(section, name, otherFallback); }
    bool Write(std::int64_t value) const { return LSettingsWrite(section, name, std::to_string(value).c_str()); }
};

// A 64-bit integer, read with the program's 64-bit parser (saturating).
struct LInt64Setting : LSettingKey {
    std::int64_t fallback = 0;

    constexpr LInt64Setting(const char* section_, const char* name_, std::int64_t fallback_ = 0)
        : LSettingKey{section_, name_},
          fallback(fallback_) {}
    constexpr LInt64Setting At(const char* otherSection) const { return {otherSection, name, fallback}; }

    std::int64_t Read() const { return LSettingsReadInt64(section, name, fallback); }
    // The value as the 32-bit readers see it (saturated at 32 bits).
    std::int32_t ReadInt() const { return LSettingsReadInt(section, name, static_cast<std::int32_t>(fallback)); }
    bool Write(std::int64_t value) const { return LSettingsWrite(section, name, std::to_string(value).c_str()); }
};

// A decimal floating-point number ('.' whatever the locale).
struct LFloatSetting : LSettingKey {
    double fallback = 0.0;

    constexpr LFloatSetting(const char* section_, const char* name_, double fallback_ = 0.0)
        : LSettingKey{section_, name_},
          fallback(fallback_) {}
    constexpr LFloatSetting At(const char* otherSection) const { return {otherSection, name, fallback}; }

    double Read() const { return LSettingsReadFloat(section, name, fallback); }
    // Six digits after the point ("1.500000"), as printf's %f.
    bool Write(double value) const { return LSettingsWrite(section, name, std::to_string(value).c_str()); }
};

// An on/off value stored as "1"/"0", with one of the store's two readings.
struct LFlagSetting : LSettingKey {
    enum Reading : std::uint8_t {
        kOnUnlessZero,  // a missing or empty value is on
        kOnWhenSet,     // a missing or empty value is off
    };
    Reading reading = kOnUnlessZero;

    constexpr LFlagSetting(const char* section_, const char* name_, Reading reading_)
        : LSettingKey{section_, name_},
          reading(reading_) {}
    constexpr LFlagSetting At(const char* otherSection) const { return {otherSection, name, reading}; }

    bool On() const { return reading == kOnUnlessZero ? OnUnlessZero() : OnWhenSet(); }
    // The two readings by name, for a reader whose rule is not the key's.
    bool OnUnlessZero() const { return LSettingsFlagOnUnlessZero(section, name); }
    bool OnWhenSet() const { return LSettingsFlagOnWhenSet(section, name); }
    // A third, older reading: on unless the value is empty or exactly "0"
    // ("01" is on).
    bool OnUnlessEmptyOrZeroText() const {
        char value[kLSettingsTextSize];
        LSettingsRead(section, name, "", value);
        return value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
    }
    bool Write(bool on) const { return LSettingsWrite(section, name, on ? "1" : "0"); }
};

// A password: stored only obscured, under the name with "__" in front.
struct LSecretSetting : LSettingKey {
    constexpr LSecretSetting(const char* section_, const char* name_)
        : LSettingKey{section_, name_} {}
    constexpr LSecretSetting At(const char* otherSection) const { return {otherSection, name}; }

    // The plain text; "" when none is stored.
    bool Read(char* out) const { return LSettingsReadObscured(section, name, "", out); }
    bool Write(const char* value) const { return LSettingsWriteObscured(section, name, value); }
};

// A text of the shared settings file (element section/name, attribute
// value), which sibling programs of the maker read as well.
struct LSharedTextSetting {
    const char* section;
    const char* name;
    const char* fallback = "";

    // True when the file holds the value; out (kLSettingsTextSize bytes)
    // gets it or the fallback.
    bool Read(char* out) const { return LSharedSettingsGet(section, name, fallback, out); }
    bool Write(const char* value) const { return LSharedSettingsSet(section, name, value); }
};
