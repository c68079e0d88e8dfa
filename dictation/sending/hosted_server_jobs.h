// The hosted-server jobs ("Vantrel Delegate", send method 5): uploading a
// queued dictation, recalling or deleting its recording on the server, and
// refreshing the status text of the sent dictations from the server's
// transcript list.
//
// Every job is a task body: it runs on its task's thread (a progress task or
// the outbox worker), reports its own failure once through the task context
// and returns 0 done, 1 cancelled, 2 failed. A server exchange logs on, runs
// the job's request and logs off; the first failed step ends it, and its
// error text (the server's name, a blank line, the reason) is kept for the
// job's message. The temporary upload file is private (mode 0600), unique in
// the caches folder, and deleted on every path.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

class LDictation;
class LTaskContext;

// The text a transcript status code shows: 0 "Unassigned", 1 "Assigned",
// 2 "Transcribing", 3 "Finished", any other "Invalid status".
const char* LTranscriptStatusText(int32_t code);

// Uploads the dictation to the server of its recipient ("SendTo%d"): its
// audio as a ".dct" container named after it and, when the server is of
// version 4 or later, each attachment file; stores the recording id as
// "Delegate/RecordingID". Done: the sent time is set, "Delegate/Sending" is
// "false" and the optional backup copy is written. A cancelled upload is not
// a send: nothing changes and the dictation stays queued. A failed one is
// reported, and the dictation goes back to the Current folder.
LResult LUploadDictation(LTaskContext& task, LDictation& dictation, const char* recipientKey);

// Deletes the dictation's recording on its recipient's server. On success
// "Delegate/RecordingID" becomes "0". A failure's text (the session's first
// failed step) is recorded and not reported: the caller decides what to tell
// the user.
LResult LRecallDictation(LTaskContext& task, LDictation& dictation);
LResult LDeleteDictationOnServer(LTaskContext& task, LDictation& dictation);

// A recovery owes the server the deletion of the dictation's recording from
// before the dictation moves back to Current until the server has deleted
// it: the id is kept in the dictation's key/value file ("Recover"/"Server"),
// and a recall or delete of that recording forgets it. LOweServerRecall is
// false when it could not be kept (true without a recording).
bool LOweServerRecall(LDictation& dictation);
bool LOwesServerRecall(const char* datPath);
void LForgetServerRecall(const char* datPath);
// The outbox worker's retry (a numeric record for a hosted-server
// recipient): deletes the owed recording of the Current folder's dictation
// with this recipient and file number, and reports a failure once (the
// record then stays queued). Done when no dictation owes one any more.
LResult LRecallOwedRecording(LTaskContext& task, uint8_t recipientIndex, uint32_t fileNumber);

// Sets the status of every dictation of the Send folder that goes to this
// hosted-server recipient from the server's transcript list: "Sending" while
// queued, "Error: ..." when the server could not be asked, the transcript's
// status text, or "Invalid ID" without a recording id.
LResult LUpdateStatusFromServer(LTaskContext& task, const char* recipientKey);

// Downloads the finished transcript of the dictation's recording and keeps it
// as an attachment of the dictation. The server's file name is sanitised
// (base name only, no control bytes, an unused name) before it names a file.
LResult LDownloadTranscript(LTaskContext& task, LDictation& dictation);
