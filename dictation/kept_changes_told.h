// What is told of a kept change that was not applied (kept_changes.h), and
// where its file goes once told: each is told once.
//
// Once told, a kept file is moved aside into the folder "Kept Changes Not
// Applied" of the program's state folder (standard_folders.h), a private
// folder (0700) of its own: nothing there is ever applied or told again, and
// nothing is deleted. It keeps its name; a name already there gets " (2)",
// " (3)" and so on before its extension. The move is a rename within the
// state folder, which opens nothing: a named pipe, a link or another user's
// file among the kept files goes aside just as well, unread. What cannot be
// moved (the folder of the kept changes refused as a whole, or a folder that
// lets nothing go) stays where it is, and what it is (device, inode, kind,
// owner, size, time of its last change) is written to the file "Told in
// place" of that folder, so that it is not told again while it is the same.
// A change whose identity is known is also noted as told, before it moves,
// in the list of the changes applied (LNoteKeptChangesTold): a later start
// neither applies nor tells it, whatever its record holds then. A start's
// pass over the kept changes asks both records (LKeptToldInPlace here)
// before it judges anything of a change, so either is enough.
//
// Main thread. Nothing here uses Qt.
#pragma once

#include <string>

#include "dictation/kept_change_left.h"

// The folder kept changes are moved aside to (260 bytes), made when missing;
// false (LFailureText says why) when it cannot be had or is not the user's
// own private folder.
bool LGetKeptAsideFolder(char* folder);

// The record of what was told and stayed where it is ("Told in place"), as a
// pass over the kept changes reads it once. One that is not there (nor its
// folder) holds nothing; one that cannot be read is refused, and then
// nothing is known of what was told in place.
class LKeptToldInPlace {
public:
    LKeptToldInPlace();

    // The file or folder at path was told at an earlier start and is still
    // the same as it was then.
    bool Holds(const std::string& path) const;
    // Why the record cannot be read, a clause; "" when it can.
    const std::string& Refused() const { return m_refused; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_told;  // its lines, each after a line end
    std::string m_refused;
};

// Whether a change left (or the refused folder) was told at an earlier start
// and stayed where it is, the same as it was then.
bool LKeptChangeToldBefore(const LKeptChangeLeft& change);

// Once a change left has been told: moves its file aside and returns where
// it is now; or, when it cannot be moved (why gets why, a clause) or is the
// refused folder, records it as told and returns "".
std::string LSetKeptChangeAside(const LKeptChangeLeft& change, std::string& why);
