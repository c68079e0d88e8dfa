// The block store under several threads at once: every thread stores and
// releases blocks through segment lists; ids in use at the same time never
// collide and every block's files are gone at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "audio/formats/block_store.h"
#include "audio/formats/segment_list.h"
#include "audio/formats/segment_source.h"
#include "foundation/task_context.h"
#include "tests/audio/audio_fixtures.h"

using namespace vd::test;

TEST(BlockStoreThreads, concurrent_stores_get_distinct_blocks_and_clean_up) {
    const std::string folder = MakeTempDir("store");
    ASSERT_TRUE(LAudioStore::Get().SetFolder(folder.c_str()));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int round = 0; round < 20; ++round) {
                LDefaultTaskContext task;
                LAudioSegmentList list;
                const int32_t value = t * 1000 + round;
                LSoundSource source(new LMemorySource(std::vector<int32_t>(500, value), 8000, 1));
                if (LAudioSegmentList::SetFromSource(task, list, source) != 0) {
                    ++mismatches;
                    continue;
                }
                // Another thread's block under the same id would show its values.
                for (int32_t v : ReadAll(LCreateSegmentListSource(list)))
                    if (v != value) {
                        ++mismatches;
                        break;
                    }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
