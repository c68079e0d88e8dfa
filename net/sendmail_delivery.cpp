/*
 * Sends a message through a local sendmail-style program. The argument vector is built, the child
 * is started with a pipe for its input and its output discarded, the pipe is made non-blocking,
 * and LMimeWriteMessage writes into it through LPipeSink. The send succeeds only when the whole
 * message is written, the input is closed, and the child exits with status 0 within the time
 * limit. On a write failure or cancel, the child is killed and reaped. The two exported writers
 * fix the LF line end and the pipe time-out for callers that compose parts themselves.
 */
#include "net/sendmail_delivery.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "foundation/child_process.h"
#include "foundation/poll_set.h"
#include "foundation/task_context.h"
#include "net/mime_message.h"
#include "net/tcp_socket.h"
#include "net/wait_deadline.h"

namespace {

constexpr const char* kLineEnd = "\n";
// The longest wait for the pipe to take more, applied to each piece.
constexpr uint32_t kPipeTimeoutMs = 60000;
// How long a child holding a complete message may take to exit.
constexpr uint32_t kExitTimeoutMs = 120000;
constexpr std::size_t kPipePiece = 4096;  // PIPE_BUF: a piece fits once the pipe is writable

// The tool's standard input, written in pieces while the task is asked
// whether to stop.
class LPipeSink : public LMimeSink {
public:
    explicit LPipeSink(int fd)
        : m_fd(fd) {}
    LResult Write(LTaskContext& task, const char* data, std::size_t n, uint32_t timeoutMs) override {
        // Each piece first waits until the pipe is writable, bounded by timeoutMs and the task's
        // cancel, and is then written.
        while (n > 0) {
            const LResult waited = LWaitWritable(task, m_fd, timeoutMs);
            if (waited != kLDone) return waited;
            const std::size_t piece = n < kPipePiece ? n : kPipePiece;
            if (!LWriteAllNoSigpipe(m_fd, data, piece)) {
                // Remembered so the caller can tell the user the tool stopped reading, once it has
                // been killed.
                m_broken = true;
                return LFailErrno("Cannot write the email to the \"sendmail\" tool", nullptr);
            }
            data += piece;
            n -= piece;
        }
        return kLDone;
    }
    bool Broken() const { return m_broken; }

private:
    int m_fd;
    bool m_broken = false;
};

}  // namespace

LResult LSendmailWriteBase64(LTaskContext& task, LMimeSink& pipe, const void* data, std::size_t n) {
    return LMimeWriteBase64(task, pipe, data, n, kLineEnd, kPipeTimeoutMs);
}

LResult LSendmailWriteAttachment(LTaskContext& task, LMimeSink& pipe, const char* path, double start, double span) {
    return LMimeWriteAttachment(task, pipe, path, start, span, kLineEnd, kPipeTimeoutMs);
}

LResult LSendmailSendMail(LTaskContext& task, const LSendmailRecord& record) {
    task.SetStatusText("Sending Email", 0);
    task.SetStatusText(record.to.c_str(), 1);
    // Checked before the child is started, as are the attachments, so a refusal leaves no process
    // to clean up.
    if (record.to.empty()) return task.ReportFailure("No recipients listed to receive email.");
    const LResult checked = LMimeCheckAttachments(task, record.attachments);
    if (checked != kLDone) return checked;

    LArgv argv{record.program.empty() ? std::string("sendmail") : record.program};
    // The sender is passed as its own argument, with control characters made blanks.
    if (!record.from.empty()) {
        argv.push_back("-f");
        argv.push_back(LMimeHeaderText(record.from.c_str()));
    }
    // -oi keeps a line holding a lone '.' from ending the input, since this sink, unlike the SMTP
    // one, doubles no dots. -t takes the recipients from the headers.
    argv.push_back("-oi");
    argv.push_back("-t");
    LChildProcess child;
    LChildOptions options;
    options.in = LChildStream::kPipe;
    options.out = LChildStream::kNull;
    if (!child.Start(argv, options))
        return task.ReportFailure("Unable to run the unix \"sendmail\" tool to send the email. We suggest you try "
                                  "selecting the SMTP email option using Email Settings.");
    const int in = child.InputFd();
    const int flags = fcntl(in, F_GETFL);
    // The pipe is made non-blocking so a write never stalls past LPipeSink's wait. If that fails,
    // the child is killed and reaped before returning.
    if (flags < 0 || fcntl(in, F_SETFL, flags | O_NONBLOCK) != 0) {
        kill(child.Pid(), SIGKILL);
        child.Wait(nullptr, kLNoTimeLimit);
        return task.ReportFailure("Unable to run the unix \"sendmail\" tool to send the email.");
    }

    LMimeMessage message;
    // Copies only the shared content fields from the record; program is not part of the message.
    static_cast<LMailContent&>(message) = record;
    message.lineEnd = kLineEnd;
    // Every attachment goes out as application/octet-stream.
    message.typedAttachments = false;
    LMimeTimeouts times;
    times.header = kPipeTimeoutMs;
    times.body = kPipeTimeoutMs;
    LPipeSink sink(in);
    const LResult written = LMimeWriteMessage(task, sink, message, times);
    if (written != kLDone) {
        // The end of its input would make the tool send what it has.
        kill(child.Pid(), SIGKILL);
        child.CloseInput();
        child.Wait(nullptr, kLNoTimeLimit);
        // Only a failed write to the pipe gets this extra message; a cancel or a wait time-out
        // returns its result alone.
        if (sink.Broken())
            task.ReportMessageF("The unix \"sendmail\" tool stopped taking the email (%s). Nothing was sent.",
                                child.ProgramPath().c_str());
        return written;
    }
    child.CloseInput();
    // The whole message is with the tool now: a cancel could no longer stop
    // it, so its answer is waited for (bounded) to report the truth.
    const int waited = child.Wait(nullptr, kExitTimeoutMs);
    // Past the time limit the outcome is unknown, so the user is told the email may not have gone.
    if (waited != kLDone)
        return task.ReportFailure(
            "The unix \"sendmail\" tool did not finish in time; the email may not have been sent.");
    if (child.ExitCode() != 0) {
        // A non-zero exit code that came with a terminating signal is reported as that signal;
        // otherwise the exit status is reported.
        if (child.TermSignal() != 0)
            return task.ReportFailureF(
                "The unix \"sendmail\" tool was ended by signal %d; the email may not have been sent.",
                child.TermSignal());
        return task.ReportFailureF("The unix \"sendmail\" tool could not send the email (exit status %d).",
                                   child.ExitCode());
    }
    return kLDone;
}
