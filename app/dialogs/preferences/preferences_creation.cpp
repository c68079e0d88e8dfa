// The "Creation" page of the Preferences and its "Data Validation" dialog.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/preferences/preferences_dialog.h"
#include "app/dialogs/preferences/preferences_pages.h"
#include "app/dialogs/preferences/preferences_settings.h"
#include "app/dialogs/preferences/prompt_settings.h"
#include "app/dialogs/preferences/prompts_dialog.h"
#include "dictation/data_folders.h"
#include "foundation/child_process.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/control_utilities.h"
#include "ui/window/message_box.h"

namespace {

// Stored priority for the Low, Normal and High rows, in row order.
constexpr std::uint32_t kPrefsPriorities[3] = {20, 50, 100};
constexpr std::int64_t kPrefsMinLabelId = 204;  // beside the up-downs, whose fields take id + 1
constexpr std::int64_t kPrefsMaxLabelId = 207;

// ---- "Data Validation" ------------------------------------------------------------------------

class LPromptValidationDialog final : public LOptionsDialog {
public:
    // The page is 128 points tall, so the separator falls at 136 in a 177-point-high client area.
    explicit LPromptValidationDialog(const char* section)
        : LOptionsDialog("Data Validation", 480, 177, 128, "optcreation"),
          m_settings(LPromptSettingsOf(section)) {}

protected:
    void BuildPage() override {
        LCreateCheckBox(this, kPrefsValidateCharsId, "Restrict number of characters", 20, 14, 440, 21);
        LCreateStaticText(this, kPrefsMinLabelId, "Minimum number of characters:", nullptr, 40, 44, 250, 21);
        LCreateUpDown(this, kPrefsMinCharsId, nullptr, 300, 42, 90);
        // Both fields accept 0 to 9999 in steps of 1.
        LSetUpDownRange(this, kPrefsMinCharsId, 0, 9999, 1);
        LCreateStaticText(this, kPrefsMaxLabelId, "Maximum number of characters:", nullptr, 40, 74, 250, 21);
        LCreateUpDown(this, kPrefsMaxCharsId, nullptr, 300, 72, 90);
        LSetUpDownRange(this, kPrefsMaxCharsId, 0, 9999, 1);
        LCreateCheckBox(this, kPrefsNumberOnlyId, "Restrict to numbers only", 20, 104, 440, 21);
    }

    void LoadPage() override {
        // This dialog has no defaults to go back to.
        LShowControl(this, kCommandRestoreDefaults, false);
        LSetCheck(this, kPrefsValidateCharsId, m_settings.validateChars.On());
        // Negative stored minima show as 0, and the maximum is raised to at least the minimum. For
        // example, a stored 5 and 3 show as 5 and 5.
        const int minimum = std::max(m_settings.minChars.Read(), 0);
        LSetUpDownValue(this, kPrefsMinCharsId, minimum);
        LSetUpDownValue(this, kPrefsMaxCharsId, std::max(m_settings.maxChars.Read(), minimum));
        LSetCheck(this, kPrefsNumberOnlyId, m_settings.numberOnly.On());
        UpdateControls();
    }

    void RestoreDefaults() override {}

    void UpdateControls() override {
        const bool on = LIsButtonChecked(this, kPrefsValidateCharsId);
        // The labels, both up-downs and their text fields (id + 1) follow the check box; "numbers
        // only" stays enabled regardless.
        for (std::int64_t id :
             std::initializer_list<std::int64_t>{kPrefsMinLabelId, kPrefsMinCharsId, kPrefsMinCharsId + 1,
                                                 kPrefsMaxLabelId, kPrefsMaxCharsId, kPrefsMaxCharsId + 1})
            LEnableControl(this, id, on);
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        // The base runs first, and IsOpen is tested because OK or Cancel may have closed the
        // dialog.
        LOptionsDialog::OnCommand(command, detail);
        if (IsOpen()) UpdateControls();
    }

