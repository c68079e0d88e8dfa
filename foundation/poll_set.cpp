/*
 * Wraps poll() so a signal interruption resumes with the time left, and builds a fixed array of
 * POLLIN entries on top of it.
 */
#include "foundation/poll_set.h"

#include <cerrno>
#include <chrono>

int LPollRetrying(pollfd* entries, nfds_t count, int ms) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before the first call. Only a positive ms is recomputed on a retry, so
    // -1 (for ever) and 0 pass through unchanged.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int rc = poll(entries, count, ms);
        if (rc >= 0 || errno != EINTR) return rc;
        if (ms > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ms = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

void LPollSet::Add(int fd) {
    if (m_count >= kMaxDescriptors) return;
    m_entries[m_count] = pollfd{fd, POLLIN, 0};
    ++m_count;
}

bool LPollSet::Wait(int ms) {
    if (m_count == 0) return false;
    // Cleared first so that a failing poll() leaves no events from an earlier wait.
    for (std::uint64_t i = 0; i < m_count; ++i)
        m_entries[i].revents = 0;
    return LPollRetrying(m_entries, static_cast<nfds_t>(m_count), ms) > 0;
}
