// SHA-256 of a file, for checking downloaded archives against the checksums
// the program ships (OpenSSL's digest underneath; nothing else in the
// program names it).
//
// Any thread; no state.
#pragma once

#include <string>

// The file's SHA-256 as 64 lower-case hexadecimal digits. False with the
// reason in *message when the file cannot be read.
bool LSha256OfFile(const char* path, std::string* hex, std::string* message);
