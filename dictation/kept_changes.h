// Changes of dictations that their folder did not take, kept outside the
// data folder when the program has to end without asking anyone (a quit
// signal, as at a logout), and written into the dictations' records at a
// later start.
//
// A dictation's kept change is its whole record as the window held it, in
// one file of its own in the folder "Unsaved Changes" of the program's state
// folder (standard_folders.h): "<MD5 of the record path>.kept", written
// atomically, mode 0600 in a 0700 folder. The file is a first line naming
// the format (the fourth), then NUL-terminated fields: the record path; the
// MD5 of the record the change was made over (as the run last read or wrote
// it, LDictation::RecordDigest; 32 hexadecimal digits, or none when
// unknown); the kept record's length in decimal digits and its MD5; the
// change's identity (128 random bits, 32 hexadecimal digits); then the
// record's bytes (dictation_record_file.h). A file whose record does not
// match its length and digest (cut short, damaged) is refused, never
// applied in part.
// The second format had no check of its own record: its record is taken
// only when it reads back to the very bytes the program writes for it and
// its cuts' audio lasts as long as its duration says (a record that lasts
// must name audio at all). The third had no identity: an earlier format's
// identity is the MD5 of its file's bytes.
//
// A kept change is applied once, ever: once its record holds it (or the
// person dropped it), its identity is noted, before its file goes, in
// "Unsaved Changes Applied" beside the folder (written atomically, 0600, once
// in a start's pass; an identity whose file was not seen for over a year
// goes, and at most 1024 are kept besides those whose files are still
// there). A change noted there is never applied again nor told, whatever its
// record holds later; its file is removed without a word (one that cannot go
// stays, still ignored). A change told as not applied is noted there too: it
// is never applied nor told again, and its file stays. That note, and the
// record of the changes told where they stay (kept_changes_told.h), are
// consulted before anything else is judged of the change: either is enough,
// and a change met in the second is noted in the first. A list that is
// there but is not the program's own (a link, another user's, one others may
// write, not a regular file) says nothing: no change is applied on what its
// record holds while it is so, nor while the record of the changes told where
// they stay cannot be read (each is told as not applied instead), and the
// list is never written over. One that is not there is the first run's.
// A restore of the whole state folder brings back the list as it was then:
// a change applied since is judged by its record again.
//
// A kept change belongs to the dictation whose record is at that path and
// carries the same file number and creation time; it is applied to no
// other, and only while that record still holds what the change was made
// over: a record that holds anything else (later work, another machine's
// write) would be undone by it. A record that already holds what the
// change holds, its duration aside (a start wrote it and ended, or could
// not remove the file, before the file went), needs nothing: the file is
// removed and nothing is said. Whether a record holds either is judged by
// content, never by the clocks of the two files. A change kept by the first
// version (without the digest of what its record held) cannot be judged
// and is never applied. Its file goes only once that dictation's record
// holds it, or when the person chooses to drop the change.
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
#include <string>
#include <vector>

#include "dictation/kept_change_left.h"

class LDictation;
class LDictationList;

// The folder the kept changes live in (260 bytes), made when missing; false
// (LFailureText says why) when it cannot be had or is not the user's own
// private folder.
bool LGetKeptChangesFolder(char* folder);

// Keeps what the dictation holds in memory, replacing what was kept for its
// record before. False (LFailureText says why) when it could not be written.
bool LKeepUnsavedChanges(const LDictation& dictation);

// Removes what was kept for the record path, once its record holds it or
// the person dropped it; the change is noted as applied first, so a file
// that stays is never applied again. True when nothing is kept for it any
// more (LFailureText says why not).
bool LForgetKeptChanges(const char* recordPath);

struct LKeptChangeApplied {
    LDictation* dictation = nullptr;
    // Its record holds the change now (the kept file is gone); false: the
    // change is in memory only, marked unsaved, and its file stays.
    bool written = false;
    std::string keptPath;  // the file it was read from
};

// At start, once a list holds the folder's dictations and before the start
// writes any record itself: a kept change applied before is removed without
// a word, and one told before stays without a word; every other kept change
// whose dictation is listed, and whose record still holds what the change
// was made over, is put into that dictation and written, noted as applied,
// and the file read is removed once the note is written; one its record
// already holds is noted and removed without a word. A kept change that
// matches no listed dictation, whose record holds anything else, that was
// kept by the first version, whose file cannot be read or is not whole or
// not the program's own, or that would be applied while the list of the
// changes applied or the record of those told where they stay is refused,
// stays where it is, is named in the debug log and goes into *left when
// given; so does a folder of kept changes that is there but is not the
// user's own private folder. The list is read once and written once.
std::vector<LKeptChangeApplied> LApplyKeptChanges(LDictationList& list, std::vector<LKeptChangeLeft>* left = nullptr);

// Notes the changes told (those whose identity is known) as told, before
// their files are moved aside: none is ever applied or told again, whatever
// its record holds later, wherever its file is then. False (logged) when the
// note could not be written.
bool LNoteKeptChangesTold(const std::vector<LKeptChangeLeft>& told);

// The same for the one kept file at keptPath (one LApplyKeptChanges left
// waiting, say, once a list of the folder is up again): appends to applied
// or to *left when it is a kept change.
void LApplyKeptChange(LDictationList& list, const char* keptPath, std::vector<LKeptChangeApplied>& applied,
                      std::vector<LKeptChangeLeft>* left = nullptr);
