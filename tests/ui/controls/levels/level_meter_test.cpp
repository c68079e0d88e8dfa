// The level meter in a shown window: bars for levels measured in sine files
// that sox makes (peaks read with libsndfile), in the ramp's colours, the
// channels' share of the height, the disabled look, the tip's text and when
// the meter repaints.
#include "ui/controls/levels/level_meter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <string>

#include "tests/ui/controls/paint_test_support.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

// Id under which the view is created, moved and attached, so all three calls must use the same
// value.
constexpr std::int64_t kMeterId = 900;
constexpr int kLength = 500;
constexpr int kHeight = 20;

// The peak of a sound file in dBFS, read with libsndfile.
double PeakDbfs(const std::string& path) {
    // Zeroed because libsndfile requires the format field to be 0 when opening a non-raw file for
    // reading; sf_open fills the rest.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    // The failure is already recorded above, and returning keeps the test from reading a null
    // handle.
    if (!file) return 0;
    double peak = 0, block[1024];
    sf_count_t got;
    // sf_read_double scales 16-bit samples to -1..1, so full scale is 1.0; a -6 dB sine peaks near
    // 0.501, and 20 * log10(0.501) gives about -6.0.
    while ((got = sf_read_double(file, block, 1024)) > 0)
        for (sf_count_t i = 0; i < got; ++i)
            peak = std::max(peak, std::fabs(block[i]));
    sf_close(file);
    return 20 * std::log10(peak);
}

// A sine of 1 kHz at the gain, made by sox.
std::string MakeSine(const std::string& name, const char* gain) {
    // Each tone gets its own file named after it, so the two tones made in one test do not
    // overwrite each other.
    const std::string path = vd::test::TestHome() + "/" + name + ".wav";
    // sox makes 0.25 s of a 1 kHz sine from no input (-n), mono, 44100 Hz, 16-bit, scaled by the
    // vol effect; "-6dB" gives an amplitude of about 0.5.
    auto result = vd::test::RunTool(
        {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.25", "sine", "1000", "vol", gain});
    // The path is returned even when sox fails; PeakDbfs then fails on opening it.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return path;
}

// The colour the meter's scale gives column i of a 500-pixel bar: the lower
// ramp up to half of the warning column (350), the upper ramp to it, black
// at it, red beyond.
QColor ExpectedColour(int i) {
    // w is the warning column and h is half of it; both ramps span h columns.
    const int w = 350, h = 175;
    if (i > w) return QColor(255, 20, 37);
    if (i == w) return QColor(0, 0, 0);
    // The cast truncates towards zero. Column 90: t = 90 / 175 = 0.514, red 7 + 0.514 * 227 =
    // 123.7 gives 123, green 103 + 0.514 * 152 = 181.2 gives 181.
    auto ramp = [](double a, double b, double t) { return static_cast<int>(a + t * (b - a)); };
    // Column 175 falls here with t = 1 and gives (234, 255, 0), the same colour the upper ramp
    // gives at t = 0, so the two ramps meet without a step.
    if (i <= h) {
        double t = static_cast<double>(i) / h;
        return QColor(ramp(7, 234, t), ramp(103, 255, t), 0);
    }
    // Column 260: t = 85 / 175 = 0.486, red 234 + 0.486 * 6 = 236.9 gives 236, green 255 - 0.486 *
    // 135 = 189.4 gives 189.
    double t = static_cast<double>(i - h) / h;
    return QColor(ramp(234, 240, t), ramp(255, 120, t), 0);
}

// Counts each Paint and then paints as the base class does, so grabs look the same; the repaint
// test reads paints.
class CountingMeter : public LDBDisplayHorizontal {
public:
    int paints = 0;
    void Paint(LPaintContext& context) override {
        ++paints;
        LDBDisplayHorizontal::Paint(context);
    }
};

class LevelMeter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        LInstallBubbleTips();
    }
    void SetUp() override {
        // 600 by 100 holds the meter placed at (20, 30) with size 500 by 20: 520 and 50 stay
        // inside.
        window = vd::test::ShowCountingWindow(600, 100);
        ASSERT_TRUE(window);
        // The view must exist before LMoveControl and Attach look it up by kMeterId.
        ASSERT_TRUE(LCreatePaintControlView(window.get(), kMeterId));
        LMoveControl(window.get(), kMeterId, 20, 30, kLength, kHeight);
        ASSERT_TRUE(meter.Attach(window.get(), kMeterId));
        vd::test::SettleAndSweep();
    }
    void TearDown() override {
        // The meter lets go of its view first, while the window that holds the view still exists.
        meter.Detach();
        window.reset();
        vd::test::SettleAndSweep();
    }

    QImage Picture(const std::string& name) {
        // Converted to RGB32 so each pixel compares with an opaque QColor whatever format the grab
        // returns.
        QImage picture = meter.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        vd::test::KeepPicture(picture, name);
        return picture;
    }
    void Feed(std::initializer_list<int> levels) {
        // The record's channel count is the number of levels given; each level is narrowed to
        // signed char, so values must lie in -128..127.
        LMeterLevels record = LSilentMeterLevels(static_cast<int>(levels.size()));
        int c = 0;
        for (int level : levels)
            record.level[c++] = static_cast<signed char>(level);
        meter.SetLevels(record);
    }
    // The last coloured (not black) column of a row, -1 for none.
    static int BarEnd(const QImage& picture, int row) {
        int end = -1;
        for (int x = 0; x < picture.width(); ++x)
            if (QColor(picture.pixel(x, row)) != QColor(0, 0, 0)) end = x;
        return end;
    }

    std::unique_ptr<CountingWindow> window;
    CountingMeter meter;
};

