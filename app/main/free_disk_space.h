// VDThreadFreeDiskSpace: the main window's low-disk-space monitor.
//
// Every two seconds it measures the space free to the user (the blocks an
// unprivileged user may still fill, f_bavail) on the disk that holds the
// working data folder ("/" while that folder does not exist) and compares it
// with "Settings"/"WarnBelowMb" (MB, default 200). It posts
// kVDNotifyDiskSpaceLow once when the space falls below the threshold and
// kVDNotifyDiskSpaceOk once when it is back at or above it, to the main
// window's notification handler (dictation/main_window_notify.h); with no
// handler published the post is dropped but the state still changes. Space
// that goes back and forth across the threshold is warned of once per
// back-off (foundation/retry_back_off.h): a fall within the wait after the
// last warning is posted once that wait has passed, if the space is still
// low then.
//
// Threads: the thread itself only sleeps until it is stopped; the check runs
// on the main thread from a main-loop timer that Run arms, so the settings
// read and the post happen there. Start, StopAndWait and the destructor on
// the main thread. No Qt header is needed to use it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/lock_object.h"
#include "foundation/retry_back_off.h"
#include "foundation/thread.h"
#include "ui/window/window_timers.h"

inline constexpr uint32_t kVDNotifyDiskSpaceOk = 102;
inline constexpr uint32_t kVDNotifyDiskSpaceLow = 103;

// Megabytes (2^20 bytes) free to the user on the file system of path; 0 when
// the file system cannot be asked.
uint64_t VDFreeMegabytesAt(const char* path);

// The folder the monitor measures: the working data folder, or "/" when it
// does not exist.
std::string VDFreeDiskSpaceFolder();

class VDThreadFreeDiskSpace : public LThread {
public:
    // Megabytes free at a path (VDFreeMegabytesAt unless a test gives another).
    using SpaceReader = std::function<uint64_t(const char* path)>;

    static constexpr int kIntervalMs = 2000;

    VDThreadFreeDiskSpace();
    ~VDThreadFreeDiskSpace() override;

    // Main thread: one measurement and comparison (the timer's callback);
    // arms the next one.
    void Check();
    // The same at a time the caller gives (tests).
    void Check(LRetryBackOff::Clock::time_point now);

    // Any thread: the next check after ms (at least 2).
    void Arm(int ms);

    // True after "low" was posted and until "sufficient" is.
    bool Warned() const { return m_warned.load(); }

    // Main thread, before Start: measures with reader instead (null: the
    // file system).
    void SetSpaceReader(SpaceReader reader);

protected:
    void Run() override;

private:
    std::atomic<bool> m_warned{false};
    LRetryBackOff m_lowTold;  // main thread
    SpaceReader m_reader;
    LTimerCallBack<VDThreadFreeDiskSpace> m_timer{this, &VDThreadFreeDiskSpace::Check};
};
