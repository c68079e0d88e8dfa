/*
 * Builds the failure texts for the transfer floor and the whole-transfer deadline, and computes
 * the deadline length: an allowance plus the expected bytes at the deadline rate, rounded up and
 * kept below kLNoTimeLimit.
 */
#include "net/transfer_floor.h"

#include "foundation/result.h"
#include "foundation/task_context.h"

LResult LTransferFloor::Failed(const char* peer) const {
    // Rounded up: 60000 ms gives 60 seconds, 1500 ms gives 2.
    const unsigned seconds = (m_limits.windowMs + 999) / 1000;
    return LFailF("The transfer with \"%s\" stopped: it moved fewer than %llu bytes in %u seconds.", peer,
                  static_cast<unsigned long long>(WindowBytes()), seconds);
}

uint32_t LTransferDeadline::DeadlineMs(const LTransferFloorLimits& limits, uint64_t expectedBytes) {
    // A rate of 0 is taken as 1, so the division below never divides by zero.
    const uint64_t rate = limits.deadlineBytesPerSecond ? limits.deadlineBytesPerSecond : 1;
    constexpr uint64_t kLongest = kLNoTimeLimit - 1;
    // Bytes beyond what the longest deadline could carry end it anyway.
    const uint64_t bytes = expectedBytes < kLongest ? expectedBytes : kLongest;
    // With a 15000 ms allowance, 1024 B/s and 10240 bytes: 15000 + 10000 = 25000 ms. Capping the
    // bytes first keeps the product within 64 bits.
    const uint64_t ms = limits.deadlineAllowanceMs + (bytes * 1000 + rate - 1) / rate;
    return static_cast<uint32_t>(ms < kLongest ? ms : kLongest);
}

LResult LTransferDeadline::Failed(const char* server, const char* file) const {
    // Rounded to the nearest second: 25000 ms shows as 25.
    return LFailF("The download of \"%s\" from \"%s\" took too long: it was not done within %u seconds.", file, server,
                  (m_ms + 500) / 1000);
}
