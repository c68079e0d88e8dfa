// The sent log: one CSV file a day in the Logs folder (data_folders.h) with a
// row for every delivery of a dictation, for the user to look up what went to
// whom. The row is written when the recipient's side has accepted the
// dictation (delivery_mark.h), so its time is the time of the delivery; a
// send that failed has none.
//
// The file "<yy>-<mm>-<dd> Vantrel Dictate Digital Dictation Software Sent
// Log.csv" (the local date the row is written) begins with the header line
// "Time Sent, Dictation, Duration, Date Time Created, Recipient" and then
// holds one row per send: five double-quoted fields (a quote inside doubled,
// bytes 1 to 32 made blanks), lines ended by CR LF.
//
// Several processes of the program may log to the same day's file: the file
// appears with its header already in it (it is never truncated or started
// twice), and each row is appended whole under an exclusive lock. Logging
// never fails the send that asked for it; what went wrong goes to the debug
// log. Any thread.
#pragma once

#include "foundation/date_time.h"

class LDictation;

// Appends the row for the dictation delivered now to the recipient whose
// settings section is recipientSection ("SendTo%d"; its "Name" is logged).
void LAppendSentLog(const LDictation& dictation, const char* recipientSection);

// The same into logsFolder at the given local time (LAppendSentLog passes the
// Logs folder and now). False, with the reason in the debug log, when the
// row could not be written.
bool LAppendSentLogAt(const char* logsFolder, const LDictation& dictation, const char* recipientSection, LDateTime now);

// The day's file name for a local time (260-byte out).
void LSentLogFileName(char* out, LDateTime now);
