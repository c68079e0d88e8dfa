/*
 * Appends one CSV row per delivered dictation to a per-day file in a logs folder. LAppendSentLogAt
 * names the day's file from the local date, builds the row with BuildRow, opens the file for
 * appending without truncating it, and takes an exclusive lock with a timeout. It then adds the
 * header only when it finds the file empty and writes header and row in one call. Each failure
 * goes through LogFailure to the debug log and returns false; LAppendSentLog uses the current time
 * and ignores the result.
 */
#include "dictation/sending/sent_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "dictation/data_folders.h"
#include "dictation/dictation_record.h"
#include "foundation/csv_line.h"
#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/formatter.h"
#include "dictation/sending/recipient_settings.h"
#include "foundation/unique_fd.h"

namespace {

constexpr char kSentLogHeader[] = "Time Sent, Dictation, Duration, Date Time Created, Recipient\r\n";
constexpr uint32_t kSentLogLockMs = 5000;

// A time that localtime_r cannot convert gives all-zero fields, so callers still have something to
// format.
struct tm LocalFields(LDateTime time) {
    struct tm fields = {};
    const time_t t = static_cast<time_t>(time);
    if (!localtime_r(&t, &fields)) fields = {};
    return fields;
}

// The fields are, in order: the sending time as hh:mm:ss, the name, the duration as mm:ss, the
// creation date and time joined by a space, and the recipient's name. The row ends in CR LF like
// the header.
void BuildRow(LCsvLine& row, const LDictation& dictation, const char* recipientSection, const struct tm& now) {
    char text[kLTextBufferSize];
    LFormatToBuffer(text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    row.AddField(text);
    row.AddField(dictation.header.name);
    // Minutes are not cut at an hour: 3725 seconds is 62:05.
    LFormatToBuffer(text, "%02u:%02u", dictation.header.duration / 60, dictation.header.duration % 60);
    row.AddField(text);
    char date[kLDateTimeTextSize];
    char time[kLDateTimeTextSize];
    LTimeToDateTimeText(dictation.header.created, date, time);
    LFormatToBuffer(text, "%s %s", date, time);
    row.AddField(text);
    // The recipient's name is read from the "Name" setting of the given section into the same
    // buffer.
    kLRecipientName.At(recipientSection).Read(text);
    row.AddField(text);
    row.Text().Append("\r\n");
}

// Reads errno, so it must come straight after the failing call; for a path too long to join,
// LAppendSentLogAt sets ENAMETOOLONG itself first.
bool LogFailure(const char* what, const char* path) {
    LDebugLog::Program().WriteF("Sent log: %s \"%s\": %s", what, path, std::strerror(errno));
    return false;
}

}  // namespace

void LSentLogFileName(char* out, LDateTime now) {
    const struct tm fields = LocalFields(now);
    // tm_mon counts from 0, so January's 0 prints as 01; only the year's last two digits follow a
    // literal 20.
    LFormatToBufferN(out, kLPathSize, "20%02d-%02d-%02d Vantrel Dictate Digital Dictation Software Sent Log.csv",
                     fields.tm_year % 100, fields.tm_mon + 1, fields.tm_mday);
}

bool LAppendSentLogAt(const char* logsFolder, const LDictation& dictation, const char* recipientSection,
                      LDateTime now) {
    char name[kLPathSize];
    LSentLogFileName(name, now);
    char path[kLPathSize];
    if (!LPathJoin(path, logsFolder, name)) {
        errno = ENAMETOOLONG;
        return LogFailure("cannot name the file in", logsFolder);
    }
    LCsvLine row;
    BuildRow(row, dictation, recipientSection, LocalFields(now));

    // Never truncated: a second process opens the file another one made. The
    // header goes in under the same lock as the row by whoever finds the file
    // empty, so it is always the first line and written once.
    LUniqueFd fd(LOpenFileForWriting(path, O_WRONLY | O_CREAT | O_APPEND));
    if (!fd) return LogFailure("cannot open", path);
    // After the timeout the row is still written, only without the lock.
    if (!LFlockWithTimeout(fd.Get(), LOCK_EX, kSentLogLockMs))
        LDebugLog::Program().WriteF("Sent log: \"%s\" stayed locked; the row is written without the lock", path);
    struct stat st = {};
    // The size is read after the lock, so only the first writer to hold it sees zero and adds the
    // header.
    if (fstat(fd.Get(), &st) != 0) return LogFailure("cannot examine", path);
    LStringLongTemplate<char> bytes;
    if (st.st_size == 0) bytes.Append(kSentLogHeader);
    bytes.AppendString(row.Text());
    // Header and row go in one write so they land together at the end.
    if (!LWriteAll(fd.Get(), bytes.c_str(), bytes.Length())) return LogFailure("cannot write to", path);
    // A failing close counts as a failed write; closing also releases the lock.
    if (!fd.Close()) return LogFailure("cannot finish writing", path);
    return true;
}

void LAppendSentLog(const LDictation& dictation, const char* recipientSection) {
    (void)LAppendSentLogAt(LGetLogsFolder(), dictation, recipientSection, static_cast<LDateTime>(time(nullptr)));
}
