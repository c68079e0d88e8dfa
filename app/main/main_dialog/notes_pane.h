// VDNotesPane: the notes pane under the dictation list, an edit view of the
// main window that shows the selected dictation's notes. What the user types
// is written into that dictation a second after the last change, as one
// undoable step; a selection change, a command on the notes or the end of
// the window writes it at once. The pane's text is only ever another
// dictation's while nothing is pending: whoever changes the selection
// commits first.
//
// The main window owns one and creates its view with the list's controls.
// Main thread only.
#pragma once

#include <QTimer>

#include <cstdint>
#include <memory>

class LDictation;
class LWindow;
template <typename T> class LStringLongTemplate;

// What the notes pane needs of its window.
class VDNotesPaneHost {
public:
    virtual ~VDNotesPaneHost() = default;
    // The window whose control the pane's edit view is.
    virtual LWindow& NotesWindow() = 0;
    // The dictation whose notes the pane shows (the selected one); null
    // when none.
    virtual LDictation* NotesDictation() = 0;
    // The typed text into the dictation's notes as one undoable step; caret:
    // where the edit was.
    virtual void ChangeNotes(LDictation& dictation, const char* text, std::uint32_t caret) = 0;
};

class VDNotesPane {
public:
    // The edit view's control id and the command ids it sends when typed in.
    static constexpr std::int64_t kViewId = 151;
    static constexpr std::uint32_t kCommandChanged = 152;
    static constexpr std::uint32_t kCommandChangedToo = 153;
    // The notes' edits: cut, copy, paste, clear.
    static constexpr std::uint32_t kCommandCut = 2059;
    static constexpr std::uint32_t kCommandCopy = 2060;
    static constexpr std::uint32_t kCommandPaste = 2061;
    static constexpr std::uint32_t kCommandClear = 2062;
    // How long after the last change typed notes are written.
    static constexpr int kWriteDelayMs = 1000;

    explicit VDNotesPane(std::unique_ptr<VDNotesPaneHost> host);
    VDNotesPane(const VDNotesPane&) = delete;
    VDNotesPane& operator=(const VDNotesPane&) = delete;

    // The edit view with its prompt and change command; the delayed write.
    void Create();
    // The delayed write stops; pending notes are written.
    void Destroy();

    // Shows the text unless the pane shows it already; pending notes stay
    // pending.
    void Show(const char* text);
    // The dictation's notes after an undo or redo, the caret where the edit
    // was; nothing is pending afterwards.
    void ShowUndone(const char* text, std::uint32_t caret);
    // The pane's text.
    void GetText(LStringLongTemplate<char>& text);
    // Replaces the pane's text and writes it at once.
    void Replace(const char* text);

    // The view's change command: the write waits another kWriteDelayMs.
    void OnTyped();
    // Writes pending notes into the host's dictation (they stay pending while
    // it has none).
    void Commit();
    // What the pane shows is the dictation's own: nothing to write.
    void Forget() { m_changed = false; }
    bool IsChanged() const { return m_changed; }

    // Cut, copy, paste and clear; false for any other command.
    bool HandleCommand(std::uint32_t command);

private:
    std::unique_ptr<VDNotesPaneHost> m_host;
    bool m_changed = false;
    QTimer m_writeTimer;
};
