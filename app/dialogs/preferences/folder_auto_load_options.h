// The "Dock (Audio File Transfer)" dialog: where a portable recorder's files
// are loaded from and what happens to them ("Dock"/"Folder", "Recursive",
// "DeleteFiles", "OnlyNewFiles", "AutoSend"). OK refuses an empty folder and
// one that is not an existing folder, with the message beside the field,
// then writes the five values; "LastDate" and "Method" belong to the
// import. Run by the folder import before each scan. Main thread only.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/options_dialog.h"

class LAutoLoadOptionsDialog : public LOptionsDialog {
public:
    static constexpr std::int64_t kGroup = 101;
    static constexpr std::int64_t kFolder = 105;
    static constexpr std::int64_t kBrowse = 106;
    static constexpr std::int64_t kRecursive = 107;
    static constexpr std::int64_t kDeleteFiles = 108;
    static constexpr std::int64_t kOnlyNewFiles = 109;
    static constexpr std::int64_t kModifiedLabel = 111;
    static constexpr std::int64_t kModifiedTime = 112;
    static constexpr std::int64_t kAutoSend = 113;

    LAutoLoadOptionsDialog();

protected:
    void BuildPage() override;
    void LoadPage() override;
    void RestoreDefaults() override;
    bool CanOK() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void UpdateControls() override;

private:
    bool m_hasLastDate = false;
};

// Runs the dialog over the parent (may be null); true for OK.
bool LRunAutoLoadOptionsDialog(LWindow* parent);

// "Send"/"Default" names a used recipient.
bool LHasDefaultRecipient();
