// The rules every file the program opens in place or replaces is held to,
// below every layer that opens one: the foundation's opening functions and
// whole-file writer (foundation/regular_file.h, foundation/file_ops.h) and
// the desktop stand-ins' own files (private_files.h) build on these.
//
// - An open is made without blocking and only a regular file is used: a
//   FIFO, a socket, a device or a folder under the name is refused at once.
// - Nothing is written through a link to something that is not a regular
//   file: a writer follows the user's own link in a folder only the user
//   writes, and only to a regular file in such a folder or to nothing yet
//   there.
// - A read of a file the program did not write itself is bounded.
//
// Any thread; OpenRegular also a signal handler. Paths are UTF-8.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct stat;

namespace vd::files {

// "a named pipe", "a socket", "a device", "a folder", "no regular file".
const char* KindOfFile(mode_t mode);

// True when the folder is the user's and writable by no one else.
bool FolderIsPrivate(const std::string& folder);

// True when a symbolic link at path (described by linkInfo, from lstat) may be
// followed by a writer: the link is the user's and the folder holding it is
// the user's and writable by no one else, so no other user can have planted
// or changed it.
bool LinkMayBeFollowed(const char* path, const struct stat& linkInfo);

// Opens without blocking (and never takes a terminal), with close-on-exec
// and, with O_CREAT, mode 0600. A writer's open (flags that write, create or
// truncate) is refused before anything is opened when something other than
// a regular file stands at the name or where a link there leads; what was
// opened is then examined, and anything but a regular file is closed again
// at once. A refusal fails with EINVAL (a folder with EISDIR) and sets
// *refusedMode to what stood there; the descriptor comes back in blocking
// mode. Only async-signal-safe calls.
int OpenRegular(const char* path, int flags, mode_t* refusedMode);

// Where a writer may write the file at path.
struct WritePlace {
    enum How {
        kAtPath,       // a regular file or nothing is there: write at the path
        kThroughLink,  // the user's own link to a regular file or to nothing yet: write at target
        kOverLink,     // a link not to be followed: the writer's rename replaces the link itself
        kRefused,      // see refusal
    };
    How how = kAtPath;
    std::string target;      // the path to write (kAtPath, kThroughLink) or path itself
    mode_t refusedMode = 0;  // what stands there (kRefused); 0 for a file in a folder others write
    int error = 0;           // errno of a refusal
    std::string refusal;     // the refusal's text, naming the path and what it is
};

// The place for a writer of the file at path: followOwnLinks writers follow
// a link LinkMayBeFollowed allows (anything else replaces the link); a link
// is followed only to a regular file or to nothing yet there, in a folder
// that is the user's and writable by no one else. A FIFO, a socket, a device
// or a folder at the path or where a followed link leads is refused.
WritePlace PlaceToWrite(const char* path, bool followOwnLinks);

// Reads the whole file, opened as OpenRegular opens it, into text when it
// holds at most limit bytes. False with error naming the file and why (a
// larger file, something that is not a regular file, the system's reason);
// *missing tells that nothing was there at all.
bool ReadBoundedFile(const std::string& path, std::size_t limit, std::string& text, std::string& error,
                     bool* missing = nullptr);

}  // namespace vd::files
