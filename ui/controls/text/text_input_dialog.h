// The one-line text prompt: asks the user for a short text (the name of a new
// effect preset, say) under a title and an optional prompt line, with Help,
// Cancel and OK.
//
// The caller's buffer (at least 260 bytes) holds the initial text, which is
// shown selected; OK copies the field back into it (up to 259 bytes, even
// when empty), Cancel leaves it as it was. Help opens the caller's topic,
// "index" without one. Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/dialog.h"

// Control ids of the prompt.
constexpr std::int64_t kTextInputPromptId = 101;
constexpr std::int64_t kTextInputFieldId = 102;
constexpr std::int64_t kTextInputSeparatorId = 103;

class LTextInputDialog : public LDialog {
public:
    // Every pointer is kept, not copied: they must outlive the dialog.
    // prompt and helpTopic may be null.
    LTextInputDialog(char* buffer, const char* title, const char* prompt, const char* helpTopic);

    // The template's builder: label, field and separator, and for a top-level
    // dialog Help, Cancel and OK.
    static void CreateControls(LWindow* window, int x, int y, int topLevel);

    void OnCreate() override;
    bool CanOK() override;
    void OnHelp() override;

    // True once the dialog was created on screen.
    bool WasShown() const { return m_shown; }

private:
    char* m_buffer;
    const char* m_title;
    const char* m_prompt;
    const char* m_helpTopic;
    bool m_shown = false;
};

// Runs the prompt modally over parent (null: no parent). kCommandOK ('ok  ')
// when the user confirmed (the buffer then holds the text), kCommandCancel
// when cancelled, 0 when the dialog could not be shown.
std::uint32_t LRunTextInputDialog(char* buffer, const char* title, LWindow* parent, const char* prompt,
                                  const char* helpTopic);
