#include "dictation/sending/stranded_sends.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_record.h"
#include "dictation/move_journal.h"
#include "dictation/sending/delivery_mark.h"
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
    LFindFile find;
    for (bool more = find.FindFirst(folder, "*.dat"); more; more = find.FindNext()) {
        char path[kLPathSize], record[kLPathSize];
        if (!find.RegularFilePath(path, ".dat")) continue;
        LPathReplaceExtension(record, path, ".ddf");
        if (LDictationPathTaken(record)) visit(path);
    }
}

// The dictation of this title is whole in the folder: its record loads and
// every segment file its cuts name is there.
bool DictationWholeIn(const char* folder, const char* title) {
    char record[kLPathSize];
    if (!LPathJoin(record, folder, title, ".ddf") || !LDictationPathTaken(record)) return false;
    LDictation d(record);
    if (d.IsEmpty()) return false;
    for (const LDictationAudioCut& cut : d.cuts) {
        char segment[kLPathSize];
        if (!LDictationAudioCut::SegmentPath(segment, folder, title, cut.segmentId) || !LDictationPathTaken(segment))
            return false;
    }
    return true;
}

// A move of this title that has not ended (another process's, or one the
// start could not finish) has a journal in either folder.
bool MoveUnderWay(const char* title, const char* folderA, const char* folderB) {
    for (const char* folder : {folderA, folderB}) {
        char journal[kLPathSize];
        if (!LPathJoin(journal, folder, title, kLMoveJournalExtension) || LDictationPathTaken(journal)) return true;
    }
    return false;
}

// The stray key/value files of one folder whose dictations are whole in the
// other one; returns how many went.
int RemoveStrayKeyValueFilesOf(const char* folder, const char* other) {
    std::vector<std::string> strays;
    LFindFile find;
    for (bool more = find.FindFirst(folder, "*.dat"); more; more = find.FindNext()) {
        char path[kLPathSize], record[kLPathSize], title[kLPathSize];
        // The outbox is no dictation's, even beside a record of its title.
        if (LOutboxIsOwnFileName(find.Name()) || !find.RegularFilePath(path, ".dat")) continue;
        LPathReplaceExtension(record, path, ".ddf");
        LPathGetTitle(title, path);
        if (!LDictationPathTaken(record) && !MoveUnderWay(title, folder, other) && DictationWholeIn(other, title))
            strays.emplace_back(path);
    }
    int removed = 0;
    for (const std::string& path : strays) {
        if (unlink(path.c_str()) != 0) {
            LDebugLog::Program().WriteF("The stray key/value file \"%s\" could not be removed: %s", path.c_str(),
                                        std::strerror(errno));
            continue;
        }
        LDebugLog::Program().WriteF("Removed \"%s\": its dictation's record is not beside it but whole in \"%s\"",
                                    path.c_str(), other);
        ++removed;
    }
    return removed;
}

}  // namespace

int LRemoveStrayKeyValueFiles(const char* sendFolder) {
    const char* current = LGetCurrentFolder();
    return RemoveStrayKeyValueFilesOf(sendFolder, current) + RemoveStrayKeyValueFilesOf(current, sendFolder);
}

int LRequeueStrandedSends(const char* queuePath, bool requeue) {
    LVector<LSendQueueRecord> records;
    if (LOutboxRead(queuePath, records) != kLDone) {
        LDebugLog::Program().WriteF("Outbox \"%s\" could not be read; the Send folder is left as it is", queuePath);
        return 0;
    }
    char folder[kLPathSize];
    LPathGetFolder(folder, queuePath);
    // Before anything moves: a stray file would stop the dictation's moves.
    LRemoveStrayKeyValueFiles(folder);
    // A recovery that ended before its move left the dictation where the
    // typist has it: nothing is owed, even once it goes back to Current.
    ForEachKeyValueFile(folder, [](const char* path) { LForgetOwedCancelRequests(path); });
    LDictationList list;
    list.LoadFolder(folder);
    int requeued = 0;
    LDefaultTaskContext task;  // nobody is shown a start-up's progress
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
        if (!d->datPath[0]) continue;
        const bool sending = LIniGetBool(d->datPath, "Delegate", "Sending", false);
        // A delivered send whose addresses not reached were never told: the
        // runs that were to tell them ended first, and its record went with
        // a queue set aside.
        const bool owed = LSendHasMissedAddresses(d->recordPath);
        if (!sending && !owed) continue;
        bool named = false;
        for (std::size_t i = 0; i < records.GetCount() && !named; ++i)
            named = records[i].IsPathForm() && std::strcmp(records[i].path, d->recordPath) == 0;
        if (named) continue;
        LSendQueueRecord record;
        LCopyToBuffer260(record.path, d->recordPath);
        // Queued whatever became of the queue: the worker finishes it
        // without delivering it again and tells them once the window is up,
        // keeping them until the window has the message.
        if (owed && LOutboxAppendUnlessQueued(queuePath, record)) {
            LDebugLog::Program().WriteF("\"%s\" was delivered, but the addresses it did not reach were not told; it "
                                        "is queued to tell them",
                                        d->recordPath);
            ++requeued;
            continue;
        }
        // Not queued: they stay kept for the next start.
        if (!sending) continue;
        if (LSendFinishDelivered(task, *d)) continue;  // it reached the typist: nothing is left to do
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
