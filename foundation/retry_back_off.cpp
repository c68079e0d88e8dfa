/*
 * Keeps the retry delays in three atomics that start from LRetryDelays' defaults and that tests
 * may overwrite. LRetryDelaysNow reads them with limits applied. Each LRetryBackOff::Failed reads
 * them afresh and doubles the wait from one failure to the next, up to the longest.
 */
#include "foundation/retry_back_off.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint32_t> sFirstMs{LRetryDelays{}.firstMs};
std::atomic<uint32_t> sLongestMs{LRetryDelays{}.longestMs};
std::atomic<uint32_t> sFaultCheckMs{LRetryDelays{}.faultCheckMs};

}  // namespace

LRetryDelays LRetryDelaysNow() {
    LRetryDelays delays;
    delays.firstMs = sFirstMs.load();
    // The longest wait is never shorter than the first, and the fault check is at least 1 ms.
    delays.longestMs = std::max(sLongestMs.load(), delays.firstMs);
    delays.faultCheckMs = std::max<uint32_t>(sFaultCheckMs.load(), 1);
    return delays;
}

void LSetRetryDelaysForTesting(const LRetryDelays& delays) {
    sFirstMs.store(delays.firstMs);
    sLongestMs.store(delays.longestMs);
    sFaultCheckMs.store(delays.faultCheckMs);
}

void LRetryBackOff::Failed(Clock::time_point now) {
    const LRetryDelays delays = LRetryDelaysNow();
    // A subject left quiet for a whole longest wait past its due time starts again from the first
    // wait.
    if (m_failures > 0 && now >= m_due + std::chrono::milliseconds(delays.longestMs)) Reset();
    if (m_failures == 0)
        m_waitMs = delays.firstMs;
    else
        m_waitMs = m_waitMs >= delays.longestMs / 2 ? delays.longestMs : m_waitMs * 2;
    if (m_waitMs > delays.longestMs) m_waitMs = delays.longestMs;
    ++m_failures;
    m_due = now + std::chrono::milliseconds(m_waitMs);
}

void LRetryBackOff::Reset() {
    m_failures = 0;
    m_waitMs = 0;
    m_due = {};
}
