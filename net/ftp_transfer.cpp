#include "net/ftp_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/task_context.h"
#include "foundation/unique_fd.h"
#include "net/ftp_control.h"

namespace {

constexpr std::size_t kBlock = 1024;
// Uploads read and send in calls of this size.
constexpr std::size_t kUploadBuffer = 256 * 1024;
// The upload's status line moves in steps counted in these.
constexpr uint64_t kUploadStatusUnit = 1024;
using Clock = std::chrono::steady_clock;

// Ends an upload's data connection without a reset: bytes the server sent
// that were never read (TLS session tickets) would make close() send RST,
// and a server may then drop the end of the file still in its buffers.
void CloseUploadData(LSocket& data) {
    data.CloseAfterSending(10000);
}

// Ends a transfer that failed on our side: the data connection is closed
// and the server's reply to it read, so the control connection stays in
// step. The failure's recorded reason is kept.
LResult EndFailedTransfer(LTaskContext& task, LFtpConnection& c, LSocket& data) {
    const std::string reason = LFailureText();
    data.Close();
    int code = 0;
    LFtpFinalReply(task, c, &code);
    return LFailText(reason.c_str());
}

// A failure that left errorText empty (a local file that cannot be read, a
// connection that broke) tells the recorded reason there.
LResult WithReason(LResult result, char* errorText) {
    if (result == kLFailed && errorText != nullptr && errorText[0] == 0) LFtpCopyError(errorText, LFailureText());
    return result;
}

// A data connection and the transfer command on it: 0 when the server
// answered 1xx and the data may flow.
LResult BeginTransfer(LTaskContext& task, LFtpConnection& c, LSocket& data, const char* verb, const char* name,
                      char* errorText) {
    LResult result = LFtpOpenData(task, c, data);
    if (result != kLDone) return result;
    const std::string command = LFtpCommandText(verb, name);
    int code = 0;
    result = LFtpSendCommand(task, c, command.c_str(), c.timeouts.command);
    if (result == kLDone) result = LFtpReadTransferReply(task, c, command.c_str(), &code, errorText);
    if (result != kLDone) data.Close();
    return result;
}

// TLS on the data connection of a TLS control connection; on failure the
// transfer's final reply is read so the control connection stays in step.
LResult SecureData(LTaskContext& task, LFtpConnection& c, LSocket& data, char* errorText) {
    if (!c.socket.IsTls()) return kLDone;
    const LResult result = data.StartTlsTimed(task);
    if (result == kLFailed) {
        LFtpCopyError(errorText, "The secure data connection could not be set up.");
        return EndFailedTransfer(task, c, data);
    }
    if (result != kLDone) {
        data.Close();
        int code = 0;
        LFtpFinalReply(task, c, &code);
    }
    return result;
}

// A cancelled upload: the data connection is closed and "ABOR" keeps the
// control connection in step. 1 when the server confirmed the abort.
LResult CancelUpload(LFtpConnection& connection, char* errorText, LSocket& data) {
    data.Close();
    LDefaultTaskContext plain;
    int code = 0;
    LFtpSendCommand(plain, connection, "ABOR\r\n", connection.timeouts.command);
    std::string text;
    if (LFtpReadReplyLines(plain, connection, &code, &text, connection.timeouts.abortReply, nullptr) == kLDone) {
        if (code == LFtpReply::kClosingDataConnection || code == LFtpReply::kConnectionClosedTransferAborted) {
            // The ABOR reply may follow the transfer's own.
            LFtpReadReplyLines(plain, connection, &code, nullptr, connection.timeouts.abortReply, nullptr);
            return kLCancelled;
        }
        char line[kLTextBufferSize];
        LFormatToBuffer(line, "%d %s", code, text.c_str());
        LFtpCopyError(errorText, line);
        if (code == LFtpReply::kCantOpenDataConnection)
            LFtpReadReplyLines(plain, connection, &code, nullptr, connection.timeouts.reply, nullptr);
        return LFailF("The FTP server \"%s\" did not confirm the cancelled upload: %s", connection.socket.PeerName(),
                      line);
    }
    return kLFailed;
}

}  // namespace

