// Reads arbitrary bytes as a settings file and takes each stored value the way
// the program takes a stored date ("Dock"/"LastDate" and the like): as a
// number of seconds shown as a local date and time and moved by months, and
// as date and time texts read back into a time. Nothing may overflow, and a
// date text written for a time must fit its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/formatter.h"
#include "foundation/settings_file.h"

namespace {

void TakeStoredTime(LDateTime time, int months) {
    char date[kLDateTimeTextSize], clock[kLDateTimeTextSize];
    LTimeToDateTimeText(time, date, clock);
    if (std::strlen(date) >= kLDateTimeTextSize || std::strlen(clock) >= kLDateTimeTextSize) std::abort();
    LDateTime back = 0;
    if (date[0]) LDateTimeTextToTime(&back, date, clock);
    LTimeAddMonths(time, months);
    LTimeAddMonths(time, -months);
    char duration[kLDateTimeTextSize];
    LFormatDurationTenths(time, duration);
    LFormatTimeHundredths(time, duration);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LSettingsValues values;
    std::vector<std::string> unread;
    LSettingsParseFile(text, values, unread);
    const int months = size > 0 ? static_cast<int>(static_cast<int8_t>(data[0])) * 97 : 0;
    for (const auto& [key, value] : values) {
        TakeStoredTime(LParseInt64(value.c_str()), months);
        // A value holding "date time" read as the two texts.
        const size_t blank = value.find(' ');
        const std::string date = value.substr(0, blank);
        const std::string clock = blank == std::string::npos ? std::string() : value.substr(blank + 1);
        LDateTime time = 0;
        if (LDateTimeTextToTime(&time, date.c_str(), clock.c_str())) TakeStoredTime(time, months);
        LGetBuildTimeFromText(value.c_str());
    }
    return 0;
}
