// The files of dictations as a whole: the file numbers in use, the next free
// one, and moving one file without replacing another (LDictation::DeleteFiles
// and LDictation::MoveToFolder, in dictation_record.cpp, and the move journal,
// move_journal.h, build on these).
//
// Main thread, or a progress task the main thread waits for. Other processes
// of the program may share the folders; the file number setting is read and
// written through the settings store.
#pragma once

#include <cstdint>

class LFindFile;
class LStringTree;

// The file numbers in use (decimal texts): the file titles of the "*.ddf"
// entries of the Current and Send folders (a name taken by anything) and the
// file numbers of their records (LDictationListedRecord).
void LScanUsedFileNumbers(LStringTree& used);

// True, with its path (kLPathSize bytes), when the entry a search of a data
// folder stands on is a dictation's record: a regular "<title>.ddf" file, or
// the user's own link to one in a folder only the user writes
// (LLinkMayBeFollowed), which LDictation opens as the record itself. A
// folder, FIFO or device, or a link anyone else could have planted, is none.
bool LDictationListedRecord(const LFindFile& find, char* path);

// File numbers run from 1 to 999998 and then wrap to 1.
inline constexpr uint32_t kLFileNumberModulus = 999999;

// The next file number not used by a record file of the Current or Send
// folder, starting after "Settings"/"FileNumber" (default 1, so the first
// dictation of a fresh profile gets 2); the number found is stored back
// there. 0 when every number is taken.
uint32_t LDictationNextFileNumber();

// True when anything is at path, a dangling symbolic link included.
bool LDictationPathTaken(const char* path);

// True when both paths name one folder (links followed; by device and inode).
bool LDictationSameFolder(const char* a, const char* b);

// Parses a segment file's name, "<title>_<id>.dau"; false for any other name.
bool LDictationSegmentIdOfName(const char* name, const char* title, uint16_t* id);

// Moves one file to a new path, never replacing an existing file: a rename,
// or across file systems a copy, synced to disk, and an unlink. False (errno
// set) on failure; the source is then where it was and no new file is left at
// the target.
bool LDictationMoveFile(const char* source, const char* target);
