// The desktop's counterparts of the program's Dock services.
//
// Kept in the Dock: the user's own desktop entry, "vantrel-dictate.desktop"
// in $XDG_DATA_HOME/applications (default ~/.local/share/applications). It
// has the id of the packaged entry, so the desktop's menus and launchers
// show this one, which starts the program at the path it runs from.
//
// The tile picture: the application's icon with a state picture over its
// lower-right quarter, made here as an image; the window layer shows it as
// the windows' icon (ui/window/dock_tile.h).
//
// Any thread for the entry (plain file work); images on any thread too, but
// the icon they become belongs to the main thread.
#pragma once

#include <QImage>
#include <QSize>

#include <string>

namespace vd::dock {

enum class EntryResult {
    kWritten,       // a new entry was written
    kAlreadyThere,  // an entry already starts a program of that file name
    kFailed,        // see the message
};

// The folder of the user's entries and our entry's path in it.
std::string UserApplicationsFolder();
std::string UserDesktopEntryPath();

// Writes the user's entry for the program at programPath (an absolute path)
// with the icon (an absolute file path or a theme icon name; "" for the
// packaged "vantrel-dictate"). Nothing is written when the entry already
// starts a program with the same file name that is not in the trash; an entry
// whose program lies in the trash is replaced. The file is written whole
// (temporary file, then rename) with mode 0600 (private_files.h). An entry
// that cannot be read (no regular file, a link to none, larger than any
// entry) is neither read on without end nor written over: kFailed, with a
// message naming it.
EntryResult AddProgramToDock(const char* programPath, const char* icon, std::string* message);

// The entry's text for the program and icon (Exec quoted as the desktop
// entry format asks, so any path stays one word and nothing in it expands).
std::string DesktopEntryText(const std::string& programPath, const std::string& icon);

// The tile: plain drawn over the whole tile, badge over its lower-right
// quarter (x from W - W/2, y from H - H/2, W/2 by H/2), both source-over at
// full opacity. A null image for an empty size or a null plain image.
QImage ComposeBadgedIcon(const QImage& plain, const QImage& badge, QSize tile);

}  // namespace vd::dock
