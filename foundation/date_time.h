// Date and time: calendar times to and from texts, calendar arithmetic, the
// locale's date order, the program's build date, and the texts that show
// durations and positions in milliseconds.
//
// A calendar time (`LDateTime`) is a signed 64-bit count of seconds since
// 1970 (time_t), converted with the process's local time zone (TZ) through
// localtime_r and mktime, which decide daylight saving time themselves.
// Durations are signed 64-bit milliseconds.
//
// Any thread may call these; they keep no state of their own (the locale and
// time zone are the process's). Every out-buffer is written with its size
// in mind: date, time and duration texts are short (under 32 bytes), so the
// program's usual 260-byte buffers always hold them.
#pragma once

#include <cstddef>
#include <cstdint>

using LDateTime = std::int64_t;

// "Jan" ... "Dec" in calendar order.
extern const char* const LMonthNames[12];

// Size the text out-buffers below must have at least.
inline constexpr std::size_t kLDateTimeTextSize = 32;

// Both texts empty for time 0 (and when the time cannot be shown in local
// time); otherwise the local date "YYYY-MM-DD" and time "HH:MM:SS".
void LTimeToDateTimeText(LDateTime time, char* dateText, char* timeText);

// Reads a date "y-m-d" and a time "h:m:s" (fields that are missing stay at
// January, day 1, 00:00:00; the year is corrected as in LMakeTime) as local
// time. An empty or null date text gives 0. The out time is set, and true
// returned, only when the result is a valid calendar time.
bool LDateTimeTextToTime(LDateTime* outTime, const char* dateText, const char* timeText);

// Local calendar time of the given fields. A year below 70 means 2000 + year,
// 70 to 1899 counts years since 1900 (so 70-99 are 1970-1999), 1900 on is the
// year itself. Out-of-range fields are normalised by mktime (month 0 is the
// December before). The out time is set, and true returned, only on success.
bool LMakeTime(LDateTime* outTime, int year, int month, int day, int hour, int minute, int second);

// Days in the month (1-12) of the Gregorian year; 0 for another month.
int LDaysInMonth(int year, int month);

// The local time moved by a number of months (negative moves back): the day
// is cut to the last day of the target month, the time of day stays. A time
// that cannot be moved is returned unchanged.
LDateTime LTimeAddMonths(LDateTime time, int months);

// Order of day, month and year in the locale's date format (LC_TIME):
// 0 month-day-year, 1 day-month-year, 2 year first.
int LGetLocaleDateOrder();
// The same answer for a given strftime date format.
int LGetDateOrderOfFormat(const char* format);

// Local midnight on the day the program was built.
LDateTime LGetBuildTime();
// Local midnight of a build date text as the compiler writes it ("Mmm dd yyyy").
LDateTime LGetBuildTimeFromText(const char* buildDate);

// Duration texts (buffer of at least kLDateTimeTextSize bytes); a negative
// value is written as '-' and its magnitude.
// "h:mm:ss", truncated.
void LFormatDuration(std::int64_t milliseconds, char* buffer);
// "h:mm:ss.t", rounded to the nearest tenth.
void LFormatDurationTenths(std::int64_t milliseconds, char* buffer);
// The same as LFormatDurationTenths (hours are 64-bit in both).
void LFormatTimeTenths(std::int64_t milliseconds, char* buffer);
// "h:mm:ss.hh", rounded to the nearest hundredth.
void LFormatTimeHundredths(std::int64_t milliseconds, char* buffer);
