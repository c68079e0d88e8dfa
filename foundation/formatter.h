// The program's printf-style formatter and small text conversions.
//
// One formatter with two outputs: the growable string (AppendFormatV, in
// growable_string.h, with LStringLongTemplate<char>::Format) and a bounded
// buffer (LBoundedText) that silently drops what does not fit and reports the
// length it kept. The grammar and the compile-time check of formats against
// their arguments are described in format_args.h. Differences from C's printf
// that callers rely on: "%s" never pads or cuts (width and precision are
// ignored), "%U" percent-encodes every byte but A-Z a-z 0-9 ! - . _ ~, "%H"
// escapes HTML (html_escape.h), and there are no flags but '0'.
//
// Texts cross interfaces in 260-byte buffers (259 bytes and a terminator):
// LFormatToBuffer and LCopyToBuffer260 write such buffers.
//
// Pure functions; usable on any thread. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/bounded_text.h"
#include "foundation/format_args.h"
#include "foundation/growable_string.h"

inline constexpr std::size_t kLTextBufferSize = 260;

// The formatter into a bounded output, appending at out.length; returns the
// resulting length. Writes no terminator. A null format appends nothing.
std::uint64_t LFormatV(LBoundedText& out, const char* format, LFormatArgs args);

// Formats into a 260-byte buffer (at most 259 bytes kept), terminated.
// Returns the length kept.
template <class... A>
std::uint64_t LFormatToBuffer(char (&buffer)[kLTextBufferSize], LFormatStringFor<A...> format, const A&... args) {
    LBoundedText out{buffer, 0, kLTextBufferSize - 1};
    LWithFormatArgs([&](LFormatArgs list) { return LFormatV(out, format.Text(), list); }, args...);
    out.Terminate();
    return out.length;
}

// Formats into a buffer of size bytes (at most size - 1 kept), terminated;
// a size of 0 writes nothing. Returns the length kept.
template <class... A>
std::uint64_t LFormatToBufferN(char* buffer, std::size_t size, LFormatStringFor<A...> format, const A&... args) {
    if (size == 0 || buffer == nullptr) return 0;
    LBoundedText out{buffer, 0, size - 1};
    LWithFormatArgs([&](LFormatArgs list) { return LFormatV(out, format.Text(), list); }, args...);
    out.Terminate();
    return out.length;
}

// Appends to a caller's bounded output (for texts built piece by piece); the
// caller terminates when done. Returns the resulting length.
template <class... A>
std::uint64_t LFormatAppendToBuffer(LBoundedText& out, LFormatStringFor<A...> format, const A&... args) {
    return LWithFormatArgs([&](LFormatArgs list) { return LFormatV(out, format.Text(), list); }, args...);
}

// Appends the percent-encoding of text ("%U"): A-Z a-z 0-9 ! - . _ ~ stay,
// every other byte becomes '%' and two upper-case hexadecimal digits.
void LUrlEncodeAppend(LStringLongTemplate<char>& out, const char* text);
void LUrlEncodeBounded(LBoundedText& out, const char* text);
// The same encoding as a string, for building web addresses.
std::string LUrlEncoded(const char* text);
// The encoding cut at limit characters at most, never inside a "%XX" group
// (a group that would be cut is left out whole).
std::string LUrlEncodedCut(const char* text, std::size_t limit);

// Lower-cases a C string in place, byte by byte, with the C locale's tolower;
// returns it. Null gives null.
char* LStringToLower(char* text);

// The low 32 bits of value as text: base 8 octal, base 16 lower-case hex, any
// other base signed decimal. The buffer must hold 12 bytes. Returns it.
char* LNumberToText(std::int64_t value, char* buffer, int base);

// Signed decimal: skips leading bytes 1..32, an optional sign, then digits up
// to the first non-digit. Saturates at 9223372036854775807 and
// -9223372036854775807. No digit, or a null text, gives 0.
std::int64_t LParseInt64(const char* text);

// Removes leading and trailing blanks (' ' only) in place; returns the text.
char* LStringTrimSpaces(char* text);

// Copies text into a buffer of n bytes; when it does not fit, its middle is
// replaced by "..." (head (n-4)/2 + n%2 bytes, tail (n-4)/2 bytes); for n
// below 5 only "..." cut to n-1 bytes is written. A UTF-8 character is
// never split: head and tail give up the bytes of a character cut through.
// Used for file names on progress status lines.
void LEllipsizeMiddle(char* destination, const char* text, std::size_t n);

// Copies a text into a 260-byte buffer, cut at 259 bytes and terminated (null
// copies as ""). Returns the source's whole length, so a result of 260 or more
// means the copy was cut; callers that must not cut a name check that.
std::size_t LCopyToBuffer260(char (&dest)[kLTextBufferSize], const char* text);
// The same for a buffer of size bytes (size - 1 kept); size 0 writes nothing.
std::size_t LCopyToBufferN(char* dest, std::size_t size, const char* text);
