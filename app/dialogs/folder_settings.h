// The folders the program's file panels start in, remembered from the last
// time each was used (section "Settings"). Each panel reads its folder with
// its own default (the user's Documents or Music folder, known at run time:
// ReadOr) and writes back the folder the user chose.
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The FTP explorer's downloads.
inline constexpr LTextSetting kLSaveAsFolder{"Settings", "SaveAsFolder"};
// The FTP explorer's remembered answer to "overwrite?" ("1" or "0"); none
// stored: it asks.
inline constexpr LTextSetting kLFtpAlwaysOverwrite{"Settings", "FTPExplorerAlwaysOverwrite"};

// The effect presets' Save and Import panels.
inline constexpr LTextSetting kLPresetsFolder{"Settings", "AUPresetsFolder"};
inline constexpr LTextSetting kLPresetImportFolder{"Settings", "AUPresetImportFolder"};

// Attaching files: from the attachment list, and from the main window.
inline constexpr LTextSetting kLAttachmentListFolder{"Settings", "AddAttachmentDir"};
inline constexpr LTextSetting kLAttachFolder{"Settings", "AddAttachmentFolder"};

// The main window's Load, Save As and Export Notes panels.
inline constexpr LTextSetting kLLoadFolder{"Settings", "LoadFolder"};
inline constexpr LTextSetting kLSaveFolder{"Settings", "SaveFolder"};
inline constexpr LTextSetting kLExportNotesFolder{"Settings", "ExportNotesSaveFolder"};
