#include "dictation/sending/send_queue_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "dictation/sending/cancel_recover_request.h"
#include "dictation/data_folders.h"
#include "dictation/dictation_files.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/send_job.h"
#include "dictation/sending/stranded_sends.h"
#include "foundation/debug_log.h"
#include "foundation/file_paths.h"
#include "dictation/dictation_settings.h"
#include "foundation/thread.h"

namespace {

std::atomic<LSendQueueThread*> g_instance{nullptr};

// Where the queued dictation's record is now: where it was queued, or, after
// a failed send, under its name in the Current folder. Empty when neither
// holds it.
std::string QueuedDictationNow(const char* queuedPath) {
    if (LDictationPathTaken(queuedPath)) return queuedPath;
    char name[kLPathSize], current[kLPathSize];
    LPathGetFileName(name, queuedPath);
    if (LPathJoin(current, LGetCurrentFolder(), name) && LDictationPathTaken(current)) return current;
    return {};
}

bool StillQueued(const char* queuePath, const LSendQueueRecord& record) {
    LVector<LSendQueueRecord> records;
    if (LOutboxRead(queuePath, records) != 0) return true;  // unknown: as if it stayed
    for (std::size_t i = 0; i < records.GetCount(); ++i)
        if (records[i].SameAs(record)) return true;
    return false;
}

// Asked with the rights the moves are made with (the effective ones).
bool FolderTakesFiles(const char* folder) {
    return ::faccessat(AT_FDCWD, folder, W_OK, AT_EACCESS) == 0;
}

// A look that opens nothing (a FIFO there is not waited on, nor named in the
// debug log at every look): a regular file the worker may read is at path.
bool RecordFileReadable(const char* path) {
    struct stat st = {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

bool NothingAt(const char* path) {
    struct stat st = {};
    return ::lstat(path, &st) != 0 && errno == ENOENT;
}

// "30 s", "0.15 s": a wait as the debug log gives it, to the millisecond.
std::string SecondsText(uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (const uint32_t part = ms % 1000) {
        std::string digits = std::to_string(1000 + part).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text + " s";
}

// The file number a record's name gives ("<n>.ddf"); 0 for another name.
uint32_t FileNumberOfName(const char* path) {
    char title[kLPathSize];
    LPathGetTitle(title, path);
    char* end = nullptr;
    const unsigned long number = std::strtoul(title, &end, 10);
    return title[0] >= '0' && title[0] <= '9' && end && !*end && number <= UINT32_MAX ? static_cast<uint32_t>(number)
                                                                                      : 0;
}

}  // namespace

LSendQueueThread::LSendQueueThread() = default;

LSendQueueThread::~LSendQueueThread() {
    StopAndWait();
    LSendQueueThread* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

LSendQueueThread* LSendQueueThread::Create() {
    auto* worker = new LSendQueueThread();
    g_instance.store(worker);
    return worker;
}

LSendQueueThread* LSendQueueThread::Instance() {
    return g_instance.load();
}

void LSendQueueThread::Start(const char* queuePath, uint32_t mode, bool start) {
    LCopyToBuffer260(m_queuePath, queuePath);
    m_mode.store(mode);
    const int32_t failLimit = kLSendFailCount.Read();
    LOutboxStartState state = LOutboxStartState::kBusy;
    bool waiting = LOutboxCheckAtStart(m_queuePath, failLimit, &state);
    // Another process holds the queue: its own sends may be on their way in.
    // Dictations of a queue set aside go back to the list, not to the queue.
    if (state != LOutboxStartState::kBusy &&
        LRequeueStrandedSends(m_queuePath, state == LOutboxStartState::kChecked) > 0)
        waiting = true;
    if (start && waiting) EnsureWorker();
}

void LSendQueueThread::StartWorker() {
    EnsureWorker();
}

void LSendQueueThread::EnsureWorker() {
    {
        LLockGuard hold(m_queueLock);
        if (m_busy.load()) return;  // the running worker will read the queue again
        m_busy.store(true, std::memory_order_release);
    }
    // A worker that has just decided to end may still be on its way out.
    if (IsRunning()) StopAndWait();
    if (LThread::Start(kLThreadPriorityBackground) == 2) {
        LDebugLog::Program().Write("The send queue worker could not be started");
        m_busy.store(false, std::memory_order_release);
    }
}

bool LSendQueueThread::Append(const LSendQueueRecord& record) {
    {
        // Sent again: it waits no longer.
        LLockGuard hold(m_queueLock);
        std::erase_if(m_waiting, [&](const Waiting& waiting) { return waiting.record.SameAs(record); });
    }
    const bool written = LOutboxAppend(m_queuePath, record);
    if (!written) LDebugLog::Program().WriteF("Outbox \"%s\": a record could not be appended", m_queuePath);
    m_total.fetch_add(1.0);
    EnsureWorker();
    return written;
}

bool LSendQueueThread::Remove(const LSendQueueRecord& record) {
    bool sendingIt = false;
    {
        LLockGuard hold(m_queueLock);
        sendingIt = m_sending && m_current.Matches(record);
        std::erase_if(m_waiting, [&](const Waiting& waiting) { return waiting.record.Matches(record); });
    }
    // The record being sent is cancelled first, so it is not sent after it
    // was taken off.
    if (sendingIt) StopAndWait();
    const bool matched = LOutboxRemoveMatching(m_queuePath, record);
    if (sendingIt) EnsureWorker();
    return matched || sendingIt;
}

void LSendQueueThread::SetProgress(double fraction) {
    const double total = m_total.load();
    const double done = m_done.load();
    LThreadNotifyInterface::SetProgress(total > 1.0 ? (fraction + done) / total : fraction + done);
}

bool LSendQueueThread::CanSend(const LSendQueueRecord&) {
    return true;
}

LResult LSendQueueThread::CheckReadable(const LSendQueueRecord& record) {
    if (!record.IsPathForm()) return kLDone;
    const LDictation d(record.path);
    if (!d.IsEmpty()) return kLDone;
    // The load's own reason for a FIFO or a socket is the system's bare
    // "Invalid argument".
    struct stat st = {};
    if (::stat(record.path, &st) == 0 && !S_ISREG(st.st_mode))
        return LFailF("Cannot open \"%s\": it is not a regular file", record.path);
    return d.Result().Raise();
}

LResult LSendQueueThread::SendRecord(const LSendQueueRecord& record) {
    if (!record.IsPathForm())
        return LSendCancelRecoverRequest(*this, record.recipient, record.userId, record.fileNumber, record.partIndex,
                                         record.partCount);
    {
        // A run that ended before this record was taken off had delivered
        // it already: that send is finished, not delivered again.
        LDictation d(record.path);
        if (!d.IsEmpty() && LSendFinishDelivered(*this, d)) return kLDone;
    }
    return LSendDictation(*this, record.path);
}

void LSendQueueThread::ReportMessage(const char* text) {
    if (m_holdingMessages)
        m_dictationMessages.emplace_back(text ? text : "");
    else
        LThreadNotifyInterface::ReportMessage(text);
}

bool LSendQueueThread::BeginDictationReport(const LSendQueueRecord& record, LDictationReport& about) {
    LDictation d(record.path);
    if (d.IsEmpty()) return false;
    about.fileNumber = d.header.fileNumber;
    about.name = d.header.name;
    m_dictationMessages.clear();
    m_holdingMessages = true;
    return true;
}

std::string LSendQueueThread::EndDictationReport(const LSendQueueRecord& record, LDictationReport& about,
                                                 LResult result, bool quiet, uint64_t& ticket) {
    m_holdingMessages = false;
    ticket = 0;
    if (m_dictationMessages.empty()) return {};
    if (quiet) {
        for (const std::string& text : m_dictationMessages)
            LDebugLog::Program().WriteF("The dictation \"%s\" (%s) was tried again after its wait and is still not "
                                        "sent; this is not told again: %s",
                                        about.name.c_str(), record.path, text.c_str());
        m_dictationMessages.clear();
        return {};
    }
    // Named as it is now that the send has ended (a failed one has moved
    // it back to Current).
    const std::string now = QueuedDictationNow(record.path);
    if (!now.empty()) {
        LDictation d(now.c_str());
        if (!d.IsEmpty() && d.header.fileNumber == about.fileNumber) about.name = d.header.name;
    }
    about.done = result == kLDone;
    // The addresses missed are forgotten once the window has the last
    // message, and every one before it.
    const bool owed = result == kLDone && LSendHasMissedAddresses(now.c_str());
    for (std::size_t i = 0; i < m_dictationMessages.size(); ++i) {
        std::function<void()> told;
        if (owed && i + 1 == m_dictationMessages.size()) told = [now] { LSendForgetMissedAddresses(now.c_str()); };
        ticket = ReportDictationMessage(about, m_dictationMessages[i].c_str(), std::move(told));
    }
    m_dictationMessages.clear();
    return owed ? now : std::string();
}

void LSendQueueThread::EndHeldMessages(bool quiet) {
    m_holdingMessages = false;
    for (const std::string& text : m_dictationMessages) {
        if (quiet)
            LDebugLog::Program().WriteF("A queued request was tried again after its wait and failed again; this is "
                                        "not told again: %s",
                                        text.c_str());
        else
            LThreadNotifyInterface::ReportMessage(text.c_str());
    }
    m_dictationMessages.clear();
}

void LSendQueueThread::KeepUnreadable(const LSendQueueRecord& record, WaitCause cause, const std::string& why,
                                      bool quiet) {
    if (quiet || NothingAt(record.path)) {
        LDebugLog::Program().WriteF("Outbox \"%s\": the dictation \"%s\" could not be read%s: %s", m_queuePath,
                                    record.path, quiet ? " again after its wait; this is not told again" : "",
                                    why.c_str());
    } else {
        // Named by the file number its name gives; the window names it as
        // its list knows it.
        char name[kLPathSize];
        LPathGetFileName(name, record.path);
        LDictationReport about;
        about.fileNumber = FileNumberOfName(record.path);
        about.name = name;
        const std::string text =
            "The dictation could not be read. It stays queued and is sent once it can be read.\n" + why;
        ReportDictationMessage(about, text.c_str());
    }
    LLockGuard hold(m_queueLock);
    Park(record, cause);
    m_sending = false;
}

LSendQueueThread::Waiting* LSendQueueThread::FindWaiting(const LSendQueueRecord& record) {
    for (Waiting& waiting : m_waiting)
        if (waiting.record.SameAs(record)) return &waiting;
    return nullptr;
}

bool LSendQueueThread::FoldersTakeFiles() const {
    char folder[kLPathSize];
    LPathGetFolder(folder, m_queuePath);
    return FolderTakesFiles(folder) && FolderTakesFiles(LGetCurrentFolder());
}

void LSendQueueThread::Park(const LSendQueueRecord& record, WaitCause cause) {
    Waiting* waiting = FindWaiting(record);
    if (!waiting) waiting = &m_waiting.emplace_back(Waiting{record, {}});
    waiting->backOff.Failed(LRetryBackOff::Clock::now());
    waiting->foldersRefused = cause == WaitCause::kFailed && !FoldersTakeFiles();
    // Only a file that was none is watched: a damaged record looks the same
    // at every look, and waits its back-off.
    waiting->fileRefused = cause == WaitCause::kNoFileToRead;
    waiting->faultGone = false;
    const std::string wait = SecondsText(waiting->backOff.WaitMs());
    if (record.IsPathForm())
        LDebugLog::Program().WriteF("Outbox \"%s\": \"%s\" stays queued; it is tried again in %s%s", m_queuePath,
                                    record.path, wait.c_str(),
                                    waiting->foldersRefused ? ", or once its folders take files again"
                                    : waiting->fileRefused  ? ", or once it is a file that can be read again"
                                                            : "");
    else
        LDebugLog::Program().WriteF("Outbox \"%s\": the cancel request for file %u stays queued; it is tried again "
                                    "in %s%s",
                                    m_queuePath, record.fileNumber, wait.c_str(),
                                    waiting->foldersRefused ? ", or once its folders take files again" : "");
}

bool LSendQueueThread::NextRecord(LSendQueueRecord& out) {
    LLockGuard hold(m_queueLock);
    m_sending = false;
    const auto now = LRetryBackOff::Clock::now();
    LVector<LSendQueueRecord> records;
    bool damaged = false;
    if (LOutboxRead(m_queuePath, records, &damaged) == 0) {
        for (std::size_t i = 0; i < records.GetCount(); ++i) {
            if (!CanSend(records[i])) continue;
            if (const Waiting* waiting = FindWaiting(records[i]); waiting && !waiting->Ready(now)) continue;
            out = records[i];
            m_current = out;
            m_sending = true;
            return true;
        }
        // Everything this worker can send went out; the records left wait
        // for their own jobs and do not count as a failing queue.
        if (!records.IsEmpty()) LOutboxClearFailCount(m_queuePath);
    }
    // One that was due and not sent in this pass is no longer queued (or
    // is not this worker's): it waits for the next run, not for a time.
    std::erase_if(m_waiting, [now](const Waiting& waiting) { return waiting.Ready(now); });
    EndRun();
    return false;
}

void LSendQueueThread::EndRun() {
    // Under m_queueLock: once busy is clear, an Append may start a new run,
    // whose counters these must not clear.
    m_sending = false;
    m_done.store(0.0);
    m_total.store(0.0);
    m_busy.store(false, std::memory_order_release);
}

void LSendQueueThread::Finish() {
    {
        LLockGuard hold(m_queueLock);
        EndRun();
    }
    LThreadNotifyInterface::SetProgress(0.0);
}

void LSendQueueThread::Run() {
    do {
        if (!Pass()) return;
    } while (WaitForRetry());
}

bool LSendQueueThread::WaitForRetry() {
    using Clock = LRetryBackOff::Clock;
    for (;;) {
        Clock::time_point due = Clock::time_point::max();
        bool watchFolders = false;
        std::vector<LSendQueueRecord> watchFiles;
        {
            LLockGuard hold(m_queueLock);
            if (m_busy.load() || m_waiting.empty()) return false;
            for (const Waiting& waiting : m_waiting) {
                due = std::min(due, waiting.faultGone ? Clock::time_point::min() : waiting.backOff.DueAt());
                watchFolders = watchFolders || waiting.foldersRefused;
                if (waiting.fileRefused) watchFiles.push_back(waiting.record);
            }
        }
        Clock::time_point now = Clock::now();
        if (now < due) {
            // Sleeps in slices, looking between them whether the folders
            // that refused the files take them again, and whether the
            // records that were no file to read are one now.
            const uint32_t sliceMs = LRetryDelaysNow().faultCheckMs;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            if (Sleep(left < sliceMs ? static_cast<uint32_t>(left) : sliceMs) != kLDone) return false;
            const bool foldersBack = watchFolders && FoldersTakeFiles();
            std::erase_if(watchFiles, [](const LSendQueueRecord& record) { return !RecordFileReadable(record.path); });
            const bool faultGone = foldersBack || !watchFiles.empty();
            if (faultGone) {
                LLockGuard hold(m_queueLock);
                for (Waiting& waiting : m_waiting) {
                    const bool fileBack = std::any_of(watchFiles.begin(), watchFiles.end(), [&](const auto& record) {
                        return record.SameAs(waiting.record);
                    });
                    if ((foldersBack && waiting.foldersRefused) || (fileBack && waiting.fileRefused))
                        waiting.faultGone = true;
                }
            }
            now = Clock::now();
            if (!faultGone && now < due) continue;
        }
        LLockGuard hold(m_queueLock);
        if (m_busy.load()) return false;  // a start from outside stops this worker and runs anew
        m_busy.store(true, std::memory_order_release);
        return true;
    }
}

bool LSendQueueThread::Pass() {
    m_done.store(0.0);
    if (IsCancelled()) {
        Finish();
        return false;
    }
    LSendQueueRecord record;
    while (NextRecord(record)) {
        LCrashSetThreadLabel("sending a dictation");
        bool retry = false;
        {
            LLockGuard hold(m_queueLock);
            retry = FindWaiting(record) != nullptr;
        }
        // Looked at before the read, so that a file that becomes one just
        // after a failed read is still watched for.
        const bool fileToRead = !record.IsPathForm() || RecordFileReadable(record.path);
        if (CheckReadable(record) != kLDone) {
            KeepUnreadable(record, fileToRead ? WaitCause::kUnreadable : WaitCause::kNoFileToRead, LFailureText(),
                           retry);
            continue;
        }
        LDictationReport about;
        const bool aboutDictation = record.IsPathForm() && BeginDictationReport(record, about);
        if (retry && !aboutDictation) {
            m_dictationMessages.clear();
            m_holdingMessages = true;
        }
        const LResult result = SendRecord(record);
        std::string owed;
        uint64_t toldTicket = 0;
        if (aboutDictation)
            owed = EndDictationReport(record, about, result, retry && result == kLFailed, toldTicket);
        else if (retry)
            EndHeldMessages(result == kLFailed);
        // Addresses the send did not reach are told before the record goes:
        // when the window was taken away first (a quit), the record stays
        // queued with its delivery mark, and the next start tells them.
        if (!owed.empty() && (!WaitUntilHandled(toldTicket) || LSendHasMissedAddresses(owed.c_str()))) {
            LDebugLog::Program().WriteF("Outbox \"%s\": \"%s\" stays queued, as the addresses its send did not "
                                        "reach were not told; the next start tells them",
                                        m_queuePath, record.path);
            Finish();
            return false;
        }
        if (result == 2 && !record.IsPathForm()) {
            // A cancel request that could not be delivered waits in its
            // place; this run goes on past it.
            LLockGuard hold(m_queueLock);
            Park(record);
            m_sending = false;
            continue;
        }
        if (result == 1) {
            const uint32_t mode = m_mode.load();
            if (mode == kStopOnCancel) {
                Finish();  // the record stays where it is
                return false;
            }
            if (mode == kSetAsideOnCancel) {
                {
                    LLockGuard hold(m_queueLock);
                    LOutboxSetAside(m_queuePath, "a send was cancelled and the whole queue with it");
                }
                Finish();
                return false;
            }
        }
        bool off = true;
        {
            LLockGuard hold(m_queueLock);
            if (LOutboxTakeOff(m_queuePath, record)) {
                std::erase_if(m_waiting, [&](const Waiting& waiting) { return waiting.record.SameAs(record); });
            } else if (StillQueued(m_queuePath, record)) {
                // Picked again at once it would fail again at once (a
                // folder that takes no file): it waits.
                off = false;
                Park(record);
            } else {
                LDebugLog::Program().WriteF("Outbox \"%s\": the sent record for \"%s\" was no longer queued",
                                            m_queuePath, record.path);
            }
            m_sending = false;
        }
        // Off the queue: the delivery mark has done its work, and goes
        // where the dictation is now. One still queued keeps it, so a
        // delivery is not made twice.
        if (off && record.IsPathForm()) LSendClearDeliveredMark(QueuedDictationNow(record.path).c_str());
        m_done.fetch_add(1.0);
        if (IsCancelled()) {
            Finish();
            return false;
        }
    }
    LThreadNotifyInterface::SetProgress(0.0);
    return true;
}
