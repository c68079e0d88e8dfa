// Files the desktop stand-ins write for the user alone (desktop entries,
// systemd user units): folders made with mode 0700, files written whole
// through a temporary file and a rename with mode 0600, so a reader never
// sees half a file. Any thread.
#pragma once

#include <string>

namespace vd::files {

// Makes the folder and its missing parents; false with error set (naming the
// folder and the system's reason) when one cannot be made.
bool MakePrivateFolders(const std::string& folder, std::string& error);

// Replaces the file with the text; false with error set when it cannot.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string& error);

// True when the text holds a byte below 0x20 or 0x7F, which no line of a
// key-and-value file can carry.
bool HasControlCharacter(const std::string& text);

}  // namespace vd::files
