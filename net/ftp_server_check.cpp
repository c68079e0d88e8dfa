/*
 * Runs the FTP server test for the recipient settings, one step after another on a single
 * connection. LFtpTestServer resolves the host, logs on, changes to the folder if one is set,
 * reads the current folder and lists it. Each step marks itself 2 when it passes or 1 when it
 * fails, and adds a line to the report. LFtpUploadTest first runs that test, then uploads a small
 * temporary file as "_ftptest" and deletes it. A failure stops at its step and sets the result's
 * number; a cancellation returns at once and leaves the current step at 0.
 */
#include "net/ftp_server_check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "net/ftp_control.h"
#include "net/ftp_transfer.h"

namespace {

// A step that failed: its state, the overall result and the report's line.
LResult StepFailed(LFtpTestResult& result, int step, int number, const char* text) {
    // The text goes into the report exactly as given, so only the current-folder message carries
    // its own CRLF.
    result.result = number;
    result.steps[step] = 1;
    result.report.Append(text);
    return kLFailed;
}

}  // namespace

// The connection takes the test's timeouts before any network call is made.
LResult LFtpTestServer(LTaskContext& task, LFtpConnection& connection, LFtpTestResult& result) {
    connection.timeouts = result.timeouts;
    result.report.Clear();
    task.SetProgress(0.01);
    task.SetStatusText("Testing FTP...", 0);
    task.SetProgress(0.1);
    task.SetStatusText("Testing Server...", 1);
    char name[kLTextBufferSize];
    // The default port passed is 990 only when TLS and implicit TLS are both set, otherwise 21.
    const uint16_t port = LSplitHostPort(result.host, name, result.useTls && result.implicitTls ? 990 : 21);
    LHostAddressList list;
    LResolveHost(list, name);
    // A port of 0 is reported the same way as a host name that did not resolve.
    if (list.count == 0 || port == 0) {
        result.result = 2;
        result.steps[LFtpTestResult::kConnect] = 1;
        result.report.FormatAppend("Unable to connect to server \"%s\".", result.host);
        return LFailF("The FTP server \"%s\" could not be found: the name could not be resolved.", result.host);
    }
    result.steps[LFtpTestResult::kConnect] = 2;
    result.report.FormatAppend("Server \"%s\" is OK.\r\n", result.host);
    task.SetProgress(0.2);
    task.SetStatusText("Logon...", 1);
    int status =
        LFtpLogOn(task, connection, result.host, result.user, result.password, result.useTls, result.implicitTls);
    // A cancelled log-on returns before the step is marked, so kLogOn stays 0.
    if (status == kLCancelled) return kLCancelled;
    if (status != kLDone) {
        result.result = 3;
        result.steps[LFtpTestResult::kLogOn] = 1;
        result.report.FormatAppend("Unable to logon with username \"%s\" or entered password.", result.user);
        // The server's own failure text is added only when the connection recorded one.
        if (connection.failureTold) result.report.FormatAppend("\r\n%s", LFailureText());
        return kLFailed;
    }
    result.steps[LFtpTestResult::kLogOn] = 2;
    result.report.Append("Logon details are OK.\r\n");
    task.SetProgress(0.3);
    // With no folder set, this step is skipped and kChangeFolder stays 0.
    if (result.folder[0]) {
        task.SetStatusText("Change directory...", 1);
        if (!LFtpChangeDir(connection, result.folder)) {
            result.result = 4;
            result.steps[LFtpTestResult::kChangeFolder] = 1;
            result.report.FormatAppend("Unable to change to the directory \"%s\".", result.folder);
            return kLFailed;
        }
        result.steps[LFtpTestResult::kChangeFolder] = 2;
        result.report.Append("Directory changed OK.\r\n");
    }
    task.SetProgress(0.4);
    task.SetStatusText("Get directory...", 1);
    if (!LFtpGetCurrentDir(connection, result.currentFolder)) {
        return StepFailed(result, LFtpTestResult::kCurrentFolder, 5, "Unable to get the current directory.\r\n");
    }
    result.steps[LFtpTestResult::kCurrentFolder] = 2;
    result.report.FormatAppend("Current directory is: %s\r\n", result.currentFolder);
    task.SetProgress(0.5);
    task.SetStatusText("Get listing...", 1);
    result.report.Append("Contains:");
    LVector<LFtpListEntry> entries;
    // A failed listing does not stop the test: whatever entries arrived are still shown.
    status = LFtpListDirectory(entries, task, connection, "*");
    if (status == kLCancelled) return kLCancelled;
    int shown = 0;
    for (std::size_t i = 0; i < entries.GetCount(); ++i) {
        LFtpListEntry& entry = entries[i];
        // The "." and ".." entries are skipped and do not count toward the limit.
        if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
        // At most 20 names are shown. Reaching a 21st name adds "[More...]" to files and ends the
        // loop.
        if (shown == 20) {
            result.files.Add("[More...]");
            result.report.Append(" [More...]");
            break;
        }
        bool folder = entry.isFolder || entry.isLink;
        // When an entry has neither a type fact nor a date, the server is asked about that name.
        // Links count as folders either way.
        if (!entry.hasType && !entry.hasDate) {
            int type = kLFtpEntryUnknown;
            if (LFtpGetEntryType(task, connection, entry.name, &type) == kLCancelled) return kLCancelled;
            folder = type == kLFtpEntryFolder || type == kLFtpEntryLink;
        }
        (folder ? result.folders : result.files).Add(entry.name);
        result.report.FormatAppend(" %s", entry.name);
        ++shown;
    }
    if (shown == 0) result.report.Append(" [no files]");
    result.report.Append("\r\n");
    result.steps[LFtpTestResult::kListing] = status == kLDone ? kLFailed : kLCancelled;
    if (status != kLDone)
        result.report.Append(
            "Passive Connection Failed!\r\nSee the help page \"Sending by FTP\" about passive mode and firewalls.\r\n");
    // The test succeeds even when the listing failed; only the report and the listing step record
    // that failure.
    result.result = 1;
    return kLDone;
}

