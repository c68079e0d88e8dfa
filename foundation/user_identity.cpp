#include "foundation/user_identity.h"

#include <algorithm>
#include <cstring>

#include "foundation/settings_store.h"

void LGetRegisteredUserName(char* out) {
    if (!LSettingsRead("Registration", "Name", "", out) || !out[0]) std::strcpy(out, kLUnregisteredUserName);
}

void LGetRegisteredUserEmail(char* out) {
    LSettingsRead("Registration", "Email", "", out);
}

void LGetRegisteredUserLocation(char* out) {
    LSettingsRead("Registration", "Location", "", out);
}

uint32_t LGetRegisteredUserId() {
    const int64_t id = LSettingsReadInt64("Registration", "ID", 0);
    return static_cast<uint32_t>(std::clamp<int64_t>(id, 0, UINT32_MAX));
}
