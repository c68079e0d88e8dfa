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
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/send_queue_thread.h"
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
    if (delegate) {
        result = LRecallDictation(task, d);
        if (result == kLFailed) task.ReportMessageF("%s", LFailureText());
        if (result != kLDone) return result;
    } else if (!request.keepOnServer) {
        // Read while the dictation is still as the typist's side knows it.
        requests = CancelRequestsFor(d);
    }
    if (!d.MoveToFolder(LGetCurrentFolder())) {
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
    if (!QueueCancelRequests(request, requests)) {
        task.ReportMessageF("The request to cancel \"%s\" could not be queued: %s", d.header.name, LFailureText());
        result = kLFailed;
    }
    QueueRemove(request, sent);
    task.SetStatusText("Done", 1);
    return result;
}
