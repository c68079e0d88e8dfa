// Recovering a sent dictation back into the Current folder, and the
// cancel-and-recover request that asks the typist's side to drop it.
//
// LRecoverDictation runs as a progress task's body on the main thread's task
// context; the requests it queues are sent by the outbox worker
// (cancel_recover_request.h). Results 0 done, 1 cancelled, 2 failed (reported once
// through the task).
//
// A recovery never loses its dictation: the outbox record of its send goes
// only once the dictation is back in Current, and when the cancel requests
// cannot be queued the dictation still comes back, with result 2. The cancel
// requests are queued only once the dictation is back in Current and saved:
// when the move fails, or the run ends before it, the typist's side is asked
// for nothing. A request that could not be delivered fails, so the outbox
// keeps it for a later run.
//
// The requests are owed from before the move until they are queued: the
// dictation's key/value file holds them ("Recover" section), so a run that
// ends after the move has them queued at the next start, once
// (recovery_mark.h).
//
// A dictation sent to the hosted server is likewise moved back first; only
// then is its recording deleted on the server (LRecallDictation). When the
// server cannot be told, the dictation stays in Current with its recording
// id, and the user is told that the typist may still have it (result 2).
// The recording to delete is owed from before the move until the server has
// deleted it (LOweServerRecall): the outbox worker asks the server again,
// from a numeric record for the recipient that the recovery, or the next
// start after a run that ended, queues (recovery_mark.h).
#pragma once

#include <cstdint>

#include "foundation/result.h"

class LDictation;
class LTaskContext;

struct LRecoverRequest {
    LDictation* dictation = nullptr;
    // Sends no cancel request: the typist's copy stays where it is.
    bool keepOnServer = false;
    // The outbox file used when no outbox worker runs (tests, tools); empty:
    // the Send folder's.
    const char* queuePath = nullptr;
};

LResult LRecoverDictation(LTaskContext& task, LRecoverRequest& request);
