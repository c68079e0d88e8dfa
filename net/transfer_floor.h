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
// Used on the transferring thread by the FTP data connections
// (net/ftp_transfer, the listings of net/ftp_client) and the HTTP bodies
// (net/http_client). Tests shrink the window through the protocols' time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "foundation/result.h"

struct LTransferFloorLimits {
    uint32_t windowMs = 60000;
    uint32_t bytesPerSecond = 1024;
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
