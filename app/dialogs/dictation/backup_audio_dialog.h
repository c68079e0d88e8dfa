// The "Backup Audio" dialog: where the audio backup goes (a disc burned by
// "Vantrel Burn", or a shared network or local folder) and how it is
// compressed. It writes the "Backup" settings the backup itself reads
// ("Compression", "CompressCD", "CompressFolder", "HideBackupMessage";
// dictation/backup_audio.h) and nothing else.
//
// "Backup" first asks whether earlier backups may be overwritten (unless the
// user said not to ask again), refuses an MP3 choice while the MP3 encoder is
// missing (naming its package beside the format) and a folder backup without
// a folder. Cancel writes nothing; "Restore Defaults" puts the defaults into
// the controls and shows the overwrite question again from then on.
//
// LRunBackupAudioDialog is the one way in for every command that backs up
// audio (the main window's and the archive window's): each runs it first and
// backs up only when it returns true. Main thread only.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/options_dialog.h"

class LBackupAudioDialog : public LOptionsDialog {
public:
    static constexpr std::int64_t kDestinationGroup = 102;
    static constexpr std::int64_t kDisc = 104;
    static constexpr std::int64_t kFolderChoice = 105;
    static constexpr std::int64_t kFolder = 109;
    static constexpr std::int64_t kBrowse = 110;
    static constexpr std::int64_t kCompressionGroup = 111;
    static constexpr std::int64_t kFormatLabel = 114;
    static constexpr std::int64_t kFormat = 115;

    LBackupAudioDialog();

protected:
    void BuildPage() override;
    void LoadPage() override;
    void RestoreDefaults() override;
    bool CanOK() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void UpdateControls() override;
};

// Runs the dialog modally over the parent (may be null); true when the user
// chose "Backup" and the settings were written.
bool LRunBackupAudioDialog(LWindow* parent);
