/*
 * The child side of a worker process. A task context turns progress, status, messages and results
 * into typed byte records on one descriptor and takes any input on another as a cancellation.
 * Every record passes through WriteRecord, which latches m_outputOk false at the first failed
 * write; from then on records are dropped and IsCancelled reports true. Waits are cut into turns
 * of at most 300 ms with IsCancelled between them, so heartbeats keep flowing during long waits.
 * Commands sit in a mutex-guarded list linked through their own m_next fields, and
 * LRunWorkerCommand looks one up by name and runs it.
 */
#include "foundation/worker_process.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/poll_set.h"
#include "foundation/result.h"
#include "foundation/signal_object.h"
#include "foundation/thread.h"

namespace {

constexpr uint32_t kHeartbeatMs = 1000;
constexpr uint32_t kProgressSpacingMs = 250;
constexpr uint32_t kWaitTurnMs = 300;
// The length goes out in two bytes, so 65535 is the largest that fits.
constexpr std::size_t kMaxTextLength = 65535;

// True when the wrapping millisecond time now has reached the time due.
bool Reached(uint32_t now, uint32_t due) {
    // The signed difference survives wraparound: with now 5 and due 0xFFFFFFF0 it is 21, so the
    // due time counts as reached. This holds while the two lie within 2^31 ms of each other.
    return static_cast<int32_t>(now - due) >= 0;
}

// Moves all n bytes with one read or write call after the other (io is
// read or write on fd), resuming after interruptions and partial transfers
// and waiting while a non-blocking descriptor has no room or no data. false
// when the descriptor ends (read returns 0) or fails first.
template <class Byte, class Io> bool TransferAll(int fd, short events, Byte* bytes, std::size_t n, Io io) {
    while (n > 0) {
        const ssize_t moved = io(fd, bytes, n);
        if (moved > 0) {
            // A call may move fewer than n bytes; the pointer and the count advance by what it
            // moved, and the loop asks for the rest.
            bytes += moved;
            n -= static_cast<std::size_t>(moved);
        } else if (moved < 0 && errno == EINTR) {
            continue;
        } else if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, events, 0};
            // Blocks with no time limit until the descriptor is ready. A poll failure, or revents
            // holding only error or hang-up flags, ends the transfer with false.
            if (LPollRetrying(&entry, 1, -1) < 1 || (entry.revents & events) == 0) return false;
        } else {
            // A read that returns 0 (end of input) also ends up here, as does any error other than
            // EINTR and EAGAIN.
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- LWorkerProcessTaskContext ----

LWorkerProcessTaskContext::LWorkerProcessTaskContext(int outFd, int inFd)
    : m_out(outFd),
      m_in(inFd) {}

uint32_t LWorkerProcessTaskContext::NowMs() {
    // A monotonic clock: a change of the wall clock must not hold progress
    // records back or flood the parent with heartbeats.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds times 1000 plus nanoseconds over a million, cut to 32 bits. The count wraps about
    // every 49.7 days, which Reached and the unsigned subtractions tolerate.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void LWorkerProcessTaskContext::SleepMs(uint32_t ms) {
    LSleepMs(ms);
}

// Once m_outputOk is false, every later record is skipped without a write.
void LWorkerProcessTaskContext::WriteRecord(const uint8_t* bytes, std::size_t n) {
    // A failed write means the parent is gone (EPIPE and the like).
    if (m_outputOk)
        m_outputOk = TransferAll(m_out, POLLOUT, bytes, n,
                                 [](int fd, const uint8_t* p, std::size_t k) { return write(fd, p, k); });
}

void LWorkerProcessTaskContext::WriteTextRecord(uint8_t type, const char* text) {
    // A longer text is cut at 65535 bytes, and a null text gives a record of length 0.
    const std::size_t n = text ? std::min(std::strlen(text), kMaxTextLength) : 0;
    std::string record;
    record.reserve(3 + n);
    record.push_back(static_cast<char>(type));
    // Little-endian length: a 300-byte text gives 0x2C, then 0x01.
    record.push_back(static_cast<char>(n & 0xFF));
    record.push_back(static_cast<char>((n >> 8) & 0xFF));
    record.append(text ? text : "", n);
    // Type, length and text are built in one buffer so they reach WriteRecord as a single record.
    WriteRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size());
}

bool LWorkerProcessTaskContext::IsCancelled() {
    const uint32_t now = NowMs();
    // The first call always writes a heartbeat; after that, one goes out once kHeartbeatMs has
    // passed. The unsigned subtraction keeps the gap right across wraparound.
    if (!m_heartbeatWritten || now - m_lastHeartbeat >= kHeartbeatMs) {
        const uint8_t heartbeat = kLWorkerRecordHeartbeat;
        WriteRecord(&heartbeat, 1);
        m_heartbeatWritten = true;
        m_lastHeartbeat = now;
    }
    // Tested after the heartbeat, so a failure found by that very heartbeat cancels at once.
    if (!m_outputOk) return true;
    // Any byte from the parent, its end of file or a closed input cancels.
    pollfd entry{m_in, POLLIN, 0};
    // A zero timeout only looks. Readable data, end of file, and error or invalid-descriptor flags
    // all make poll count the entry.
    return LPollRetrying(&entry, 1, 0) > 0;
}

template <class WaitTurn> LResult LWorkerProcessTaskContext::WaitInTurns(uint32_t ms, WaitTurn waitTurn) {
    // Checked before the first turn, so a task that is already cancelled does not wait at all.
    if (IsCancelled()) return kLCancelled;
    uint32_t remaining = ms;
    for (;;) {
        // For ms 700 the turns are 300, 300 and 100, and then the wait ends as timed out.
        const uint32_t turn = std::min(remaining, kWaitTurnMs);
        if (waitTurn(turn)) return kLDone;
        if (remaining <= kWaitTurnMs) return kLFailed;  // timed out
        if (IsCancelled()) return kLCancelled;
        // With kLNoTimeLimit the remainder is never reduced.
        if (ms != kLNoTimeLimit) remaining -= turn;
    }
}

LResult LWorkerProcessTaskContext::Sleep(uint32_t ms) {
    const int result = WaitInTurns(ms, [this](uint32_t turn) {
        SleepMs(turn);
        return false;
    });
    // The turn never reports ready, so a full sleep ends as kLFailed (timed out); that is mapped
    // to kLDone, leaving cancellation as the only other result.
    return result == kLCancelled ? kLCancelled : kLDone;
}

LResult LWorkerProcessTaskContext::WaitSignal(LSignalObject& signal, uint32_t ms) {
    // signal.Wait returning true ends the wait with kLDone; false after the last turn is a
    // timeout, reported as kLFailed.
    return WaitInTurns(ms, [&signal](uint32_t turn) { return signal.Wait(static_cast<int>(turn)); });
}

LResult LWorkerProcessTaskContext::WaitPollSet(LPollSet& set, uint32_t ms) {
    return WaitInTurns(ms, [&set](uint32_t turn) { return set.Wait(static_cast<int>(turn)); });
}

void LWorkerProcessTaskContext::ReportMessage(const char* text) {
    WriteTextRecord(kLWorkerRecordMessage, text);
}

void LWorkerProcessTaskContext::SetStatusText(const char* text, int line) {
    if (line < 0 || line > 2) return;
    WriteTextRecord(static_cast<uint8_t>(kLWorkerRecordStatusLine0 + line), text);
}

void LWorkerProcessTaskContext::SetProgress(double fraction) {
    const uint32_t now = NowMs();
    // A value below 1.0 that comes less than 250 ms after the last progress record is dropped. The
    // first call, and any value of 1.0 or more, is written.
    if (fraction < 1.0 && m_progressWritten && !Reached(now, m_nextProgress)) return;
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof fraction);
    // The double's bit pattern is sent byte by byte, lowest first, so the stream is little-endian
    // whatever the host byte order.
    std::memcpy(&bits, &fraction, sizeof bits);
    uint8_t record[9];
    record[0] = kLWorkerRecordProgress;
    for (int i = 0; i < 8; ++i)
        record[1 + i] = static_cast<uint8_t>(bits >> (8 * i));
    WriteRecord(record, sizeof record);
    m_progressWritten = true;
    // Spacing is measured from this write: a record at t=1000 holds back values below 1.0 until
    // t=1250.
    m_nextProgress = now + kProgressSpacingMs;
}

