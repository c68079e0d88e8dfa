// Button detection as the setup wizard feeds it: readings of the held-button
// mask every 100 ms, with the prompts a user sees after each.
#include "app/dialogs/controllers/controller_button_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The held-button mask fed to Step, and the prompt expected right after that reading.
struct Reading {
    std::uint64_t mask;
    const char* prompt;
};

// Button count and baseline for Start, readings fed in order, the masks expected at the end, and
// whether the detector is done.
struct DetectionCase {
    const char* name;
    std::uint64_t buttons;
    std::uint64_t baseline;
    std::vector<Reading> readings;
    std::vector<std::uint64_t> masks;
    bool done;
};

TEST(ControllerButtonDetection, presses_releases_and_repeats_give_one_mask_per_button) {
    const char* press1 = "Please press controller button / pedal: 1 of 2";
    const char* press2 = "Please press controller button / pedal: 2 of 2";
    const char* release = "Please release all buttons / pedals";
    // In the first case, mask 1 asks for a release, and back at 0 it records 1 and asks for button
    // 2. Pressing 1 again records nothing, and 4 then 0 records 4. In the second, a held baseline
    // of 8 is part of each recorded mask (9, 0xA). In the third, 1 then 3 records only 1; the two
    // unfilled slots read 0.
    const DetectionCase cases[] = {
        {"press, release, the same again, then a second button",
         2,
         0,
         {{0, press1}, {1, release}, {1, release}, {0, press2}, {1, press2}, {0, press2}, {4, release}, {0, press2}},
         {1, 4},
         true},
        {"a switch held on entry is the baseline",
         2,
         8,
         {{8, press1}, {9, release}, {8, press2}, {0xA, release}, {8, press2}},
         {9, 0xA},
         true},
        {"two buttons pressed together count as one combination",
         3,
         0,
         {{1, release}, {3, release}, {0, "Please press controller button / pedal: 2 of 3"}},
         {1, 0, 0},
         false},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        LControllerButtonDetector detector;
        detector.Start(c.buttons, c.baseline);
        for (const Reading& reading : c.readings) {
            detector.Step(reading.mask);
            EXPECT_EQ(detector.Prompt(), reading.prompt) << reading.mask;
        }
        EXPECT_EQ(detector.Masks(), c.masks);
        EXPECT_EQ(detector.Done(), c.done);
    }
}

// Step returns true only on the reading that records a button. After the last button, further
// presses and releases return false and leave Masks and Recorded unchanged.
TEST(ControllerButtonDetection, readings_after_the_last_button_change_nothing) {
    LControllerButtonDetector detector;
    detector.Start(1, 0);
    EXPECT_FALSE(detector.Step(2));
    EXPECT_TRUE(detector.Step(0));
    EXPECT_TRUE(detector.Done());
    EXPECT_FALSE(detector.Step(4));
    EXPECT_FALSE(detector.Step(0));
    EXPECT_EQ(detector.Masks(), std::vector<std::uint64_t>{2});
    EXPECT_EQ(detector.Recorded(), 1u);
}

}  // namespace
