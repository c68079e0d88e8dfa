// Opening a file in place: the one way every reader and writer of the
// program opens a file it reads or changes where it lies (its settings, logs,
// records, lists and the files in its folders). Whole-file replacement
// (file_ops.h) writes a temporary file and renames it, and needs none of
// this.
//
// Any thread may call these; LOpenRegularFileQuietly also a signal handler.
// Paths are UTF-8.
#pragma once

#include <sys/types.h>

struct stat;

// True when a symbolic link at path (described by linkInfo, from lstat) may be
// written through: the link belongs to the user and the folder holding it is
// the user's and writable by no one else, so no other user can have planted
// or changed it.
bool LLinkMayBeFollowed(const char* path, const struct stat& linkInfo);

// Every reader and writer that works on a file in place opens it here. The
// open is made without blocking (and never takes a terminal), with
// close-on-exec and, where flags hold O_CREAT, mode 0600; what was opened
// is then examined, and anything but a regular file (a FIFO with or without
// a reader, a socket, a device, a folder, a link to one of them) is closed
// again at once and refused with EINVAL (a folder opened to write with the
// system's EISDIR), so nothing under a file's name can
// hang the program. The descriptor comes back in blocking mode. -1 with
// errno on failure, and the failure recorded (LFailureText) naming the file
// and what it is; a refusal also goes to the refused-file hook (the debug
// log installs it).
// An open that writes, creates or truncates never opens anything but a
// regular file, and follows a link only as LOpenFileForWriting does.
int LOpenRegularFile(const char* path, int flags);

// The same without recording or telling anything, for a signal handler (it
// makes only async-signal-safe calls) and for the debug log's own file.
int LOpenRegularFileQuietly(const char* path, int flags);

// Called with the text of each refusal of LOpenRegularFile, on the thread
// that opened; one hook for the process.
using LRefusedFileHook = void (*)(const char* text);
void LSetRefusedFileHook(LRefusedFileHook hook);

// LOpenRegularFile for a writer that works on a file in place (a recording,
// a queue file, a log): a symbolic link at the path is followed only when
// LLinkMayBeFollowed allows it; any other link fails the open with ELOOP, so
// nothing is written through a link someone else planted. A link that is
// followed must lead to a regular file, or to nothing yet there, in a folder
// that is the user's and writable by no one else: anything else is refused
// before it is opened (EINVAL; EACCES for a folder others can write), so no
// O_CREAT or O_TRUNC reaches it.
int LOpenFileForWriting(const char* path, int flags);

// Records text as the thread's failure and tells the refused-file hook: for
// a writer that refuses a file without opening it.
void LReportRefusedFile(const char* text);

// LOpenRegularFile for reading a file the user, a peer or the program named.
int LOpenRegularFileForReading(const char* path);

// LOpenRegularFileForReading for a file in a folder others can write (a
// typist's send folder, a recorder's folder): never through a symbolic link
// (ELOOP).
int LOpenSharedFileForReading(const char* path);
