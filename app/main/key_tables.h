// The key tables of the main window's dialogs: the play dialog's keys
// (Space plays or pauses; Escape, Return and Command-W close; the arrows,
// Home and End move) and the FTP explorer's keys (new folder, upload,
// rename, delete, refresh). Each is a window shortcut table for
// LTranslateAccelerator; the play dialog's ends with an all-zero row.
//
// Empty until LInitKeyTables fills them at start-up (main thread, before any
// other thread exists); read-only afterwards.
#pragma once

#include <cstddef>

#include "ui/window/shortcuts.h"

inline constexpr std::size_t kLPlayDialogKeyCount = 8;  // and the all-zero row
inline constexpr std::size_t kLFtpExplorerKeyCount = 5;

void LInitKeyTables();
const LKeyToCommandMap* LPlayDialogKeys();
const LKeyToCommandMap* LFtpExplorerKeys();
