// The send job: sends one stored dictation to its recipient by the
// recipient's send method (e-mail, FTP upload, copy into a folder, the
// user's command line), sets its status text ("Emailed", "Uploaded",
// "Copied into Folder", "Sent"), reads the newest of the typist's status
// files after a folder or FTP send (kLStatusFilesPerRead, within
// LStatusReadLimits), keeps the optional backup copy and, after a failure,
// moves the dictation back to the Current folder and tells the main window.
//
// It is the body of the send task and of the outbox worker
// (send_queue_thread.h) and runs on their thread with their task context.
// Returns 0 sent, 1 cancelled (the dictation stays where it is), 2 failed
// (reported once through the context). The file built to send is removed
// whatever the result (after a kill, by LSendFinishDelivered at the next
// start). Nothing counts as sent that was not
// sent whole: a send with nothing to send, or with a part of a split
// dictation missing, fails.
//
// The user's command line runs through /bin/sh -c with the file path
// single-quoted, so no name can become shell syntax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictation/sending/delivery_mark.h"
#include "dictation/main_window_notify.h"
#include "foundation/result.h"

class LDictation;
class LDictationList;
struct LFtpConnection;
struct LFtpTimeouts;
class LTaskContext;

LResult LSendDictation(LTaskContext& task, const char* ddfPath);

// The transports the cancel-and-recover request shares with the send job;
// each reports its own failure through the task.
// Logs on to the recipient's FTP server and changes to its "FtpDirectory";
// server (260 bytes) gets the server's text.
LResult LFtpOpenRecipientFolder(LTaskContext& task, LFtpConnection& connection, const char* recipientKey, char* server);
// Tests shorten the time-outs of the connections LFtpOpenRecipientFolder
// logs on (null: each connection keeps its own).
void LSetRecipientFtpTimeoutsForTesting(const LFtpTimeouts* timeouts);
// Copies the file into the recipient's "Folder" under its own name.
LResult LCopyToRecipientFolder(LTaskContext& task, const char* recipientKey, const char* path);
// Applies the typist's status files of an FTP or folder recipient (nothing
// for the other methods).
LResult LReadRecipientStatusFiles(LTaskContext& task, const char* recipientKey);
// Refreshes the status of the Send folder's dictations from every used
// recipient in turn: the hosted server's transcript list, or the typist's
// status files by FTP or in the folder. Dictations with a recording id first
// read "Not found". 0, or 1 when cancelled.
LResult LUpdateDictationStatuses(LTaskContext& task);
// The reply address of mail sent to a typist (260 bytes).
void LSendReplyAddress(char* out);

// Applies one status file ("s%.7d-*.sta") to the dictations of the Send
// folder. False when the file could not be read or is not a status file, or
// is larger than kLStatusFileMaxBytes (no download of one brings more).
inline constexpr uint64_t kLStatusFileMaxBytes = 16u << 20;
bool LReadStatusFiles(const char* statusFilePath);
// The same against the Send folder's list as the caller loaded it, so that
// many files are applied with one load.
bool LReadStatusFiles(const char* statusFilePath, LDictationList& sendList);

// The most status files one send, or one status refresh, reads from a
// recipient's server or folder: the newest of them. A typist's side that
// leaves thousands behind must not hold the send queue for each of them.
// A read keeps these newest status files (s<user>-*.sta) as the listing's
// lines come, and nothing else of it: the folder's other entries and the
// older status files are dropped as they come, so the newest is found
// however many files the folder lists, in whatever order, and the memory
// held stays that of twenty entries. A server that lists on without end is
// cut at the listing's bytes read (net/ftp_client.h) or at the listing's
// time (LStatusReadLimits), and the newest status files in the part read
// are applied.
inline constexpr std::size_t kLStatusFilesPerRead = 20;
// How far ahead of now a status file's time may be and still say how new
// the file is. The typist's clock may run fast, and a LIST line's time is
// the server's own zone read as UTC (up to 14 hours ahead); a file dated
// further ahead, say in 2100, would otherwise stay the newest for ever and
// hide the files written since: it counts as undated, the oldest.
inline constexpr int64_t kLStatusFileTimeAheadSeconds = 24 * 60 * 60;

// One record of a typist's status file. Layout, little-endian: u32 version
// (0 or 1), then records of 20 bytes (version 0) or 24 (version 1): u32 file
// number, 16 bytes of status text (the 16th read as NUL; controls,
// reordering characters and bytes that are not UTF-8 left out), version 1 a
// u32 time stamp.
struct LStatusFileRecord {
    uint32_t fileNumber = 0;
    char status[16] = {};
    uint32_t stamp = 0;  // 0 in version 0
};
// The records of a status file's bytes. False when the file is to be ignored
// (shorter than its version, a version above 1, no whole record).
bool LParseStatusFile(const uint8_t* data, std::size_t size, std::vector<LStatusFileRecord>& records);

// How long reading a recipient's status files may take. A status file is a
// few records, so a download that runs past fileMs, or a read (the listing
// and the downloads of one send or one status refresh) that runs past
// readMs, is a peer holding the send queue: it is given up and named in the
// debug log, and what was downloaded by then is applied. The send stands.
// The listing is cut at listingMs, so a server that lists slowly on and on
// leaves the rest of readMs for downloading the newest status files among
// the lines it sent by then. A listing that fails after lines came (a 426,
// a data connection that stalls or trickles under the transfer floor) is
// used the same way, its failure named in the debug log.
struct LStatusReadLimits {
    uint32_t fileMs = 120000;
    uint32_t readMs = 180000;
    uint32_t listingMs = 120000;
};
// Tests shorten them; a read takes them as they are when it starts.
void LSetStatusReadLimitsForTesting(const LStatusReadLimits& limits);

// The auto-split chunk size in bytes for an "AutoSplitSize" text in
// megabytes (0: no split).
uint64_t LSendSplitChunkSize(const char* autoSplitSize);
