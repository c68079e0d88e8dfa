// Base64 (RFC 2045 alphabet) encoding and lenient decoding.
//
// Stored passwords, mail attachments and server requests use it. Encoded
// text comes in lines of 76 characters, each complete line followed by CR LF,
// unless the caller asks for no line breaks. Decoding skips every character
// outside the alphabet ('=', line ends, blanks), so text with or without
// padding and line breaks decodes alike. Pure functions, safe on any thread.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/growable_string.h"

enum : uint32_t {
    kLBase64NoPadding = 1,     // no '=' after a final group of 2 or 3 characters
    kLBase64NoLineBreaks = 2,  // one line, no CR LF
};

// The room (in characters, without the terminator) reserved before encoding n
// bytes with the flags; never less than the encoded text needs.
uint64_t LBase64EncodedLength(uint64_t n, uint32_t flags);

// Encodes n bytes into out, which holds LBase64EncodedLength(n, flags) + 1
// bytes; writes a terminator and returns the number of characters.
uint64_t LBase64EncodeToBuffer(const void* data, uint64_t n, char* out, uint32_t flags);

// The most bytes that decoding length characters can give: (length + 3) / 4 * 3.
uint64_t LBase64DecodedCapacity(uint64_t length);

// Decodes at most length characters of text (a NUL at the start of a group
// also ends it) into out, which holds LBase64DecodedCapacity(length) bytes;
// returns the number of bytes written.
uint64_t LBase64DecodeToBuffer(const char* text, uint64_t length, void* out);

// Empties out and, unless data is null or n is 0, fills it with the encoded
// text (reserving LBase64EncodedLength + 1, and at least 260, bytes first).
void LBase64Encode(const void* data, uint64_t n, LStringLongTemplate<char>& out, uint32_t flags);

// Decodes into a new block of LBase64DecodedCapacity(length) bytes; count is
// the number of bytes decoded. A null text, length 0 or a failed allocation
// give count 0 (and, for the last, no block).
void LBase64Decode(const char* text, uint64_t length, LArray<char>& out, uint64_t& count);