void LWorkerProcessTaskContext::NotifyCode4() {
    const uint8_t record = kLWorkerRecordNotify4;
    WriteRecord(&record, 1);
}

void LWorkerProcessTaskContext::NotifyCode5() {
    const uint8_t record = kLWorkerRecordNotify5;
    WriteRecord(&record, 1);
}

bool LWorkerProcessTaskContext::ReadInput(void* buffer, std::size_t n) {
    return TransferAll(m_in, POLLIN, static_cast<uint8_t*>(buffer), n,
                       [](int fd, uint8_t* p, std::size_t k) { return read(fd, p, k); });
}

void LWorkerProcessTaskContext::WriteResult(int kind, const void* bytes, std::size_t n) {
    uint8_t type = kLWorkerRecordOtherResult;
    // Any kind other than 0 and 1 becomes record 0.
    if (kind == 0)
        type = kLWorkerRecordResult;
    else if (kind == 1)
        type = kLWorkerRecordResultFlag;
    WriteRecord(&type, 1);
    // Kind 1 writes only its type byte even when bytes are given. Type and bytes go out as two
    // WriteRecord calls, and no length comes before the bytes.
    if (type != kLWorkerRecordResultFlag && bytes && n > 0) WriteRecord(static_cast<const uint8_t*>(bytes), n);
}

