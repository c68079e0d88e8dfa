#include "dictation/sending/recover_job.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/hosted_server_jobs.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recovery_mark.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/user_settings.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "net/email_delivery.h"
#include "net/email_settings.h"
#include "net/ftp_client.h"
#include "net/ftp_transfer.h"

namespace {

std::string QueuePath(const LRecoverRequest& request) {
    if (request.queuePath && request.queuePath[0]) return request.queuePath;
    return std::string(LGetSendFolder()) + "/" + kLOutboxFileName;
}

bool QueueAppend(const LRecoverRequest& request, const LSendQueueRecord& record) {
    LSendQueueThread* worker = LSendQueueThread::Instance();
    if (worker && !request.queuePath) return worker->Append(record);
    return LOutboxAppend(QueuePath(request).c_str(), record);
}

void QueueRemove(const LRecoverRequest& request, const LSendQueueRecord& record) {
    LSendQueueThread* worker = LSendQueueThread::Instance();
    if (worker && !request.queuePath)
        worker->Remove(record);
    else
        LOutboxRemoveMatching(QueuePath(request).c_str(), record);
}

// One cancel request per part the typist's side received (one for a whole
// dictation), from the numbers it was sent under.
LVector<LSendQueueRecord> CancelRequestsFor(LDictation& d) {
    LVector<LSendQueueRecord> requests;
    LSendQueueRecord record;
    record.recipient = d.header.recipient;
    record.userId = static_cast<uint32_t>(kLUserId.ReadInt());
    LVector<uint32_t> parts;
    d.ReadSplitSegments(parts);
    if (parts.IsEmpty()) {
        record.fileNumber = d.header.fileNumber;
        requests.Add(record);
    }
    for (std::size_t k = 0; k < parts.GetCount(); ++k) {
        record.fileNumber = parts[k];
        record.partIndex = static_cast<uint32_t>(k);
        record.partCount = static_cast<uint32_t>(parts.GetCount());
        requests.Add(record);
    }
    return requests;
}

// False when one could not be written.
bool QueueCancelRequests(const LRecoverRequest& request, const LVector<LSendQueueRecord>& requests) {
    for (std::size_t k = 0; k < requests.GetCount(); ++k)
        if (!QueueAppend(request, requests[k])) return false;
    return true;
}

}  // namespace

LResult LRecoverDictation(LTaskContext& task, LRecoverRequest& request) {
    LDictation& d = *request.dictation;
    task.SetStatusText("Recover dictation", 0);
    task.SetStatusText(d.header.name, 1);
    LSendQueueRecord sent;
    LCopyToBuffer260(sent.path, d.recordPath);

    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, d.header.recipient);
    LResult result = kLDone;
    const bool delegate = LRecipientGetSendMethod(key) == kLSendMethodDelegate;
    LVector<LSendQueueRecord> requests;
    // The hosted server is told once the dictation is back (below).
    if (delegate && !LOweServerRecall(d)) {
        const LResult failure = LFailErrno("Cannot record the recording to delete on the server in", d.datPath);
        task.ReportMessageF("\"%s\" could not be recovered: nothing was changed.\n%s", d.header.name, LFailureText());
        return failure;
    }
    if (!delegate && !request.keepOnServer) {
        // Read while the dictation is still as the typist's side knows it,
        // and kept with it before it moves: a run that ends after the move
        // leaves them owed, and the next start queues them
        // (LQueueOwedCancelRequests).
        requests = CancelRequestsFor(d);
        if (!requests.IsEmpty() && (!d.datPath[0] || !LRecoverOweCancelRequests(d.datPath, requests))) {
            const LResult failure = LFailErrno("Cannot record the typist's cancel requests in", d.datPath);
            task.ReportMessageF("\"%s\" could not be recovered: nothing was changed.\n%s", d.header.name,
                                LFailureText());
            return failure;
        }
    }
    if (!d.MoveToFolder(LGetCurrentFolder())) {
        // It is where the typist has it.
        if (!requests.IsEmpty()) LRecoverClearOwedCancelRequests(d.datPath);
        if (delegate) LForgetServerRecall(d.datPath);
        task.ReportMessage("Error moving dictation to the Current folder.\n\nPlease check that a dictation with the "
                           "same file name does not already exist in the destination folder.");
        return LFailF("Cannot move \"%s\" to the Current folder: %s", d.header.name, d.Result().Text());
    }
    if (!delegate) {
        d.header.fileNumber = LDictationNextFileNumber();
        if (d.datPath[0]) {
            LIniSetCount(d.datPath, "Dictation", "SplitSegments", 0);
            LIniFlushFile(d.datPath);
        }
    }
    d.Save();
    // The typist's side hears of the recovery only now that the dictation is
    // back in Current: a run that ends sooner leaves it where the typist
    // still has it, and nothing asks the typist to drop it.
    if (delegate) {
        result = LRecallDictation(task, d);
        if (result != kLDone) {
            const std::string reason = result == kLFailed ? std::string(LFailureText()) + "\n\n" : std::string();
            // The outbox worker asks again (LRecallOwedRecording).
            const bool again = LOwesServerRecall(d.datPath);
            if (again) requests.Add(LRecoverServerRecallRecord(d));
            task.ReportMessageF("%s\"%s\" is back in the Current folder, but the Vantrel Delegate server could not be "
                                "told to remove it: the typist may still have it.%s",
                                reason.c_str(), d.header.name, again ? " The server will be asked again." : "");
        }
    }
    const bool queued = QueueCancelRequests(request, requests);
    if (!queued) {
        task.ReportMessageF("The request to cancel \"%s\" could not be queued: %s", d.header.name, LFailureText());
        result = kLFailed;
    }
    QueueRemove(request, sent);
    // Still owed, the next start finds the requests queued and adds none.
    if (queued && !delegate && !requests.IsEmpty() && !LRecoverClearOwedCancelRequests(d.datPath))
        LDebugLog::Program().WriteF("The queued cancel requests of \"%s\" could not be noted in \"%s\"", d.recordPath,
                                    d.datPath);
    task.SetStatusText("Done", 1);
    return result;
}
