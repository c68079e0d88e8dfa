/*
 * Converts between UTF-8, UTF-16 units and UTF-32 values into caller buffers whose size counts
 * destination units, terminator included, and filters control characters out of UTF-8 text. UTF-8
 * input is split by LUtf8SequenceLength and checked by DecodeSequence; the UTF-32 and UTF-16
 * encoders share EncodeUtf8, and LUtf8ToUtf16 passes through a temporary UTF-32 buffer. The
 * LUtfResult conversions keep whole characters only, terminate any non-null, non-empty buffer and
 * report kLUtfDone, kLUtfInvalid or kLUtfNoRoom.
 */
#include "foundation/unicode.h"

#include <cstring>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Checks the sequence at p of length n (from its lead byte) and decodes it.
// Stops at the first bad byte, so a cut-off sequence never reads past the
// terminator.
bool DecodeSequence(const unsigned char* p, std::size_t n, char32_t& value) {
    const unsigned char lead = p[0];
    if (n > 4) return false;
    if (n == 1) {
        if (lead >= 0x80) return false;  // a stray continuation byte
        value = lead;
        return true;
    }
    // 0xC0 and 0xC1 can only start overlong two-byte forms; leads above 0xF4 would pass U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return false;
    // The mask keeps the lead's payload: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. Example: E2 82 AC
    // builds 0x02, then 0x82, then 0x20AC.
    char32_t v = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80 || c > 0xBF) return false;
        if (i == 1) {
            if (lead == 0xE0 && c < 0xA0) return false;  // overlong
            if (lead == 0xED && c > 0x9F) return false;  // surrogate
            if (lead == 0xF0 && c < 0x90) return false;  // overlong
            if (lead == 0xF4 && c > 0x8F) return false;  // above U+10FFFF
        }
        v = (v << 6) | (c & 0x3F);
    }
    value = v;
    return true;
}

std::size_t EncodedLength(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    if (c < 0x110000) return 4;
    return 3;  // written as U+FFFD
}

// Writes c (already checked to be below 0x110000) and returns the bytes written.
std::size_t Encode(char32_t c, char* out) {
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    if (c < 0x80) {
        o[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// The shared encoder of LUtf32ToUtf8 and LUtf16ToNarrow: at most count values
// (up to a 0), whole characters only, into size bytes.
template <class Unit> LUtfResult EncodeUtf8(char* dest, const Unit* text, std::size_t count, std::size_t size) {
    // A null or zero-size buffer gets nothing; a null text gives an empty string and kLUtfDone.
    if (dest == nullptr || size == 0) return kLUtfNoRoom;
    LUtfResult result = kLUtfDone;
    std::size_t used = 0;
    for (std::size_t i = 0; text != nullptr && i < count && text[i] != 0; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // Out-of-range values become U+FFFD and mark the result invalid, but the conversion goes
        // on.
        if (c >= 0x110000) {
            c = kReplacement;
            result = kLUtfInvalid;
        }
        // size - 1 keeps a byte for the terminator; a character that does not fit whole ends the
        // copy with kLUtfNoRoom, overriding kLUtfInvalid. Example: size 4, "a" then U+20AC: 1 + 3
        // > 3, so only "a" is written.
        if (used + EncodedLength(c) > size - 1) {
            result = kLUtfNoRoom;
            break;
        }
        used += Encode(c, dest + used);
    }
    dest[used] = 0;
    return result;
}

}  // namespace

std::size_t LUtf8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    return 6;
}

// Copies whole sequences without checking them and returns the bytes copied. Example: size 3, "a"
// then a three-byte sequence: 1 + 3 > 2 stops, giving "a" and 1.
std::size_t LUtf8CopyBounded(char* dest, const char* text, std::size_t size) {
    if (dest == nullptr || size == 0) return 0;
    std::size_t used = 0;
    if (text != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        while (p[used] != 0) {
            const std::size_t n = LUtf8SequenceLength(p[used]);
            if (used + n > size - 1) break;
            // A sequence cut off by the terminator ends the copy there.
            std::size_t i = 1;
            while (i < n && p[used + i] != 0)
                ++i;
            if (i < n) break;
            used += n;
        }
        std::memcpy(dest, text, used);
    }
    dest[used] = 0;
    return used;
}

LUtfResult LUtf8ToUtf32(char32_t* dest, const char* text, std::size_t size) {
    if (dest == nullptr || size == 0) return kLUtfNoRoom;
    std::size_t out = 0;
    LUtfResult result = kLUtfDone;
    if (text != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        std::size_t consumed = 0;
        while (p[consumed] != 0) {
            const std::size_t n = LUtf8SequenceLength(p[consumed]);
            // Checked before the room: a sequence cut off at the end of the
            // text is invalid, so strlen + 1 code points always suffice.
            char32_t value = 0;
            // A bad or cut-off sequence ends the conversion; what came before it stays in dest.
            if (!DecodeSequence(p + consumed, n, value)) {
                result = kLUtfInvalid;
                break;
            }
            // Room is counted in input bytes: each code point takes at least one byte, so out
            // never passes consumed and the terminator always fits.
            if (consumed + n >= size) {
                result = kLUtfNoRoom;
                break;
            }
            if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) {
                value = kReplacement;
                result = kLUtfInvalid;
            }
            dest[out++] = value;
            consumed += n;
        }
    }
    dest[out] = 0;
    return result;
}

