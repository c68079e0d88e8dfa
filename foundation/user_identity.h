// The user's identity as the program records it with dictations and sends
// it to typists: the settings "Registration"/"Name", "Email", "ID" and
// "Location", and "UserInfo"/"Company".
//
// Reads through the settings store; any thread. Texts come back in 260-byte
// buffers.
#pragma once

#include <cstdint>

// What the name reads as while no name is stored.
inline constexpr const char* kLUnregisteredUserName = "Unregistered User";

// "Registration"/"Name", or kLUnregisteredUserName when it is missing or empty.
void LGetRegisteredUserName(char* out);
// "Registration"/"Email" ("" when missing).
void LGetRegisteredUserEmail(char* out);
// "Registration"/"Location" ("" when missing).
void LGetRegisteredUserLocation(char* out);
// "Registration"/"ID" as an unsigned 32-bit number (0 when missing or negative).
uint32_t LGetRegisteredUserId();
