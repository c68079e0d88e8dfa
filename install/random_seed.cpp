/*
 * Seeds the C rand generator from gettimeofday, then reseeds it so that the final seed depends on
 * both the millisecond count and the whole-second time.
 */
#include "install/random_seed.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

void LSeedRandom() {
    timeval now = {};
    gettimeofday(&now, nullptr);
    const auto ms = static_cast<std::uint64_t>(now.tv_usec) / 1000 + static_cast<std::uint64_t>(now.tv_sec) * 1000;
    srand(static_cast<unsigned>(ms));
    srand(static_cast<unsigned>(rand()) ^ static_cast<unsigned>(time(nullptr)));
}
