// The "Raw Encoder Options" dialog: how a headerless file (".vox", ".raw",
// ".snd") is read: codec, sample rate (typed or picked, or "Match Source")
// and channels. OK updates the caller's record and the file type's settings
// section ("VoxAudio" or "RawAudio"); a rate outside 6000..196000 keeps the
// dialog open with the message beside the rate.
//
// LInstallRawOptionsDialog hands the dialog to "open by type"
// (audio/formats/open_by_type.h), which asks it when the user opens such a
// file; an open on a worker thread waits while the main thread runs it.
#pragma once

#include <cstdint>

#include "app/dialogs/preferences/options_dialog.h"
#include "audio/formats/open_by_type.h"

class LRawEncoderOptionsDialog : public LOptionsDialog {
public:
    // Control ids of the page.
    static constexpr std::int64_t kFormat = 102;
    static constexpr std::int64_t kSampleRate = 104;
    static constexpr std::int64_t kChannels = 106;

    // vox: the "VoxAudio" section and defaults, else "RawAudio".
    LRawEncoderOptionsDialog(bool vox, LRawOpenParams* params);

protected:
    void BuildPage() override;
    void LoadPage() override;
    void RestoreDefaults() override;
    bool CanOK() override;

private:
    bool m_vox;
    LRawOpenParams* m_params;
};

// Runs the dialog over the parent (may be null); true for OK.
bool LShowRawEncoderOptions(LWindow* parent, bool vox, LRawOpenParams* params);

// Installs the dialog as the raw options hook of "open by type"; the hook's
// parent window is an LWindow (or null).
void LInstallRawOptionsDialog();
