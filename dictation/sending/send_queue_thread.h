// LSendQueueThread: the one background worker that drains the outbox
// (dictation/sending/outbox.h). The main window makes it (Create), checks the queue
// at start-up (Start), starts it once its window is up, and deletes it when
// it closes; the send task appends a record (Append) and the recall job
// takes records off (Remove). The worker sends one record at a time with the
// send job (dictation/sending/send_job.h), itself the task context, so the job's
// status lines, messages and progress reach the listener (the main window's
// context) on the main thread.
//
// Promises: a record is taken off the queue only after its send has ended
// (sent or failed; a failed send has moved its dictation back to Current),
// so after a crash or kill the same record is sent again at the next start.
// Once it is off, the dictation's delivery mark is cleared in the folder
// that holds the dictation then.
// The worker runs every record: path records through the send job (the
// hosted server's upload included), numeric ones as cancel-and-recover
// requests (dictation/sending/recover_job.h). A cancel request that could not be
// delivered stays in its place for the next run.
// A record appended while the worker is finishing is never left unsent.
// A record that failed and stays queued (the outbox could not take it off,
// or a cancel request could not be delivered) is never tried again at once:
// it waits its back-off (foundation/retry_back_off.h), or until it is
// appended again, or, when its folders refused files as it failed, until
// they take them again. A path record whose dictation cannot be read (its
// record file is a FIFO for a while, say) stays queued and waits the same
// way, or until its record file is a regular file it may read again; the
// listener is told of it as of a failed send (nothing is told while
// nothing is at its name: a move of it is under way). Meanwhile the
// worker is not busy, and a try after such a wait that fails again goes to
// the debug log, not to the listener: the failure was told once.
// The messages of a dictation's send reach the listener once the send has
// ended, as messages about that dictation (LDictationReport: its file
// number, its name then, and whether it was sent), so the window can name it.
// A delivered send that missed addresses keeps them, its record and its
// delivery mark until the window has the message that tells them; when a
// quit took the window away first (or the run ended first), the record stays
// queued and the next start tells them, as after a kill.
//
// Threads: Create, Start, Append, Remove, IsBusy and the destructor on the
// main thread (or a task it waits for); Run on the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dictation/sending/outbox.h"
#include "dictation/thread_notify_interface.h"
#include "foundation/formatter.h"
#include "foundation/lock_object.h"
#include "foundation/retry_back_off.h"

class LSendQueueThread : public LThreadNotifyInterface {
public:
    // What a cancelled send does to the worker.
    enum : uint32_t {
        kStopOnCancel = 0,      // the record stays at its place; the worker ends
        kSetAsideOnCancel = 2,  // the queue is set aside; the worker ends
    };

    LSendQueueThread();
    ~LSendQueueThread() override;

    // Makes the program's one worker and remembers it; returns it.
    static LSendQueueThread* Create();
    static LSendQueueThread* Instance();

    // Remembers the queue and the mode, checks the file (fail count,
    // "Settings"/"FailCount", default 1), queues again what a killed run
    // left in the Send folder unqueued (LRequeueStrandedSends) and starts
    // the worker when start is set and records wait.
    void Start(const char* queuePath, uint32_t mode, bool start);
    // Starts the worker when it is not running (the main window, once up).
    void StartWorker();
    // Appends a record and makes sure a worker will send it. False when the
    // record could not be written.
    bool Append(const LSendQueueRecord& record);
    // Takes off every matching record; a record being sent now is first
    // cancelled (the worker is stopped and started again). True when one
    // matched.
    bool Remove(const LSendQueueRecord& record);

    // True from a start until the worker has found nothing more to send.
    bool IsBusy() const { return m_busy.load(std::memory_order_acquire); }
    const char* QueuePath() const { return m_queuePath; }

    // Progress of one send becomes progress through the records of this run.
    void SetProgress(double fraction) override;
    // While a dictation is sent its messages are held for its report.
    void ReportMessage(const char* text) override;

protected:
    void Run() override;

    // Whether this worker sends the record (every record; a worker made for
    // a test may leave some to others). Worker thread, under the queue lock.
    virtual bool CanSend(const LSendQueueRecord& record);
    // Whether the record can be sent now: a cancel request always, a path
    // record when its dictation loads (else kLFailed, with why recorded as
    // the failure text). Worker thread.
    virtual LResult CheckReadable(const LSendQueueRecord& record);
    // Sends one record: 0 sent, 1 cancelled, 2 failed. Worker thread.
    virtual LResult SendRecord(const LSendQueueRecord& record);

private:
    // One pass through the queue; false when a cancel ended the worker.
    bool Pass();
    // After a pass, while records wait: sleeps until one is due and takes
    // the next pass (true, busy again); false when none waits, a stop came
    // or a start from outside takes over.
    bool WaitForRetry();
    // Under m_queueLock: the first record to send, or false (busy cleared).
    bool NextRecord(LSendQueueRecord& out);
    void Finish();
    void EndRun();
    void EnsureWorker();
    // Around the send of a path record: its dictation's report begins
    // (false: no dictation loads from the record) and ends with the result.
    bool BeginDictationReport(const LSendQueueRecord& record, LDictationReport& about);
    // quiet: a try after a wait failed again; its messages go to the debug
    // log only. Returns the dictation whose send missed addresses that its
    // messages tell, kept until the window has them (empty: none), and
    // their last message's ticket.
    std::string EndDictationReport(const LSendQueueRecord& record, LDictationReport& about, LResult result, bool quiet,
                                   uint64_t& ticket);
    // The held messages of a record that is no dictation's report.
    void EndHeldMessages(bool quiet);
    // Why a record stays queued and waits: it failed, or its dictation
    // could not be read though its record file was a regular file the
    // worker may read, or that file was none (looked at before the read).
    enum class WaitCause { kFailed, kUnreadable, kNoFileToRead };
    // A path record whose dictation could not be read (why): it waits, and
    // the listener is told unless quiet (a try after a wait).
    void KeepUnreadable(const LSendQueueRecord& record, WaitCause cause, const std::string& why, bool quiet);

    char m_queuePath[kLTextBufferSize] = {};
    std::atomic<uint32_t> m_mode{kStopOnCancel};
    std::atomic<double> m_total{0.0};
    std::atomic<double> m_done{0.0};
    std::atomic<bool> m_busy{false};
    // Held while the worker picks its record and while it decides to end,
    // and by Append and Remove around their decisions to start it.
    LLockObject m_queueLock;
    // The record being sent now (under m_queueLock).
    LSendQueueRecord m_current;
    bool m_sending = false;
    // Records that failed and stayed queued, each with its wait (under
    // m_queueLock).
    struct Waiting {
        LSendQueueRecord record;
        LRetryBackOff backOff;
        bool foldersRefused = false;  // the folders took no file as it failed
        bool fileRefused = false;     // its record file was no file it may read
        bool faultGone = false;       // that has changed: due now
        bool Ready(LRetryBackOff::Clock::time_point now) const { return faultGone || backOff.Due(now); }
    };
    std::vector<Waiting> m_waiting;
    Waiting* FindWaiting(const LSendQueueRecord& record);
    // Under m_queueLock: the record stays queued and waits.
    void Park(const LSendQueueRecord& record, WaitCause cause = WaitCause::kFailed);
    // Whether the Send folder and the Current folder take files.
    bool FoldersTakeFiles() const;
    // The messages of the dictation being sent (worker thread only).
    bool m_holdingMessages = false;
    std::vector<std::string> m_dictationMessages;
};
