/*
 * Picks a prompt's settings record by section name; null means the first prompt.
 */
#include "app/dialogs/preferences/prompt_settings.h"

#include <cstring>

const LPromptSettings& LPromptSettingsOf(const char* section) {
    return section && std::strcmp(section, kLPrompt2Section) == 0 ? kLPrompt2Settings : kLPrompt1Settings;
}
