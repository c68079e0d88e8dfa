// Queueing dictations for the outbox worker, and waiting for it.
//
// LSendingDictation is the body of the task that sends a dictation from the
// Current list: it gives the dictation its recipient, moves it into the Send
// folder and appends it to the outbox, whose worker then sends it. The short
// pause before the move lets the user cancel a send started by mistake.
// LWaitForSendToComplete waits until the outbox worker has nothing left to
// send (the program's close waits on it). Both run on the main thread's task
// context; 0 done, 1 cancelled, 2 failed (reported).
#pragma once

#include <cstdint>

#include "foundation/result.h"

class LDictation;
class LSendQueueThread;
class LTaskContext;

struct LSendingRequest {
    LDictation* dictation = nullptr;
    uint8_t recipient = 0;  // 0-based
    // The worker that gets the record; null: the program's one worker.
    LSendQueueThread* worker = nullptr;
};

LResult LSendingDictation(LTaskContext& task, LSendingRequest& request);

// Returns 0 once the worker is idle (at once without a worker), 1 when the
// user cancelled first.
LResult LWaitForSendToComplete(LTaskContext& task, const LSendQueueThread* worker = nullptr);