// A null text counts as valid.
bool LUtf8IsValid(const char* text) {
    if (text == nullptr) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const std::size_t n = LUtf8SequenceLength(*p);
        char32_t value = 0;
        if (!DecodeSequence(p, n, value)) return false;
        p += n;
    }
    return true;
}

// 0 at the end of the text, on a null text or on a bad sequence; *value is written only on
// success.
std::size_t LUtf8DecodeNext(const char* text, char32_t* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (p == nullptr || *p == 0) return 0;
    const std::size_t n = LUtf8SequenceLength(*p);
    return DecodeSequence(p, n, *value) ? n : 0;
}

// Tab, line feed and carriage return fall below 0x20, so they count as control characters too.
bool LIsControlOrBidiCharacter(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Undecodable bytes are dropped one at a time, so the result holds only valid sequences. Example:
// "a", a tab, "b" gives "ab".
std::string LDropControlCharacters(const char* text) {
    std::string kept;
    if (text == nullptr) return kept;
    for (const char* p = text; *p;) {
        char32_t c = 0;
        const std::size_t n = LUtf8DecodeNext(p, &c);
        if (n == 0) {
            ++p;
            continue;
        }
        if (!LIsControlOrBidiCharacter(c)) kept.append(p, n);
        p += n;
    }
    return kept;
}

LUtfResult LUtf32ToUtf8(char* dest, const char32_t* text, std::size_t size) {
    return EncodeUtf8(dest, text, static_cast<std::size_t>(-1), size);
}

// size counts char16_t units and bounds the UTF-32 pass too, so each code point it yields gets one
// unit of dest.
LUtfResult LUtf8ToUtf16(char16_t* dest, const char* text, std::size_t size) {
    if (dest == nullptr || size == 0) return kLUtfNoRoom;
    std::vector<char32_t> wide(size);
    const LUtfResult result = LUtf8ToUtf32(wide.data(), text, size);
    std::size_t i = 0;
    for (; i < size - 1 && wide[i] != 0; ++i)
        dest[i] = static_cast<char16_t>(wide[i] & 0xFFFF);
    dest[i] = 0;
    return result;
}

// At most size - 1 units are read: each yields at least one byte, so no more could fit.
LUtfResult LUtf16ToNarrow(char* dest, const char16_t* text, std::size_t size) {
    if (size == 0) return kLUtfNoRoom;
    return EncodeUtf8(dest, text, size - 1, size);
}

std::size_t LUtf16Length(const char16_t* text) {
    std::size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0)
            ++n;
    }
    return n;
}

void LUtf16ToStringLong(LStringLongTemplate<char>& out, const char16_t* text) {
    out.Clear();
    const std::size_t units = LUtf16Length(text);
    // A UTF-16 unit encodes to at most three bytes, so six per unit plus the terminator always
    // leaves room; 2 units reserve 13 bytes.
    out.Reserve(6 * units + 1);
    LUtf16ToNarrow(out.Data(), text, 6 * units + 1);
    // The encoder returns a status, not a length, so the length is measured up to the terminator.
    out.SetLength(std::strlen(out.Data()));
}
