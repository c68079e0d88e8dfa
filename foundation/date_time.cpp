/*
 * Converts between time values, local calendar fields and text, and formats durations. Parsing
 * runs text through ScanTriple and ScanInt, then CorrectYear, then MakeLocalTime, which hands the
 * fields to mktime. Formatting reads local fields through localtime_r in LocalFields. Month
 * arithmetic reads the local fields, moves the month, clamps the day to the new month's length and
 * rebuilds the time the same way. The date-order helpers find whether month, day or year comes
 * first in a strftime-style format such as the locale's.
 */
#include "foundation/date_time.h"

#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

const char* const LMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// mktime of local fields with daylight saving left to the system. The year is
// the full year. False when the fields are out of range or mktime fails (a
// result of -1 is a valid time, so failure is told by the untouched sentinel).
bool MakeLocalTime(LDateTime* outTime, std::int64_t year, std::int64_t month0, int day, int hour, int minute,
                   int second) {
    const std::int64_t tmYear = year - 1900;
    // Both values go into int fields of struct tm, so anything outside the int range is refused
    // before the casts.
    if (tmYear < INT_MIN || tmYear > INT_MAX || month0 < INT_MIN || month0 > INT_MAX) return false;
    struct tm fields {};
    fields.tm_year = static_cast<int>(tmYear);
    fields.tm_mon = static_cast<int>(month0);
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    fields.tm_yday = -1;
    const time_t t = mktime(&fields);
    if (t == static_cast<time_t>(-1) && fields.tm_yday == -1) return false;
    *outTime = static_cast<LDateTime>(t);
    return true;
}

// The program's two-digit and years-since-1900 rule.
std::int64_t CorrectYear(int year) {
    // Examples: 5 gives 2005, 69 gives 2069, 70 gives 1970, 123 gives 2023, and 1999 stays 1999.
    if (year < 70) return 2000 + static_cast<std::int64_t>(year);
    if (year < 1900) return 1900 + static_cast<std::int64_t>(year);
    return year;
}

bool LocalFields(LDateTime time, struct tm* fields) {
    const time_t t = static_cast<time_t>(time);
    return localtime_r(&t, fields) != nullptr;
}

// One "%d" the way scanf reads it: leading white space, an optional sign,
// then at least one digit; the value saturates at the int range.
bool ScanInt(const char*& p, int* out) {
    const char* s = p;
    // Blank, tab, line feed, vertical tab, form feed and carriage return are skipped, the set
    // isspace gives in the C locale.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    std::int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Digits past the int range are still consumed but stop adding, so v never overflows
        // int64; the clamp below then saturates it.
        if (v <= INT_MAX) v = v * 10 + (*s - '0');
    }
    if (negative) v = -v;
    *out = static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
    p = s;
    return true;
}

// Reads up to three numbers separated by one separator character, like
// sscanf with "%d<sep>%d<sep>%d"; fields not read keep their values.
void ScanTriple(const char* text, char separator, int* a, int* b, int* c) {
    if (!text) return;
    const char* p = text;
    int* fields[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // A missing separator stops the scan: "2024-05" reads year and month and leaves the
            // day as it was.
            if (*p != separator) return;
            ++p;
        }
        if (!ScanInt(p, fields[i])) return;
    }
}

void FormatMilliseconds(std::int64_t milliseconds, std::uint64_t rounding, int fractionDigits, char* buffer) {
    const bool negative = milliseconds < 0;
    // The magnitude of INT64_MIN does not fit a signed value.
    std::uint64_t v =
        negative ? 0 - static_cast<std::uint64_t>(milliseconds) : static_cast<std::uint64_t>(milliseconds);
    // Rounding is added to the magnitude, so negative values round away from zero too. Example for
    // tenths: 1234 ms plus 50 gives 1284, shown as 0:00:01.2.
    v += rounding;
    // Hours are not wrapped at 24: 90000000 ms shows as 25:00:00.
    const unsigned long long hours = v / 3600000;
    const unsigned minutes = static_cast<unsigned>((v / 60000) % 60);
    const unsigned seconds = static_cast<unsigned>((v / 1000) % 60);
    const unsigned ms = static_cast<unsigned>(v % 1000);
    const char* sign = negative ? "-" : "";
    if (fractionDigits == 0) {
        std::snprintf(buffer, kLDateTimeTextSize, "%s%llu:%.2u:%.2u", sign, hours, minutes, seconds);
    } else if (fractionDigits == 1) {
        std::snprintf(buffer, kLDateTimeTextSize, "%s%llu:%.2u:%.2u.%.1u", sign, hours, minutes, seconds, ms / 100);
    } else {
        std::snprintf(buffer, kLDateTimeTextSize, "%s%llu:%.2u:%.2u.%.2u", sign, hours, minutes, seconds, ms / 10);
    }
}

}  // namespace

void LTimeToDateTimeText(LDateTime time, char* dateText, char* timeText) {
    dateText[0] = 0;
    timeText[0] = 0;
    struct tm fields {};
    // A time of 0 gives two empty texts, matching the 0 that LDateTimeTextToTime returns for an
    // empty date.
    if (time == 0 || !LocalFields(time, &fields)) return;
    // The full year passes the int range for the last years the system's
    // calendar holds.
    std::snprintf(dateText, kLDateTimeTextSize, "%.4lld-%.2d-%.2d", static_cast<long long>(fields.tm_year) + 1900,
                  fields.tm_mon + 1, fields.tm_mday);
    std::snprintf(timeText, kLDateTimeTextSize, "%.2d:%.2d:%.2d", fields.tm_hour, fields.tm_min, fields.tm_sec);
}

