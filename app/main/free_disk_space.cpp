#include "app/main/free_disk_space.h"

#include <sys/statvfs.h>

#include "app/dialogs/preferences/preferences_settings.h"
#include "dictation/data_folders.h"
#include "dictation/main_window_notify.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"

uint64_t VDFreeMegabytesAt(const char* path) {
    struct statvfs stats {};
    if (!path || statvfs(path, &stats) != 0) return 0;
    // f_bavail, not f_bfree: the blocks kept for root are no use to a
    // recording made by the user.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(stats.f_bavail) * stats.f_frsize;
    return static_cast<uint64_t>(bytes >> 20);
}

std::string VDFreeDiskSpaceFolder() {
    const char* folder = LGetWorkingDataFolder();
    if (folder && *folder && LFolderExists(folder)) return folder;
    return "/";
}

VDThreadFreeDiskSpace::VDThreadFreeDiskSpace()
    : LThread("VDThreadFreeDiskSpace") {}

VDThreadFreeDiskSpace::~VDThreadFreeDiskSpace() {
    StopAndWait();
    m_timer.Disarm();
}

void VDThreadFreeDiskSpace::SetSpaceReader(SpaceReader reader) {
    m_reader = std::move(reader);
}

void VDThreadFreeDiskSpace::Arm(int ms) {
    m_timer.Arm(ms < 2 ? 2 : ms, 0);
}

void VDThreadFreeDiskSpace::Run() {
    LCrashRegisterThread("VDThreadFreeDiskSpace");
    m_warned.store(false);
    Arm(kIntervalMs);
    while (Sleep(500) == 0) {}
    m_timer.Disarm();
    LCrashUnregisterThread();
}

void VDThreadFreeDiskSpace::Check() {
    Check(LRetryBackOff::Clock::now());
}

void VDThreadFreeDiskSpace::Check(LRetryBackOff::Clock::time_point now) {
    const std::string folder = VDFreeDiskSpaceFolder();
    const uint64_t freeMb = m_reader ? m_reader(folder.c_str()) : VDFreeMegabytesAt(folder.c_str());
    const int64_t threshold = kLWarnBelowMb.Read();
    const bool low = threshold > 0 && freeMb < static_cast<uint64_t>(threshold);
    // A warning told a moment ago is not told again because the space rose
    // above the threshold and fell back meanwhile.
    if (low != m_warned.load() && (!low || m_lowTold.Due(now))) {
        if (low) m_lowTold.Failed(now);
        m_warned.store(low);
        if (LQueuedNotifyDataHandler* handler = LGetMainWindowNotifyHandler())
            handler->PostCode(low ? kVDNotifyDiskSpaceLow : kVDNotifyDiskSpaceOk);
    }
    // A check already queued when the thread ended does not start the round again.
    if (IsRunning() && !IsCancelled()) Arm(kIntervalMs);
}
