// FTP listing parsers: one line of a "LIST" reply (UNIX long form, its
// variants, MS-DOS/Windows form) or one "MLSD"/"MLST" fact line, read into an
// LFtpListEntry. Used by the FTP client (net/ftp_client.h) for listings,
// remote sizes, times and entry types.
//
// The lines come from a server: any byte may be in them. A parser never
// reads past the line's end, never writes past a field's 260 bytes, and
// refuses a line whose name would hold a control character (such a name could
// not be sent back in a command). Names are the server's own: before one
// becomes a local file name it goes through LFtpMakeLocalFileName.
//
// Pure code; any thread. Dates without a year take the year from the local
// date (a date after today belongs to last year).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/formatter.h"

struct LFtpListEntry {
    char name[kLTextBufferSize] = {};
    char owner[kLTextBufferSize] = {};
    char group[kLTextBufferSize] = {};
    char permissions[kLTextBufferSize] = {};
    uint64_t size = 0;
    bool isFolder = false;
    bool isLink = false;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;  // MLSD/MLST only: a LIST line gives none
    bool hasDate = false;
    bool hasTime = false;
    // MLSD/MLST only: a "type=" fact was there (a LIST line always says).
    bool hasType = false;

    void Clear() { *this = LFtpListEntry(); }
};

// The day a year-less listing date is compared with.
struct LFtpListDay {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};
// Today in local time.
LFtpListDay LFtpListToday();

// The entry's date and time in seconds since 1970, taken as UTC (a LIST
// line gives no seconds; a date without a time is its midnight). For an
// entry that has a date.
int64_t LFtpListEntryTime(const LFtpListEntry& entry);

// Tries the strict UNIX parser, the lenient UNIX parser and the MS-DOS parser
// in turn, each on a cleared entry; false when none accepts the line.
bool LFtpParseListLine(const char* line, LFtpListEntry& entry);
bool LFtpParseListLineOn(const char* line, LFtpListEntry& entry, const LFtpListDay& today);

bool LFtpParseUnixListLine(const char* line, LFtpListEntry& entry, const LFtpListDay& today);
bool LFtpParseUnixListLineLenient(const char* line, LFtpListEntry& entry, const LFtpListDay& today);
bool LFtpParseDosListLine(const char* line, LFtpListEntry& entry);

// "03-15-21", "15.03.2021", "2021/03/15", "Mar-15-2021": sets year, month,
// day and the has-date flag; false (entry's date untouched) otherwise.
bool LFtpParseListDate(const char* token, size_t length, LFtpListEntry& entry);
// "14:03", "02:30PM", "12:05AM": sets hour, minute and the has-time flag.
bool LFtpParseListTime(const char* token, size_t length, LFtpListEntry& entry);

// 1..12 for a lower-cased month name or number of the known languages, else 0.
int LMonthFromName(const char* lowerToken);

// Skips bytes below 33 from *position, copies the token up to the next blank,
// tab, CR or LF (at most 259 bytes kept) and moves *position past it. The
// token's start in line, or null at the end of the line.
const char* LNextToken(const char* line, size_t length, char (&token)[kLTextBufferSize], size_t* position);

// Digits, or a number with an optional decimal point followed by one of the
// unit letters K, M, G, T (either case, powers of 1024). False for anything
// else and for values beyond 64 bits.
bool LParseSize(const char* token, size_t length, uint64_t* value);

// The value of the "mode=" fact up to ';' (at most 259 bytes); false when the
// line has none.
bool LFtpParseUnixPermissions(const char* factLine, char (&out)[kLTextBufferSize]);

// One MLSD/MLST fact line ("type=file;size=12;modify=20210315140300; name"):
// the name after the first blank; "type=" (file, dir, cdir, pdir, OS.unix=
// slink...), "size=" (or "sizd="), "modify=" (UTC), "mode=", "UNIX.owner=",
// "UNIX.group=". False without a name.
bool LFtpParseFactLine(const char* line, LFtpListEntry& entry);

// A server's name made fit to be a local file name: base name only (text
// after the last '/' or '\'), control bytes dropped, not "." or "..", not
// empty, at most 259 bytes (longer is refused, never cut). False when nothing
// usable is left.
bool LFtpMakeLocalFileName(const char* remoteName, char (&out)[kLTextBufferSize]);