// ---- Command registry ----

namespace {

// Guards g_firstCommand and every m_next link, for registration, removal and lookup alike.
std::mutex g_commandsMutex;
LWorkerCommand* g_firstCommand = nullptr;

}  // namespace

LWorkerCommand::LWorkerCommand(const char* name)
    : m_name(name ? name : "") {
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    m_next = g_firstCommand;
    // Pushed at the front, so of two commands with the same name, the one registered last is the
    // one LFindWorkerCommand finds.
    g_firstCommand = this;
}

LWorkerCommand::~LWorkerCommand() {
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    // Walks the links by address, so removing the head and removing a later node are the same
    // step.
    for (LWorkerCommand** link = &g_firstCommand; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

LWorkerCommand* LFindWorkerCommand(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> hold(g_commandsMutex);
    for (LWorkerCommand* command = g_firstCommand; command; command = command->m_next)
        if (std::strcmp(command->m_name, name) == 0) return command;
    return nullptr;
}

int LRunWorkerCommand(const char* name) {
    LCrashSetThreadName(name);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int signalNumber : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS})
        sigaction(signalNumber, &action, nullptr);  // cannot fail for these valid signals
    action.sa_handler = SIG_IGN;
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead, and WriteRecord
    // turns that into m_outputOk false.
    sigaction(SIGPIPE, &action, nullptr);

    LWorkerCommand* command = LFindWorkerCommand(name);
    if (!command) return LFailF("There is no worker command \"%s\".", name ? name : "");

    // Sends what stdio already holds before the records start on the same descriptor, then turns
    // stdio buffering off so later stdio output reaches the descriptor in the order it is written.
    std::fflush(stdout);
    setvbuf(stdout, nullptr, _IONBF, 0);
    LWorkerProcessTaskContext context(STDOUT_FILENO, STDIN_FILENO);
    return command->Run(context);
}