    bool CanOK() override {
        const int minimum = LGetUpDownValue(this, kPrefsMinCharsId);
        const int maximum = LGetUpDownValue(this, kPrefsMaxCharsId);
        // Both checks hold while the restriction is off, as the values stay stored.
        if (maximum == 0) return LRefuseAtControl(this, kPrefsMaxCharsId, "Must be greater than 0");
        if (minimum > maximum)
            return LRefuseAtControl(this, kPrefsMaxCharsId, "Maximum must be greater than or equal to minimum");
        // Each setting is written before "&& ok", so every write is tried even after one fails;
        // the refusal then names the failure at OK.
        bool ok = m_settings.validateChars.Write(LIsButtonChecked(this, kPrefsValidateCharsId));
        ok = m_settings.minChars.Write(minimum) && ok;
        ok = m_settings.maxChars.Write(maximum) && ok;
        ok = m_settings.numberOnly.Write(LIsButtonChecked(this, kPrefsNumberOnlyId)) && ok;
        if (!ok) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The settings could not be saved");
        return true;
    }

private:
    const LPromptSettings& m_settings;
};

// ---- page "Creation" --------------------------------------------------------------------------

class LCreationOptionsPage final : public LPreferencesPage {
public:
    LCreationOptionsPage()
        : LPreferencesPage("optcreation") {}

    void Build() override {
        // Controls are made and filled with stored values in this one pass.
        LCreateGroupBox(this, 17600, "Create New Dictation", 18, 8, 648, 390);
        Label(17602, "Default name:", 36, 36, 150);
        LCreatePullDownList(this, kPrefsNameFormatId, 190, 33, 260, 24);
        LCreateCheckBox(this, kPrefsPromptId, "Prompt for Data", 36, 68, 280, 21);
        LCreateCheckBox(this, kPrefsPrompt2Id, "Use Additional Prompt", 340, 68, 300, 21);

        LCreateGroupBox(this, 17608, "", 36, 96, 612, 100);
        Label(17610, "Prompt:", 52, 116, 96);
        LCreateTextInput(this, kPrefsPrompt1TextId, nullptr, 150, 114, 370);
        LCreatePushButton(this, kPrefsPrompt1ValidateId, "Validation...", nullptr, 530, 112, 108, 26);
        LNewRadioGroup(this);
        LCreateRadioButton(this, kPrefsPrompt1XmlRadioId, "XML tag:", 52, 150, 96, 21);
        LCreateTextInput(this, kPrefsPrompt1XmlTagId, nullptr, 150, 148, 180);
        LCreateRadioButton(this, kPrefsPrompt1NameRadioId, "Replace default dictation name", 350, 150, 290, 21);

        LCreateGroupBox(this, 17617, "", 36, 204, 612, 100);
        Label(17619, "Prompt:", 52, 224, 96);
        LCreateTextInput(this, kPrefsPrompt2TextId, nullptr, 150, 222, 370);
        LCreatePushButton(this, kPrefsPrompt2ValidateId, "Validation...", nullptr, 530, 220, 108, 26);
        Label(17622, "XML tag:", 52, 258, 96);
        LCreateTextInput(this, kPrefsPrompt2XmlTagId, nullptr, 150, 256, 180);
        LNewRadioGroup(this);
        LCreateRadioButton(this, 17624, "", 350, 258, 20, 21);
        LShowControl(this, 17624, false);

        LCreateCheckBox(this, kPrefsDefaultNoteId, "Insert default note for new dictation", 36, 318, 340, 21);
        LCreatePushButton(this, kPrefsEditTemplateId, "Edit default template", nullptr, 390, 315, 200, 26);
        Label(17632, "Default priority:", 36, 354, 150);
        LCreatePullDownList(this, kPrefsPriorityId, 190, 351, 160, 24);

        LPullDownListAddItem(this, kPrefsNameFormatId, "Creation date / time");
        LPullDownListAddItem(this, kPrefsNameFormatId, "Dictation number");
        char format[kLSettingsTextSize];
        kLDictationNameFormat.Read(format);
        // Any stored format other than the number format shows as "Creation date / time".
        LPullDownListSelectIndex(this, kPrefsNameFormatId, std::strcmp(format, kLNumberNameFormat) == 0 ? 1 : 0);

        LSetCheck(this, kPrefsPromptId, kLPrompt1Settings.prompt.On());
        LSetCheck(this, kPrefsPrompt2Id, kLPrompt2Settings.prompt.On());
        char text[kLSettingsTextSize];
        kLPrompt1Settings.text.Read(text);
        LSetControlText(this, kPrefsPrompt1TextId, text);
        kLPrompt1Settings.xmlTag.Read(text);
        LSetControlText(this, kPrefsPrompt1XmlTagId, text);
        const bool name = kLPrompt1Settings.dictationName.On();
        LSelectRadioButton(this, kPrefsPrompt1NameRadioId, name);
        LSelectRadioButton(this, kPrefsPrompt1XmlRadioId, !name);
        kLPrompt2Settings.text.Read(text);
        LSetControlText(this, kPrefsPrompt2TextId, text);
        kLPrompt2Settings.xmlTag.Read(text);
        LSetControlText(this, kPrefsPrompt2XmlTagId, text);
        LSetCheck(this, kPrefsDefaultNoteId, kLDefaultNote.On());

        for (const char* row : {"Low", "Normal", "High"})
            LPullDownListAddItem(this, kPrefsPriorityId, row);
        const std::int32_t priority = kLDefaultPriority.Read();
        // Row 1 (Normal) is the fallback. For example, a stored 100 selects row 2, while a stored
        // 37 matches nothing, stays on row 1 and is rewritten as 50.
        int row = 1;
        for (int i = 0; i < 3; ++i)
            if (static_cast<std::int32_t>(kPrefsPriorities[i]) == priority) row = i;
        // Any other value is put right at once, whatever becomes of the sheet.
        if (static_cast<std::int32_t>(kPrefsPriorities[row]) != priority) kLDefaultPriority.Write(50);
        LPullDownListSelectIndex(this, kPrefsPriorityId, row);
    }

