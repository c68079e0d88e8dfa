// Changes of dictations that their folder did not take, kept outside the
// data folder when the program has to end without asking anyone (a quit
// signal, as at a logout), and written into the dictations' records at a
// later start.
//
// A dictation's kept change is its whole record as the window held it, in
// one file of its own in the folder "Unsaved Changes" of the program's state
// folder (standard_folders.h): "<MD5 of the record path>.kept", written
// atomically, mode 0600 in a 0700 folder. The file is a first line naming
// the format, the record path and a NUL, then the record's bytes
// (dictation_record_file.h). A kept change belongs to the dictation whose
// record is at that path and carries the same file number and creation
// time; it is applied to no other, and only while the record on disk is
// older than the kept file (a record written since, by the change's own
// write or by later work, would be undone). Its file goes only once that
// dictation's record has been written, or when the person chooses to drop
// the change.
//
// Only what the program itself wrote is read: a folder or file that is not
// the user's own or that others may write is refused, and so is anything but
// a regular file under the name its record path gives (no link, no named
// pipe, no copy under another name). A link at a change's name is replaced
// by the change, never written through.
//
// Main thread (the main window's dictation list). Nothing here uses Qt.
#pragma once

#include <cstddef>
#include <vector>

class LDictation;
class LDictationList;

// The folder the kept changes live in (260 bytes), made when missing; false
// (LFailureText says why) when it cannot be had or is not the user's own
// private folder.
bool LGetKeptChangesFolder(char* folder);

// Keeps what the dictation holds in memory, replacing what was kept for its
// record before. False (LFailureText says why) when it could not be written.
bool LKeepUnsavedChanges(const LDictation& dictation);

// Removes what was kept for the record path; true when nothing is kept for
// it any more (LFailureText says why not).
bool LForgetKeptChanges(const char* recordPath);

struct LKeptChangeApplied {
    LDictation* dictation = nullptr;
    // Its record holds the change now (the kept file is gone); false: the
    // change is in memory only, marked unsaved, and its file stays.
    bool written = false;
};

// At start, once the list holds the folder's dictations: every kept change
// whose dictation is listed, and whose record is older than it, is put into
// that dictation and written, and the file read is removed. A kept change
// that matches no listed dictation, is older than its record, or whose file
// cannot be read or was not written by the program, stays where it is and
// is named in the debug log.
std::vector<LKeptChangeApplied> LApplyKeptChanges(LDictationList& list);