LResult LFtpUploadTest(LTaskContext& task, LFtpTestResult& result) {
    LFtpConnection connection;
    // The upload test uses its own connection. Any result other than done from the server test is
    // returned unchanged.
    const LResult tested = LFtpTestServer(task, connection, result);
    if (tested != kLDone) return tested;
    task.SetProgress(0.8);
    task.SetStatusText("Upload test...", 1);
    char caches[kLTextBufferSize];
    LGetCachesFolder(caches);
    char path[kLTextBufferSize];
    // mkstemp replaces the six X's to create a unique file in the caches folder.
    LFormatToBuffer(path, "%s/0XXXXXX", caches);
    LUniqueFd file(mkstemp(path));
    int status = kLFailed;
    if (!file) {
        LFailErrno("Cannot create a test file in", caches);
    } else {
        const bool written = LWriteAll(file.Get(), "Test", 4);
        if (!written) LFailErrno("Cannot write", path);
        // The descriptor is closed before the upload, which opens the file again by its path.
        file.Reset();
        char error[kLTextBufferSize];
        // Resume is off, so the whole file is sent with STOR.
        if (written) status = LFtpUploadFile(task, connection, "_ftptest", path, error, false);
        // The local file is removed whatever the upload returned.
        unlink(path);
    }
    if (status == kLCancelled) return kLCancelled;
    if (status != kLDone) {
        // A test file that could not be created or written also ends here, with number 6.
        return StepFailed(result, LFtpTestResult::kUpload, 6, " Unable to upload to the server.");
    }
    result.steps[LFtpTestResult::kUpload] = 2;
    result.report.Append("File uploaded OK.\r\n");
    task.SetProgress(0.9);
    task.SetStatusText("Deleting file...", 1);
    int code = 0;
    // Deletes the same fixed name the upload used.
    status = LFtpSimpleCommand(task, connection, "DELE _ftptest\r\n", &code);
    if (status == kLCancelled) return kLCancelled;
    if (status != kLDone) {
        return StepFailed(result, LFtpTestResult::kDelete, 7, "Unable to delete from server.");
    }
    result.steps[LFtpTestResult::kDelete] = 2;
    result.report.Append("File deleted OK.\r\n");
    task.SetProgress(1.0);
    return kLDone;
}
