// Our platform string: an immutable UTF-16 text, standing in for the system
// string objects that other platforms hand text to. Made from UTF-8 bytes, a
// UTF-8 C string or UTF-16 units, read back as UTF-8. Conversions are strict
// (glibc's iconv): invalid UTF-8 makes nothing, and a text whose UTF-16 holds a
// lone surrogate cannot be read back as UTF-8. Characters outside the Basic
// Multilingual Plane are held as surrogate pairs and come back whole.
//
// Callers in the program use the bridge in foundation/string_bridge.h. An
// LPlatformString never changes after it is made, so one may be read from any
// number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class LPlatformString {
public:
    // n bytes of UTF-8 (no byte-order mark is taken away); null when they are
    // not valid UTF-8.
    static std::unique_ptr<LPlatformString> CreateWithBytes(const void* bytes, std::size_t n);
    // A terminated UTF-8 text; null when it is not valid UTF-8 or is null.
    static std::unique_ptr<LPlatformString> CreateWithCString(const char* text);
    // n UTF-16 units, taken as they are.
    static std::unique_ptr<LPlatformString> CreateWithCharacters(const char16_t* units, std::size_t n);

    // UTF-16 units, without the terminator.
    std::size_t Length() const noexcept { return m_units.size(); }
    // The units, terminated.
    const char16_t* Characters() const noexcept { return m_units.c_str(); }
    std::u16string_view View() const noexcept { return m_units; }

    // Writes the UTF-8 form, terminated, into size bytes. False (and an empty
    // buffer when size > 0) when it does not fit or holds a lone surrogate.
    bool GetCString(char* buffer, std::size_t size) const;

private:
    explicit LPlatformString(std::u16string units)
        : m_units(std::move(units)) {}

    std::u16string m_units;
};
