// LSignalObject: a pipe pair used as a level-triggered wake-up event, and
// LIsMainThread.
//
// Every worker thread of the program is woken, stopped and waited for through
// descriptors, so one poll() can wait for "data ready" and "stop requested" at
// once. The signal is set while at least one byte sits unread in the pipe;
// waiting never consumes it, only Reset() (done by the owner) drains it.
//
// Threads: any thread may Set, test or Wait at any time; only the owner calls
// Reset, before each new use. A signal whose pipe could not be made (both
// descriptors -1) fails quietly: Set writes nothing, waits return false at once.
#pragma once

// True on the process's main thread (the thread that runs Qt's event loop).
bool LIsMainThread();

class LSignalObject {
public:
    LSignalObject();
    ~LSignalObject();
    LSignalObject(const LSignalObject&) = delete;
    LSignalObject& operator=(const LSignalObject&) = delete;

    // Writes one byte; several sets leave several bytes but the signal is just "set".
    void Set();
    // True when a byte is waiting (poll with time-out 0).
    bool IsSet() const;
    // Waits up to ms milliseconds (-1: for ever); true when signalled, false on
    // time-out or error. A signal arriving in the middle does not cut the wait short.
    bool Wait(int ms) const;
    // Drains every pending byte (owner only).
    void Reset();

    // One poll over both read ends; true when either is set within ms.
    static bool WaitForEither(const LSignalObject& first, const LSignalObject& second, int ms);

    bool IsValid() const { return m_readFd >= 0 && m_writeFd >= 0; }
    int ReadFd() const { return m_readFd; }
    int WriteFd() const { return m_writeFd; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};
