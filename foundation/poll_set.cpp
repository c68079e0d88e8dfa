#include "foundation/poll_set.h"

#include <cerrno>
#include <chrono>

int LPollRetrying(pollfd* entries, nfds_t count, int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int rc = poll(entries, count, ms);
        if (rc >= 0 || errno != EINTR)
            return rc;
        if (ms > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ms = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

void LPollSet::Add(int fd)
{
    if (count_ >= kMaxDescriptors)
        return;
    entries_[count_] = pollfd{fd, POLLIN, 0};
    ++count_;
}

bool LPollSet::Wait(int ms)
{
    if (count_ == 0)
        return false;
    for (std::uint64_t i = 0; i < count_; ++i)
        entries_[i].revents = 0;
    return LPollRetrying(entries_, static_cast<nfds_t>(count_), ms) > 0;
}
