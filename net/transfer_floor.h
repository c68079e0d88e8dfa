// LTransferFloor: the least progress a data transfer must keep making.
//
// The per-read and per-send time-outs only catch a peer that goes silent; a
// peer that sends (or takes) one byte a second passes every one of them and
// could hold a transfer, and the queue behind it, for ever. The floor counts
// the bytes that move and fails the transfer once a whole window (60 s) has
// passed with fewer than the window's share of the floor's rate (1 KiB/s).
// A transfer that ends within its first window never fails here. The check
// comes with each read or send, so a transfer fails at the latest one per-read
// time-out after the window ended.
//
// A peer that keeps just above the floor still passes it, and a download
// whose end only the peer decides (no length, or more data than it
// announced) could then run for as long as the cap on its size allows: days
// for a component archive, hours for a status file of a few bytes.
// LTransferDeadline gives each download a whole-transfer time that fits what
// it fetches: an allowance plus the expected bytes at the floor's rate. A
// transfer that kept to the floor from its first byte to its last ends
// within it, so the deadline only stops a peer that sends more, or for
// longer, than what is fetched warrants.
//
// Used on the transferring thread: the floor by the FTP data connections
// (net/ftp_transfer, the listings of net/ftp_client) and the HTTP bodies
// (net/http_client), the deadline by the FTP downloads and the HTTP bodies.
// Tests shrink the window and the deadline through the protocols' time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "foundation/result.h"
#include "net/wait_deadline.h"

struct LTransferFloorLimits {
    uint32_t windowMs = 60000;
    uint32_t bytesPerSecond = 1024;
    // The whole-transfer deadline: the allowance covers the peer's start and
    // its pauses, the rate (the floor's own, unless a test raises it to
    // bring a large cap's deadline within seconds) the expected bytes.
    uint32_t deadlineAllowanceMs = 15000;
    uint32_t deadlineBytesPerSecond = 1024;
};

class LTransferFloor {
public:
    explicit LTransferFloor(const LTransferFloorLimits& limits)
        : m_limits(limits),
          m_windowStart(Clock::now()) {}

    // Counts bytes that moved; false once a whole window has passed with
    // fewer bytes than the floor asks for.
    bool Moved(std::size_t bytes) {
        m_total += bytes;
        const auto now = Clock::now();
        if (now - m_windowStart < std::chrono::milliseconds(m_limits.windowMs)) return true;
        if (m_total - m_windowBytes < WindowBytes()) return false;
        m_windowStart = now;
        m_windowBytes = m_total;
        return true;
    }

    // Records why the transfer with peer stopped and gives 2 (failed).
    LResult Failed(const char* peer) const;

private:
    using Clock = std::chrono::steady_clock;
    uint64_t WindowBytes() const { return static_cast<uint64_t>(m_limits.bytesPerSecond) * m_limits.windowMs / 1000; }

    LTransferFloorLimits m_limits;
    Clock::time_point m_windowStart;
    uint64_t m_total = 0;
    uint64_t m_windowBytes = 0;
};

class LTransferDeadline {
public:
    // expectedBytes: the size the peer announced, else the most the caller
    // accepts.
    LTransferDeadline(const LTransferFloorLimits& limits, uint64_t expectedBytes)
        : m_ms(DeadlineMs(limits, expectedBytes)),
          m_end(m_ms) {}

    bool Passed() const { return m_end.Expired(); }
    // The next wait: at most timeoutMs, at most what is left of the deadline
    // (at least 1 ms), so a peer that goes quiet near the end does not keep
    // the transfer past it. A wait cut short by the deadline ends once it
    // has passed, so a time-out of it is never taken for the peer's.
    uint32_t Wait(uint32_t timeoutMs) const {
        const uint32_t left = m_end.Remaining();
        return left == 0 ? 1 : left < timeoutMs ? left : timeoutMs;
    }

    // Records that the download of file from server took too long and gives
    // 2 (failed).
    LResult Failed(const char* server, const char* file) const;

    // The deadline in milliseconds for these limits and bytes (below
    // kLNoTimeLimit, so it always ends).
    static uint32_t DeadlineMs(const LTransferFloorLimits& limits, uint64_t expectedBytes);

private:
    uint32_t m_ms;
    LWaitDeadline m_end;
};
