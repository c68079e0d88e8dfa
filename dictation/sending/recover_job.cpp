#include "dictation/sending/recover_job.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// The cancel requests a recovery owes the typist's side, kept in the
// dictation's key/value file from before its move until they are queued:
// "Recover"/"Cancel<k>" holds request k as "recipient user file part count",
// and "Recover"/"Cancelcount" how many there are. The count is written last
// and set to 0 once they are queued, so a run that ends part-way through
// writing them leaves none owed.
constexpr const char* kOwedSection = "Recover";
constexpr const char* kOwedName = "Cancel";
// More than a split send makes; a larger count is not one of ours.
constexpr int kMaxOwedRequests = 1000;

std::string OwedKey(std::size_t k) {
    return kOwedName + std::to_string(k);
}

bool RecordOwedCancelRequests(const char* datPath, const LVector<LSendQueueRecord>& requests) {
    for (std::size_t k = 0; k < requests.GetCount(); ++k) {
        const LSendQueueRecord& r = requests[k];
        const std::string value = std::to_string(r.recipient) + " " + std::to_string(r.userId) + " " +
                                  std::to_string(r.fileNumber) + " " + std::to_string(r.partIndex) + " " +
                                  std::to_string(r.partCount);
        if (!LIniSetString(datPath, kOwedSection, OwedKey(k).c_str(), value.c_str())) return false;
    }
    return LIniSetCount(datPath, kOwedSection, kOwedName, static_cast<int>(requests.GetCount())) &&
           LIniFlushFile(datPath);
}

bool ClearOwedCancelRequests(const char* datPath) {
    return LIniSetCount(datPath, kOwedSection, kOwedName, 0) && LIniFlushFile(datPath);
}

// False when one is not what RecordOwedCancelRequests writes.
bool ReadOwedCancelRequests(const char* datPath, int count, LVector<LSendQueueRecord>& requests) {
    requests.Clear();
    if (count < 0 || count > kMaxOwedRequests) return false;
    for (int k = 0; k < count; ++k) {
        char text[kLTextBufferSize] = {};
        if (!LIniGetString(datPath, kOwedSection, OwedKey(static_cast<std::size_t>(k)).c_str(), "", text)) return false;
        uint32_t fields[5];
        const char* at = text;
        for (uint32_t& field : fields) {
            if (*at < '0' || *at > '9') return false;
            char* end = nullptr;
            errno = 0;
            const unsigned long value = std::strtoul(at, &end, 10);
            if (errno != 0 || value > UINT32_MAX) return false;
            field = static_cast<uint32_t>(value);
            at = end;
            if (&field != &fields[4] && *at++ != ' ') return false;
        }
        if (*at != 0 || fields[0] >= 255 || (fields[4] != 0 && fields[3] >= fields[4])) return false;
        LSendQueueRecord record;
        record.recipient = static_cast<uint8_t>(fields[0]);
        record.userId = fields[1];
        record.fileNumber = fields[2];
        record.partIndex = fields[3];
        record.partCount = fields[4];
        requests.Add(record);
    }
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
    if (!delegate && !request.keepOnServer) {
        // Read while the dictation is still as the typist's side knows it,
        // and kept with it before it moves: a run that ends after the move
        // leaves them owed, and the next start queues them
        // (LQueueOwedCancelRequests).
        requests = CancelRequestsFor(d);
        if (!requests.IsEmpty() && (!d.datPath[0] || !RecordOwedCancelRequests(d.datPath, requests))) {
            const LResult failure = LFailErrno("Cannot record the typist's cancel requests in", d.datPath);
            task.ReportMessageF("\"%s\" could not be recovered: nothing was changed.\n%s", d.header.name,
                                LFailureText());
            return failure;
        }
    }
    if (!d.MoveToFolder(LGetCurrentFolder())) {
        if (!requests.IsEmpty()) ClearOwedCancelRequests(d.datPath);  // it is where the typist has it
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
            task.ReportMessageF("%s\"%s\" is back in the Current folder, but the Vantrel Delegate server could not be "
                                "told to remove it: the typist may still have it.",
                                reason.c_str(), d.header.name);
        }
    }
    const bool queued = QueueCancelRequests(request, requests);
    if (!queued) {
        task.ReportMessageF("The request to cancel \"%s\" could not be queued: %s", d.header.name, LFailureText());
        result = kLFailed;
    }
    QueueRemove(request, sent);
    // Still owed, the next start finds the requests queued and adds none.
    if (queued && !requests.IsEmpty() && !ClearOwedCancelRequests(d.datPath))
        LDebugLog::Program().WriteF("The queued cancel requests of \"%s\" could not be noted in \"%s\"", d.recordPath,
                                    d.datPath);
    task.SetStatusText("Done", 1);
    return result;
}

int LQueueOwedCancelRequests(const char* datPath, const char* queuePath) {
    const int count = LIniGetCount(datPath, kOwedSection, kOwedName);
    if (count == 0) return 0;
    LVector<LSendQueueRecord> requests;
    if (!ReadOwedCancelRequests(datPath, count, requests)) {
        LDebugLog::Program().WriteF("\"%s\" owes cancel requests that cannot be read; none is sent", datPath);
        ClearOwedCancelRequests(datPath);
        return 0;
    }
    int queued = 0;
    for (std::size_t k = 0; k < requests.GetCount(); ++k) {
        // One queued before the run ended is not queued twice.
        if (!LOutboxAppendUnlessQueued(queuePath, requests[k])) {
            LDebugLog::Program().WriteF("The cancel requests owed by \"%s\" could not be queued in \"%s\"", datPath,
                                        queuePath);
            return queued;
        }
        ++queued;
    }
    // What the recovery did next: its send's record goes, unless another
    // dictation of the same name is in the Send folder by now.
    char record[kLPathSize], name[kLPathSize], folder[kLPathSize], sendPath[kLPathSize];
    LPathReplaceExtension(record, datPath, ".ddf");
    LPathGetFileName(name, record);
    LPathGetFolder(folder, queuePath);
    LSendQueueRecord sent;
    if (LPathJoin(sendPath, folder, name) && !LDictationPathTaken(sendPath)) {
        LCopyToBuffer260(sent.path, sendPath);
        LOutboxRemoveMatching(queuePath, sent);
    }
    LDebugLog::Program().WriteF("\"%s\" was recovered before the last run ended; its cancel requests are queued",
                                datPath);
    if (!ClearOwedCancelRequests(datPath))
        LDebugLog::Program().WriteF("The queued cancel requests of \"%s\" could not be noted", datPath);
    return queued;
}

void LForgetOwedCancelRequests(const char* datPath) {
    if (LIniGetCount(datPath, kOwedSection, kOwedName) == 0) return;
    LDebugLog::Program().WriteF("The recovery of \"%s\" ended before its move; the typist is asked for nothing",
                                datPath);
    ClearOwedCancelRequests(datPath);
}
