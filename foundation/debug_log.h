// The program's debug log: dated text files of timed lines that record what
// went wrong where nobody could be told at the time (a record file skipped
// while a folder loaded, a job that failed in the background) and the FTP
// conversation.
//
// One file per day, "YYYY-MM-DD Vantrel Dictate Digital Dictation Software
// Log.txt", in the program data folder's "Logs" folder (made private when
// missing). Each line is "HH:MM:SS text" ending in CR LF, appended in one
// write under an exclusive file lock, so lines from several threads and
// processes stay whole. Files are private to the user (0600). The first line
// written after midnight goes into the new day's file.
//
// Lines never hold secrets: callers write paths and reasons, and the
// argument of a PASS or AUTH command at the start of a line, or of its
// detail, is masked before it is written.
//
// Any thread may write; the time text, the file name and the listener are
// kept under one lock. Writing never fails loudly: a log that cannot be
// written loses the line, nothing else. A listener (a log window) gets each
// line as well, on the writer's thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/formatter.h"

// Receives each line written (the log window mirrors the log). Called on the
// writing thread with the log's lock held: it must not write to the log.
class LDebugLogListener {
public:
    virtual ~LDebugLogListener() = default;
    // timeText is "HH:MM:SS"; level 1 marks an error.
    virtual void Append(const char* timeText, const char* text, int level) = 0;
};

class LDebugLog {
public:
    // The program's own log.
    static LDebugLog& Program();

    // Writes one line: text in which a "%s" (the first one only) stands for
    // the detail, or text and detail joined by a blank when text has none.
    // Line breaks inside become blanks, other controls are escaped
    // (LEscapeLogText); an empty line writes nothing. With
    // toStandardError the line is also written to standard error.
    void WriteJoined(const char* text, const char* detail, bool toStandardError = false, int level = 0);
    void Write(const char* line, int level = 0) { WriteJoined(line, nullptr, false, level); }

    template <class... A> void WriteF(LFormatStringFor<A...> format, const A&... args) {
        char text[1024];
        LFormatToBufferN(text, sizeof text, format, args...);
        WriteJoined(text, nullptr, false);
    }

    // The folder of the dated files; the default is the program data
    // folder's "Logs". An empty folder restores the default.
    void SetFolder(const char* folder);
    std::string Folder();

    // The mirror of the log (null: none). The listener must outlive its
    // installation; setting null waits for a line being mirrored.
    void SetListener(LDebugLogListener* listener);

    // The file the next line goes to now: today's dated file, or the fixed
    // file SetPath gave.
    std::string Path();
    // Sends every line to one fixed file (tests); an empty path returns to
    // the dated files.
    void SetPath(const char* path);

    // The dated file's name for a local date ("2026-12-13 Vantrel Dictate
    // Digital Dictation Software Log.txt").
    static std::string FileNameFor(const struct tm& localDate);

private:
    LDebugLog() = default;
    // Under m_mutex: brings the time text and dated path up to the second.
    void UpdateForSecond(std::time_t now);

    std::mutex m_mutex;
    std::string m_folder;     // empty: the default, found at the first write
    std::string m_fixedPath;  // not empty: every line goes here
    LDebugLogListener* m_listener = nullptr;
    std::time_t m_lastSecond = 0;
    char m_timeText[16] = {};
    std::string m_currentPath;
};

// The text as the log writes it: control characters (TAB and ESC among
// them), the bidirectional controls and bytes that are not UTF-8 become
// "\xHH" (a byte) or "\uHHHH" (a character), so a line read in a terminal or
// an editor shows what was there and does nothing else.
std::string LEscapeLogText(const std::string& text);

// The line with the argument of a leading PASS or AUTH command (after any
// prefix of punctuation and blanks, such as "> ") replaced by "****".
std::string LMaskSecretCommand(const std::string& line);
