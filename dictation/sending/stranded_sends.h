// Start-up reconciling of the Send folder with the outbox: what a run that
// was killed between moving a dictation into the Send folder and queueing it
// left behind. Called by the outbox worker's start (LSendQueueThread::Start)
// on the thread that starts it, before the worker runs.
#pragma once

// Start-up, before the outbox worker runs (LSendQueueThread::Start): a
// dictation in the Send folder beside the queue file that is marked as
// sending ("Delegate"/"Sending") but that no outbox record names was left by
// a run that ended between its move and its queueing. With requeue it is
// queued again (unless a record for it appeared meanwhile); without, or when
// the queue cannot be written, it goes back to the Current folder marked
// unsent, where the user sees it. One that its peer had accepted already
// (LSendMarkDelivered) is finished as sent instead (LSendFinishDelivered:
// its backup copy made, its send file removed). One delivered whose
// addresses not reached were never told (LSendHasMissedAddresses, whether
// marked as sending or not) is queued again even when the queue was set
// aside, so the worker tells them once the window is up; when it cannot be
// queued they stay kept for the next start. A dictation of the
// Current folder loses a "Sending" mark left from before its move. A recovery
// that ended after its move has the cancel requests it still owed queued
// (LQueueOwedCancelRequests); one that ended before it, with the dictation
// still in the Send folder, owes nothing. A queue that cannot be read changes
// nothing. Returns how many records were queued again (sends and owed
// requests). Before all that, LRemoveStrayKeyValueFiles of the queue's folder.
int LRequeueStrandedSends(const char* queuePath, bool requeue);

// A key/value file ("<n>.dat") in the Send folder or the Current folder with
// no record ("<n>.ddf") beside it stops every move of its dictation into that
// folder. One is removed (and named in the debug log) only when its
// dictation is whole in the other folder (the record loads and its segment
// files are there) and no move of it has a journal; every other file is left
// as it is. Returns how many were removed.
int LRemoveStrayKeyValueFiles(const char* sendFolder);
