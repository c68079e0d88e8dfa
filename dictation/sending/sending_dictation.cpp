#include "dictation/sending/sending_dictation.h"

#include <cstring>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/send_queue_thread.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/result.h"
#include "foundation/task_context.h"

namespace {

std::string NamedForSending(const LDictation& d) {
    return std::string("The dictation \"") + static_cast<const char*>(d.header.name) + "\"";
}

// A send that stopped before its dictation was queued: the message says
// what went wrong, then that the dictation was not sent, naming it; the
// debug log keeps the same.
void ReportNotSent(LTaskContext& task, const LDictation& d, const std::string& message) {
    const std::string notSent = NamedForSending(d) + " was not sent.";
    LDebugLog::Program().WriteJoined(notSent.c_str(), message.c_str());
    task.ReportMessage((message + "\n\n" + notSent).c_str());
}

}  // namespace

LResult LSendingDictation(LTaskContext& task, LSendingRequest& request) {
    LDictation& d = *request.dictation;
    task.SetStatusText("Sending dictation", 0);
    task.SetStatusText(d.header.name, 1);
    d.header.recipient = request.recipient;
    if (!d.Save()) {
        ReportNotSent(task, d, NamedForSending(d) + " could not be saved.\n\n" + d.Result().Text());
        return LFailF("Cannot save \"%s\": %s", d.header.name, d.Result().Text());
    }
    if (task.Sleep(850) != kLDone || task.IsCancelled()) return kLCancelled;

    if (d.datPath[0]) {
        LIniSetString(d.datPath, "Delegate", "Sending", "true");
        LIniFlushFile(d.datPath);
    }
    // A mark of an earlier delivery would make the worker skip this one.
    if (!LSendClearDeliveredMark(d.recordPath)) {
        LIniSetString(d.datPath, "Delegate", "Sending", "false");
        LIniFlushFile(d.datPath);
        ReportNotSent(task, d, NamedForSending(d) + " could not be queued for sending.");
        return LFailF("Cannot clear the delivery mark of \"%s\" in \"%s\"", d.header.name, d.datPath);
    }
    if (!d.MoveToFolder(LGetSendFolder())) {
        if (d.datPath[0]) {
            LIniSetString(d.datPath, "Delegate", "Sending", "false");
            LIniFlushFile(d.datPath);
        }
        ReportNotSent(task, d,
                      "Error moving dictation to the Sent folder.\n\nPlease check that a dictation with the same "
                      "file name does not already exist in the destination folder.");
        return LFailF("Cannot move \"%s\" to the Send folder: %s", d.header.name, d.Result().Text());
    }
    LSendQueueThread* worker = request.worker ? request.worker : LSendQueueThread::Instance();
    LSendQueueRecord record;
    LCopyToBuffer260(record.path, d.recordPath);
    if (worker == nullptr || !worker->Append(record)) {
        // Not queued, not sent: the dictation goes back where the user sees it.
        const bool back = d.MoveToFolder(LGetCurrentFolder());
        ReportNotSent(task, d,
                      NamedForSending(d) + " could not be queued for sending." +
                          (back ? "" : " It stays in the Sent folder."));
        return LFailF("Cannot queue \"%s\" for sending", d.header.name);
    }
    // The sent log gets its row when the worker has delivered the dictation
    // (LSendMarkDelivered), not here: queued is not sent.
    LAutoDeleteOldDictations(task);
    return kLDone;
}

LResult LWaitForSendToComplete(LTaskContext& task, const LSendQueueThread* worker) {
    if (worker == nullptr) worker = LSendQueueThread::Instance();
    task.SetStatusText("Waiting for send to complete", 0);
    double progress = 0.0;
    while (worker && worker->IsBusy()) {
        if (task.Sleep(50) != kLDone) return kLCancelled;
        progress += 0.05;
        if (progress > 1.0) progress = 0.0;
        task.SetProgress(progress);
    }
    return kLDone;
}
