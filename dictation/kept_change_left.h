// What a start tells of a kept change it did not apply (kept_changes.h):
// the pass over the kept changes leaves it, and the telling
// (kept_changes_told.h) moves its file aside or records it as told where it
// stays. A header of its own, so that the pass can ask what was told before
// without the two using each other.
#pragma once

#include <string>

// A kept change that was not applied: its file stays where it is, and the
// person is to be told (and once told, it is moved aside: kept_changes_told.h).
struct LKeptChangeLeft {
    // The dictation's, as listed, else as the change has it; "" when the
    // file names none that can be read.
    std::string name;
    std::string recordPath;  // the record it was made over ("" when unknown)
    std::string keptPath;    // where its file (or the refused folder) stays
    std::string why;         // why it was not applied, a clause
    // The folder of the kept changes was refused as a whole (keptPath).
    bool folder = false;
    // What it would have changed, as far as its record shows
    // (kept_change_description.h); "" when its file cannot
    // be read whole.
    std::string change;
    // Which change it is; "" when its file is not known to be the program's
    // own kept change.
    std::string id;
};
