// Date and time texts against GNU date, calendar rules against Python's
// calendar module, and the duration texts on a table.
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using vd::test::RunTool;

namespace {

// Switches the process (and the tools it starts) to a time zone for one test.
class ScopedTimeZone {
public:
    // Saves TZ only if it was set, so the destructor can tell an unset variable from an empty one.
    // tzset makes localtime_r in this process follow the new zone at once.
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores exactly what was there before, unsetting TZ if it had been unset. It calls tzset
    // again so later tests see the old zone.
    ~ScopedTimeZone() {
        if (m_hadOld) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Splits on newlines; a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// What GNU date prints as "YYYY-MM-DD HH:MM:SS" for each instant, in one run.
std::vector<std::string> DateTexts(const std::vector<LDateTime>& instants) {
    std::string input;
    for (LDateTime t : instants)
        input += "@" + std::to_string(t) + "\n";
    // With -f - GNU date reads one input per line, and "@N" is its form for N seconds since the
    // epoch, so one run converts every instant in order.
    auto r = RunTool({"date", "-f", "-", "+%Y-%m-%d %H:%M:%S"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
}

// What GNU date reads a local "YYYY-MM-DD HH:MM:SS" as, in seconds.
std::vector<std::string> DateSeconds(const std::vector<std::string>& texts) {
    std::string input;
    for (const auto& s : texts)
        input += s + "\n";
    // Without "@" each line is read as a local wall-clock time in the zone ScopedTimeZone set.
    auto r = RunTool({"date", "-f", "-", "+%s"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
}

// Joins date and time with a blank, so two empty texts come out as a single blank. The
// calendar-end test expects that form for times that cannot be shown.
std::string Text(LDateTime t) {
    char d[260], h[260];
    LTimeToDateTimeText(t, d, h);
    return std::string(d) + " " + h;
}

// Instants on both sides of each daylight-saving change of the zone's years
// 2023 and 2024 (found by scanning for offset changes), plus random ones.
std::vector<LDateTime> InstantsAroundChanges() {
    std::vector<LDateTime> out;
    const LDateTime start = 1672531200;  // 2023-01-01 UTC
    const LDateTime end = 1735689600;    // 2025-01-01 UTC
    // tm_gmtoff is the zone's offset from UTC at t, so two hourly samples with different offsets
    // bracket a daylight-saving switch.
    auto offsetAt = [](LDateTime t) {
        time_t tt = t;
        struct tm f {};
        localtime_r(&tt, &f);
        return f.tm_gmtoff;
    };
    for (LDateTime t = start; t < end; t += 3600) {
        if (offsetAt(t) == offsetAt(t + 3600)) continue;
        LDateTime change = t;
        // Steps one second at a time to the first second with the new offset, so change is exact.
        while (offsetAt(change) == offsetAt(t))
            ++change;
        // The steps span one and two hours either side of change, covering the skipped or repeated
        // hour and the seconds at its edges.
        for (LDateTime d : {-7201, -3601, -3600, -3599, -1800, -1, 0, 1, 1799, 3599, 3600, 3601, 7200})
            out.push_back(change + d);
    }
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<LDateTime> any(86400, 2145916800);  // 1970 .. 2038
    for (int i = 0; i < 200; ++i)
        out.push_back(any(rng));
    return out;
}

class DateTimeZones : public ::testing::TestWithParam<const char*> {};

TEST_P(DateTimeZones, texts_agree_with_date_around_daylight_saving_changes) {
    ScopedTimeZone zone(GetParam());
    const auto instants = InstantsAroundChanges();
    ASSERT_GE(instants.size(), 4u * 13u) << "expected four offset changes in two years";
    // One date run covers all instants, and both sides must list them in the same order.
    const auto expected = DateTexts(instants);
    ASSERT_EQ(expected.size(), instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i)
        EXPECT_EQ(Text(instants[i]), expected[i]) << "instant " << instants[i];
}

TEST_P(DateTimeZones, parser_inverts_formatter_and_agrees_with_date_away_from_repeated_hour) {
    ScopedTimeZone zone(GetParam());
    std::vector<LDateTime> instants;
    std::vector<std::string> texts;
    for (LDateTime t : InstantsAroundChanges()) {
        const std::string text = Text(t);
        // In the repeated hour a wall-clock text names two instants.
        if (Text(t - 3600) == text || Text(t + 3600) == text) continue;
        instants.push_back(t);
        texts.push_back(text);
    }
    ASSERT_GT(instants.size(), 200u);
    const auto dateReads = DateSeconds(texts);
    ASSERT_EQ(dateReads.size(), texts.size());
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const std::string& text = texts[i];
        char dateText[260], timeText[260];
        LTimeToDateTimeText(instants[i], dateText, timeText);
        LDateTime parsed = -1;
        // Formatting then parsing must return the same instant, and date must read the same text
        // to the same second.
        ASSERT_TRUE(LDateTimeTextToTime(&parsed, dateText, timeText)) << text;
        EXPECT_EQ(parsed, instants[i]) << text;
        EXPECT_EQ(std::to_string(parsed), dateReads[i]) << text;
    }
}

TEST_P(DateTimeZones, make_time_agrees_with_date_for_local_fields) {
    ScopedTimeZone zone(GetParam());
    struct Case {
        int year, month, day, hour, minute, second;
        const char* dateInput;
    };
    // Two-digit years and the 124 form go through LMakeTime's own year rule, checked in
    // make_time_year_rule. Date gets the full four-digit year.
    const Case cases[] = {
        {2024, 7, 1, 12, 0, 0, "2024-07-01 12:00:00"},   {24, 1, 15, 8, 30, 5, "2024-01-15 08:30:05"},
        {99, 12, 31, 23, 59, 59, "1999-12-31 23:59:59"}, {5, 6, 30, 0, 0, 0, "2005-06-30 00:00:00"},
        {124, 3, 9, 1, 0, 0, "2024-03-09 01:00:00"},     {2024, 11, 4, 0, 0, 0, "2024-11-04 00:00:00"},
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases)
        inputs.push_back(c.dateInput);
    const auto expected = DateSeconds(inputs);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        LDateTime t = 0;
        ASSERT_TRUE(LMakeTime(&t, c.year, c.month, c.day, c.hour, c.minute, c.second)) << c.dateInput;
        EXPECT_EQ(std::to_string(t), expected[i]) << c.dateInput;
    }
}

TEST_P(DateTimeZones, adding_months_cuts_the_day_and_keeps_the_time_of_day) {
    ScopedTimeZone zone(GetParam());
    struct Case {
        const char* from;
        int months;
        const char* to;
    };
    // The day is cut to the target month's length: January 31 plus one month gives February 28, or
    // 29 in 2024. Zero months return the time unchanged.
    const Case cases[] = {
        {"2023-01-31 10:20:30", 1, "2023-02-28 10:20:30"},
        {"2024-01-31 10:20:30", 1, "2024-02-29 10:20:30"},
        {"2024-03-15 09:00:00", -3, "2023-12-15 09:00:00"},
        {"2024-03-15 09:00:00", -15, "2022-12-15 09:00:00"},
        {"2024-03-15 09:00:00", 12, "2025-03-15 09:00:00"},
        {"2024-10-31 23:00:00", 1, "2024-11-30 23:00:00"},
        {"2024-08-31 00:00:00", -6, "2024-02-29 00:00:00"},
        {"2024-05-05 05:05:05", 0, "2024-05-05 05:05:05"},
        // Across a daylight-saving change the wall clock stays.
        {"2024-02-20 12:00:00", 1, "2024-03-20 12:00:00"},
        {"2024-10-20 12:00:00", 1, "2024-11-20 12:00:00"},
    };
    for (const auto& c : cases) {
        const std::string from = c.from, to = c.to;
        LDateTime t = 0;
        // Splits the text at fixed positions: ten characters of date, then the time after the
        // blank.
        ASSERT_TRUE(LDateTimeTextToTime(&t, from.substr(0, 10).c_str(), from.substr(11).c_str()));
        EXPECT_EQ(Text(LTimeAddMonths(t, c.months)), to) << c.from << " + " << c.months;
    }
}

// The two zones switch daylight saving on different dates, so each parameterized test runs once
// per zone.
INSTANTIATE_TEST_SUITE_P(Zones, DateTimeZones, ::testing::Values("Europe/Berlin", "America/New_York"));

// Time 0 stands for no time. An empty date reads as 0 whatever the time text says.
TEST(DateTime, time_zero_gives_empty_texts_and_empty_date_reads_as_zero) {
    char d[260] = "x", t[260] = "y";
    LTimeToDateTimeText(0, d, t);
    EXPECT_STREQ(d, "");
    EXPECT_STREQ(t, "");
    LDateTime out = 123;
    EXPECT_TRUE(LDateTimeTextToTime(&out, "", "12:00:00"));
    EXPECT_EQ(out, 0);
}

TEST(DateTime, missing_fields_stay_at_january_first_midnight) {
    ScopedTimeZone zone("UTC");
    struct Case {
        const char* date;
        const char* time;
        const char* expected;
    };
    const Case cases[] = {
        {"2024", "", "2024-01-01 00:00:00"},          {"2024-06", "7", "2024-06-01 07:00:00"},
        {"2024-06-09", "7:8", "2024-06-09 07:08:00"}, {"24-6-9", "07:08:09", "2024-06-09 07:08:09"},
        {"2024/06/09", "x", "2024-01-01 00:00:00"},   {"85-2-3", nullptr, "1985-02-03 00:00:00"},
    };
    // A date that stops at an unexpected separator keeps only the year before it. A time of "x" or
    // null gives midnight.
    for (const auto& c : cases) {
        LDateTime out = 0;
        ASSERT_TRUE(LDateTimeTextToTime(&out, c.date, c.time)) << c.date;
        EXPECT_EQ(Text(out), c.expected) << c.date << " " << (c.time ? c.time : "(null)");
    }
}

TEST(DateTime, make_time_year_rule) {
    ScopedTimeZone zone("UTC");
    struct Case {
        int year;
        const char* expected;
    };
    // 5 and 69 land in the 2000s and 70 and 99 in the 1900s. 100 counts as years since 1900, and
    // 2024 is taken as it stands.
    const Case cases[] = {{5, "2005"}, {69, "2069"}, {70, "1970"}, {99, "1999"}, {100, "2000"}, {2024, "2024"}};
    for (const auto& c : cases) {
        LDateTime t = 0;
        ASSERT_TRUE(LMakeTime(&t, c.year, 6, 15, 12, 0, 0));
        EXPECT_EQ(Text(t).substr(0, 4), c.expected) << c.year;
    }
}

TEST(DateTime, a_time_beyond_the_calendar_gives_empty_texts_and_is_not_moved) {
    ScopedTimeZone zone("UTC");
    char d[260], h[260];
    // INT64_MAX has no calendar year, so both texts are empty and adding a month returns the
    // input.
    LTimeToDateTimeText(INT64_MAX, d, h);
    EXPECT_STREQ(d, "");
    EXPECT_STREQ(h, "");
    EXPECT_EQ(LTimeAddMonths(INT64_MAX, 1), INT64_MAX);
}

// A stored date ("Dock"/"LastDate") can hold any number: the last and first
// seconds whose year the system's calendar still holds are shown as GNU date
// shows them, and the next ones are no date at all.
TEST(DateTime, stored_times_at_the_ends_of_the_calendar_agree_with_date) {
    ScopedTimeZone zone("UTC");
    const LDateTime last = 67768036191676799;    // 2147485547-12-31 23:59:59, the last year tm_year holds
    const LDateTime first = -67768040609740800;  // -2147481748-01-01 00:00:00, the first
    const std::vector<LDateTime> shown = {1, last, last - 86400 * 366, first, first + 86400 * 31};
    const std::vector<std::string> date = DateTexts(shown);
    ASSERT_EQ(date.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(Text(shown[i]), date[i]) << shown[i];
    // One second past either end, and INT64_MIN, come out as a lone blank, the two texts being
    // empty, and are not moved.
    for (LDateTime beyond : {last + 1, first - 1, INT64_MIN}) {
        EXPECT_EQ(Text(beyond), " ") << beyond;
        EXPECT_EQ(LTimeAddMonths(beyond, 1), beyond);
    }
    // Moving by months near the ends stays on the calendar or stays put.
    for (int months : {1, 12, -12, INT_MAX, INT_MIN}) {
        EXPECT_NE(Text(LTimeAddMonths(last, months)), " ") << months;
        EXPECT_NE(Text(LTimeAddMonths(first, months)), " ") << months;
    }
}

TEST(DateTime, days_in_month_agree_with_python_calendar) {
    // calendar.monthrange(y, m)[1] is the number of days in month m. 1600 and 2400 are leap years
    // and 1700 is not, which checks the century rule.
    std::string script = "import calendar\n"
                         "for y in list(range(1890, 2110)) + [1600, 1700, 2400]:\n"
                         "    print(' '.join(str(calendar.monthrange(y, m)[1]) for m in range(1, 13)))\n";
    auto r = RunTool({vd::test::SystemPython(), "-c", script});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> years;
    for (int y = 1890; y < 2110; ++y)
        years.push_back(y);
    for (int y : {1600, 1700, 2400})
        years.push_back(y);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), years.size());
    for (std::size_t i = 0; i < years.size(); ++i) {
        std::string mine;
        for (int m = 1; m <= 12; ++m)
            mine += (m > 1 ? " " : "") + std::to_string(LDaysInMonth(years[i], m));
        EXPECT_EQ(mine, lines[i]) << years[i];
    }
    // A month outside 1 to 12 gives 0.
    EXPECT_EQ(LDaysInMonth(2024, 0), 0);
    EXPECT_EQ(LDaysInMonth(2024, 13), 0);
}

TEST(DateTime, adding_months_works_before_1900) {
    ScopedTimeZone zone("UTC");
    // 1850-01-31 12:00:00 UTC
    const LDateTime t = -3784190400;
    ASSERT_EQ(Text(t), "1850-01-31 12:00:00");
    // A time before 1900 still moves, with the day cut to 28 because 1850 is not a leap year.
    EXPECT_EQ(Text(LTimeAddMonths(t, 1)), "1850-02-28 12:00:00");
}

TEST(DateTime, date_order_of_formats) {
    struct Case {
        const char* format;
        int order;
    };
    // Order 0 is month-day-year, 1 day-month-year and 2 year-month-day. So %D counts as month
    // first, %h as a month, and "%B %e, %Y" as month-day-year.
    const Case cases[] = {
        {"%d/%m/%Y", 1}, {"%Y-%m-%d", 2},  {"%m/%d/%y", 0}, {"%D", 0},          {"%d.%m.%y", 1},
        {"%e %b %Y", 1}, {"%B %e, %Y", 0}, {"%y/%h/%d", 2}, {"%Y. %m. %d.", 2}, {"%d %B %Y", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LGetDateOrderOfFormat(c.format), c.order) << c.format;
    // The test main runs in C.UTF-8, whose date format is "%m/%d/%y".
    EXPECT_EQ(LGetLocaleDateOrder(), 0);
}

TEST(DateTime, build_time_is_local_midnight_of_the_build_date) {
    ScopedTimeZone zone("Europe/Berlin");
    // The text has __DATE__'s form, where a blank pads a one-digit day, as in the second case.
    EXPECT_EQ(Text(LGetBuildTimeFromText("Mar 31 2024")), "2024-03-31 00:00:00");
    EXPECT_EQ(Text(LGetBuildTimeFromText("Dec  2 2026")), "2026-12-02 00:00:00");
    // An unknown month is month 0: the December before.
    EXPECT_EQ(Text(LGetBuildTimeFromText("Xyz 10 2024")), "2023-12-10 00:00:00");
    const std::string built = Text(LGetBuildTime());
    // The build time carries only a date, so its clock part is midnight, and it cannot lie in the
    // future.
    EXPECT_EQ(built.substr(10), " 00:00:00");
    EXPECT_LE(LGetBuildTime(), static_cast<LDateTime>(time(nullptr)));
}

TEST(DateTime, duration_texts) {
    using Fn = void (*)(std::int64_t, char*);
    struct Case {
        Fn fn;
        std::int64_t ms;
        const char* expected;
    };
    // The whole-second form drops the milliseconds, so 3599999 gives 0:59:59. The tenths and
    // hundredths forms round half up: 1949 ms gives 1.9 and 1950 gives 2.0. Rounding can carry
    // into minutes and hours, as 59999 giving 0:01:00.00 and 3599950 giving 1:00:00.0 show.
    // Negative values print a minus before the rounded magnitude, and hours have no upper limit.
    const Case cases[] = {
        {LFormatDuration, 3725000, "1:02:05"},
        {LFormatDuration, -1000, "-0:00:01"},
        {LFormatDuration, 3599999, "0:59:59"},
        {LFormatDuration, 0, "0:00:00"},
        {LFormatDuration, 360000000, "100:00:00"},
        {LFormatDurationTenths, 1949, "0:00:01.9"},
        {LFormatDurationTenths, 1950, "0:00:02.0"},
        {LFormatDurationTenths, -1949, "-0:00:01.9"},
        {LFormatTimeTenths, 1949, "0:00:01.9"},
        {LFormatTimeTenths, 3599950, "1:00:00.0"},
        {LFormatTimeHundredths, 59999, "0:01:00.00"},
        {LFormatTimeHundredths, 61234, "0:01:01.23"},
        {LFormatTimeHundredths, 61235, "0:01:01.24"},
        {LFormatTimeHundredths, INT64_MIN, "-2562047788015:12:55.81"},
        {LFormatTimeTenths, INT64_MAX, "2562047788015:12:55.8"},
    };
    // The last two cases reach the int64 ends. INT64_MIN's magnitude, 9223372036854775808 ms, is
    // one past INT64_MAX yet prints in full, with .808 rounded to .81. INT64_MAX ends in .807,
    // shown as .8.
    for (const auto& c : cases) {
        char buf[260];
        c.fn(c.ms, buf);
        EXPECT_STREQ(buf, c.expected) << c.ms;
    }
}

}  // namespace
