// Deleting dictations: each selected dictation's recording on the hosted
// server first (when it has one), then its files, its attachment files that
// the program keeps for it, and its entry in the list.
//
// Runs as a progress task's body on the main thread (the question below is a
// window). Returns 0 done, 1 cancelled (by the task or the question), 2 when
// a dictation's files could not be deleted (reported).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/result.h"

class LDictationList;
class LTaskContext;

// The answers to the question after a failed server delete.
enum LDeleteAnswer : int {
    kLDeleteLocalCopy = 0,
    kLKeepLocalCopy = 1,
    kLCancelDeleting = 2,
};

struct LDeleteDictationsRequest {
    LDictationList* list = nullptr;
    // List ids, in the order they are deleted; deleted ones are taken off.
    std::vector<int32_t> selection;
    // Asked when a server delete failed, with the text to show; doForAll is
    // the "Do this for all" box (in and out). Without it the local copy is
    // kept.
    std::function<LDeleteAnswer(const char* text, bool& doForAll)> ask;
};

LResult LDeleteDictations(LTaskContext& task, LDeleteDictationsRequest& request);
