// The vImage look-up: nothing on this system provides the functions, so the
// check answers false and image code takes its own path; looking again is
// harmless.
#include "ui/controls/painting/vimage_functions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(VImageFunctions, are_missing_here_so_the_check_answers_false) {
    EXPECT_FALSE(LHaveVImageFunctions());
    LResolveVImageFunctions();
    LResolveVImageFunctions();
    EXPECT_FALSE(LHaveVImageFunctions());
    EXPECT_EQ(LVImageFunction("vImageConvert_RGB888toRGBA8888"), nullptr);
    EXPECT_EQ(LVImageFunction("printf"), nullptr);  // not one of the six
    EXPECT_EQ(LVImageFunction(nullptr), nullptr);
}

TEST(VImageFunctions, may_be_resolved_from_several_threads_at_once) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { LResolveVImageFunctions(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(LHaveVImageFunctions());
}

}  // namespace
