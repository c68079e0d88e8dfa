// The failures users meet most, each carrying a message that names the file
// or server and the system's or the server's reason, not just "failed".
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "dictation/dct_container.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_save_audio.h"
#include "foundation/result.h"
#include "net/ftp_client.h"
#include "net/ftp_transfer.h"
#include "net/smtp_client.h"
#include "tests/dictation/dictation_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/net/mail_test_support.h"
#include "tests/support/test_support.h"

namespace {

using vd::nettest::RecordingTask;

struct Outcome {
    int status = -1;
    std::string message;  // what the user or the caller reads
    std::string subject;  // the file or server it must name
    std::string reason;   // the cause it must give
};

Outcome UploadMissingLocalFile() {
    vd::ftptest::PyFtpServer server;
    if (!server.Start()) return {};
    RecordingTask task;
    LFtpConnection connection;
    connection.timeouts.reply = 20000;
    if (LFtpLogOn(task, connection, server.Host().c_str(), server.user.c_str(), server.password.c_str(), false,
                  false) != kLDone)
        return {};
    const std::string local = vd::test::MakeTempDir("failures") + "/dictation 7.dct";
    char error[kLTextBufferSize];
    Outcome out;
    out.status = LFtpUploadFile(task, connection, "dictation_7.dct", local.c_str(), error, false);
    out.message = error;
    out.subject = local;
    out.reason = std::strerror(ENOENT);
    return out;
}

Outcome LoadUnreadableContainer() {
    const std::string path = vd::test::MakeTempDir("failures") + "/moved away.dct";
    RecordingTask task;
    LDctReadInfo info;
    LDctReader reader;
    LCopyToBuffer260(reader.path, path.c_str());
    reader.info = &info;
    LClearFailure();
    Outcome out;
    out.status = LDctLoadFile(task, reader);
    out.message = LFailureText();
    out.subject = path;
    out.reason = std::strerror(ENOENT);
    return out;
}

Outcome MailToRefusedRecipient() {
    vd::nettest::SmtpServer server;
    if (!server.Start(false, {"--reject-rcpt", "nobody@example.com"})) return {};
    LSmtpJob job;
    job.to = "nobody@example.com";
    job.from = "doctor@example.com";
    job.subject = "Dictation";
    job.body = "Please type this.";
    job.server = server.HostText();
    job.timeouts.connect = job.timeouts.reply = job.timeouts.ehloReply = 10000;
    RecordingTask task;
    Outcome out;
    out.status = LSmtpSendMail(task, job);
    out.message = task.AllMessages();
    out.subject = server.HostText();
    out.reason = "550 5.1.1";
    return out;
}

Outcome WriteWavToFullDisk() {
    LClearFailure();
    const std::string path = vd::test::MakeTempDir("full") + "/full.wav";
    Outcome out;
    {
        vd::test::FileSizeLimit full(0);
        LSoundSink sink = LCreateWavPcmSink(path.c_str(), 8000, 1, 16);
        std::vector<int32_t> block(256, 1234);
        sink->Write(block.data(), 256);
        out.status = sink->Failed() ? kLFailed : kLDone;
    }
    out.message = LFailureText();
    out.subject = path;
    out.reason = std::strerror(EFBIG);
    return out;
}

// Ten seconds of sox tone loaded into a dictation on a disk that fills part
// way: no file grows past 64 KiB here (writes beyond fail with EFBIG, as
// this process meets it) while the segment file needs 160,000 bytes, so it
// takes the first part and stops; the record, far smaller, is still taken.
Outcome LoadAudioOntoADiskThatFills() {
    vd::test::UseFreshDataFolder();
    const std::string tone = vd::test::MakeTempDir("failures") + "/tone.wav";
    if (vd::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", tone, "synth", "10", "sine", "440"})
            .exitCode != 0)
        return {};
    const LSoundSource source = LOpenWavSource(tone.c_str());
    LDictation d;
    if (!d.SetName("Ward round 7")) return {};
    RecordingTask task;
    Outcome out;
    {
        vd::test::FileSizeLimit limited(64 * 1024);
        out.status = LLoadDictationAudio(task, d, source);
    }
    out.message = task.AllMessages();
    out.subject = "Ward round 7";
    out.reason = std::strerror(EFBIG);
    return out;
}

TEST(FailureReasons, each_failure_names_its_file_or_server_and_the_reason) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "aiosmtpd");
    VD_REQUIRE_TOOLS("sox");
    const struct {
        const char* path;
        std::function<Outcome()> run;
    } cases[] = {
        {"FTP upload of a local file that cannot be opened", UploadMissingLocalFile},
        {"a container that cannot be read", LoadUnreadableContainer},
        {"an e-mail whose recipient the server refuses", MailToRefusedRecipient},
        {"a WAV written to a full disk", WriteWavToFullDisk},
        {"audio loaded into a dictation on a disk that fills part way", LoadAudioOntoADiskThatFills},
    };
    for (const auto& c : cases) {
        const Outcome out = c.run();
        EXPECT_EQ(out.status, kLFailed) << c.path;
        EXPECT_NE(out.message.find(out.subject), std::string::npos) << c.path << ": " << out.message;
        EXPECT_NE(out.message.find(out.reason), std::string::npos) << c.path << ": " << out.message;
    }
}

}  // namespace
