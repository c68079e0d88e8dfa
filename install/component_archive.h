// Checking and unpacking downloaded archives: an archive is unpacked only
// when its SHA-256 is listed in a checksum list the program ships, and only
// by `unzip` (the "infozip" component) run with an argument vector into a
// fresh private folder, from which the caller takes what it expects.
//
// The list has the form `sha256sum` writes: one "<64 hex digits>  <name>"
// per line; blank lines and lines beginning with '#' are skipped. An archive
// counts as listed when its digest appears on any line (the name is a note
// for the reader).
//
// Any thread; the unpacking runs on the caller's task context.
#pragma once

#include <string>

#include "foundation/result.h"

class LTaskContext;

// True when the archive's SHA-256 is in the list. False with the reason
// recorded (an unreadable archive, a missing or unreadable list, an unlisted
// digest).
bool LIsArchiveChecksumListed(const char* archivePath, const char* listPath);

// A new folder (mode 0700) with a unique name inside parent; false with the
// reason recorded.
bool LMakePrivateWorkFolder(const char* parent, char* out /* 260 */);

// Unpacks the archive into the folder with `unzip -qq -o`: 0 done,
// 1 cancelled, 2 failed (unzip missing, or its exit status not 0), with one
// message to the task.
LResult LUnzipArchive(LTaskContext& task, const char* archivePath, const char* folder);
