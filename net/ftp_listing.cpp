/*
 * Parses FTP listing lines into LFtpListEntry values: strict Unix "ls -l" columns, a lenient Unix
 * form that searches for a size, a date and a name in a row, DOS-style lines, and MLSD/MLST fact
 * lines. LFtpParseListLineOn tries the three LIST parsers in that order and clears the entry
 * before each try, so no field of a failed try survives into the next. Month tokens are
 * lower-cased and looked up in one table of byte keys. Tokens come from LNextToken, which the
 * strict parsers call in turn with a shared position. A date without a year takes its year from
 * the given today, and LFtpListEntryTime reads the fields as UTC.
 */
#include "net/ftp_listing.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>
#include <string>

namespace {

// One row of the month table: key is compared byte for byte with an already lower-cased token; the
// row whose month is 0 ends the search.
struct LMonthKey {
    const char* key;
    int month;
};

// Exact byte keys, searched in order. Accented Western keys are Latin-1,
// Cyrillic ones Windows-1251; "\x8c\x8e" (Shift-JIS), "\xc6\xd4" and
// "\xbf\xf9" (EUC-KR) follow a month's digits. Servers that list in UTF-8
// write the same names in UTF-8: those forms close the table.
const LMonthKey kMonthKeys[] = {
    {"jan", 1},
    {"feb", 2},
    {"mar", 3},
    {"apr", 4},
    {"may", 5},
    {"jun", 6},
    {"june", 6},
    {"jul", 7},
    {"july", 7},
    {"aug", 8},
    {"sep", 9},
    {"sept", 9},
    {"oct", 10},
    {"nov", 11},
    {"dec", 12},
    {"01", 1},
    {"02", 2},
    {"03", 3},
    {"04", 4},
    {"05", 5},
    {"06", 6},
    {"07", 7},
    {"08", 8},
    {"09", 9},
    {"10", 10},
    {"11", 11},
    {"12", 12},
    {"1", 1},
    {"2", 2},
    {"3", 3},
    {"4", 4},
    {"5", 5},
    {"6", 6},
    {"7", 7},
    {"8", 8},
    {"9", 9},
    // German
    {"j\xe4n", 1},
    {"mrz", 3},
    {"m\xe4r", 3},
    {"m\xe4rz", 3},
    {"mai", 5},
    {"juni", 6},
    {"juli", 7},
    {"okt", 10},
    {"dez", 12},
    // French
    {"janv", 1},
    {"f\xe9"
     "b",
     2},
    {"f\xe9v", 2},
    {"fev", 2},
    {"f\xe9vr", 2},
    {"fevr", 2},
    {"mars", 3},
    {"avr", 4},
    {"juin", 6},
    {"juil", 7},
    {"jui", 7},
    {"ao\xfb", 8},
    {"ao\xfbt", 8},
    {"aout", 8},
    {"d\xe9"
     "c",
     12},
    // Italian
    {"gen", 1},
    {"mag", 5},
    {"giu", 6},
    {"lug", 7},
    {"ago", 8},
    {"set", 9},
    {"ott", 10},
    {"dic", 12},
    // Spanish (Catalan abbreviations among them)
    {"ene", 1},
    {"fbro", 2},
    {"mzo", 3},
    {"ab", 4},
    {"abr", 4},
    {"agto", 8},
    {"sbre", 9},
    {"obre", 10},
    {"nbre", 11},
    {"dbre", 12},
    // Polish
    {"sty", 1},
    {"lut", 2},
    {"kwi", 4},
    {"maj", 5},
    {"cze", 6},
    {"lip", 7},
    {"sie", 8},
    {"wrz", 9},
    {"pa", 10},
    {"lis", 11},
    {"gru", 12},
    // Russian (Windows-1251)
    {"\xff\xed\xe2", 1},
    {"\xf4\xe5\xe2", 2},
    {"\xec\xe0\xf0", 3},
    {"\xe0\xef\xf0", 4},
    {"\xec\xe0\xe9", 5},
    {"\xe8\xfe\xed", 6},
    {"\xe8\xfe\xeb", 7},
    {"\xe0\xe2\xe3", 8},
    {"\xf1\xe5\xed", 9},
    {"\xee\xea\xf2", 10},
    {"\xed\xee\xff", 11},
    {"\xe4\xe5\xea", 12},
    // Dutch and Portuguese
    {"mrs", 3},
    {"mrt", 3},
    {"mei", 5},
    {"out", 10},
    // Japanese (Shift-JIS) and Korean (EUC-KR) number-plus-suffix forms
    {"1\x8c\x8e", 1},
    {"2\x8c\x8e", 2},
    {"3\x8c\x8e", 3},
    {"4\x8c\x8e", 4},
    {"5\x8c\x8e", 5},
    {"6\x8c\x8e", 6},
    {"7\x8c\x8e", 7},
    {"8\x8c\x8e", 8},
    {"9\x8c\x8e", 9},
    {"10\x8c\x8e", 10},
    {"11\x8c\x8e", 11},
    {"12\x8c\x8e", 12},
    {"1\xc6\xd4", 1},
    {"2\xc6\xd4", 2},
    {"3\xc6\xd4", 3},
    {"4\xc6\xd4", 4},
    {"5\xc6\xd4", 5},
    {"6\xc6\xd4", 6},
    {"7\xc6\xd4", 7},
    {"8\xc6\xd4", 8},
    {"9\xc6\xd4", 9},
    {"10\xc6\xd4", 10},
    {"11\xc6\xd4", 11},
    {"12\xc6\xd4", 12},
    {"1\xbf\xf9", 1},
    {"2\xbf\xf9", 2},
    {"3\xbf\xf9", 3},
    {"4\xbf\xf9", 4},
    {"5\xbf\xf9", 5},
    {"6\xbf\xf9", 6},
    {"7\xbf\xf9", 7},
    {"8\xbf\xf9", 8},
    {"9\xbf\xf9", 9},
    {"10\xbf\xf9", 10},
    {"11\xbf\xf9", 11},
    {"12\xbf\xf9", 12},
    // Finnish
    {"tammi", 1},
    {"helmi", 2},
    {"maalis", 3},
    {"huhti", 4},
    {"touko", 5},
    {"kes\xe4", 6},
    {"hein\xe4", 7},
    {"elo", 8},
    {"syys", 9},
    {"loka", 10},
    {"marras", 11},
    {"joulu", 12},
    // The month's last digit appended
    {"jan1", 1},
    {"feb2", 2},
    {"mar3", 3},
    {"apr4", 4},
    {"may5", 5},
    {"jun6", 6},
    {"jul7", 7},
    {"aug8", 8},
    {"sep9", 9},
    {"sept9", 9},
    {"oct0", 10},
    {"nov1", 11},
    {"dec2", 12},
    {"avg", 8},
    // UTF-8 forms of the accented, Cyrillic, Japanese and Korean keys
    {"j\xc3\xa4n", 1},
    {"m\xc3\xa4r", 3},
    {"m\xc3\xa4rz", 3},
    {"f\xc3\xa9"
     "b",
     2},
    {"f\xc3\xa9v", 2},
    {"f\xc3\xa9vr", 2},
    {"ao\xc3\xbb", 8},
    {"ao\xc3\xbbt", 8},
    {"d\xc3\xa9"
     "c",
     12},
    {"kes\xc3\xa4", 6},
    {"hein\xc3\xa4", 7},
    {"\xd1\x8f\xd0\xbd\xd0\xb2", 1},
    {"\xd1\x84\xd0\xb5\xd0\xb2", 2},
    {"\xd0\xbc\xd0\xb0\xd1\x80", 3},
    {"\xd0\xb0\xd0\xbf\xd1\x80", 4},
    {"\xd0\xbc\xd0\xb0\xd0\xb9", 5},
    {"\xd0\xb8\xd1\x8e\xd0\xbd", 6},
    {"\xd0\xb8\xd1\x8e\xd0\xbb", 7},
    {"\xd0\xb0\xd0\xb2\xd0\xb3", 8},
    {"\xd1\x81\xd0\xb5\xd0\xbd", 9},
    {"\xd0\xbe\xd0\xba\xd1\x82", 10},
    {"\xd0\xbd\xd0\xbe\xd1\x8f", 11},
    {"\xd0\xb4\xd0\xb5\xd0\xba", 12},
    {"1\xe6\x9c\x88", 1},
    {"2\xe6\x9c\x88", 2},
    {"3\xe6\x9c\x88", 3},
    {"4\xe6\x9c\x88", 4},
    {"5\xe6\x9c\x88", 5},
    {"6\xe6\x9c\x88", 6},
    {"7\xe6\x9c\x88", 7},
    {"8\xe6\x9c\x88", 8},
    {"9\xe6\x9c\x88", 9},
    {"10\xe6\x9c\x88", 10},
    {"11\xe6\x9c\x88", 11},
    {"12\xe6\x9c\x88", 12},
    {"1\xec\x9b\x94", 1},
    {"2\xec\x9b\x94", 2},
    {"3\xec\x9b\x94", 3},
    {"4\xec\x9b\x94", 4},
    {"5\xec\x9b\x94", 5},
    {"6\xec\x9b\x94", 6},
    {"7\xec\x9b\x94", 7},
    {"8\xec\x9b\x94", 8},
    {"9\xec\x9b\x94", 9},
    {"10\xec\x9b\x94", 10},
    {"11\xec\x9b\x94", 11},
    {"12\xec\x9b\x94", 12},
    {nullptr, 0},
};

// The lenient parser splits at most 64 tokens of a line, so its size and date must lie among the
// first 64; the name is still read from the raw line, so words past that limit stay part of it.
constexpr int kMaxTokens = 64;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Only these four bytes, or a NUL, end a token; LNextToken skips every byte below 33 before a
// token, but other control bytes inside a token stay in it.
bool IsBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An empty run is false, so a missing column never reads as a number.
bool AllDigits(const char* text, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (!IsDigit(text[i])) return false;
    return true;
}

// Digits only, at most 18 of them (no overflow).
bool ReadNumber(const char* text, size_t n, uint64_t* value) {
    // With at most 18 digits the largest value is 999999999999999999; a 19-digit size is refused
    // rather than wrapped.
    if (!AllDigits(text, n) || n > 18) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    *value = v;
    return true;
}

// At most 9 digits keeps the value below 10^9, inside int32_t; an empty or non-digit run fails.
bool ReadSmall(const char* text, size_t n, int32_t* value) {
    uint64_t v = 0;
    if (n > 9 || !ReadNumber(text, n, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Lowers only A-Z; bytes above 127 are left as they are, so table keys holding such bytes must
// match the server's bytes exactly.
void ToLower(char (&text)[kLTextBufferSize]) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

// Gives 0 when no key matches; numeric tokens such as "03" or "3" also match, since the table
// holds them.
int MonthOfToken(const char* token) {
    char lower[kLTextBufferSize];
    LCopyToBuffer260(lower, token);
    ToLower(lower);
    return LMonthFromName(lower);
}

// A size as digits, with ',' separators, or with a unit letter.
bool ReadSizeToken(const char* token, uint64_t* value) {
    const size_t n = std::strlen(token);
    if (LParseSize(token, n, value)) return true;
    if (std::strchr(token, ',') == nullptr || token[0] == ',') return false;
    std::string digits;
    for (size_t i = 0; i < n; ++i)
        if (token[i] != ',') digits += token[i];
    return ReadNumber(digits.data(), digits.size(), value);
}

// DEL and bytes below 32 count as control; bytes above 127 pass, so non-ASCII names are accepted.
bool HasControl(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 32 || *p == 127) return true;
    return false;
}

// The name from offset at: blanks skipped, trailing CR and LF dropped; a
// link's target after " -> " cut off. False when it is empty, too long or
// holds a control byte.
bool TakeName(const char* line, size_t length, size_t at, LFtpListEntry& entry, bool cutLinkTarget) {
    // Only blanks and tabs are skipped here, so a name's own leading blanks are lost.
    while (at < length && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    size_t end = length;
    // Trailing CR and LF are dropped so a line read with its line end gives the same name.
    while (end > at && (line[end - 1] == '\r' || line[end - 1] == '\n'))
        --end;
    std::string name(line + at, end - at);
    // "link -> target" keeps "link"; only the first " -> " is looked for.
    if (cutLinkTarget) {
        const size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) name.resize(arrow);
    }
    // A name of 260 bytes or more is refused, not truncated, so no entry carries a shortened name.
    if (name.empty() || name.size() >= kLTextBufferSize || HasControl(name.c_str())) return false;
    LCopyToBuffer260(entry.name, name.c_str());
    return true;
}

// The first letter of a Unix permissions column: '-' for a file or one of b, c, d, l, p, s.
bool IsPermissionStart(char c) {
    return c == '-' || std::strchr("bcdlps", c) != nullptr;
}

// The type comes only from the first letter: 'd' marks a folder, 'l' a link; every other letter
// leaves both false.
void TakePermissions(LFtpListEntry& entry, const char* text) {
    LCopyToBuffer260(entry.permissions, text);
    entry.isFolder = text[0] == 'd';
    entry.isLink = text[0] == 'l';
}

// hh:mm, or a four-digit year, for a date whose month and day are set.
bool TakeYearOrTime(const char* token, LFtpListEntry& entry, const LFtpListDay& today) {
    const size_t n = std::strlen(token);
    // A four-digit token is a year with no time, so hasTime stays false; any non-digit in it
    // refuses it.
    if (n == 4) {
        int32_t year = 0;
        if (!ReadSmall(token, 4, &year)) return false;
        entry.year = year;
        return true;
    }
    // A time needs ':' as its third byte, so "9:30" is refused here even though LFtpParseListTime
    // alone would read it.
    if (n < 3 || token[2] != ':') return false;
    if (!LFtpParseListTime(token, n, entry)) return false;
    entry.year = today.year;
    // A date later in the year than today is taken from the year before: with today 2024-03-10,
    // "Dec 5 14:00" gives 2023 and "Mar 10 09:00" gives 2024.
    if (entry.month > today.month || (entry.month == today.month && entry.day > today.day)) entry.year -= 1;
    return true;
}

// Each token's start offset, the offset just past its end and a copy of at most 259 bytes; some 17
// KB in all, so the lenient parser allocates it on the heap.
struct LTokens {
    int count = 0;
    size_t start[kMaxTokens] = {};
    size_t end[kMaxTokens] = {};
    char text[kMaxTokens][kLTextBufferSize] = {};
};

// Stops at the line's end or after 64 tokens, whichever comes first.
void Tokenize(const char* line, size_t length, LTokens& tokens) {
    size_t position = 0;
    while (tokens.count < kMaxTokens) {
        const char* start = LNextToken(line, length, tokens.text[tokens.count], &position);
        if (start == nullptr) break;
        tokens.start[tokens.count] = static_cast<size_t>(start - line);
        tokens.end[tokens.count] = position;
        ++tokens.count;
    }
}

// One trailing '.' or ',' is allowed, so "5." and "5," both give 5; only 1..31 counts as a day.
bool IsDay(const char* token, int32_t* day) {
    size_t n = std::strlen(token);
    if (n > 0 && (token[n - 1] == '.' || token[n - 1] == ',')) --n;
    return ReadSmall(token, n, day) && *day >= 1 && *day <= 31;
}

}  // namespace

// The local calendar date; if localtime_r fails, the date keeps LFtpListDay's defaults.
LFtpListDay LFtpListToday() {
    LFtpListDay day;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        day.year = local.tm_year + 1900;
        day.month = local.tm_mon + 1;
        day.day = local.tm_mday;
    }
    return day;
}

// timegm reads the fields as UTC; without a time the entry falls at midnight of its day.
int64_t LFtpListEntryTime(const LFtpListEntry& entry) {
    std::tm parts{};
    parts.tm_year = entry.year - 1900;
    parts.tm_mon = entry.month - 1;
    parts.tm_mday = entry.day;
    if (entry.hasTime) {
        parts.tm_hour = entry.hour;
        parts.tm_min = entry.minute;
        parts.tm_sec = entry.second;
    }
    return static_cast<int64_t>(timegm(&parts));
}

// A linear search in table order returning the first exact match; the token must already be lower
// case, and null gives 0.
int LMonthFromName(const char* lowerToken) {
    if (lowerToken == nullptr) return 0;
    for (const LMonthKey* row = kMonthKeys; row->month != 0; ++row)
        if (std::strcmp(row->key, lowerToken) == 0) return row->month;
    return 0;
}

// Skips every byte below 33, then takes bytes up to a break or NUL. At most 259 are copied; the
// rest of a longer token is passed over but not kept. position ends just past the token in the
// line; at the line's end it becomes length and null is returned.
const char* LNextToken(const char* line, size_t length, char (&token)[kLTextBufferSize], size_t* position) {
    token[0] = 0;
    size_t at = *position;
    while (at < length && static_cast<unsigned char>(line[at]) < 33)
        ++at;
    if (at >= length) {
        *position = length;
        return nullptr;
    }
    const size_t start = at;
    while (at < length && line[at] != 0 && !IsBreak(line[at]))
        ++at;
    const size_t n = at - start < kLTextBufferSize - 1 ? at - start : kLTextBufferSize - 1;
    std::memcpy(token, line + start, n);
    token[n] = 0;
    *position = at;
    return line + start;
}

// Plain digits, or up to 12 whole digits with an optional fraction and then k, m, g or t in either
// case (|0x20 lowers the letter), in powers of 1024: "1.5K" gives 1.5 * 1024 = 1536 and "2M" gives
// 2097152. "K", "1.K" and "1.5X" fail. The result is truncated toward zero, and anything from
// 1.8e19 up is refused so the cast stays inside uint64_t.
bool LParseSize(const char* token, size_t length, uint64_t* value) {
    if (length == 0) return false;
    if (ReadNumber(token, length, value)) return true;
    static const char kUnits[] = "kmgt";
    const char unit = static_cast<char>(token[length - 1] | 0x20);
    const char* found = std::strchr(kUnits, unit);
    if (found == nullptr || *found == 0 || length < 2) return false;
    const size_t n = length - 1;
    size_t i = 0;
    uint64_t whole = 0;
    while (i < n && IsDigit(token[i])) {
        if (i >= 12) return false;
        whole = whole * 10 + static_cast<uint64_t>(token[i] - '0');
        ++i;
    }
    if (i == 0) return false;
    double fraction = 0.0;
    if (i < n) {
        if (token[i] != '.') return false;
        ++i;
        double scale = 0.1;
        if (i == n) return false;
        for (; i < n; ++i) {
            if (!IsDigit(token[i])) return false;
            fraction += scale * (token[i] - '0');
            scale *= 0.1;
        }
    }
    const int shift = static_cast<int>(found - kUnits + 1) * 10;
    const double bytes = (static_cast<double>(whole) + fraction) * static_cast<double>(1ull << shift);
    if (bytes >= 1.8e19) return false;
    *value = static_cast<uint64_t>(bytes);
    return true;
}

// One or two hour digits, ':', then exactly two minute digits; ":ss" after them is passed over. A
// following 'P' or 'p' adds 12 to an hour below 12, so "09:30PM" gives 21:30. Any other trailing
// byte turns hour 12 into 0, so "12:30AM" gives 0:30, while a bare "12:30" stays 12:30. Hour 24 is
// accepted.
bool LFtpParseListTime(const char* token, size_t length, LFtpListEntry& entry) {
    size_t i = 0;
    int32_t hour = 0;
    while (i < length && i < 2 && IsDigit(token[i]))
        hour = hour * 10 + (token[i++] - '0');
    if (i == 0 || i >= length || token[i] != ':') return false;
    ++i;
    if (i + 2 > length || !IsDigit(token[i]) || !IsDigit(token[i + 1])) return false;
    const int32_t minute = (token[i] - '0') * 10 + (token[i + 1] - '0');
    i += 2;
    // Seconds, when a server writes them, are not kept.
    if (i + 3 <= length && token[i] == ':' && IsDigit(token[i + 1]) && IsDigit(token[i + 2])) i += 3;
    if (hour > 24 || minute > 59) return false;
    if (i < length) {
        if (token[i] == 'P' || token[i] == 'p') {
            if (hour < 12) hour += 12;
        } else if (hour == 12) {
            hour = 0;
        }
    }
    entry.hour = hour;
    entry.minute = minute;
    entry.hasTime = true;
    return true;
}

// Exactly three non-empty parts; a fourth part or an empty one fails. The order is chosen by the
// first part. A word starts month-day-year, as in "Mar-05-24". Four digits start year-month-day,
// with the year at least 1900, as in "2024-03-05". One or two digits followed by '.' start
// day.month.year, as in "05.03.2024". A number below 13 starts month/day/year, so "03/05/24" gives
// 5 March 2024. Anything else is day-month-year, as in "25/Mar/2024".
bool LFtpParseListDate(const char* token, size_t length, LFtpListEntry& entry) {
    // Parts separated by '-', '.' or '/'.
    std::string parts[3];
    bool dotAfterFirst = false;
    int count = 0;
    size_t i = 0;
    for (; i < length && count < 3; ++count) {
        const size_t start = i;
        while (i < length && std::strchr("-./", token[i]) == nullptr)
            ++i;
        parts[count].assign(token + start, i - start);
        if (parts[count].empty()) return false;
        if (count == 0 && i < length && token[i] == '.') dotAfterFirst = true;
        if (i < length) ++i;
    }
    if (i < length || count < 3) return false;
    // Reads a part as a number, or a month name when it has letters.
    auto number = [](const std::string& part, int32_t* value) { return ReadSmall(part.data(), part.size(), value); };
    auto month = [&](const std::string& part, int32_t* value) {
        if (number(part, value)) return *value >= 1 && *value <= 12;
        if (part.size() >= kLTextBufferSize) return false;
        *value = MonthOfToken(part.c_str());
        return *value != 0;
    };
    // A short year is widened: below 50 into the 2000s, below 1000 into the 1900s, so "24" gives
    // 2024, "99" gives 1999 and "0" gives 2000.
    auto year = [&](const std::string& part, int32_t* value) {
        if (!number(part, value)) return false;
        if (*value < 50)
            *value += 2000;
        else if (*value < 1000)
            *value += 1900;
        return true;
    };
    auto day = [&](const std::string& part, int32_t* value) {
        return number(part, value) && *value >= 1 && *value <= 31;
    };

    int32_t y = 0, m = 0, d = 0, first = 0;
    const bool firstIsNumber = number(parts[0], &first);
    if (!firstIsNumber) {
        if (!month(parts[0], &m) || !day(parts[1], &d) || !year(parts[2], &y)) return false;
    } else if (parts[0].size() == 4) {
        if (first < 1900 || !month(parts[1], &m) || !day(parts[2], &d)) return false;
        y = first;
    } else if (parts[0].size() <= 2 && dotAfterFirst) {
        if (!day(parts[0], &d) || !month(parts[1], &m) || !year(parts[2], &y)) return false;
    } else if (first < 13) {
        if (first < 1 || !day(parts[1], &d) || !year(parts[2], &y)) return false;
        m = first;
    } else {
        if (!day(parts[0], &d) || !month(parts[1], &m) || !year(parts[2], &y)) return false;
    }
    entry.year = y;
    entry.month = m;
    entry.day = d;
    entry.hasDate = true;
    return true;
}

// Fixed columns: permissions, a link count of digits, owner, group, a size of plain digits, a
// month that is not all digits, a day and then a year or a time. The rest of the line is the name.
// For example, "drwxr-xr-x 2 u g 4096 Mar 5 14:05 docs" gives folder "docs", and " -> " is cut
// only for a link.
bool LFtpParseUnixListLine(const char* line, LFtpListEntry& entry, const LFtpListDay& today) {
    const size_t length = std::strlen(line);
    char token[kLTextBufferSize];
    size_t position = 0;
    if (!LNextToken(line, length, token, &position) || !IsPermissionStart(token[0])) return false;
    TakePermissions(entry, token);
    if (!LNextToken(line, length, token, &position) || !AllDigits(token, std::strlen(token))) return false;
    if (!LNextToken(line, length, entry.owner, &position)) return false;
    if (!LNextToken(line, length, entry.group, &position)) return false;
    if (!LNextToken(line, length, token, &position) || !ReadNumber(token, std::strlen(token), &entry.size))
        return false;
    // An all-digit month token is refused here, so lines with numeric months are left to the
    // lenient parser.
    if (!LNextToken(line, length, token, &position) || AllDigits(token, std::strlen(token))) return false;
    entry.month = MonthOfToken(token);
    if (entry.month == 0) return false;
    if (!LNextToken(line, length, token, &position) || !ReadSmall(token, std::strlen(token), &entry.day) ||
        entry.day < 1 || entry.day > 31)
        return false;
    entry.hasDate = true;
    if (!LNextToken(line, length, token, &position) || !TakeYearOrTime(token, entry, today)) return false;
    return TakeName(line, length, position, entry, entry.isLink);
}

// After the permissions (a one-letter first token is joined with the next by a blank), each place
// k is tried left to right. Token k-1 must read as a size, and from k on comes "Mon D time", "D
// Mon time" or a single date token with an optional time. The first place that also leaves a valid
// name wins.
bool LFtpParseUnixListLineLenient(const char* line, LFtpListEntry& entry, const LFtpListDay& today) {
    const size_t length = std::strlen(line);
    auto tokens = std::make_unique<LTokens>();
    Tokenize(line, length, *tokens);
    const LTokens& t = *tokens;
    if (t.count < 4 || !IsPermissionStart(t.text[0][0])) return false;
    int first = 1;
    char permissions[kLTextBufferSize];
    if (t.text[0][1] == 0) {
        LFormatToBuffer(permissions, "%s %s", t.text[0], t.text[1]);
        first = 2;
    } else {
        LCopyToBuffer260(permissions, t.text[0]);
    }
    // The leftmost place where size, date and a name follow one another.
    for (int k = first + 1; k + 1 < t.count; ++k) {
        LFtpListEntry trial;
        uint64_t size = 0;
        if (!ReadSizeToken(t.text[k - 1], &size)) continue;
        int next = -1;  // token after the date and time
        int32_t dayValue = 0;
        const int monthHere = MonthOfToken(t.text[k]);
        if (k + 2 < t.count && monthHere != 0 && IsDay(t.text[k + 1], &dayValue)) {
            trial.month = monthHere;
            trial.day = dayValue;
            if (TakeYearOrTime(t.text[k + 2], trial, today)) next = k + 3;
        }
        // The day-first form is tried only when the token after the day does not begin with a
        // digit.
        if (next < 0 && k + 2 < t.count && IsDay(t.text[k], &dayValue) && !AllDigits(t.text[k + 1], 1)) {
            const int monthThere = MonthOfToken(t.text[k + 1]);
            if (monthThere != 0) {
                trial.month = monthThere;
                trial.day = dayValue;
                if (TakeYearOrTime(t.text[k + 2], trial, today)) next = k + 3;
            }
        }
        if (next < 0 && std::strpbrk(t.text[k], "-./") != nullptr &&
            LFtpParseListDate(t.text[k], std::strlen(t.text[k]), trial)) {
            next = k + 1;
            if (k + 2 < t.count && LFtpParseListTime(t.text[k + 1], std::strlen(t.text[k + 1]), trial)) next = k + 2;
        }
        // The date must leave at least one token after it for the name; otherwise the next place
        // is tried.
        if (next < 0 || next >= t.count) continue;
        trial.hasDate = true;
        TakePermissions(trial, permissions);
        trial.size = size;
        // The columns between the permissions and the size.
        int middle = first;
        const int sizeAt = k - 1;
        const size_t permissionLength = std::strlen(permissions);
        const char* tail = permissions + (permissionLength >= 3 ? permissionLength - 3 : 0);
        // Permissions ending in FTP, FTS, TCP or SSH (four bytes or more) make every column before
        // the size part of the owner, with no link count skipped.
        const bool serviceColumn =
            permissionLength >= 4 && (std::strcmp(tail, "FTP") == 0 || std::strcmp(tail, "FTS") == 0 ||
                                      std::strcmp(tail, "TCP") == 0 || std::strcmp(tail, "SSH") == 0);
        // A leading all-digit column is taken as the link count and skipped; the word "folder"
        // there marks a folder.
        if (!serviceColumn && middle < sizeAt) {
            if (AllDigits(t.text[middle], std::strlen(t.text[middle]))) {
                ++middle;
            } else if (std::strcmp(t.text[middle], "folder") == 0) {
                trial.isFolder = true;
                ++middle;
            }
        }
        std::string owner, group;
        // One column left gives the owner alone; more give the owner first and join the rest with
        // blanks as the group.
        if (serviceColumn || sizeAt - middle == 1) {
            for (int i = middle; i < sizeAt; ++i)
                owner += (owner.empty() ? "" : " ") + std::string(t.text[i]);
        } else if (middle < sizeAt) {
            owner = t.text[middle];
            for (int i = middle + 1; i < sizeAt; ++i)
                group += (group.empty() ? "" : " ") + std::string(t.text[i]);
        }
        LCopyToBuffer260(trial.owner, owner.c_str());
        LCopyToBuffer260(trial.group, group.c_str());
        // The name is read from the raw line just past the last date or time token, and a link
        // target is always cut here.
        if (!TakeName(line, length, t.end[next - 1], trial, true)) continue;
        entry = trial;
        return true;
    }
    return false;
}

// A first token that does not start like Unix permissions and holds a digit is read as a date,
// then comes a time, then "<DIR>" or a size. For example, "03-05-24 02:15PM <DIR> docs" gives a
// folder, and a size such as "1,234" drops its commas. The name is never cut at " -> ".
bool LFtpParseDosListLine(const char* line, LFtpListEntry& entry) {
    const size_t length = std::strlen(line);
    char token[kLTextBufferSize];
    size_t position = 0;
    if (!LNextToken(line, length, token, &position) || IsPermissionStart(token[0])) return false;
    if (std::strpbrk(token, "0123456789") == nullptr) return false;
    if (!LFtpParseListDate(token, std::strlen(token), entry)) return false;
    if (!LNextToken(line, length, token, &position) || !LFtpParseListTime(token, std::strlen(token), entry))
        return false;
    if (!LNextToken(line, length, token, &position)) return false;
    if (std::strcmp(token, "<DIR>") == 0) {
        entry.isFolder = true;
        entry.size = 0;
    } else {
        std::string digits;
        for (const char* p = token; *p; ++p)
            if (*p != ',') digits += *p;
        if (!ReadNumber(digits.data(), digits.size(), &entry.size)) return false;
    }
    return TakeName(line, length, position, entry, false);
}

// The strict parser goes first so an ordinary Unix line gets its exact columns; null gives false
// without clearing entry, and a line no parser reads leaves entry cleared.
bool LFtpParseListLineOn(const char* line, LFtpListEntry& entry, const LFtpListDay& today) {
    if (line == nullptr) return false;
    entry.Clear();
    if (LFtpParseUnixListLine(line, entry, today)) return true;
    entry.Clear();
    if (LFtpParseUnixListLineLenient(line, entry, today)) return true;
    entry.Clear();
    if (LFtpParseDosListLine(line, entry)) return true;
    entry.Clear();
    return false;
}

// The year of a date without one is taken against today's local date.
bool LFtpParseListLine(const char* line, LFtpListEntry& entry) {
    return LFtpParseListLineOn(line, entry, LFtpListToday());
}

// Looks only at the facts before the first blank for a fact named exactly "mode" (case ignored),
// at the start or right after ';'. So "type=file;mode=0644;size=3 a.txt" gives "0644", while
// "UNIX.mode=..." does not match. At most 259 bytes are copied, and out is empty when no such fact
// is found.
bool LFtpParseUnixPermissions(const char* factLine, char (&out)[kLTextBufferSize]) {
    out[0] = 0;
    if (factLine == nullptr) return false;
    // Facts end at the first blank; the name follows.
    const char* end = std::strchr(factLine, ' ');
    const size_t factsLength = end ? static_cast<size_t>(end - factLine) : std::strlen(factLine);
    for (size_t i = 0; i + 5 <= factsLength; ++i) {
        if ((i == 0 || factLine[i - 1] == ';') && strncasecmp(factLine + i, "mode=", 5) == 0) {
            size_t j = i + 5;
            size_t n = 0;
            while (j < factsLength && factLine[j] != ';' && n < kLTextBufferSize - 1)
                out[n++] = factLine[j++];
            out[n] = 0;
            return true;
        }
    }
    return false;
}

// The name is everything after the first blank, so blanks inside it are kept; the facts before it
// are split at ';' with keys lower-cased, and facts without '=' are passed over. The entry is
// cleared first, even for null, and is returned true with only its name when no fact is known.
bool LFtpParseFactLine(const char* line, LFtpListEntry& entry) {
    entry.Clear();
    if (line == nullptr) return false;
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr) return false;
    std::string name(blank + 1);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    if (name.empty() || name.size() >= kLTextBufferSize || HasControl(name.c_str())) return false;
    LCopyToBuffer260(entry.name, name.c_str());
    const std::string facts(line, static_cast<size_t>(blank - line));
    size_t at = 0;
    while (at < facts.size()) {
        size_t end = facts.find(';', at);
        if (end == std::string::npos) end = facts.size();
        const std::string fact = facts.substr(at, end - at);
        at = end + 1;
        const size_t equals = fact.find('=');
        if (equals == std::string::npos) continue;
        std::string key = fact.substr(0, equals);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string value = fact.substr(equals + 1);
        std::string lowerValue = value;
        for (char& c : lowerValue)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (key == "type") {
            entry.hasType = true;
            entry.isFolder = lowerValue != "file" && lowerValue.compare(0, 3, "os.") != 0;
            // An "os." type counts as a link only when the part after its own '=' begins "slink",
            // as in "os.unix=slink:/x"; every other "os." type becomes a folder. Plain types other
            // than "file", such as dir, cdir or pdir, are folders too.
            if (lowerValue.compare(0, 3, "os.") == 0) {
                const size_t inner = lowerValue.find('=');
                entry.isLink = inner != std::string::npos && lowerValue.compare(inner + 1, 5, "slink") == 0;
                entry.isFolder = !entry.isLink;
            }
        } else if (key == "size" || key == "sizd") {
            uint64_t size = 0;
            // A size that is not all digits leaves the entry's size as it was.
            if (ReadNumber(value.data(), value.size(), &size)) entry.size = size;
        } else if (key == "modify") {
            int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
            // YYYYMMDDHHMM must read fully and within range, or the date stays unset;
            // "20240305140509" gives 2024-03-05 14:05:09. Seconds up to 60 are kept, and anything
            // past 14 bytes is passed over.
            if (value.size() >= 12 && ReadSmall(value.data(), 4, &y) && ReadSmall(value.data() + 4, 2, &mo) &&
                ReadSmall(value.data() + 6, 2, &d) && ReadSmall(value.data() + 8, 2, &h) &&
                ReadSmall(value.data() + 10, 2, &mi) && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60) {
                entry.year = y;
                entry.month = mo;
                entry.day = d;
                entry.hour = h;
                entry.minute = mi;
                entry.hasDate = entry.hasTime = true;
                int32_t sec = 0;
                entry.second = value.size() >= 14 && ReadSmall(value.data() + 12, 2, &sec) && sec <= 60 ? sec : 0;
            }
        } else if (key == "mode") {
            LCopyToBuffer260(entry.permissions, value.c_str());
        } else if (key == "unix.owner" || key == "unix.ownername") {
            LCopyToBuffer260(entry.owner, value.c_str());
        } else if (key == "unix.group" || key == "unix.groupname") {
            LCopyToBuffer260(entry.group, value.c_str());
        }
    }
    return true;
}

// Keeps what follows the last '/' or '\', then drops control bytes, so "a/b\\c.txt" gives "c.txt".
// The result is refused when it is empty, ".", "..", or 260 bytes or more. Because the check comes
// after the dropping, a ".." hidden among control bytes is refused too.
bool LFtpMakeLocalFileName(const char* remoteName, char (&out)[kLTextBufferSize]) {
    out[0] = 0;
    if (remoteName == nullptr) return false;
    const char* base = remoteName;
    for (const char* p = remoteName; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string name;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(base); *p; ++p)
        if (*p >= 32 && *p != 127) name += static_cast<char>(*p);
    if (name.empty() || name == "." || name == ".." || name.size() >= kLTextBufferSize) return false;
    LCopyToBuffer260(out, name.c_str());
    return true;
}
