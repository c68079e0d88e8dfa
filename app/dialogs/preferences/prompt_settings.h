// The two questions a new dictation may ask ("Prompt1", "Prompt2"): whether
// each is asked, its label, where the answer goes, the rules an answer must
// meet and the last answer given. The creation page edits them, the prompts
// dialog and the new-dictation command read them.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

inline constexpr const char* kLPrompt1Section = "Prompt1";
inline constexpr const char* kLPrompt2Section = "Prompt2";

struct LPromptSettings {
    LFlagSetting prompt;         // "Prompt": asked for a new dictation
    LTextSetting text;           // "Text": the label, with the prompt's own default
    LTextSetting xmlTag;         // "XMLTag": the notes element the answer goes into
    LFlagSetting dictationName;  // "DictationName": the answer names the dictation instead
    LFlagSetting validateChars;  // "ValidateChars": MinChars..MaxChars apply
    LIntSetting minChars;        // "MinChars"
    LIntSetting maxChars;        // "MaxChars"
    LFlagSetting numberOnly;     // "NumberOnly": digits only
    LTextSetting previous;       // "Previous": the last answer
    // The section of the answer box's recent answers (ui/controls' history).
    const char* historySection;
};

constexpr LPromptSettings LMakePromptSettings(const char* section, const char* label, const char* tag,
                                              const char* history) {
    return {
        {section, "Prompt", LFlagSetting::kOnWhenSet},
        {section, "Text", label},
        {section, "XMLTag", tag},
        {section, "DictationName", LFlagSetting::kOnWhenSet},
        {section, "ValidateChars", LFlagSetting::kOnWhenSet},
        {section, "MinChars", 2},
        {section, "MaxChars", 256},
        {section, "NumberOnly", LFlagSetting::kOnWhenSet},
        {section, "Previous"},
        history,
    };
}

inline constexpr LPromptSettings kLPrompt1Settings =
    LMakePromptSettings(kLPrompt1Section, "Enter case or file no.:", "fileno", "RecentPrompt1Data");
inline constexpr LPromptSettings kLPrompt2Settings =
    LMakePromptSettings(kLPrompt2Section, "Enter client or patient name:", "client", "RecentPrompt2Data");

// The record of kLPrompt2Section; the first prompt's for any other section.
const LPromptSettings& LPromptSettingsOf(const char* section);
