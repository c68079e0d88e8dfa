// The "New Dictation" prompts: up to two values (a case or file number, a
// client or patient name, ...) asked for when a dictation is created, each
// then either the dictation's name or a tagged element of its notes, so that
// a typist's system can pick it up.
//
// Each prompt has its settings section, "Prompt1" or "Prompt2": "Prompt"
// (ask), "Text" (the label), "DictationName" (the value names the
// dictation), "XMLTag" (else the tag of its notes element), "ValidateChars"
// with "MinChars" and "MaxChars", "NumberOnly", and "Previous", the value
// entered last. The combo boxes offer the recent values kept under
// "RecentPrompt1Data" and "RecentPrompt2Data". Lengths count characters,
// not bytes.
//
// The dialog runs modally over the main window; a refused OK keeps it open
// (a bubble at the first combo box for a blank name, a message box for a
// value the rules refuse). Main thread only, except the pure text helper.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialogs/preferences/prompt_settings.h"
#include "foundation/growable_string.h"
#include "ui/window/dialog.h"

// The prompt's label ("Text", else the built-in text of the section).
void LPromptLabel(const char* section, LStringLong& out);

// Checks a value against the section's rules; a refusal is shown in a
// critical message box over the parent (may be null) and answers false.
bool ValidatePromptValue(LWindow* parent, const char* section, const char* value);

// The notes with the element "<tag>value</tag>" and a line break in front
// of them, the value HTML-escaped. An element of that tag already in the notes (the
// opening tag and, after it, the closing one) is taken out, together with
// the line break that ended it, so the new element replaces it at the front.
// False, with out untouched, for an empty or null tag.
bool LNotesWithTagElement(const char* notes, const char* tag, const char* value, LStringLong& out);

class LPromptsDialog : public LDialog {
public:
    // Control ids.
    static constexpr std::int64_t kLabel1 = 102;
    static constexpr std::int64_t kValue1 = 103;
    static constexpr std::int64_t kSeparatorOne = 104;
    static constexpr std::int64_t kLabel2 = 105;
    static constexpr std::int64_t kValue2 = 106;
    static constexpr std::int64_t kSeparatorTwo = 107;

    explicit LPromptsDialog(bool twoPrompts)
        : m_twoPrompts(twoPrompts) {}

    // True for OK: then "Previous" of each prompt shown holds its value and
    // the value heads its recent list.
    bool Run(LWindow* parent);

    // The dialog templates' builders (one prompt, two prompts).
    static void BuildOne(LWindow* window, int x, int y, int topLevel);
    static void BuildTwo(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override;
    bool CanOK() override;

private:
    static void Build(LWindow* window, int x, int y, int topLevel, bool two);
    // The whole text of a combo box (not cut to a buffer).
    std::string ValueOf(std::int64_t id);
    // Writes "Previous" and the recent list of one prompt; false (with the
    // refusal shown) when the settings could not be written.
    bool Remember(const LPromptSettings& prompt, std::int64_t id, const std::string& value);

    bool m_twoPrompts;
};

// Runs the dialog over the parent; true for OK. Prompt 1 is always shown;
// prompt 2 only with twoPrompts.
bool RunPromptsDialog(LWindow* parent, bool twoPrompts);
