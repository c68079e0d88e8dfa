// Scheduled launches: the desktop starts the program at set times (a reminder
// or survey prompt) while it is not running, through the user's systemd
// manager. Each schedule is a pair of user units in the user unit folder
// ($XDG_CONFIG_HOME/systemd/user): "<label>.service" runs the program with
// "-scheduled_launch" (and an extra argument when one is given), and
// "<label>.timer" starts it at the schedule's calendar times; the label is
// "com.korvanesoftware.vantreldictate.schedule.<name>".
//
// systemctl is found on PATH and run with an argument vector ("--user
// daemon-reload", "enable", "restart", "is-enabled", "disable --now"); nothing goes through
// a shell and no script is written. Stopping a timer never ends the program
// it started, so a scheduled copy may unschedule itself. Unit files are
// private to the user (0600). Without a user manager (no systemd, no session
// bus) scheduling fails with the reason systemctl gave.
//
// Calendar times are local: daily is "*-*-* HH:MM:00"; weekly names the
// weekdays of the mask (bit 0 Sunday .. bit 6 Saturday); once names year,
// month, day, hour and minute of the given time, so it fires one time only.
//
// Any thread (it waits for systemctl); one caller at a time per name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct LScheduleRecord {
    std::uint8_t daily = 0;
    std::uint8_t weekly = 0;
    std::int32_t weekdayMask = 0;  // bit i: weekday i, 0 Sunday .. 6 Saturday
};

// The user unit folder ($XDG_CONFIG_HOME/systemd/user, default
// ~/.config/systemd/user).
std::string LScheduleUnitFolder();

// "com.korvanesoftware.vantreldictate.schedule.<name>" with every byte of
// the name outside A-Z, a-z, 0-9, '-' and '_' made '_'; "" for an empty
// name or one longer than 200 bytes (unit names end at 255).
std::string LScheduleLabel(const char* name);

// The OnCalendar value of the schedule at the local time of when; "" for a
// weekly schedule without weekdays.
std::string LScheduleCalendar(const LScheduleRecord& record, std::time_t when);

// Writes the two units and starts the timer (replacing an earlier schedule
// of the same name). A weekly schedule without weekdays never fires: any
// earlier schedule of the name is removed and nothing new is written. false
// with message set when a unit cannot be written or systemctl fails.
bool LScheduleLaunch(const LScheduleRecord& record, const char* name, const char* programPath,
                     const char* extraArgument, std::time_t when, std::string* message);

// Stops and disables the timer when the manager knows it, then deletes both
// unit files in any case. false with message set when a file could not be
// deleted; a manager that cannot be reached is not a failure here.
bool LUnscheduleLaunch(const char* name, std::string* message);
