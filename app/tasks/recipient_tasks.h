// The progress tasks of the recipient settings and the FTP Explorer: the FTP
// upload test, the e-mail test message, the hosted-server connection test,
// one FTP download and the FTP connect and log-on. Each runs its network
// routine (net/) behind a progress dialog titled after the operation, with
// the dialog as the routine's task context; the routine reports its own
// failures there.
//
// The caller fills the input record, runs the task over its window
// (LProgressDialog::Run), reads Result() (0 done, 1 cancelled, 2 failed;
// kLFailed when the window could not open) and keeps the record alive
// during Run. Main thread only.
#pragma once

#include <cstdint>

#include "app/tasks/dictation_task.h"
#include "foundation/result.h"
#include "net/email_delivery.h"
#include "net/ftp_client.h"
#include "net/ftp_server_check.h"
#include "net/hosted_server_setup.h"

// One download over a logged-on connection (net/ftp_transfer.h).
struct LFtpDownloadRequest {
    LFtpConnection* connection = nullptr;
    char remoteName[kLTextBufferSize] = {};
    char localPath[kLTextBufferSize] = {};
    // Out: the server's failing reply or the local reason.
    char errorText[kLTextBufferSize] = {};
    // Larger files are refused.
    std::uint64_t maxBytes = UINT64_MAX;
};
LResult LRunFtpDownload(LTaskContext& context, LFtpDownloadRequest& request);

using LFtpUploadTestTask = LTitledDictationTask<LFtpTestResult, LFtpUploadTest, "FTP Connection Test">;

using LEmailTestTask = LTitledDictationTask<LEmailMessage, LSendEmailMessage, "Sending Email">;

using LDelegateTestTask =
    LTitledDictationTask<LDelegateConnectionTest, LDelegateTestConnection, "Vantrel Delegate Connection Test">;

using LFtpDownloadTask = LTitledDictationTask<LFtpDownloadRequest, LRunFtpDownload, "FTP Download">;

using LFtpConnectTask = LTitledDictationTask<LFtpLogonSettings, LFtpConnectAndLogOn, "FTP Connect">;
