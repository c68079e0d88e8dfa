/*
 * Reads the registration settings into caller buffers, putting the unregistered name in place of
 * an empty one and clamping the identity.
 */
#include "foundation/user_identity.h"

#include <algorithm>
#include <cstring>

#include "foundation/user_settings.h"

void LGetRegisteredUserName(char* out) {
    if (!kLUserName.Read(out) || !out[0]) std::strcpy(out, kLUnregisteredUserName);
}

void LGetRegisteredUserEmail(char* out) {
    kLUserEmail.Read(out);
}

void LGetRegisteredUserLocation(char* out) {
    kLUserLocation.Read(out);
}

uint32_t LGetRegisteredUserId() {
    const int64_t id = kLUserId.Read();
    // A stored -5 reads as 0, and 5000000000 reads as 4294967295.
    return static_cast<uint32_t>(std::clamp<int64_t>(id, 0, UINT32_MAX));
}
