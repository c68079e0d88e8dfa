// Memory figures, compared with what free(1) reports and with a data-segment
// limit set for the test.
#include "foundation/memory_figures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

// The "available" column of free -b.
bool FreeToolAvailable(uint64_t* bytes) {
    // The function returns false if free fails or if its first data row is not labelled "Mem:"
    // with six numbers. Available is the sixth number after the label.
    const auto result = vd::test::RunTool({"free", "-b"});
    if (result.exitCode != 0) return false;
    std::istringstream in(result.out);
    std::string header;
    // Skips the header line of column names.
    std::getline(in, header);
    std::string label;
    uint64_t total, used, freeBytes, shared, cache, available;
    if (!(in >> label >> total >> used >> freeBytes >> shared >> cache >> available) || label != "Mem:") return false;
    *bytes = available;
    return true;
}

// The first field of /proc/self/statm is the process's total mapped size in pages. It is scaled by
// the page size here, and the result is 0 if the file cannot be read.
uint64_t VirtualSize() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (f) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The slack is a tenth of free's figure, or 256 MiB if that is larger. With 8 GiB available it is
// about 819 MiB; below 2.5 GiB the 256 MiB floor applies.
TEST(MemoryFigures, free_memory_matches_what_free_reports) {
    VD_REQUIRE_TOOLS("free");
    uint64_t tool = 0;
    ASSERT_TRUE(FreeToolAvailable(&tool));
    const uint64_t ours = LFreeMemoryBytes();
    ASSERT_GT(ours, 0u);
    // Memory moves between the two readings; allow a tenth or 256 MiB.
    const uint64_t slack = std::max<uint64_t>(tool / 10, 256ull << 20);
    EXPECT_LE(ours, tool + slack);
    EXPECT_GE(ours + slack, tool);
}

// The test is skipped under an existing data limit, because that limit, not free memory, would
// then decide the result.
TEST(MemoryFigures, available_memory_is_free_memory_without_a_data_limit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "a data-segment limit is set";
    const int64_t available = LAvailableMemoryBytes();
    const uint64_t freeBytes = LFreeMemoryBytes();
    const uint64_t slack = 256ull << 20;
    EXPECT_LE(static_cast<uint64_t>(available), freeBytes + slack);
    EXPECT_GE(static_cast<uint64_t>(available) + slack, freeBytes);
}

// The threadsafe style runs the check in a fresh child process, so the lowered RLIMIT_DATA never
// affects the rest of the run. The child exits with 3 if setrlimit fails and with 4 if the figure
// is outside the range.
TEST(MemoryFiguresDeathTest, available_memory_is_bounded_by_the_data_limit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is set 64 MiB above what is mapped now, so the available figure must fall in the
    // band above 32 MiB and at most 64 MiB.
    EXPECT_EXIT(
        {
            // 64 MiB above what the process maps now.
            rlimit limit{};
            getrlimit(RLIMIT_DATA, &limit);
            limit.rlim_cur = VirtualSize() + (64ull << 20);
            if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(3);
            const int64_t available = LAvailableMemoryBytes();
            _exit(available > (32ll << 20) && available <= (64ll << 20) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
