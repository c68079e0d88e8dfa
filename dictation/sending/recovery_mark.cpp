#include "dictation/sending/recovery_mark.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/hosted_server_jobs.h"
#include "dictation/sending/outbox.h"
#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/user_settings.h"

namespace {

// The cancel requests a recovery owes the typist's side, kept in the
// dictation's key/value file from before its move until they are queued:
// "Recover"/"Cancel<k>" holds request k as "recipient user file part count",
// and "Recover"/"Cancelcount" how many there are. The count is written last
// and set to 0 once they are queued, so a run that ends part-way through
// writing them leaves none owed.
constexpr const char* kRecoverSection = "Recover";
constexpr const char* kCancelName = "Cancel";
// More than a split send makes; a larger count is not one of ours.
constexpr int kMaxOwedRequests = 1000;

std::string CancelKey(std::size_t k) {
    return kCancelName + std::to_string(k);
}

// One request as LRecoverOweCancelRequests writes it; false for anything
// else.
bool ParseOwedRequest(const char* text, LSendQueueRecord& record) {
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
    record = LSendQueueRecord();
    record.recipient = static_cast<uint8_t>(fields[0]);
    record.userId = fields[1];
    record.fileNumber = fields[2];
    record.partIndex = fields[3];
    record.partCount = fields[4];
    return true;
}

// The requests still owed (an emptied one is on its way already); false
// when one is not what LRecoverOweCancelRequests writes.
bool ReadOwedCancelRequests(const char* datPath, int count, LVector<LSendQueueRecord>& requests) {
    requests.Clear();
    if (count < 0 || count > kMaxOwedRequests) return false;
    for (int k = 0; k < count; ++k) {
        char text[kLTextBufferSize] = {};
        LSendQueueRecord record;
        LIniGetString(datPath, kRecoverSection, CancelKey(static_cast<std::size_t>(k)).c_str(), "", text);
        if (!text[0]) continue;
        if (!ParseOwedRequest(text, record)) return false;
        requests.Add(record);
    }
    return true;
}

}  // namespace

bool LRecoverOweCancelRequests(const char* datPath, const LVector<LSendQueueRecord>& requests) {
    for (std::size_t k = 0; k < requests.GetCount(); ++k) {
        const LSendQueueRecord& r = requests[k];
        const std::string value = std::to_string(r.recipient) + " " + std::to_string(r.userId) + " " +
                                  std::to_string(r.fileNumber) + " " + std::to_string(r.partIndex) + " " +
                                  std::to_string(r.partCount);
        if (!LIniSetString(datPath, kRecoverSection, CancelKey(k).c_str(), value.c_str())) return false;
    }
    return LIniSetCount(datPath, kRecoverSection, kCancelName, static_cast<int>(requests.GetCount())) &&
           LIniFlushFile(datPath);
}

bool LRecoverClearOwedCancelRequests(const char* datPath) {
    return LIniSetCount(datPath, kRecoverSection, kCancelName, 0) && LIniFlushFile(datPath);
}

LSendQueueRecord LRecoverServerRecallRecord(const LDictation& d) {
    LSendQueueRecord record;
    record.recipient = d.header.recipient;
    record.userId = static_cast<uint32_t>(kLUserId.ReadInt());
    record.fileNumber = d.header.fileNumber;
    return record;
}

int LQueueOwedCancelRequests(const char* datPath, const char* queuePath) {
    const int count = LIniGetCount(datPath, kRecoverSection, kCancelName);
    const bool recall = LOwesServerRecall(datPath);
    if (count == 0 && !recall) return 0;
    LVector<LSendQueueRecord> requests;
    if (recall) {
        char record[kLPathSize];
        LPathReplaceExtension(record, datPath, ".ddf");
        const LDictation d(record);
        if (d.IsEmpty()) return 0;  // unreadable: kept, and tried again at the next start
        requests.Add(LRecoverServerRecallRecord(d));
    } else if (!ReadOwedCancelRequests(datPath, count, requests)) {
        LDebugLog::Program().WriteF("\"%s\" owes cancel requests that cannot be read; none is sent", datPath);
        LRecoverClearOwedCancelRequests(datPath);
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
    LDebugLog::Program().WriteF("\"%s\" was recovered, and %s is queued", datPath,
                                recall ? "its recall from the server" : "what the typist is to be asked");
    // The server's recall is owed until the server has deleted the
    // recording.
    if (!recall && !LRecoverClearOwedCancelRequests(datPath))
        LDebugLog::Program().WriteF("The queued cancel requests of \"%s\" could not be noted", datPath);
    return queued;
}

void LForgetOwedCancelRequests(const char* datPath) {
    LForgetServerRecall(datPath);
    if (LIniGetCount(datPath, kRecoverSection, kCancelName) == 0) return;
    LDebugLog::Program().WriteF("The recovery of \"%s\" ended before its move; the typist is asked for nothing",
                                datPath);
    LRecoverClearOwedCancelRequests(datPath);
}

void LRecoverSettleOwedCancelRequest(uint32_t userId, uint32_t fileNumber) {
    LFindFile find;
    for (bool more = find.FindFirst(LGetCurrentFolder(), "*.dat"); more; more = find.FindNext()) {
        char datPath[kLPathSize];
        if (!find.RegularFilePath(datPath, ".dat")) continue;
        const int count = LIniGetCount(datPath, kRecoverSection, kCancelName);
        if (count <= 0 || count > kMaxOwedRequests) continue;
        bool settled = false, left = false;
        for (int k = 0; k < count; ++k) {
            const std::string key = CancelKey(static_cast<std::size_t>(k));
            char text[kLTextBufferSize] = {};
            LSendQueueRecord record;
            LIniGetString(datPath, kRecoverSection, key.c_str(), "", text);
            if (!text[0]) continue;
            if (ParseOwedRequest(text, record) && record.userId == userId && record.fileNumber == fileNumber) {
                settled = LIniSetString(datPath, kRecoverSection, key.c_str(), "") || settled;
            } else {
                left = true;
            }
        }
        if (settled && !left) LIniSetCount(datPath, kRecoverSection, kCancelName, 0);
        if (settled && !LIniFlushFile(datPath))
            LDebugLog::Program().WriteF("The cancel request sent for \"%s\" could not be noted", datPath);
    }
}
