/*
 * Builds a platform string from UTF-8 by trying the byte constructor, then the C-string one, then
 * a UTF-16 decode; reading back converts into a growable string sized for the worst case, then
 * copies it bounded into a caller buffer.
 */
#include "foundation/string_bridge.h"

#include <cstring>
#include <vector>

#include "foundation/unicode.h"

void LCFStringHolder::SetUtf8(const char* utf8) {
    m_string.reset();
    if (utf8 == nullptr) return;
    const std::size_t n = std::strlen(utf8);
    m_string = LPlatformString::CreateWithBytes(utf8, n);
    if (!m_string) m_string = LPlatformString::CreateWithCString(utf8);
    if (!m_string) {
        // Not valid UTF-8: keep what decodes before the first bad sequence.
        std::vector<char16_t> units(n + 1);
        // UTF-16 never needs more units than UTF-8 has bytes, so n + 1 holds every unit and the
        // terminator.
        LUtf8ToUtf16(units.data(), utf8, units.size());
        m_string = LPlatformString::CreateWithCharacters(units.data(), LUtf16Length(units.data()));
    }
}

void LCFStringToStringLong(const LCFStringHolder& holder, LStringLongTemplate<char>& out) {
    out.Clear();
    const LPlatformString* s = holder.Get();
    if (s == nullptr) return;
    // Six bytes per length unit plus the terminator: a length of 3 reserves 19 bytes.
    const std::uint64_t room = 6 * s->Length() + 1;
    out.Reserve(room);
    if (!s->GetCString(out.Data(), room)) out.Data()[0] = 0;
    out.SetLength(std::strlen(out.Data()));
}

std::size_t LCFStringToUtf8(const LCFStringHolder& holder, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = 0;
    if (holder.IsEmpty()) return 0;
    LStringLongTemplate<char> text;
    LCFStringToStringLong(holder, text);
    return LUtf8CopyBounded(out, text.c_str(), size);
}
