// How long background work that failed waits before it tries the same thing
// again, and before it tells the same failure again: the outbox worker's
// records that failed and could not be put back, and the low-disk warning.
// Work the person did not start at that moment never loops on a failure:
// the first failure waits LRetryDelays::firstMs, each failure after it twice
// as long as the one before, never longer than longestMs. A subject that
// stayed quiet for a whole longest wait after its due time starts from the
// first wait again.
//
// The delays are kept here only, read when a wait begins; tests shorten or
// lengthen them (LSetRetryDelaysForTesting). Any thread may read them; an
// LRetryBackOff belongs to its owner's thread or lock.
#pragma once

#include <chrono>
#include <cstdint>

struct LRetryDelays {
    uint32_t firstMs = 30 * 1000;
    uint32_t longestMs = 10 * 60 * 1000;
    // How often a waiting subject looks whether its fault is gone (a cheap
    // look, such as whether a folder takes files, never a try that tells).
    uint32_t faultCheckMs = 2000;
};

LRetryDelays LRetryDelaysNow();
void LSetRetryDelaysForTesting(const LRetryDelays& delays);

class LRetryBackOff {
public:
    using Clock = std::chrono::steady_clock;

    // A failure at now: the next try is due after the next wait.
    void Failed(Clock::time_point now);
    // Whether a try may be made at now (always, before any failure).
    bool Due(Clock::time_point now) const { return m_failures == 0 || now >= m_due; }
    Clock::time_point DueAt() const { return m_due; }
    // How long the last failure waits.
    uint32_t WaitMs() const { return m_waitMs; }
    void Reset();

private:
    uint32_t m_failures = 0;
    uint32_t m_waitMs = 0;
    Clock::time_point m_due{};
};
