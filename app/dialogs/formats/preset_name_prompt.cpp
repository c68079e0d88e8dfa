/*
 * Asks for a preset name in a loop until the name passes LCheckPresetName or the user cancels.
 * Each refused name shows a warning and reopens the dialog; only an accepted name is written to
 * the caller's string.
 */
#include "app/dialogs/formats/preset_name_prompt.h"

#include <cstring>

#include "audio/engine/plugin_effect.h"
#include "foundation/formatter.h"
#include "ui/controls/text/text_input_dialog.h"
#include "ui/window/message_box.h"
#include "ui/window/window.h"

bool LAskPresetName(LWindow* window, std::string& name) {
    char buffer[260] = {};
    // The zeroed buffer and the copy of at most 259 bytes keep the proposed name terminated; a
    // longer name is cut.
    std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
    for (;;) {
        // Any end other than OK returns false with name unchanged.
        if (LRunTextInputDialog(buffer, "Preset Name", window, "Enter the name of the preset:", "effects") !=
            kCommandOK)
            return false;
        std::string cleaned;
        switch (LCheckPresetName(buffer, cleaned)) {
        case kPresetNameInvalidCharacters:
            LMessageBoxWarning(window,
                               "The name you have chosen contains one or more of the following invalid characters: "
                               "\\ / < > | : \" * ? Please choose another name or accept the new suggested name.",
                               "Invalid Name");
            // The cleaned suggestion replaces the typed text, so the reopened dialog proposes it.
            std::strncpy(buffer, cleaned.c_str(), sizeof buffer - 1);
            break;
        case kPresetNameEmpty:
            // Empty and too-long names keep the typed text in the buffer for the next round.
            LMessageBoxWarning(window, "Please enter a name for the preset", "No Name Entered");
            break;
        case kPresetNameTooLong: {
            char text[260];
            LFormatToBufferN(text, sizeof text, "Please enter a preset name with no more than %d characters.",
                             int(kPresetNameMaxLength));
            LMessageBoxWarning(window, text, "Invalid Name");
            break;
        }
        case kPresetNameOk: name = buffer; return true;
        }
    }
}
