// MainDialog: new dictations and the values their prompts ask for.
#include "app/main/main_dialog.h"

#include "app/dialogs/preferences/prompt_settings.h"
#include "app/dialogs/preferences/prompts_dialog.h"
#include "audio/engine/confirmation_tones.h"
#include "foundation/debug_log.h"
#include "foundation/settings_store.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/controls/lists/control_api_lists.h"

// Stops playback and commits the notes before adding an empty dictation and selecting it, so the
// prompts and their values apply to the new row. It returns the new file number, or 0 when no
// dictation could be added or a prompt was cancelled.
std::uint32_t MainDialog::NewDictation() {
    ListStopTransport();
    CommitNotes();
    LDictation* dictation = m_dictationList.AddNew("");
    if (!dictation) return 0;
    AddAndSelect(dictation);
    // The dialog runs if either prompt is on. Each value is then read from that prompt's
    // `previous` setting once the dialog has returned true.
    const bool askFirst = kLPrompt1Settings.prompt.On();
    const bool askSecond = kLPrompt2Settings.prompt.On();
    if (askFirst || askSecond) {
        if (!RunPromptsDialog(this, askSecond)) {
            // No empty dictation stays behind a cancelled prompt.
            if (!m_dictationList.DeleteById(dictation->listId))
                LDebugLog::Program().Write("The dictation of a cancelled prompt could not be deleted.");
            RefreshList();
            return 0;
        }
        // The second goes first: the first prompt's name wins and its
        // element stands first in the notes.
        LStringLong value;
        if (askSecond) {
            kLPrompt2Settings.previous.ReadLong(value);
            ApplyPromptValue(kLPrompt2Settings, dictation, value.c_str());
        }
        if (askFirst) {
            kLPrompt1Settings.previous.ReadLong(value);
            ApplyPromptValue(kLPrompt1Settings, dictation, value.c_str());
        }
    }
    // Only the success path plays the start tone; a failed add or a cancelled prompt returns
    // before it.
    if (LToneSettingOn("NewTone")) LPlayBundledWavNumber(kToneStart);
    return dictation->header.fileNumber;
}

// Does nothing before the window's controls exist or without a dictation. A prompt that names the
// dictation sets only the name and returns, so its value never also goes into the notes; any other
// prompt writes its value into the notes under its tag.
void MainDialog::ApplyPromptValue(const LPromptSettings& prompt, LDictation* dictation, const char* value) {
    if (!m_uiReady || !dictation) return;
    if (prompt.dictationName.On()) {
        dictation->SetName(value);
        const int row = LListViewGetFirstSelectedRow(this, kLDictationListControlId);
        // With no row selected, the record's name still changes; only the list cell is left as it
        // was.
        if (row >= 0) LListViewSetItemText(this, kLDictationListControlId, row, 0, dictation->header.name);
        ResortAndShowSelected();
        return;
    }
    LStringLong tag;
    // No tag stored: none here, where the Creation page shows its default.
    prompt.xmlTag.ReadLongOr("", tag);
    SetNotesTag(tag.c_str(), value);
}

// Rebuilds the notes pane's whole text with the element added and replaces the pane at once. When
// no element can be built, the pane keeps its text and a line goes to the program log.
void MainDialog::SetNotesTag(const char* tag, const char* value) {
    LStringLong notes;
    m_notesPane.GetText(notes);
    LStringLong tagged;
    if (!LNotesWithTagElement(notes.c_str(), tag, value, tagged)) {
        LDebugLog::Program().Write("A prompt's value has no tag to go into the notes with; it is left out.");
        return;
    }
    m_notesPane.Replace(tagged.c_str());
}