bool LDateTimeTextToTime(LDateTime* outTime, const char* dateText, const char* timeText) {
    if (!dateText || !*dateText) {
        *outTime = 0;
        return true;
    }
    // Fields a text leaves out keep these defaults: a date alone gives midnight, and "2024" alone
    // gives 1 January.
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    ScanTriple(dateText, '-', &year, &month, &day);
    ScanTriple(timeText, ':', &hour, &minute, &second);
    return MakeLocalTime(outTime, CorrectYear(year), static_cast<std::int64_t>(month) - 1, day, hour, minute, second);
}

bool LMakeTime(LDateTime* outTime, int year, int month, int day, int hour, int minute, int second) {
    return MakeLocalTime(outTime, CorrectYear(year), static_cast<std::int64_t>(month) - 1, day, hour, minute, second);
}

int LDaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month != 2) return kDays[month - 1];
    if (year % 400 == 0) return 29;
    if (year % 100 == 0 || year % 4 != 0) return 28;
    return 29;
}

LDateTime LTimeAddMonths(LDateTime time, int months) {
    struct tm fields {};
    if (!LocalFields(time, &fields)) return time;
    const std::int64_t m = static_cast<std::int64_t>(fields.tm_mon) + months;
    // Division truncates toward zero, so a negative m is moved into 0..11 by borrowing a year.
    // January (0) minus one month gives m = -1, month0 11 and one year back.
    std::int64_t yearsAdded = m / 12;
    std::int64_t month0 = m % 12;
    if (month0 < 0) {
        month0 += 12;
        yearsAdded -= 1;
    }
    // The local year is already a full year: it must not pass through the
    // two-digit rule of LMakeTime (that would move years before 1900).
    const std::int64_t year = static_cast<std::int64_t>(fields.tm_year) + 1900 + yearsAdded;
    if (year < INT_MIN || year > INT_MAX) return time;
    // The day is clamped to the target month, so 31 January plus one month gives 28 or 29
    // February. On any failure below, the time comes back unchanged.
    const int day = std::min(fields.tm_mday, LDaysInMonth(static_cast<int>(year), static_cast<int>(month0) + 1));
    LDateTime result = time;
    if (!MakeLocalTime(&result, year, month0, day, fields.tm_hour, fields.tm_min, fields.tm_sec)) return time;
    return result;
}

int LGetDateOrderOfFormat(const char* format) {
    if (!format) return 0;
    if (std::strstr(format, "%D")) return 0;
    auto find = [format](const char* item) -> std::ptrdiff_t {
        const char* p = std::strstr(format, item);
        return p ? p - format : -1;
    };
    auto firstOf = [](std::ptrdiff_t a, std::ptrdiff_t b) {
        if (a < 0) return b;
        if (b < 0) return a;
        return std::min(a, b);
    };
    // The first match sets each position; a missing item is -1, which compares below every found
    // position.
    std::ptrdiff_t month = find("%m");
    if (month < 0) month = firstOf(find("%b"), find("%B"));
    if (month < 0) month = find("%h");
    std::ptrdiff_t day = find("%d");
    if (day < 0) day = find("%e");
    const std::ptrdiff_t year = firstOf(find("%y"), find("%Y"));
    // Returns 2 when the year comes first, 0 when month comes before day, else 1. Example:
    // "%d.%m.%Y" has day 0, month 3, year 6, giving 1.
    if (year < month && year < day) return 2;
    return month < day ? 0 : 1;
}

int LGetLocaleDateOrder() {
    char format[260];
    const char* f = nl_langinfo(D_FMT);
    // The locale's format is copied into a bounded buffer, and a null answer reads as empty text.
    std::snprintf(format, sizeof format, "%s", f ? f : "");
    return LGetDateOrderOfFormat(format);
}

LDateTime LGetBuildTimeFromText(const char* buildDate) {
    if (!buildDate) return 0;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        // __DATE__ has the form "Mmm dd yyyy" with a blank before a one-digit day; the month comes
        // from its first three letters.
        if (std::strncmp(buildDate, LMonthNames[i], 3) == 0) {
            month = i + 1;
            break;
        }
    }
    const char* p = buildDate;
    // Stopping at the first blank lets ScanInt skip the padding and read the day, then the year.
    while (*p && *p != ' ')
        ++p;
    int day = 0, year = 0;
    if (ScanInt(p, &day)) ScanInt(p, &year);
    LDateTime t = 0;
    if (!LMakeTime(&t, year, month, day, 0, 0, 0)) return 0;
    return t;
}

LDateTime LGetBuildTime() {
    return LGetBuildTimeFromText(__DATE__);
}

void LFormatDuration(std::int64_t milliseconds, char* buffer) {
    FormatMilliseconds(milliseconds, 0, 0, buffer);
}

void LFormatDurationTenths(std::int64_t milliseconds, char* buffer) {
    // Adding 50 ms rounds to the nearest tenth; LFormatTimeHundredths adds 5 for hundredths.
    FormatMilliseconds(milliseconds, 50, 1, buffer);
}

void LFormatTimeTenths(std::int64_t milliseconds, char* buffer) {
    FormatMilliseconds(milliseconds, 50, 1, buffer);
}

void LFormatTimeHundredths(std::int64_t milliseconds, char* buffer) {
    FormatMilliseconds(milliseconds, 5, 2, buffer);
}
