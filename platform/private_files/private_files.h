// Files the desktop stand-ins write and read for the user alone (desktop entries,
// systemd user units): folders made with mode 0700, files written whole
// through a temporary file and a rename with mode 0600, so a reader never
// sees half a file. Any thread.
#pragma once

#include <string>

namespace vd::files {

// Makes the folder and its missing parents; false with error set (naming the
// folder and the system's reason) when one cannot be made.
bool MakePrivateFolders(const std::string& folder, std::string& error);

// Replaces the file with the text; false with error set when it cannot. The
// file and its temporary ("<file>.new") are held to the program's opening
// rules (file_opening.h): the user's own link in a private folder is written
// through only to a regular file or to nothing yet there, a FIFO, a socket,
// a device or a folder at either name is refused at once and left as it is,
// and a link at the temporary is never followed.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string& error);

// True when the text holds a byte below 0x20 or 0x7F, which no line of a
// key-and-value file can carry.
bool HasControlCharacter(const std::string& text);

}  // namespace vd::files
