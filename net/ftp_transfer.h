// FTP uploads and downloads over a logged-on connection (net/ftp_client.h):
// one passive data connection per transfer, protected ("PROT P") on a TLS
// connection, binary type, progress and status line 1 "<name>: nn%" on the
// caller's task context, a keep-alive "NOOP" every 30 s during an upload.
//
// Caller's thread; 0 done, 1 cancelled ("ABOR" sent, the control connection
// kept in step), 2 failed. A transfer counts as done only when the server's
// final reply confirmed it: data that went out but was answered with an
// error is a failed upload. The local file and the data connection are
// closed on every way out.
#pragma once

#include "net/ftp_client.h"

// errorText (260 bytes, may be null) receives the server's failing reply,
// or, where there is none, the recorded reason (foundation/result.h): a
// local file that cannot be opened or read, a connection that broke.
// 0 only when the server's final reply confirmed the transfer.
LResult LFtpUploadFile(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
                       char* errorText, bool resume);
// A download goes to a private temporary file beside localPath that replaces
// it only once the server closed the data connection (over TLS with its
// closing alert; a time-out or a reset fails it) and confirmed the transfer;
// more than maxBytes (as SIZE announced it or as the data came), or more than
// the disk has room for, stops it with the reason in errorText. A failed
// download leaves localPath as it was.
LResult LFtpDownloadFile(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
                         char* errorText, uint64_t maxBytes);
