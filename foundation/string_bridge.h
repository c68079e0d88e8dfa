// The bridge between the program's UTF-8 texts and our platform string type
// (platform/text/platform_string.h), which code that hands text to the
// platform layers uses.
//
// LCFStringHolder owns at most one platform string. SetUtf8 never fails
// outright: text that is not valid UTF-8 keeps what comes before its first
// invalid sequence. Reading back never splits a multi-byte character. A holder
// belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/growable_string.h"
#include "platform/text/platform_string.h"

class LCFStringHolder {
public:
    LCFStringHolder() noexcept = default;
    explicit LCFStringHolder(const char* utf8) { SetUtf8(utf8); }

    // Replaces the held string with one made from UTF-8 text (null empties).
    void SetUtf8(const char* utf8);
    // Takes over a platform string (null empties).
    void Set(std::unique_ptr<LPlatformString> string) noexcept { m_string = std::move(string); }
    void Reset() noexcept { m_string.reset(); }

    // The held string, or null.
    const LPlatformString* Get() const noexcept { return m_string.get(); }
    bool IsEmpty() const noexcept { return m_string == nullptr; }

private:
    std::unique_ptr<LPlatformString> m_string;
};

// Replaces the string's text with the held string's UTF-8 form; an empty
// holder (or a string that has no UTF-8 form) gives the empty text.
void LCFStringToStringLong(const LCFStringHolder& holder, LStringLongTemplate<char>& out);

// Writes the held string's UTF-8 form into size bytes, cut at a character
// boundary and terminated; an empty holder gives "". Returns the bytes written.
std::size_t LCFStringToUtf8(const LCFStringHolder& holder, char* out, std::size_t size);
