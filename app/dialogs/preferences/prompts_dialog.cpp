/*
 * Asks for one or two new-dictation prompt values and checks them against each prompt's rules
 * before storing them. Build lays out the label and combo box rows from one of two templates.
 * OnCreate fills in the labels and recent-value lists. CanOK first refuses a blank name, then
 * checks the length and digit rules of every shown prompt, and only when all of them pass writes
 * "Previous" and the recent lists. Free helpers count UTF-8 characters, validate a value with a
 * message box, and place a tagged, escaped element at the front of a dictation's notes.
 */
#include "app/dialogs/preferences/prompts_dialog.h"

#include <QComboBox>

#include <cstring>
#include <string_view>

#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/preferences/prompt_settings.h"
#include "foundation/html_escape.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_combos.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"

namespace {

// The blank line at its end separates this prefix from the rule-specific sentence that each Format
// call appends.
constexpr char kPromptInvalidData[] =
    "The data you have entered is not valid. Please check your data and try again. To change the data validation "
    "rules please see Options -> Creation.\r\n\r\n";

// The two heights differ by 32 points, one prompt row: the second row sits at y+46 instead of
// y+14, and the separator moves from 46 to 78.
const OpenGenData kOnePromptTemplate = {480, 93, "New Dictation", false, &LPromptsDialog::BuildOne};
const OpenGenData kTwoPromptsTemplate = {480, 125, "New Dictation", false, &LPromptsDialog::BuildTwo};

// Characters of UTF-8 text: every byte but the continuation bytes starts one.
long PromptCharacterCount(std::string_view text) {
    // Example: "é1" is the bytes C3 A9 31; C3 and 31 start characters and A9 is a continuation
    // byte, so the count is 2.
    long n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

void LPromptLabel(const char* section, LStringLong& out) {
    LPromptSettingsOf(section).text.ReadLong(out);
}

bool ValidatePromptValue(LWindow* parent, const char* section, const char* value) {
    // A null value counts as empty, 0 characters, so with ValidateChars on and MinChars 2 it is
    // refused.
    const std::string_view text = value ? value : "";
    const long n = PromptCharacterCount(text);
    LStringLong label;
    LPromptLabel(section, label);
    LStringLong message;
    const LPromptSettings& settings = LPromptSettingsOf(section);
    if (settings.validateChars.On()) {
        const long minimum = settings.minChars.Read();
        const long maximum = settings.maxChars.Read();
        // Only one length message is made, with the minimum checked first; with the defaults
        // 2..256, "A" is refused as too short.
        if (n < minimum)
            message.Format("%s\"%s\" must be at least %ld characters long.", +kPromptInvalidData, label, minimum);
        else if (n > maximum)
            message.Format("%s\"%s\" must be shorter than %ld characters long.", +kPromptInvalidData, label, maximum);
    }
    // The digit rule runs only when no length message was made and the text is not empty, so an
    // empty value never fails it; "12a" fails.
    if (message.IsEmpty() && n > 0 && settings.numberOnly.On() &&
        text.find_first_not_of("0123456789") != std::string_view::npos)
        message.Format("%s\"%s\" must contain only numbers.", +kPromptInvalidData, label);
    if (message.IsEmpty()) return true;
    LMessageBoxProgramTitle(parent, message.c_str());
    return false;
}

bool LNotesWithTagElement(const char* notes, const char* tag, const char* value, LStringLong& out) {
    // Returns before out is touched.
    if (!tag || !*tag) return false;
    const std::string_view old = notes ? notes : "";
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";

    LStringLong text;
    text.Append(open);
    LHtmlEscapeAppend(text, value);
    text.Terminate();
    text.Append(close);
    text.Append("\n");

    // Example: notes "x<fileno>1</fileno>\r\ny", tag "fileno" and value "2" give
    // "<fileno>2</fileno>\nxy".
    const size_t start = old.find(open);
    // A missing opening tag forces end to npos, and a closing tag is only searched for after the
    // opening one.
    const size_t end = start == std::string_view::npos ? start : old.find(close, start + open.size());
    if (end == std::string_view::npos) {
        // There is no complete old element, so the old notes follow the new element unchanged.
        text.Append(old);
    } else {
        std::string_view after = old.substr(end + close.size());
        // The old element's own line break goes with it.
        if (after.starts_with("\r\n"))
            after.remove_prefix(2);
        else if (after.starts_with('\n') || after.starts_with('\r'))
            after.remove_prefix(1);
        text.Append(old.substr(0, start));
        text.Append(after);
    }
    out = std::move(text);
    return true;
}

void LPromptsDialog::Build(LWindow* window, int x, int y, int topLevel, bool two) {
    // One prompt takes the row's whole width; two share it at a fixed column.
    const int labelWidth = two ? 262 : 219;
    const int valueX = two ? 286 : 243;
    LCreateStaticText(window, kLabel1, "", nullptr, x + 18, y + 14, labelWidth, 21);
    LCreateComboBox(window, kValue1, x + valueX, y + 14, 462 - valueX);
    if (two) {
        LCreateStaticText(window, kLabel2, "", nullptr, x + 18, y + 46, labelWidth, 21);
        LCreateComboBox(window, kValue2, x + valueX, y + 46, 462 - valueX);
    }
    const int bottom = two ? 78 : 46;
    LCreateSeparator(window, two ? kSeparatorTwo : kSeparatorOne, x + 18, y + bottom, 444);
    // With topLevel zero, only the rows and the separator are made, without OK and Cancel.
    if (!topLevel) return;
    // The buttons sit 10 points below the separator. OK ends at x+462, and Cancel ends 14 points
    // before OK.
    LCreateOKButton(window, x + 362, y + bottom + 10, 100);
    LCreateCancelButton(window, x + 248, y + bottom + 10, 100);
}

void LPromptsDialog::BuildOne(LWindow* window, int x, int y, int topLevel) {
    Build(window, x, y, topLevel, false);
}

void LPromptsDialog::BuildTwo(LWindow* window, int x, int y, int topLevel) {
    Build(window, x, y, topLevel, true);
}

bool LPromptsDialog::Run(LWindow* parent) {
    return DoModalFromTemplate(parent ? parent->RootView() : nullptr,
                               m_twoPrompts ? kTwoPromptsTemplate : kOnePromptTemplate);
}

void LPromptsDialog::OnCreate() {
    LStringLong label;
    LPromptLabel(kLPrompt1Section, label);
    LSetStaticText(this, kLabel1, label.c_str());
    LComboBoxLoadHistory(this, kValue1, kLPrompt1Settings.historySection);
    if (m_twoPrompts) {
        LPromptLabel(kLPrompt2Section, label);
        LSetStaticText(this, kLabel2, label.c_str());
        LComboBoxLoadHistory(this, kValue2, kLPrompt2Settings.historySection);
    }
    CenterOnParent();
    LSetFocus(this, kValue1);
    // The value offered again is selected: typing replaces it, Return alone
    // keeps it.
    LComboBoxSelectText(this, kValue1);
}

std::string LPromptsDialog::ValueOf(std::int64_t id) {
    // The result is empty when the id is not a QComboBox or is missing.
    auto* box = qobject_cast<QComboBox*>(LGetControl(RootView(), id));
    return box ? box->currentText().toStdString() : std::string();
}

bool LPromptsDialog::Remember(const LPromptSettings& prompt, std::int64_t id, const std::string& value) {
    // If "Previous" cannot be written, the recent list is not saved either.
    if (!prompt.previous.Write(value.c_str()) || !LComboBoxSaveHistory(this, id, prompt.historySection))
        return LRefuseAtControl(this, id, LFailureText(), "The value could not be saved");
    return true;
}

bool LPromptsDialog::CanOK() {
    const std::string value1 = ValueOf(kValue1);
    // Only prompt 1 is checked for a blank value, and only when its answer names the dictation.
    if (value1.empty() && kLPrompt1Settings.dictationName.On())
        return LRefuseAtControl(this, kValue1,
                                "Cannot be blank when \"Replace default dictation name\" option is enabled");
    // Every shown prompt is validated before anything is written, so a refusal of prompt 2 leaves
    // prompt 1's settings unwritten.
    if (!ValidatePromptValue(this, kLPrompt1Section, value1.c_str())) return false;
    const std::string value2 = m_twoPrompts ? ValueOf(kValue2) : std::string();
    if (m_twoPrompts && !ValidatePromptValue(this, kLPrompt2Section, value2.c_str())) return false;
    // Prompt 1 is stored first; if storing prompt 2 then fails, prompt 1's values stay written
    // while the dialog stays open.
    if (!Remember(kLPrompt1Settings, kValue1, value1)) return false;
    return !m_twoPrompts || Remember(kLPrompt2Settings, kValue2, value2);
}

bool RunPromptsDialog(LWindow* parent, bool twoPrompts) {
    LPromptsDialog dialog(twoPrompts);
    return dialog.Run(parent);
}