    void UpdateControls() override {
        if (!m_loaded) return;
        // Returns early until the page is marked loaded, before any check box is read.
        const bool prompt = LIsButtonChecked(this, kPrefsPromptId);
        // Clearing the first prompt also clears the second, so the second prompt is never saved on
        // alone.
        if (!prompt) LSetCheck(this, kPrefsPrompt2Id, false);
        LEnableControl(this, kPrefsPrompt2Id, prompt);
        for (std::int64_t id :
             {17608, 17610, static_cast<int>(kPrefsPrompt1TextId), static_cast<int>(kPrefsPrompt1XmlRadioId),
              static_cast<int>(kPrefsPrompt1NameRadioId), static_cast<int>(kPrefsPrompt1ValidateId)})
            LEnableControl(this, id, prompt);
        // The first prompt's XML tag can be typed only while its XML radio button is chosen.
        LEnableControl(this, kPrefsPrompt1XmlTagId, prompt && LIsButtonChecked(this, kPrefsPrompt1XmlRadioId));
        const bool second = prompt && LIsButtonChecked(this, kPrefsPrompt2Id);
        for (std::int64_t id : {17617, 17619, static_cast<int>(kPrefsPrompt2TextId), 17622,
                                static_cast<int>(kPrefsPrompt2XmlTagId), static_cast<int>(kPrefsPrompt2ValidateId)})
            LEnableControl(this, id, second);
        LEnableControl(this, kPrefsEditTemplateId, LIsButtonChecked(this, kPrefsDefaultNoteId));
    }

