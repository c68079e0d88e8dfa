// Reservations of decoded-file names from several threads at once: every
// holder gets its own name, and releasing one leaves the others' files.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "audio/formats/temp_decode_file.h"
#include "foundation/standard_folders.h"
#include "tests/support/test_support.h"

using namespace vd::test;

TEST(TempDecodeFile, simultaneous_reservations_get_different_names) {
    const std::string folder = MakeTempDir("mt");
    constexpr int kThreads = 4;
    constexpr int kEach = 8;
    std::vector<std::vector<LTempDecodeFile>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                LTempDecodeFile file;
                if (!file.Reserve(folder.c_str())) continue;
                // The decoder's output appears under the reserved name.
                WriteFileBytes(file.Path(), "decoded");
                held[t].push_back(std::move(file));
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<std::string> names;
    size_t count = 0;
    for (const auto& list : held)
        for (const LTempDecodeFile& f : list) {
            names.insert(f.Path());
            ++count;
        }
    EXPECT_EQ(count, size_t(kThreads * kEach));
    EXPECT_EQ(names.size(), count);
    // Releasing one thread's files leaves every other file in place.
    held[0].clear();
    for (int t = 1; t < kThreads; ++t)
        for (const LTempDecodeFile& f : held[t])
            EXPECT_TRUE(LFileExists(f.Path().c_str())) << f.Path();
    held.clear();
    for (int n = 1; n <= kThreads * kEach; ++n) {
        const std::string base = folder + "/Temp" + std::to_string(n);
        EXPECT_FALSE(LFileExists((base + ".wav").c_str()));
        EXPECT_FALSE(LFileExists((base + ".lck").c_str()));
    }
}
