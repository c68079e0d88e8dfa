// The MD5 message digest (RFC 1321) as lower-case hexadecimal text.
//
// The hosted-server client signs its requests with it. Pure function, safe
// on any thread.
#pragma once

#include <cstdint>

// Writes the digest of the n bytes at data as 32 lower-case hexadecimal
// characters and a terminator into out (33 bytes). data may be null when n
// is 0.
void LMD5HexDigest(const void* data, uint32_t n, char* out);