    bool CanOK() override {
        const int format = LPullDownListGetSelectedIndex(this, kPrefsNameFormatId);
        // Only indices 0 and 1 map to a format; anything else, such as no selection, writes an
        // empty string.
        bool ok = kLDictationNameFormat.Write(format == 0   ? kLDateTimeNameFormat
                                              : format == 1 ? kLNumberNameFormat
                                                            : "");
        char text[kLSettingsTextSize];
        // The one text buffer is reused safely because each read fills it just before the Write
        // that consumes it.
        ok = kLPrompt1Settings.prompt.Write(LIsButtonChecked(this, kPrefsPromptId)) && ok;
        ok = kLPrompt1Settings.text.Write(LGetControlText(this, kPrefsPrompt1TextId, text)) && ok;
        ok = kLPrompt1Settings.dictationName.Write(LIsButtonChecked(this, kPrefsPrompt1NameRadioId)) && ok;
        ok = kLPrompt1Settings.xmlTag.Write(LGetControlText(this, kPrefsPrompt1XmlTagId, text)) && ok;
        ok = kLPrompt2Settings.prompt.Write(LIsButtonChecked(this, kPrefsPrompt2Id)) && ok;
        ok = kLPrompt2Settings.text.Write(LGetControlText(this, kPrefsPrompt2TextId, text)) && ok;
        ok = kLPrompt2Settings.xmlTag.Write(LGetControlText(this, kPrefsPrompt2XmlTagId, text)) && ok;
        ok = kLDefaultNote.Write(LIsButtonChecked(this, kPrefsDefaultNoteId)) && ok;
        const int row = LPullDownListGetSelectedIndex(this, kPrefsPriorityId);
        // With no valid row the priority falls back to 50, the Normal value.
        ok = kLDefaultPriority.Write(row >= 0 && row < 3 ? kPrefsPriorities[row] : 50) && ok;
        if (!ok) return LRefuseAtControl(this, kPrefsNameFormatId, LFailureText(), "The settings could not be saved");
        return true;
    }

protected:
    bool OnPageCommand(std::uint32_t command) override {
        switch (command) {
        // The dialog writes its own settings on OK, so its result is not needed here.
        case kPrefsPrompt1ValidateId: LRunPromptValidationDialog(GetTopLevelWindow(), kLPrompt1Section); return true;
        case kPrefsPrompt2ValidateId: LRunPromptValidationDialog(GetTopLevelWindow(), kLPrompt2Section); return true;
        case kPrefsEditTemplateId: EditTemplate(); return true;
        default: return false;
        }
    }

private:
    // Opens the default note with the desktop's editor, made empty (and
    // private) when it is missing.
    void EditTemplate() {
        char path[260];
        // LPathJoin fails when the joined path does not fit the 260-byte buffer.
        if (!LPathJoin(path, LGetWorkingDataFolder(), "TemplateNotes.txt")) {
            LMessageBoxWarning(this, "The path of the default template is too long.", "Edit default template");
            return;
        }
        // Opened without truncation, so an existing template keeps its text; the descriptor only
        // ensures the file exists.
        const int fd = LOpenRegularFile(path, O_WRONLY | O_CREAT);
        if (fd < 0) {
            const std::string message =
                std::string("The default template \"") + path + "\" could not be created: " + std::strerror(errno);
            LMessageBoxWarning(this, message.c_str(), "Edit default template");
            return;
        }
        ::close(fd);
        // xdg-open is spawned detached, so the page does not wait for the editor to close.
        if (!LSpawnDetached({"xdg-open", path})) LMessageBoxWarning(this, LFailureText(), "Edit default template");
    }
};

}  // namespace

// True when the dialog closed with OK and its settings were saved.
bool LRunPromptValidationDialog(LWindow* parent, const char* section) {
    LPromptValidationDialog dialog(section);
    return dialog.Run(parent);
}

std::unique_ptr<LPreferencesPage> LMakeCreationOptionsPage() {
    return std::make_unique<LCreationOptionsPage>();
}