TEST_F(LevelMeter, a_sine_at_minus_6_dbfs_fills_to_its_place_on_the_scale_and_minus_60_shows_nothing) {
    const double loud = PeakDbfs(MakeSine("sine_-6", "-6dB"));
    const double quiet = PeakDbfs(MakeSine("sine_-60", "-60dB"));
    // Checks that sox really made these peaks before they drive the meter.
    ASSERT_EQ(std::lround(loud), -6);
    ASSERT_EQ(std::lround(quiet), -60);

    Feed({static_cast<int>(std::lround(loud))});
    QImage picture = Picture("meter_minus_6");
    // -6 on -48..+12: 42 / 60 of 500 pixels.
    EXPECT_EQ(BarEnd(picture, kHeight / 2), 42 * kLength / 60 - 1);
    // Columns 174, 175 and 176 straddle the change from the lower ramp to the upper one.
    for (int x : {0, 1, 90, 174, 175, 176, 260, 349})
        EXPECT_EQ(QColor(picture.pixel(x, kHeight / 2)), ExpectedColour(x)) << "column " << x;
    // One channel: rows 1..18 carry the bar, the edges stay black.
    EXPECT_EQ(QColor(picture.pixel(100, 1)), ExpectedColour(100));
    EXPECT_EQ(QColor(picture.pixel(100, 18)), ExpectedColour(100));
    EXPECT_EQ(QColor(picture.pixel(100, 0)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(100, 19)), QColor(0, 0, 0));

    Feed({static_cast<int>(std::lround(quiet))});
    // -60 lies below the scale's bottom at -48, so no column is coloured.
    EXPECT_EQ(BarEnd(Picture("meter_minus_60"), kHeight / 2), -1);
}

TEST_F(LevelMeter, the_top_of_the_scale_shows_the_warning_column_and_red) {
    Feed({12});
    QImage picture = Picture("meter_plus_12");
    // Columns 0 to 498 are coloured, and the last column stays black.
    EXPECT_EQ(BarEnd(picture, kHeight / 2), kLength - 2);  // 499 pixels
    EXPECT_EQ(QColor(picture.pixel(350, kHeight / 2)), QColor(0, 0, 0));
    for (int x : {351, 420, 498})
        EXPECT_EQ(QColor(picture.pixel(x, kHeight / 2)), QColor(255, 20, 37));
    // A level beyond +12 ends at the same column as +12.
    Feed({40});
    EXPECT_EQ(BarEnd(Picture("meter_plus_40"), kHeight / 2), kLength - 2);
}