namespace {

LResult Upload(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
               char* errorText, bool resume) {
    char fileName[kLTextBufferSize];
    LPathGetFileName(fileName, localPath);
    task.SetStatusText("Uploading file...", 0);
    task.SetStatusText(fileName, 1);
    if (LFtpHasLineBreak(remoteName)) return LFtpLineBreakFailure();
    const LUniqueFd file(LOpenRegularFileForReading(localPath));
    if (!file) return LFailErrno("Cannot open", localPath);
    const int fd = file.Get();
    struct stat info = {};
    if (fstat(fd, &info) != 0) return LFailErrno("Cannot read the size of", localPath);
    const uint64_t size = static_cast<uint64_t>(info.st_size);

    uint64_t offset = 0;
    if (resume) {
        uint64_t remote = 0;
        const int asked = LFtpGetRemoteSize(task, connection, remoteName, &remote);
        if (asked == kLCancelled) return kLCancelled;
        if (asked != kLDone) {
            resume = false;  // nothing known about the remote file: send it whole
        } else if (remote >= size) {
            return kLDone;  // nothing left to send
        } else {
            offset = remote;
        }
    }
    LResult result = LFtpPrepareData(task, connection, "TYPE I\r\n");
    if (result != kLDone) return result;
    LSocket data;
    result = BeginTransfer(task, connection, data, resume ? "APPE" : "STOR", remoteName, errorText);
    if (result == kLFailed && resume) {
        // The server would not append: the whole file goes with STOR.
        resume = false;
        offset = 0;
        result = BeginTransfer(task, connection, data, "STOR", remoteName, errorText);
    }
    if (result != kLDone) return result;
    result = SecureData(task, connection, data, errorText);
    if (result != kLDone) return result;
    int code = 0;
    if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return LFailErrno("Cannot move past the part already sent in", localPath);
    // The file is read and sent in large calls; the status line still
    // follows the file in units of kUploadStatusUnit: after the first unit,
    // then each time more than a hundredth of the units has gone (after
    // every unit of a file of at most 99). A send never crosses the unit
    // after which the status shows.
    const uint64_t units = size / kUploadStatusUnit + (size % kUploadStatusUnit ? 1 : 0);
    const uint64_t unitsPerStatus = units <= 99 ? 1 : units / 100 + 1;
    uint64_t statusUnit = 1;  // the status shows once this unit has gone
    uint64_t done = 0;        // bytes of this transfer sent
    bool repliesPending = false;
    auto lastKeepAlive = Clock::now();
    LTransferFloor floor(connection.timeouts.floor);
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kUploadBuffer);
    auto showStatus = [&] {
        statusUnit += unitsPerStatus;
        if (size == 0) return;
        double percent = 100.0 * static_cast<double>(offset + done) / static_cast<double>(size);
        if (percent > 100.0) percent = 100.0;
        task.SetStatusTextF(1, "%s: %2.0f%%", remoteName, percent);
        task.SetProgress(percent / 100.0);
    };
    if (size > 0) task.SetProgress(static_cast<double>(offset) / static_cast<double>(size));
    for (;;) {
        const ssize_t got = read(fd, buffer.get(), kUploadBuffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            LFailErrno("Cannot read", localPath);
            return EndFailedTransfer(task, connection, data);
        }
        if (got == 0) {
            // A last unit cut short by the end of the file counts as a unit.
            if (done % kUploadStatusUnit != 0 && (done - 1) / kUploadStatusUnit + 1 == statusUnit) showStatus();
            break;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            if (Clock::now() - lastKeepAlive >= std::chrono::milliseconds(connection.timeouts.keepAlive)) {
                lastKeepAlive = Clock::now();
                if (LFtpSendCommand(task, connection, "NOOP\r\n", connection.timeouts.command) == kLDone) {
                    int noop = 0;
                    if (LFtpReadReplyLines(task, connection, &noop, nullptr, connection.timeouts.keepAliveReply,
                                           nullptr) != kLDone)
                        repliesPending = true;
                }
            }
            const uint64_t toStatus = statusUnit * kUploadStatusUnit - done;
            const std::size_t piece =
                static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(got) - at, toStatus));
            result = data.SendAll(task, buffer.get() + at, piece, connection.timeouts.uploadBlock, &floor);
            if (result == kLCancelled) return CancelUpload(connection, errorText, data);
            if (result != kLDone) return EndFailedTransfer(task, connection, data);
            at += piece;
            done += piece;
            if (done == statusUnit * kUploadStatusUnit) showStatus();
        }
    }
    CloseUploadData(data);

    std::string text;
    if (repliesPending) {
        // The transfer's reply and the keep-alive replies ("200") come in
        // some order: the last reply that is not a keep-alive one is final.
        int last = 0;
        std::string lastText;
        for (int n = 0; n < 16; ++n) {
            int next = 0;
            std::string nextText;
            const int read = LFtpReadReplyLines(task, connection, &next, &nextText, 10000, nullptr);
            if (read == kLCancelled) return kLCancelled;
            if (read != kLDone) break;
            if (next != LFtpReply::kCommandOkay) {
                last = next;
                lastText = nextText;
            }
        }
        code = last;
        text = lastText;
    } else {
        result = LFtpFinalReply(task, connection, &code, &text);
        if (result == kLCancelled) return kLCancelled;
        if (result != kLDone) {
            LFtpCopyError(errorText, "The server did not confirm the upload.");
            LDebugLog::Program().WriteF("Error uploading to server: no final reply for \"%s\"", remoteName);
            return kLFailed;
        }
    }
    // The data went out, but only the server's final reply says it was stored.
    if (!LFtpIsCompletion(code)) {
        char line[kLTextBufferSize];
        LFormatToBuffer(line, "%d %s", code, text.c_str());
        LFtpCopyError(errorText, line);
        LDebugLog::Program().WriteF("Error uploading to server: %s", line);
        return LFailF("The FTP server \"%s\" did not store \"%s\": %s", connection.socket.PeerName(), remoteName, line);
    }
    if (LFtpReadFeatures(task, connection) == kLDone && (connection.features & kLFtpHasMfmt)) {
        std::tm utc{};
        const std::time_t modified = info.st_mtime;
        if (gmtime_r(&modified, &utc) != nullptr) {
            char mfmt[kLTextBufferSize + 32];
            LFormatToBufferN(mfmt, sizeof mfmt, "MFMT %04d%02d%02d%02d%02d%02d %s\r\n", utc.tm_year + 1900,
                             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, remoteName);
            int ignored = 0;
            LFtpSimpleCommand(task, connection, mfmt, &ignored);
        }
    }
    return kLDone;
}

