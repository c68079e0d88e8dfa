// A dictation's move from one folder to another that a kill or a power cut
// cannot leave half done.
//
// A move renames the dictation's files one at a time (its segments, then the
// record, then the key/value file). Before the first rename the move writes a
// journal, "<title>.move" in the source folder, that names both folders and
// every file, and syncs it to disk; it removes the journal once the last
// rename has reached the disk. The record's rename is the move's point of no
// return: a journal found at the next start takes every file to the folder
// that holds the record, so the move is either undone or finished, and the
// dictation is whole in one folder before the lists load and the outbox
// starts (which then sends it, or leaves it in the Current folder).
//
// The mover holds an exclusive flock on its journal while it works; a journal
// that another process holds belongs to a live move and is left alone.
//
// Anything that can write one file into the data folder could plant a
// journal, so one is finished only when it is exactly what a move writes:
// it lies in the Current or the Send folder and moves from that folder to
// the other one, its record is "<title>.ddf" where the journal is
// "<title>.move", and it names only that dictation's files (record,
// key/value file, segments). Any other journal is left as it is and nothing
// moves.
//
// LDictation::MoveToFolder calls the move; start-up calls
// LFinishInterruptedMoves once, on the main thread, before the dictation list
// loads. A journal is a small binary file: "Vantrel Dictate move 1", the
// source folder, the target folder, the record's file name and the names of
// every file in the order they move, each ended by a NUL byte, and one more
// NUL byte at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/result.h"

inline constexpr const char* kLMoveJournalExtension = ".move";

struct LDictationMovePlan {
    std::string sourceFolder;
    std::string targetFolder;
    std::string recordName;          // one of names
    std::vector<std::string> names;  // file names, the same in both folders, in the order they move
};

// Moves the plan's files (LDictationMoveFile: never replacing a file) under a
// journal. A rename that fails moves back what had moved, so the dictation
// stays whole in the source folder; the failure names the file and the
// system's reason. A journal of an earlier move of the same dictation is
// finished first; one that a live process holds fails the move.
LResult LDictationMoveFiles(const LDictationMovePlan& plan);

// Finishes the move of one journal: every file goes to the folder that holds
// the record (one that was copied across file systems and is in both with
// the same bytes keeps the copy in that folder; copies that differ are both
// kept), then the journal is removed. kLDone when the journal is gone; a
// failure (with its text) leaves the journal for the next start: a live move
// holds it, it is not a journal the program wrote, or a file would not move.
LResult LFinishInterruptedMove(const char* journalPath);

// Start-up: finishes the journals of the Current and Send folders, noting in
// the debug log each dictation it mended or could not mend. Returns how many
// journals it finished.
int LFinishInterruptedMoves();

// Tests only: stop(step) is called before each rename of a move (steps 0 to
// n - 1) and once after the last one (step n), with the journal on disk.
void LSetDictationMoveStopForTesting(void (*stop)(std::size_t step));
