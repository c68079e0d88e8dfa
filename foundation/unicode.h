// Conversions between UTF-8 (the program's text form), UTF-32 and UTF-16.
//
// UTF-8 is checked strictly: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, no cut-off sequences. The UTF-16 side works unit by unit:
// a UTF-16 unit becomes one code point and a code point one unit (its low 16
// bits), so surrogate pairs are neither formed nor joined; texts outside the
// Basic Multilingual Plane do not survive a trip through UTF-16.
//
// Every conversion terminates its output, also when it stops early, and
// reports by its result. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/growable_string.h"

enum LUtfResult : int {
    kLUtfDone = 0,     // everything converted
    kLUtfNoRoom = 1,   // stopped for lack of room; what fits is converted
    kLUtfInvalid = 2,  // stopped at an invalid sequence, or a value was replaced by U+FFFD
};

// Bytes of the UTF-8 character that starts with lead (1 to 6, by the lead
// byte alone; 5 and 6 are never valid).
std::size_t LUtf8SequenceLength(unsigned char lead);

// Copies whole characters of text into dest (size bytes) while they fit in
// size - 1 bytes, then terminates; a character that does not fit is left out
// with everything after it. Returns the bytes copied. Size 0 writes nothing.
std::size_t LUtf8CopyBounded(char* dest, const char* text, std::size_t size);

// Decodes UTF-8 into dest, which holds size code points with the terminator.
// Stops with kLUtfNoRoom when the source bytes consumed including the next
// character reach size (so strlen(text) + 1 code points always suffice), and
// with kLUtfInvalid at an invalid sequence (what came before stays).
LUtfResult LUtf8ToUtf32(char32_t* dest, const char* text, std::size_t size);

// True when the whole text is valid UTF-8.
bool LUtf8IsValid(const char* text);

// The bytes of the valid UTF-8 character at text, its code point in *value;
// 0 at the terminator and at an invalid or cut-off sequence.
std::size_t LUtf8DecodeNext(const char* text, char32_t* value);

// Characters that no name and no log line carries as they are: the C0 and
// C1 controls, DEL, and the bidirectional controls that reorder the text
// around them (embeddings, overrides, isolates, their ends, and the
// direction marks).
bool LIsControlOrBidiCharacter(char32_t c);

// The text with every LIsControlOrBidiCharacter character and every byte that
// starts no valid UTF-8 character left out: a text from outside (a name, a
// typist's status) made fit to show and store.
std::string LDropControlCharacters(const char* text);

// Encodes UTF-32 as UTF-8 into dest of size bytes. Values of 0x110000 and
// above become U+FFFD (kLUtfInvalid); surrogate values are written like any
// three-byte value. Stops before a character that does not fit (kLUtfNoRoom);
// 4 bytes per code point plus 1 always suffice.
LUtfResult LUtf32ToUtf8(char* dest, const char32_t* text, std::size_t size);

// Decodes UTF-8 and stores each code point's low 16 bits, at most size - 1
// units, and a terminator. Returns the result of the decoding.
LUtfResult LUtf8ToUtf16(char16_t* dest, const char* text, std::size_t size);

// Widens at most size - 1 units (one code point each) and encodes them as
// UTF-8 into dest of size bytes; stops before a character that does not fit.
LUtfResult LUtf16ToNarrow(char* dest, const char16_t* text, std::size_t size);

// Replaces the string's text with the UTF-8 form of a UTF-16 text.
void LUtf16ToStringLong(LStringLongTemplate<char>& out, const char16_t* text);

// Units of a UTF-16 text before its terminator.
std::size_t LUtf16Length(const char16_t* text);
