/*
 * Passes an FTP download request's fields to LFtpDownloadFile as a progress task body.
 */
#include "app/tasks/recipient_tasks.h"

#include "net/ftp_transfer.h"

LResult LRunFtpDownload(LTaskContext& context, LFtpDownloadRequest& request) {
    // Fails with errorText left untouched.
    if (!request.connection) return kLFailed;
    return LFtpDownloadFile(context, *request.connection, request.remoteName, request.localPath, request.errorText,
                            request.maxBytes);
}
