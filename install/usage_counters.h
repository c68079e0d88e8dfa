// The usage counters: a small table of {feature id, count} records that the
// program keeps per user in "VantrelCounts.txt" in the caches folder, and
// whose content travels as a short code ("&usage=IIIICC") on the maker's
// feedback and help pages.
//
// File layout, host byte order: u32 record count n, then n records of 8
// bytes {u16 feature id; u16 zero; u32 count}. The used records are those
// before the first one whose first 32 bits are zero. The table starts as 64
// zeroed records and grows by doubling.
//
// The frame loads the file when it is made and saves it when it closes.
// The file is locked with fcntl record locks (shared to read, exclusive to
// write), retried for up to a second. A save adds this process's increments
// since its load to what the file holds now, so two copies of the program
// counting at once lose nothing. A file that claims more records than it
// holds, or ends inside a record, gives what is there; the save rewrites it
// whole. The file is private to the user (0600).
//
// Any thread; the table is under a lock.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

// More records than this are never read from the file.
inline constexpr int kLUsageCounterReadLimit = 256;

// "<caches>/VantrelCounts.txt".
std::string LUsageCounterFilePath();

// Reads the file into the start of the table: kLDone, or kLFailed (with the
// reason recorded) when there is no readable file; the table is then left
// as it was.
LResult LLoadUsageCounterFile();
// Writes the table, merged with the file's own increments since the load:
// kLDone, or kLFailed with the reason recorded.
LResult LSaveUsageCounterFile();

// Raises the count of a feature by one (a new feature takes the first free
// record). Feature 0 is not a feature and is ignored.
void LCountUsage(std::uint16_t feature);
// The count of a feature; 0 when it has none.
std::uint32_t LUsageCount(std::uint16_t feature);

// Appends "&usage=%04X%02X" with a used record chosen at random (its count
// at most 255); nothing when no record is used. The random generator is
// seeded from the clock once per process.
void LAppendUsageCode(std::string& url);

// Makes the help pages report the same counters (LSetUsageCounterSource).
void LInstallUsageCounterSource();

// Tests: the table back to 64 zeroed records, nothing loaded.
void LResetUsageCountersForTesting();
