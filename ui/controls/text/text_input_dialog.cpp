/*
 * Runs a modal one-line text prompt over a buffer the caller owns. LRunTextInputDialog builds the
 * dialog from a template whose builder, CreateControls, lays out the controls. OnCreate fills the
 * label and the field, and CanOK writes the field back into the buffer. m_shown lets the caller
 * tell a cancelled dialog from one that never appeared.
 */
#include "ui/controls/text/text_input_dialog.h"

#include <cstring>

#include "foundation/formatter.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"

namespace {

// Size of the label scratch buffer, and the byte limit passed when reading the field back into the
// caller's buffer.
constexpr std::size_t kTextSize = 260;

const OpenGenData kTextInputTemplate = {480, 119, "Enter your text", false, &LTextInputDialog::CreateControls};

}  // namespace

LTextInputDialog::LTextInputDialog(char* buffer, const char* title, const char* prompt, const char* helpTopic)
    : m_buffer(buffer),
      m_title(title ? title : ""),
      m_prompt(prompt),
      m_helpTopic(helpTopic) {}

void LTextInputDialog::CreateControls(LWindow* window, int x, int y, int topLevel) {
    // Offsets are relative to x and y, so the same layout works whether the dialog stands alone or
    // is embedded.
    LCreateStaticText(window, kTextInputPromptId, "Put your text here:", nullptr, x + 18, y + 14, 444, 21);
    LCreateTextInput(window, kTextInputFieldId, nullptr, x + 18, y + 40, 444);
    LCreateSeparator(window, kTextInputSeparatorId, x + 18, y + 72, 444);
    // When topLevel is zero, the controls are embedded and no Help, OK or Cancel buttons are
    // created.
    if (!topLevel) return;
    LCreateHelpButton(window, x + 18, y + 82);
    LCreateOKButton(window, x + 362, y + 82, 100);
    LCreateCancelButton(window, x + 248, y + 82, 100);
}

void LTextInputDialog::OnCreate() {
    SetTitle(m_title);
    char label[kTextSize];
    if (m_prompt)
        LCopyToBufferN(label, sizeof label, m_prompt);
    else
        LFormatToBufferN(label, sizeof label, "%s:", m_title);
    LSetStaticText(this, kTextInputPromptId, label);
    LSetControlText(this, kTextInputFieldId, m_buffer);
    LSelectAllText(this, kTextInputFieldId);
    CenterOnParent();
    m_shown = true;
}

bool LTextInputDialog::CanOK() {
    LGetControlTextN(this, kTextInputFieldId, m_buffer, kTextSize);
    // Always returns true: any text is accepted, including empty text.
    return true;
}

void LTextInputDialog::OnHelp() {
    LShowHelpTopic(RootView(), m_helpTopic ? m_helpTopic : "index");
}

std::uint32_t LRunTextInputDialog(char* buffer, const char* title, LWindow* parent, const char* prompt,
                                  const char* helpTopic) {
    LTextInputDialog dialog(buffer, title, prompt, helpTopic);
    const bool confirmed = dialog.DoModalFromTemplate(parent ? parent->RootView() : nullptr, kTextInputTemplate);
    if (confirmed) return kCommandOK;
    // If not confirmed, the result is cancel when OnCreate ran, otherwise 0.
    return dialog.WasShown() ? kCommandCancel : 0;
}
