// The program's debug log: one text file of dated lines that records what
// went wrong where nobody could be told at the time (a record file skipped
// while a folder loaded, a job that failed in the background).
//
// The log lives in the caches folder as "vantrel-dictate-debug.log", private
// to the user. A log that grows past 2 MiB is renamed to ".old" (one old file
// is kept) and started again. Lines never hold secrets: callers write paths
// and reasons, never passwords.
//
// Any thread may write; one mutex keeps lines whole. Writing never fails
// loudly: a log that cannot be written loses the line, nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/formatter.h"

class LDebugLog {
public:
    // The program's own log.
    static LDebugLog& Program();

    // Writes one line: text in which a "%s" (the first one only) stands for
    // the detail, or text and detail joined by a blank when text has none.
    // Line breaks inside become blanks. With toStandardError the line is
    // also written to standard error.
    void WriteJoined(const char* text, const char* detail, bool toStandardError = false);
    void Write(const char* line) { WriteJoined(line, nullptr, false); }

    template <class... A> void WriteF(LFormatStringFor<A...> format, const A&... args) {
        char text[1024];
        LFormatToBufferN(text, sizeof text, format, args...);
        WriteJoined(text, nullptr, false);
    }

    // The log file's path.
    std::string Path();
    // Points the log elsewhere (tests); an empty path restores the default.
    void SetPath(const char* path);

private:
    LDebugLog() = default;
    std::string m_path;  // empty: the default, found at the first write
};
