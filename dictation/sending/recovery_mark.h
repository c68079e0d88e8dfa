// The recovery's marks: what a recovery owes the typist's side, kept in the
// dictation's key/value file ("Recover" section) from before the dictation
// moves back to Current until it is queued, so that a run that ends in
// between has it queued at the next start, once; and the outbox record that
// has the worker ask the hosted server again for a recording it has not
// deleted yet (the recording owed is kept by hosted_server_jobs.h).
//
// Old programs read the stored files as before: the marks are added keys.
// Called by the recovery (recover_job.h) on its task's thread, and at
// start-up before the outbox worker runs (stranded_sends.h).
#pragma once

#include <cstdint>

#include "dictation/sending/outbox.h"
#include "foundation/containers.h"

class LDictation;

// Records the cancel requests as owed ("Recover"/"Cancel<k>", the count
// "Recover"/"Cancelcount" written last). False when they could not be kept.
bool LRecoverOweCancelRequests(const char* datPath, const LVector<LSendQueueRecord>& requests);
// They are no longer owed (queued, or the move did not happen).
bool LRecoverClearOwedCancelRequests(const char* datPath);

// The numeric outbox record of the dictation's recipient, user id and file
// number that has the worker delete its owed recording on the hosted
// server (LRecallOwedRecording).
LSendQueueRecord LRecoverServerRecallRecord(const LDictation& dictation);

// Start-up, before the outbox worker runs (LRequeueStrandedSends), for each
// dictation of the Current folder: the cancel requests its recovery still
// owed are queued, each unless the outbox holds it already, and are then no
// longer owed; so is the recall of a recording the hosted server has not
// deleted yet (owed until it has). Returns how many wait in the queue.
int LQueueOwedCancelRequests(const char* datPath, const char* queuePath);
// The same for a dictation of the Send folder: its recovery ended before the
// move, so the typist keeps it and is asked for nothing, nor is the server.
void LForgetOwedCancelRequests(const char* datPath);

// The outbox worker, before it sends a cancel request: the request is no
// longer owed by the Current folder's dictation that owes it (its entry is
// emptied; the count goes to 0 with the last), so a run that ends once it is
// on its way does not have it queued again. Until it is sent the outbox
// keeps its record.
void LRecoverSettleOwedCancelRequest(uint32_t userId, uint32_t fileNumber);