TEST_F(LevelMeter, channels_share_the_height) {
    // Rows of each bar: two channels 8 and 9 with gaps, four 4, 4, 5, 5 without.
    const struct {
        std::initializer_list<int> levels;
        std::vector<std::pair<int, int>> rows;  // first and last row of each bar
    } cases[] = {
        {{0, -20}, {{1, 8}, {10, 18}}},
        {{0, -10, -20, -30}, {{1, 4}, {5, 8}, {9, 13}, {14, 18}}},
    };
    for (const auto& c : cases) {
        Feed(c.levels);
        QImage picture = Picture("meter_channels_" + std::to_string(c.levels.size()));
        auto level = c.levels.begin();
        int expectedRow = 0;
        for (const auto& [first, last] : c.rows) {
            // Level 0: 48 * 500 / 60 - 1 = 399; level -20: 28 * 500 / 60 = 233 after truncation,
            // minus 1 gives 232.
            const int end = (*level + 48) * kLength / 60 - 1;
            SCOPED_TRACE(*level);
            EXPECT_EQ(BarEnd(picture, first), end);
            EXPECT_EQ(BarEnd(picture, last), end);
            // expectedRow starts at 0, so the top edge row must be empty too; with two channels
            // row 9 is the gap.
            for (int row = expectedRow; row < first; ++row)
                EXPECT_EQ(BarEnd(picture, row), -1) << "gap row " << row;
            expectedRow = last + 1;
            ++level;
        }
        // Row 19, the bottom edge, stays empty for any channel count.
        EXPECT_EQ(BarEnd(picture, kHeight - 1), -1);
    }
}

TEST_F(LevelMeter, a_disabled_meter_is_grey_and_empty) {
    // Loud levels are fed first, so a bar would be wide if it were still drawn.
    Feed({6, 6});
    meter.Enable(false);
    QImage picture = Picture("meter_disabled");
    for (int x : {0, 100, 300, 499})
        for (int y : {0, 5, 15})
            EXPECT_EQ(QColor(picture.pixel(x, y)), QColor(128, 128, 128));
}

TEST_F(LevelMeter, the_tip_shows_the_louder_channel_and_dashes_for_silence) {
    const struct {
        std::initializer_list<int> levels;
        const char* text;
    } cases[] = {
        {{-6}, "Current level: -6dB"},         {{-30, -12}, "Current level: -12dB"}, {{-127}, "Current level: --dB"},
        {{-127, -127}, "Current level: --dB"}, {{-128}, "Current level: --dB"},
    };
    for (const auto& c : cases) {
        Feed(c.levels);
        // Hovering opens the tip; moving to the root view afterwards closes it, so each case
        // starts fresh.
        QTest::mouseMove(meter.View(), QPoint(40, 10));
        EXPECT_EQ(meter.ToolTipText().toStdString(), c.text);
        QTest::mouseMove(window->RootView(), QPoint(5, 5));
    }
    // After a reset the tip shows dashes, as it does for silent levels.
    meter.ResetLevels();
    QTest::mouseMove(meter.View(), QPoint(41, 11));
    EXPECT_EQ(meter.ToolTipText().toStdString(), "Current level: --dB");
    LCocoaTooltipImpl* tip = meter.ToolTip().Panel();
    ASSERT_TRUE(tip->isVisible());
    vd::test::KeepPicture(tip->grab().toImage(), "meter_tip");
}

TEST_F(LevelMeter, repaints_when_a_level_changes_and_only_then) {
    Feed({-10});
    // A forced paint followed by two settles shows that painting does not schedule another paint.
    meter.View()->repaint();
    vd::test::SettleAndSweep();
    const int settled = meter.paints;
    vd::test::SettleAndSweep();
    EXPECT_EQ(meter.paints, settled) << "a paint asks for no further paint";
    // Feeding the same value again must not invalidate the view; only -9 adds exactly one paint.
    Feed({-10});
    vd::test::SettleAndSweep();
    EXPECT_EQ(meter.paints, settled) << "the same level";
    Feed({-9});
    vd::test::SettleAndSweep();
    EXPECT_EQ(meter.paints, settled + 1);
}

TEST_F(LevelMeter, a_new_size_rebuilds_the_bar_at_the_next_paint) {
    Feed({-6});
    // Painting clears the dirty flag, so the check below starts from a clean meter.
    Picture("meter_before_resize");
    ASSERT_FALSE(meter.IsDirty());
    LMoveControl(window.get(), kMeterId, 20, 30, 300, kHeight);
    EXPECT_TRUE(meter.IsDirty());
    // The table still ends at column 499 of the old 500-pixel bar, because only the paint rebuilds
    // it.
    EXPECT_EQ(meter.PositionTable().back(), kLength - 1) << "not rebuilt before the paint";
    QImage picture = Picture("meter_after_resize");
    EXPECT_FALSE(meter.IsDirty());
    // Rebuilt for 300 columns: 42 * 300 / 60 - 1 = 209.
    EXPECT_EQ(BarEnd(picture, kHeight / 2), 42 * 300 / 60 - 1);
}

}  // namespace
