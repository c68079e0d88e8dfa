// The cancel-and-recover request that asks the typist's side to drop a sent
// dictation, sent by the outbox worker for each numeric outbox record that
// LRecoverDictation queued (recover_job.h). Results 0 done, 1 cancelled,
// 2 failed (reported once through the task); a request that could not be
// delivered fails, so the outbox keeps it for a later run.
#pragma once

#include <cstdint>

#include "foundation/result.h"

class LTaskContext;

// Writes the request container "dcan<user id>-<file number>.dct" into a
// private folder of its own and sends it by the recipient's method (FTP,
// folder, e-mail with the subject "Dictation Cancel and Recover Notice",
// " k / n" added for a split dictation); ".wav" and ".mp3" recipients and the
// other methods get nothing (0). The request file goes on every path. For a
// hosted-server recipient the record is a recovery's recall that the server
// has not heard of yet (LRecallOwedRecording).
LResult LSendCancelRecoverRequest(LTaskContext& task, uint8_t recipientIndex, uint32_t userId, uint32_t fileNumber,
                                  uint32_t partIndex, uint32_t partCount);
