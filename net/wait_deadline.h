// LWaitDeadline: the end of a network wait, and the slices it is waited in.
// Used by the transports (tcp_socket, tls_socket) on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/task_context.h"

class LWaitDeadline {
public:
    // kLNoTimeLimit never expires.
    explicit LWaitDeadline(uint32_t timeoutMs)
        : m_unlimited(timeoutMs == kLNoTimeLimit),
          m_end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    bool Expired() const { return !m_unlimited && Clock::now() >= m_end; }
    // The next wait: at most slice, at most what is left, at least 1 ms.
    uint32_t Slice(uint32_t slice) const {
        if (m_unlimited) return slice;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        if (left <= 1) return 1;
        return left < static_cast<long long>(slice) ? static_cast<uint32_t>(left) : slice;
    }
    // Milliseconds left, rounded up so a wait of that long ends at or after
    // this deadline (kLNoTimeLimit when unlimited, 0 when passed).
    uint32_t Remaining() const {
        if (m_unlimited) return kLNoTimeLimit;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_end - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<uint32_t>((left + 999) / 1000);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool m_unlimited;
    Clock::time_point m_end;
};