LResult Download(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
                 char* errorText, uint64_t maxBytes) {
    task.SetStatusText("Preparing for download...", 0);
    if (LFtpHasLineBreak(remoteName)) return LFtpLineBreakFailure();
    uint64_t size = 0;
    const int asked = LFtpGetRemoteSize(task, connection, remoteName, &size);
    if (asked == kLCancelled) return kLCancelled;
    // The data goes to a private temporary file that replaces localPath only
    // once the server confirmed the whole transfer.
    LDownloadFile file;
    if (!file.Begin(localPath, maxBytes, asked == kLDone && size > 0 ? size : UINT64_MAX)) {
        LFtpCopyError(errorText, file.Result().Text());
        LDebugLog::Program().WriteF("Error downloading from server: %s", file.Result().Text());
        return file.Result().Raise();
    }
    LResult result = LFtpPrepareData(task, connection, "TYPE I\r\n");
    if (result != kLDone) return result;
    LSocket data;
    result = BeginTransfer(task, connection, data, "RETR", remoteName, errorText);
    if (result == kLDone) result = SecureData(task, connection, data, errorText);
    if (result != kLDone) return result;
    int code = 0;
    task.SetStatusText("Downloading file...", 0);
    uint64_t received = 0;
    LTransferFloor floor(connection.timeouts.floor);
    // Only the server decides when the data ends: what SIZE announced (else
    // the cap) sets how long it may take.
    const LTransferDeadline deadline(connection.timeouts.floor, asked == kLDone ? size : maxBytes);
    for (;;) {
        char block[kBlock];
        std::size_t got = 0;
        bool ended = false;
        result = data.Recv(task, block, sizeof block, &got, deadline.Wait(connection.timeouts.downloadBlock), &ended);
        if (result != kLCancelled && deadline.Passed()) {
            deadline.Failed(connection.socket.PeerName(), remoteName);
            return EndFailedTransfer(task, connection, data);
        }
        if (result == kLCancelled) {
            data.Close();
            LDefaultTaskContext plain;
            LFtpSendCommand(plain, connection, "ABOR\r\n", connection.timeouts.abortReply);
            LFtpReadReplyLines(plain, connection, &code, nullptr, connection.timeouts.abortReply, nullptr);
            LFtpReadReplyLines(plain, connection, &code, nullptr, connection.timeouts.abortReply, nullptr);
            return kLCancelled;
        }
        if (result != kLDone) {
            // The data ends only where the server closes the data connection; a
            // read that timed out or broke off leaves the file cut short, even
            // when the server then calls the transfer complete.
            if (ended) break;
            LFailF("The FTP server \"%s\" stopped sending \"%s\": %s", connection.socket.PeerName(), remoteName,
                   LFailureText());
            return EndFailedTransfer(task, connection, data);
        }
        if (!floor.Moved(got)) {
            floor.Failed(connection.socket.PeerName());
            return EndFailedTransfer(task, connection, data);
        }
        if (!file.Write(block, got)) {
            LFtpCopyError(errorText, file.Result().Text());
            LDebugLog::Program().WriteF("Error downloading from server: %s", file.Result().Text());
            file.Result().Raise();
            return EndFailedTransfer(task, connection, data);
        }
        received += got;
        if (size > 0) {
            double percent = 100.0 * static_cast<double>(received) / static_cast<double>(size);
            if (percent > 100.0) percent = 100.0;
            task.SetStatusTextF(1, "%s: %2.0f%%", remoteName, percent);
            task.SetProgress(percent / 100.0);
        }
    }
    data.Close();
    std::string text;
    result = LFtpFinalReply(task, connection, &code, &text);
    if (result != kLDone) return result;
    if (code < 200 || code > 399) {
        char line[kLTextBufferSize];
        LFormatToBuffer(line, "%d %s", code, text.c_str());
        LFtpCopyError(errorText, line);
        return LFailF("The FTP server \"%s\" did not send \"%s\": %s", connection.socket.PeerName(), remoteName, line);
    }
    if (!file.Commit()) {
        LFtpCopyError(errorText, file.Result().Text());
        return file.Result().Raise();
    }
    return kLDone;
}

}  // namespace

LResult LFtpUploadFile(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
                       char* errorText, bool resume) {
    LFtpCopyError(errorText, "");
    LClearFailure();
    return WithReason(Upload(task, connection, remoteName, localPath, errorText, resume), errorText);
}

LResult LFtpDownloadFile(LTaskContext& task, LFtpConnection& connection, const char* remoteName, const char* localPath,
                         char* errorText, uint64_t maxBytes) {
    LFtpCopyError(errorText, "");
    LClearFailure();
    return WithReason(Download(task, connection, remoteName, localPath, errorText, maxBytes), errorText);
}
