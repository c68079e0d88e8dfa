#include "dictation/sending/stranded_sends.h"

#include <cstring>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/outbox.h"
#include "dictation/sending/recovery_mark.h"
#include "dictation/sending/send_job.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/task_context.h"

namespace {

// The key/value file of each dictation of the folder (one beside its
// record: the outbox and the queues set aside are ".dat" files too).
template <class Visit> void ForEachKeyValueFile(const char* folder, Visit visit) {
    char pattern[kLPathSize];
    LFindFile find;
    if (!LPathJoin(pattern, folder, "*.dat")) return;
    for (bool more = find.FindFirst(pattern); more; more = find.FindNext()) {
        char path[kLPathSize], record[kLPathSize];
        if (find.IsFolder() || !LPathJoin(path, folder, find.Name())) continue;
        LPathReplaceExtension(record, path, ".ddf");
        if (LDictationPathTaken(record)) visit(path);
    }
}

}  // namespace

int LRequeueStrandedSends(const char* queuePath, bool requeue) {
    LVector<LSendQueueRecord> records;
    if (LOutboxRead(queuePath, records) != kLDone) {
        LDebugLog::Program().WriteF("Outbox \"%s\" could not be read; the Send folder is left as it is", queuePath);
        return 0;
    }
    char folder[kLPathSize];
    LPathGetFolder(folder, queuePath);
    // A recovery that ended before its move left the dictation where the
    // typist has it: nothing is owed, even once it goes back to Current.
    ForEachKeyValueFile(folder, [](const char* path) { LForgetOwedCancelRequests(path); });
    LDictationList list;
    list.LoadFolder(folder);
    int requeued = 0;
    LDefaultTaskContext task;  // nobody is shown a start-up's progress
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
        if (!d->datPath[0] || !LIniGetBool(d->datPath, "Delegate", "Sending", false)) continue;
        bool named = false;
        for (std::size_t i = 0; i < records.GetCount() && !named; ++i)
            named = records[i].IsPathForm() && std::strcmp(records[i].path, d->recordPath) == 0;
        if (named) continue;
        if (LSendFinishDelivered(task, *d)) continue;  // it reached the typist: nothing is left to do
        LSendQueueRecord record;
        LCopyToBuffer260(record.path, d->recordPath);
        if (requeue && LOutboxAppendUnlessQueued(queuePath, record)) {
            LDebugLog::Program().WriteF("\"%s\" was in the Send folder but not queued; it is queued again",
                                        d->recordPath);
            ++requeued;
            continue;
        }
        const std::string was = d->recordPath;
        if (!d->MoveToFolder(LGetCurrentFolder())) {
            LDebugLog::Program().WriteF("\"%s\" was in the Send folder but not queued, and cannot go back to "
                                        "Current: %s",
                                        was.c_str(), d->Result().Text());
            continue;
        }
        LIniSetString(d->datPath, "Delegate", "Sending", "false");
        LIniFlushFile(d->datPath);
        LDebugLog::Program().WriteF("\"%s\" was in the Send folder but not queued; it is back in Current as \"%s\"",
                                    was.c_str(), d->recordPath);
    }
    // A run killed between marking and moving left the mark on a dictation
    // that never left the list. A recovery that ended after its move still
    // owes the typist its cancel requests; one that ended before it owes
    // nothing.
    ForEachKeyValueFile(LGetCurrentFolder(), [&](const char* path) {
        if (LIniGetBool(path, "Delegate", "Sending", false)) {
            LIniSetString(path, "Delegate", "Sending", "false");
            LIniFlushFile(path);
        }
        requeued += LQueueOwedCancelRequests(path, queuePath);
    });
    return requeued;
}
