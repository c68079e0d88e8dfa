// The files of a dictation as a whole: the next free file number, deleting a
// dictation's files and moving them to another folder (LDictation::DeleteFiles
// and LDictation::MoveToFolder live in dictation_files.cpp).
//
// Main thread, or a progress task the main thread waits for. Other processes
// of the program may share the folders; the file number setting is read and
// written through the settings store.
#pragma once

#include <cstdint>

// File numbers run from 1 to 999998 and then wrap to 1.
inline constexpr uint32_t kLFileNumberModulus = 999999;

// The next file number not used by a record file of the Current or Send
// folder, starting after "Settings"/"FileNumber" (default 1, so the first
// dictation of a fresh profile gets 2); the number found is stored back
// there. 0 when every number is taken.
uint32_t LDictationNextFileNumber();

// Moves one file to a new path, never replacing an existing file: a rename,
// or a copy and unlink across file systems. False (errno set) on failure; the
// source is then where it was and no new file is left at the target.
bool LDictationMoveFile(const char* source, const char* target);
