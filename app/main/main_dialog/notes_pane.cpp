// VDNotesPane: the notes pane and its delayed write.
#include "app/main/main_dialog/notes_pane.h"

#include <cstring>
#include <utility>

#include "foundation/growable_string.h"
#include "ui/controls/text/control_api_edit.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window.h"

// The pane owns its host for its whole life.
VDNotesPane::VDNotesPane(std::unique_ptr<VDNotesPaneHost> host)
    : m_host(std::move(host)) {}

void VDNotesPane::Create() {
    LWindow* window = &m_host->NotesWindow();
    LCreateEditViewDefaultRect(window, kViewId, LEditFlagsDefault());
    LSetEditViewPrompt(window, kViewId, "<Type notes for the currently selected dictation here>");
    LSetEditViewChangeCommand(window, kViewId, kCommandChanged);
    // Single-shot, and restarted by each OnTyped, so the write fires kWriteDelayMs after the last
    // keystroke rather than after the first.
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteDelayMs);
    QObject::connect(&m_writeTimer, &QTimer::timeout, [this] { Commit(); });
}

void VDNotesPane::Destroy() {
    m_writeTimer.stop();
    // Disconnecting before the final Commit means no later timeout reaches this pane. Anything
    // still pending is written at once.
    QObject::disconnect(&m_writeTimer, nullptr, nullptr, nullptr);
    Commit();
}

void VDNotesPane::Show(const char* text) {
    LWindow* window = &m_host->NotesWindow();
    LStringLong shown;
    LGetControlTextLongEntry(window, kViewId, shown);
    // A null text counts as empty. Only differing text is set, so a view already showing it is
    // left as it is.
    if (std::strcmp(shown.c_str(), text ? text : "") != 0) LSetControlTextEntry(window, kViewId, text);
}

void VDNotesPane::ShowUndone(const char* text, std::uint32_t caret) {
    LWindow* window = &m_host->NotesWindow();
    LStringLong shown;
    LGetControlTextLongEntry(window, kViewId, shown);
    if (std::strcmp(shown.c_str(), text) != 0) {
        LSetControlTextEntry(window, kViewId, text);
        // The caret goes where the undone edit was, as an empty selection starting there.
        if (LCocoaEditViewImpl* view = LGetEditViewImpl(window, kViewId))
            view->setSelectionRange({static_cast<std::int64_t>(caret), 0});
    }
    // Cleared even when the text already matched: the shown text is now the dictation's own.
    m_changed = false;
}

void VDNotesPane::GetText(LStringLongTemplate<char>& text) {
    LGetControlTextLongEntry(&m_host->NotesWindow(), kViewId, text);
}

void VDNotesPane::Replace(const char* text) {
    LSetControlTextEntry(&m_host->NotesWindow(), kViewId, text);
    m_changed = true;
    Commit();
}

void VDNotesPane::OnTyped() {
    m_changed = true;
    m_writeTimer.start();
}

void VDNotesPane::Commit() {
    // With no dictation, the flag stays set and the notes stay pending, though the timer is
    // stopped.
    if (!m_changed) return;
    m_writeTimer.stop();
    LDictation* dictation = m_host->NotesDictation();
    if (!dictation) return;
    LWindow* window = &m_host->NotesWindow();
    LStringLong text;
    LGetControlTextLongEntry(window, kViewId, text);
    std::int64_t start = 0, end = 0;
    // Only the selection's start is passed on as the caret; its end is not used.
    LEditViewGetSelection(window, kViewId, start, end);
    m_changed = false;
    m_host->ChangeNotes(*dictation, text.c_str(), static_cast<std::uint32_t>(start));
}

bool VDNotesPane::HandleCommand(std::uint32_t command) {
    LWindow* window = &m_host->NotesWindow();
    // Typed text still pending is written first, as its own step, before the command edits the
    // notes.
    Commit();
    switch (command) {
    case kCommandCut: LEditViewCut(window, kViewId); break;
    case kCommandCopy:
        LSetFocus(window, kViewId);
        LEditViewCopy(window, kViewId);
        // Copying leaves the text unchanged, so nothing is marked or written.
        return true;
    case kCommandPaste:
        LSetFocus(window, kViewId);
        LEditViewPaste(window, kViewId);
        break;
    case kCommandClear:
        LSetFocus(window, kViewId);
        LSetControlTextEntry(window, kViewId, "");
        break;
    default: return false;
    }
    // Cut, paste and clear changed the text, so it is written at once.
    m_changed = true;
    Commit();
    return true;
}
