// Small text scanners: wildcard matching of names, words, spans, fields and
// tokens. Used by the file finder, the listing and settings parsers and the
// protocol clients.
//
// Pure functions on NUL-terminated UTF-8 texts (a null text reads as "");
// usable on any thread. Fixed out-buffers are 260 bytes: at most 259 bytes
// and a terminator are stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/formatter.h"
#include "foundation/growable_string.h"

// True when the name matches the pattern, where '?' stands for any one byte
// and '*' for any run of bytes (also none). An empty pattern matches only an
// empty name. Bytewise and case-sensitive: callers lower-case both sides for
// a case-blind match. Takes time proportional to pattern x name at worst.
bool LWildcardMatch(const char* pattern, const char* name);

// Copies the leading run of bytes above 32 (cut at 259 bytes) into word,
// skips the bytes below 33 that follow and returns the offset where the next
// word starts. A text that starts with a blank gives an empty word.
std::size_t LReadWord(const char* text, char (&word)[kLTextBufferSize]);

// Number of leading bytes of the text that occur in the set.
std::size_t LSpanOf(const char* text, const char* set);

// Copies bytes up to the end or the first one in the delimiter set (cut at
// 259 bytes) into out; returns the number of bytes before the delimiter.
std::size_t LCopyUntilAnyOf(const char* text, const char* delimiters, char (&out)[kLTextBufferSize]);

// Replaces out with the bytes up to the first NUL, LF or CR; returns their count.
std::uint64_t LReadToken(const char* text, LStringLongTemplate<char>& out);

// Replaces out with the bytes up to the end or the first one in the delimiter
// set; returns their count.
std::uint64_t LSplitField(const char* text, const char* delimiters, LStringLongTemplate<char>& out);
