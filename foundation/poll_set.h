// LPollSet: a bounded set of descriptors (at most 256) waited on by one poll().
//
// A set is built for one wait and thrown away: entries are only ever added,
// each for POLLIN. A full set silently ignores further descriptors; a wait over
// the 256 it holds still works. Used by worker threads (a data descriptor plus
// their stop signal) and by the run-loop waits of the main thread.
// One set belongs to one thread at a time.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

// poll() that restarts after a signal interruption with the time that is
// left, so EINTR never looks like a time-out. Returns what poll() returns.
int LPollRetrying(pollfd* entries, nfds_t count, int ms);

class LPollSet {
public:
    static constexpr std::size_t kMaxDescriptors = 256;

    // Stores {fd, POLLIN} when fewer than 256 are held; ignored otherwise.
    void Add(int fd);
    // false at once for an empty set; otherwise true when poll() reports any
    // entry ready within ms (-1: for ever).
    bool Wait(int ms);
    // Wait(0).
    bool Poll() { return Wait(0); }

    std::size_t Count() const { return static_cast<std::size_t>(m_count); }
    int Descriptor(std::size_t i) const { return i < m_count ? m_entries[i].fd : -1; }
    // What the last wait reported for entry i (0 when not ready).
    short ReadyEvents(std::size_t i) const { return i < m_count ? m_entries[i].revents : 0; }

private:
    pollfd m_entries[kMaxDescriptors] = {};
    std::uint64_t m_count = 0;
};
