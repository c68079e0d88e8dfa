// Worker processes: a long operation run in a child process started with
// "-exe <command>", reporting to its parent as byte records on its standard
// output and cancelled by its parent through its standard input.
//
// The child side only: LRunWorkerCommand (called by the program's "-exe"
// switch) finds the LWorkerCommand registered under the name and runs it with
// an LWorkerProcessTaskContext. The parent reads the records below from the
// child's standard output; any byte it writes to the child's standard input,
// or closing it, cancels the child at its next IsCancelled. A command that
// takes parameters reads them first with ReadInput.
//
// The record stream (all integers little-endian):
//   16  SetProgress             f64 fraction (8 bytes)
//   17  NotifyCode4             -
//   18  NotifyCode5             -
//   19  heartbeat (IsCancelled) -
//   128 ReportMessage           u16 length n, then n bytes of text (no NUL)
//   129, 130, 131 SetStatusText for line 0, 1, 2: u16 length n, then n bytes
//   1   WriteResult kind 0      the result bytes (their length is not written)
//   2   WriteResult kind 1      -
//   0   WriteResult other kind  the result bytes
// Text lengths are capped at 65535 (the text is cut there). Progress below
// 1.0 is written at most once per 250 ms; 1.0 and above always. A heartbeat
// is written at most once a second, the first at the first IsCancelled.
//
// Single-threaded: the command calls its context only from the thread that
// runs it. Each record goes out whole in one write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/task_context.h"

// Record types of the stream.
enum : uint8_t {
    kLWorkerRecordOtherResult = 0,
    kLWorkerRecordResult = 1,
    kLWorkerRecordResultFlag = 2,
    kLWorkerRecordProgress = 16,
    kLWorkerRecordNotify4 = 17,
    kLWorkerRecordNotify5 = 18,
    kLWorkerRecordHeartbeat = 19,
    kLWorkerRecordMessage = 128,
    kLWorkerRecordStatusLine0 = 129,  // lines 1 and 2 follow
};

class LWorkerProcessTaskContext : public LTaskContext {
public:
    // Records go to outFd, cancellation is read from inFd (the process's
    // standard output and input in a worker process).
    explicit LWorkerProcessTaskContext(int outFd = 1, int inFd = 0);

    bool IsCancelled() override;
    LResult Sleep(uint32_t ms) override;
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override;
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override;
    void ReportMessage(const char* text) override;
    void SetStatusText(const char* text, int line) override;
    void SetProgress(double fraction) override;
    void NotifyCode4() override;
    void NotifyCode5() override;

    // Reads exactly n bytes of the parent's input (a command's parameters);
    // false when the input ended or failed first.
    virtual bool ReadInput(void* buffer, std::size_t n);
    // Writes a result record: kind 0 (record 1) and other kinds (record 0)
    // carry the n bytes, kind 1 (record 2) none.
    virtual void WriteResult(int kind, const void* bytes, std::size_t n);

    // False once a write to the parent failed (the parent is gone); the
    // context then counts as cancelled.
    bool OutputOk() const { return m_outputOk; }

protected:
    // The clock and the sleep of the waits, replaceable in tests: a
    // millisecond count that wraps in 32 bits.
    virtual uint32_t NowMs();
    virtual void SleepMs(uint32_t ms);

private:
    // The waits in turns of at most 300 ms with a cancellation check between;
    // waitTurn(ms) is one turn, true when what is awaited became ready.
    template <class WaitTurn> LResult WaitInTurns(uint32_t ms, WaitTurn waitTurn);
    void WriteRecord(const uint8_t* bytes, std::size_t n);
    void WriteTextRecord(uint8_t type, const char* text);

    int m_out;
    int m_in;
    bool m_outputOk = true;
    bool m_heartbeatWritten = false;
    uint32_t m_lastHeartbeat = 0;
    uint32_t m_nextProgress = 0;
    bool m_progressWritten = false;
};

// A command a worker process can run, registered by name for as long as the
// object lives (usually a static object). The registry is process-wide.
class LWorkerCommand {
public:
    explicit LWorkerCommand(const char* name);
    virtual ~LWorkerCommand();
    LWorkerCommand(const LWorkerCommand&) = delete;
    LWorkerCommand& operator=(const LWorkerCommand&) = delete;

    const char* Name() const { return m_name; }

    // The operation: 0 done, 1 cancelled, 2 failed (or any status of its own).
    virtual int Run(LWorkerProcessTaskContext& context) = 0;

private:
    friend LWorkerCommand* LFindWorkerCommand(const char* name);
    LWorkerCommand* m_next = nullptr;
    const char* m_name;
};

// The registered command of this exact (case-sensitive) name, or null.
LWorkerCommand* LFindWorkerCommand(const char* name);

// Worker mode: names the calling thread after the command in the crash table,
// gives the fatal signals their default action (no crash dialog in a child),
// ignores SIGPIPE (a vanished parent cancels the command instead of killing
// it), makes standard output unbuffered and runs the command with a context
// on standard output and input. 2 when no command has the name, else the
// command's result.
int LRunWorkerCommand(const char* name);

// The exit code of a worker process for a command's result: 1 for any
// non-zero result, 0 otherwise.
inline int LWorkerExitCode(int result) {
    return result != kLDone ? 1 : 0;
}
