/*
 * Counts open writers per device and inode pair under one mutex. Each Opened must be matched by a
 * Closed, and a pair stays listed until its count reaches zero.
 */
#include "audio/formats/wav_open_writers.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex g_writersLock;
std::map<std::pair<uint64_t, uint64_t>, int>& OpenWriters() {
    static std::map<std::pair<uint64_t, uint64_t>, int> writers;
    return writers;
}

}  // namespace

void LWavWriterOpened(uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> lock(g_writersLock);
    ++OpenWriters()[{device, inode}];
}

void LWavWriterClosed(uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> lock(g_writersLock);
    auto it = OpenWriters().find({device, inode});
    // A Closed with no matching entry does nothing.
    if (it != OpenWriters().end() && --it->second <= 0) OpenWriters().erase(it);
}

bool LWavWriterHoldsFile(uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> lock(g_writersLock);
    return OpenWriters().count({device, inode}) != 0;
}
