// Gradient colours: the stops that bracket t are mixed linearly, stops at
// one position never divide by zero, unsorted stops are sorted, and the ends
// hold the first and last colours.
#include "ui/controls/painting/gui_brush.h"

#include <gtest/gtest.h>

namespace {

// Byte components come out of the evaluation as values from 0 to 1, so 255 gives 1 and an alpha of
// 51 gives 0.2.
LGuiColorAlpha Colour(int r, int g, int b, int a = 255) {
    return LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(r, g, b), static_cast<std::uint8_t>(a));
}

struct Evaluated {
    double c[4];
};

// Turns the stops into sorted, clamped records, then evaluates them at t. The result in c is red,
// green, blue and alpha, in that order.
Evaluated At(const LGradientStops& stops, double t) {
    LGradientStopRecord records[kLMaxGradientStops];
    std::size_t count = LMakeGradientRecords(stops, records);
    Evaluated out{};
    LEvaluateGradientStops(records, count, t, out.c);
    return out;
}

void ExpectColour(const Evaluated& got, double r, double g, double b, double a, const char* what) {
    EXPECT_NEAR(got.c[0], r, 1e-6) << what;
    EXPECT_NEAR(got.c[1], g, 1e-6) << what;
    EXPECT_NEAR(got.c[2], b, 1e-6) << what;
    EXPECT_NEAR(got.c[3], a, 1e-6) << what;
}

TEST(GradientStops, evaluate_between_on_and_beyond_the_stops) {
    LGradientStops stops;
    stops.Add(0.8f, Colour(0, 0, 255));  // out of order on purpose
    stops.Add(0.2f, Colour(255, 0, 0));
    stops.Add(0.5f, Colour(0, 255, 0, 51));
    struct Case {
        double t;
        double r, g, b, a;
        const char* what;
    };
    // At t = 0.35 the point lies midway between red at 0.2 (alpha 1) and green at 0.5 (alpha 0.2),
    // so each channel is the plain average: r 0.5, g 0.5, a 0.6.
    const Case cases[] = {
        {0.0, 1, 0, 0, 1, "before the first stop: its colour"},
        {0.2, 1, 0, 0, 1, "on the first stop"},
        {0.5, 0, 1, 0, 0.2, "on a stop: exactly its colour"},
        {0.35, 0.5, 0.5, 0, 0.6, "half way"},
        {0.8, 0, 0, 1, 1, "on the last stop"},
        {1.0, 0, 0, 1, 1, "beyond the last stop: its colour"},
    };
    for (const Case& c : cases)
        ExpectColour(At(stops, c.t), c.r, c.g, c.b, c.a, c.what);
}

TEST(GradientStops, two_stops_at_one_position_give_the_earlier_colour_without_dividing_by_zero) {
    LGradientStops stops;
    stops.Add(0.0f, Colour(255, 255, 255));
    // Equal positions make an interval of zero width, and the expected colour is the first one
    // added, white. A single stop colours every t, and no stops yield all zeros.
    stops.Add(0.0f, Colour(0, 0, 0));
    ExpectColour(At(stops, 0.0), 1, 1, 1, 1, "t at the shared position");
    LGradientStops one;
    one.Add(0.3f, Colour(0, 0, 255));
    ExpectColour(At(one, 0.9), 0, 0, 1, 1, "a single stop");
    ExpectColour(At(LGradientStops{}, 0.5), 0, 0, 0, 0, "no stops");
}

TEST(GradientStops, hold_twenty_at_most_and_clamp_positions) {
    LGradientStops stops;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(stops.Add(i / 19.0f, Colour(i, i, i)));
    // The twenty-first stop is refused.
    EXPECT_FALSE(stops.Add(1.0f, Colour(0, 0, 0)));
    // Written straight into the array, bypassing Add; the records must clamp them to 0 and 1.
    stops.positions[0] = -3;
    stops.positions[19] = 7;
    LGradientStopRecord records[kLMaxGradientStops];
    ASSERT_EQ(LMakeGradientRecords(stops, records), 20u);
    EXPECT_EQ(records[0].position, 0.0f);
    EXPECT_EQ(records[19].position, 1.0f);
}

TEST(GradientStops, the_two_colour_gradient_mixes_start_and_end) {
    // The start colour is in the first four floats and the end colour in the last four. At t =
    // 0.25, red is 1 × 0.75 + 0 × 0.25 = 0.75, blue is 0.25, and alpha is 1 × 0.75 + 0.5 × 0.25 =
    // 0.875.
    const float ends[8] = {1, 0, 0, 1, 0, 0, 1, 0.5f};
    double out[4];
    LEvaluateTwoColourGradient(ends, 0.25, out);
    EXPECT_DOUBLE_EQ(out[0], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 0.25);
    EXPECT_DOUBLE_EQ(out[3], 0.875);
}

}  // namespace
