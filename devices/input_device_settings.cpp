/*
 * Deletes the configured controller's settings tree for the current user.
 */
#include "devices/input_device_settings.h"

bool LInpDevDeleteSettings() {
    return LSettingsDeleteTree(kLSettingsCurrentUser, kLInpDevSettingsSection);
}
