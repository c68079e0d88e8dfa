// Several threads share the INI cache: each writes its own section of one file
// and its own file, reading back as it goes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/ini_file.h"
#include "tests/support/test_support.h"

namespace {

// Each thread writes 40 keys into its own section of the shared file and into a private file,
// reading each value straight back. mismatches[t] is touched only by thread t and is read only
// after the joins, so it needs no lock.
TEST(IniFileThreads, threads_writing_one_file_lose_nothing) {
    const std::string dir = vd::test::MakeTempDir();
    const std::string shared = dir + "/shared.ini";
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string section = "Thread" + std::to_string(t);
            const std::string own = dir + "/own" + std::to_string(t) + ".ini";
            char out[kLPathSize];
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "Key" + std::to_string(k);
                // A value such as 2017 for thread 2, key 17 is different for every thread and key,
                // so a value landing in the wrong section would show up as a mismatch.
                const std::string value = std::to_string(t * 1000 + k);
                LIniSetString(shared.c_str(), section.c_str(), key.c_str(), value.c_str());
                LIniSetInt(own.c_str(), "S", key.c_str(), k);
                LIniGetString(shared.c_str(), section.c_str(), key.c_str(), "", out);
                mismatches[t] += value == out ? 0 : 1;
                mismatches[t] += LIniGetInt(own.c_str(), "S", key.c_str(), -1) == k ? 0 : 1;
                // Every tenth key calls LIniFlushIdle while the other threads are still setting
                // and getting, so flushing runs alongside them.
                if (k % 10 == 0) LIniFlushIdle();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << t;

    // Drop the cache and read what reached the disk.
    LIniCacheDestroy();
    char out[kLPathSize];
    // All 160 values in the shared file must come back, so no thread's rewrite of the shared file
    // may have lost another thread's section.
    for (int t = 0; t < kThreads; ++t) {
        const std::string section = "Thread" + std::to_string(t);
        for (int k = 0; k < kKeys; ++k) {
            LIniGetString(shared.c_str(), section.c_str(), ("Key" + std::to_string(k)).c_str(), "", out);
            EXPECT_EQ(std::string(out), std::to_string(t * 1000 + k));
        }
    }
}

}  // namespace
