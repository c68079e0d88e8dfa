// A dictation's attachments: adding files through an open panel (the main
// window's "Attach" command and this dialog's "Add" share it) and the list
// dialog that shows every attached file with its size and lets the user add,
// remove and open them. Each change is one undoable step "Attach Files" of
// the dictation, applied through the undo owner (the main window).
//
// A dictation carries at most 254 attachments: a file beyond that is
// refused with a message and the files after it are not attached. The
// dialog runs modally over the main window. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialogs/folder_settings.h"
#include "ui/window/dialog.h"

class LDictation;
class LDictationUndoOwner;

inline constexpr std::size_t kLMaxDictationAttachments = 254;

// Lets the user choose files (starting in folderSetting's folder, default
// Documents, which then remembers the chosen one) and attaches each one not
// yet attached, in order; an attached one is named in a message and skipped.
// Pushes one undo record when anything was added. The number of files
// attached.
int LAddAttachmentsFromPanel(LWindow* parent, LDictationUndoOwner& owner, LDictation& dictation,
                             const LTextSetting& folderSetting);

// "%lu KB" of the file's size divided by 1024 (0 when it cannot be read).
std::string LAttachmentSizeText(const char* path);

class LAttachmentsDialog : public LDialog {
public:
    static constexpr std::int64_t kList = 101;
    static constexpr std::int64_t kAdd = 102;
    static constexpr std::int64_t kRemove = 103;
    static constexpr std::int64_t kOpen = 104;
    static constexpr std::uint32_t kCommandSelectionChanged = 205;

    LAttachmentsDialog(LDictation& dictation, LDictationUndoOwner& owner)
        : m_dictation(dictation),
          m_owner(owner) {}

    void Run(LWindow* parent);

    static void Build(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override;
    void UpdateControls() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

private:
    void Fill();
    void AddFiles();
    void RemoveSelected();
    void OpenSelected();

    LDictation& m_dictation;
    LDictationUndoOwner& m_owner;
};
