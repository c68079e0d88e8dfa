/*
 * Reads one tone flag by its name, always from the section of kLNewTone.
 */
#include "audio/engine/tone_settings.h"

#include "audio/engine/confirmation_tones.h"

bool LToneSettingOn(const char* name) {
    return LSettingsFlagOnWhenSet(kLNewTone.section, name);
}
