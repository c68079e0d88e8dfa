/*
 * Turns text and detail into one safe log line, then appends it to the day's file (or to a fixed
 * path) under the log's mutex. The text is joined, masked for PASS and AUTH arguments, flattened
 * to one line and escaped. It is then appended with a file lock, handed to the listener and, when
 * asked, written to standard error. UpdateForSecond refreshes the cached "HH:MM:SS" text and the
 * dated path once per new second, so the first line after midnight opens the next day's file. A
 * hook set up at static initialisation names in the log every file the program refuses. A refusal
 * met during the log's own append goes to standard error instead.
 */
#include "foundation/debug_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/file_append.h"
#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"
#include "foundation/unicode.h"

namespace {

// How long a writer waits for another process's line before writing anyway.
constexpr uint32_t kLineLockMs = 500;

// Set while this thread appends a line, with the log's lock held: a refusal
// of the log's own file then cannot go into the log.
thread_local bool t_appending = false;
// The last refusal of the log's own file told on standard error (under the
// log's lock), so a log file that stays refused is told once.
std::string g_ownFileRefusal;

void LogRefusedFile(const char* text) {
    // Outside the log's own append, the refusal becomes an ordinary line. While appending, this
    // thread already holds the log's mutex, so writing a line here would lock it again.
    if (!t_appending) {
        LDebugLog::Program().WriteF("%s; it is left alone.", text);
        return;
    }
    // The same refusal text is dropped on repeat, so a log file that stays refused prints one
    // message rather than one for every line written.
    if (g_ownFileRefusal == text) return;
    g_ownFileRefusal = text;
    const std::string line = std::string("The debug log cannot be written. ") + text + "\n";
    (void)LWriteAll(STDERR_FILENO, line.data(), line.size());
}

// Every refusal of a file the program would have opened is named in the log.
[[maybe_unused]] const bool g_refusalsLogged = (LSetRefusedFileHook(&LogRefusedFile), true);

// The program data folder joined with "Logs". It is used whenever no folder was set.
std::string DefaultFolder() {
    char data[kLPathSize];
    LGetProgramDataFolder(data);
    char folder[kLPathSize];
    LPathJoin(folder, data, "Logs");
    return folder;
}

// Matches an upper-case word at position at, ignoring case. The word must end the text or be
// followed by a blank: "pass x" matches "PASS", but "PASSWORD x" does not, because 'W' follows.
bool StartsWithWordNoCase(const std::string& text, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    if (text.size() < at + n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return text.size() == at + n || text[at + n] == ' ';
}

}  // namespace

// Walks the text one UTF-8 character at a time and copies printable characters as their own bytes.
// Every escape is longer than what it replaces, so the result is never shorter than the input.
std::string LEscapeLogText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const size_t n = LUtf8DecodeNext(text.c_str() + at, &c);
        if (n == 0) {  // not UTF-8 (or a NUL inside the text): the byte's value
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
            out += escape;
            ++at;
            continue;
        }
        if (!LIsControlOrBidiCharacter(c)) {
            out.append(text, at, n);
        } else if (c < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
        at += n;
    }
    return out;
}

// Skips leading bytes that are not letters or digits, such as "> ", then looks for PASS or AUTH as
// a whole word. "> PASS secret" becomes "> PASS ****". A command with nothing after its blank is
// returned unchanged.
std::string LMaskSecretCommand(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && !std::isalnum(static_cast<unsigned char>(line[at])))
        ++at;
    for (const char* command : {"PASS", "AUTH"}) {
        if (!StartsWithWordNoCase(line, at, command)) continue;
        const size_t argument = at + std::strlen(command) + 1;
        if (argument >= line.size()) return line;
        return line.substr(0, argument) + "****";
    }
    return line;
}

// A function-local static, made on first use and shared by every thread.
LDebugLog& LDebugLog::Program() {
    static LDebugLog log;
    return log;
}

// tm_year counts years since 1900 and tm_mon counts months from 0, hence the two corrections.
std::string LDebugLog::FileNameFor(const struct tm& localDate) {
    char name[kLPathSize];
    LFormatToBufferN(name, sizeof name, "%.4d-%.2d-%.2d Vantrel Dictate Digital Dictation Software Log.txt",
                     localDate.tm_year + 1900, localDate.tm_mon + 1, localDate.tm_mday);
    return name;
}

void LDebugLog::SetFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = folder ? folder : "";
    // Resetting m_lastSecond makes the next UpdateForSecond rebuild the path in the new folder,
    // even within the same second.
    m_lastSecond = 0;
}

std::string LDebugLog::Folder() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_folder.empty()) m_folder = DefaultFolder();
    return m_folder;
}

void LDebugLog::SetListener(LDebugLogListener* listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = listener;
}

std::string LDebugLog::Path() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A fixed path takes precedence over the dated file.
    if (!m_fixedPath.empty()) return m_fixedPath;
    UpdateForSecond(std::time(nullptr));
    return m_currentPath;
}

void LDebugLog::SetPath(const char* path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixedPath = path ? path : "";
}

// Recomputes only when the second changed or no path exists yet. If localtime_r fails, the
// previous time text and path stay in use.
void LDebugLog::UpdateForSecond(std::time_t now) {
    if (now == m_lastSecond && !m_currentPath.empty()) return;
    struct tm local = {};
    if (!localtime_r(&now, &local)) return;
    LFormatToBufferN(m_timeText, sizeof m_timeText, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    if (m_folder.empty()) m_folder = DefaultFolder();
    char path[kLPathSize];
    LPathJoin(path, m_folder.c_str(), FileNameFor(local).c_str());
    m_currentPath = path;
    m_lastSecond = now;
}

void LDebugLog::WriteJoined(const char* text, const char* detail, bool toStandardError, int level) {
    const std::string body = text ? text : "";
    std::string line;
    // Only the first "%s" takes the detail. The detail is masked on its own, because a PASS
    // command inside it does not start the joined line.
    const size_t mark = body.find("%s");
    if (detail && mark != std::string::npos) {
        line = body.substr(0, mark) + LMaskSecretCommand(detail) + body.substr(mark + 2);
    } else {
        line = body;
        if (detail && detail[0]) {
            line += ' ';
            line += LMaskSecretCommand(detail);
        }
    }
    for (char& ch : line)
        if (ch == '\n' || ch == '\r') ch = ' ';
    // Masked before the escaping, which could hide a command behind "\x1B".
    line = LEscapeLogText(LMaskSecretCommand(line));
    // Escaping never shortens a line, so only a call with nothing to write stops here.
    if (line.empty()) return;

    std::lock_guard<std::mutex> lock(m_mutex);
    UpdateForSecond(std::time(nullptr));
    // Built under the lock, so the time text belongs to the second just computed.
    const std::string whole = std::string(m_timeText) + ' ' + line + "\r\n";
    std::string path = m_fixedPath;
    // Only the dated files have their folder created. A folder this call makes is set to 0700.
    if (path.empty()) {
        path = m_currentPath;
        if (!LFolderExists(m_folder.c_str()) && LCreateDirectoryPath(m_folder.c_str()))
            (void)chmod(m_folder.c_str(), 0700);
    }
    // Marks the append so that a refusal of the log's own file goes to standard error instead of
    // back into the log.
    t_appending = true;
    (void)LFileAppendLocked(path.c_str(), whole.data(), whole.size(), kLineLockMs);
    t_appending = false;
    // The listener runs with the mutex still held, which is why it must not write to the log.
    if (m_listener) m_listener->Append(m_timeText, line.c_str(), level);
    if (toStandardError) (void)LWriteAll(STDERR_FILENO, whole.data(), whole.size());
}
