#include "dictation/sending/send_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictation/data_folders.h"
#include "dictation/dictation_list.h"
#include "dictation/dictation_name_format.h"
#include "dictation/dictation_record.h"
#include "dictation/dictation_settings.h"
#include "dictation/sending/hosted_server_jobs.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/sendable_file_builder.h"
#include "foundation/byte_order.h"
#include "foundation/child_process.h"
#include "foundation/command_line.h"
#include "foundation/debug_log.h"
#include "foundation/file_lock.h"
#include "foundation/file_ops.h"
#include "foundation/find_file.h"
#include "foundation/ini_file.h"
#include "foundation/main_thread_handoff.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/template_expand.h"
#include "foundation/text_scan.h"
#include "foundation/unicode.h"
#include "foundation/user_settings.h"
#include "net/email_delivery.h"
#include "net/hosted_server_client.h"
#include "net/email_settings.h"
#include "net/ftp_client.h"
#include "net/ftp_transfer.h"
#include "net/smtp_client.h"
#include "net/wait_deadline.h"

namespace {

// The bytes of one part of a split e-mail for a part size in megabytes (0: no
// split).
uint64_t ChunkSize(double megabytes) {
    if (!(megabytes > 0.0) || megabytes > 1e6) return 0;
    const uint64_t bytes = static_cast<uint64_t>(megabytes * 1024.0 * 1024.0);
    if (bytes < 815) return 0;
    const uint64_t chunk = static_cast<uint64_t>(static_cast<double>(bytes - 814) / 1.37);
    return chunk < 1025 ? 0 : chunk;
}

// Where the typist's player can be had, named at the end of the e-mail body.
constexpr const char* kScribeDownloadAddress = "https://www.korvanesoftware.com/scribe";

std::string StatusTextOf(const LDictation& d) {
    return std::string(d.header.statusText, strnlen(d.header.statusText, sizeof d.header.statusText));
}

void SetStatus(LDictation& d, const char* text) {
    LCopyToBufferN(d.header.statusText, sizeof d.header.statusText, text);
    d.Save();
}

// The peer has the dictation: the mark goes first, so a kill from here on
// never delivers it again (see LSendMarkDelivered), then the status text.
void Delivered(LDictation& d, const char* statusText) {
    LSendMarkDelivered(d, statusText);
    SetStatus(d, statusText);
}

void StatusPattern(char (&pattern)[kLTextBufferSize], int32_t userId) {
    LFormatToBuffer(pattern, "s%.7d-*.sta", userId);
}

// ---- E-mail --------------------------------------------------------------------------------

LResult SendByEmail(LTaskContext& task, LDictation& d, const char* key, LSendFileRequest& request) {
    char to[kLTextBufferSize], senderName[kLTextBufferSize], replyTo[kLTextBufferSize];
    kLRecipientEmailTo.At(key).Read(to);
    kLUserName.Read(senderName);
    LSendReplyAddress(replyTo);
    const bool encrypted = kLEncryptionEnabled.On();

    const uint64_t chunk = ChunkSize(kLRecipientAutoSplitSize.At(key).Read());
    struct stat info = {};
    const uint64_t fileSize = stat(request.outputPath, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    const bool split = kLRecipientAutoSplit.At(key).On() && chunk != 0 && fileSize > chunk;

    LEmailMessage message;
    std::vector<std::string> parts;
    uint32_t partCount = 0;
    LResult result = kLDone;
    if (split) {
        partCount = static_cast<uint32_t>(fileSize / chunk + 1);
        for (uint32_t i = 0; i < partCount; ++i) {
            LSendFileRequest part;
            std::memcpy(part.recipientKey, request.recipientKey, sizeof part.recipientKey);
            std::memcpy(part.baseName, request.baseName, sizeof part.baseName);
            part.dictation = &d;
            part.partIndex = i;
            part.partCount = partCount;
            result = LMakeSendFile(task, part);
            if (result != kLDone) break;
            parts.push_back(part.outputPath);
            d.WriteSplitSegments(part.fileNumberUsed);
        }
        if (result != kLDone) {
            // A dictation is sent whole or not at all.
            for (const std::string& path : parts)
                unlink(path.c_str());
            if (result == kLFailed)
                task.ReportMessageF("The dictation \"%s\" could not be split into its %u parts; nothing was sent.",
                                    d.header.name, partCount);
            return result;
        }
        message.attachments = parts;
    } else {
        message.attachments.push_back(request.outputPath);
    }

    LStringLongTemplate<char> body;
    body.Format("File: %s\r\nFrom: %s\r\nEmail: %s\r\n\r\n %s \r\n Please open the attached file to load the file into "
                "Vantrel Scribe.\r\n\r\nYou must have Vantrel Scribe installed to open the file. Vantrel Scribe can be "
                "downloaded free at %s.",
                request.partName, senderName, replyTo, encrypted ? "This file is encrypted." : "",
                kScribeDownloadAddress);
    char subjectFormat[1024];
    kLRecipientEmailSubject.At(key).Read(subjectFormat);
    std::string subjectTemplate = subjectFormat;
    if (partCount >= 2) subjectTemplate += " [1 - " + std::to_string(partCount) + "]";
    char subject[1024];
    LDictationExpandNameFormat(subject, sizeof subject, subjectTemplate.c_str(), d);

    task.SetStatusText("Sending Dictation to Email...", 0);
    LEmailSetDefaults();
    message.to = to;
    message.from = replyTo;
    message.subject = subject;
    message.body = body.c_str();
    // The SMTP client says so the moment a server has the message (by
    // direct delivery, each address's server); the other ways only by their
    // result. One delivery, one mark and one row, at the first acceptance.
    bool marked = false;
    message.accepted = [&d, &marked](const LSmtpAcceptance& now) {
        LSendRecordAddresses(d, now.reached, now.missed);
        if (!marked) LSendMarkDelivered(d, "Emailed");
        marked = true;
    };
    result = LSendEmailMessage(task, message);
    for (const std::string& path : parts)
        unlink(path.c_str());
    // The addresses missed stay kept until their telling has reached the
    // person (the outbox worker forgets them then): a run that ends first
    // leaves them for the next start to tell.
    if (result == kLDone) {
        if (marked)
            SetStatus(d, "Emailed");
        else
            Delivered(d, "Emailed");
    } else if (message.handedToMailProgram) {
        // Only composed: the user still has to send it.
        SetStatus(d, kLEmailComposedStatusText);
    }
    return result;
}

// ---- Reading status files ---------------------------------------------------------------

std::atomic<uint32_t> sStatusFileMs{LStatusReadLimits{}.fileMs};
std::atomic<uint32_t> sStatusReadMs{LStatusReadLimits{}.readMs};
std::atomic<uint32_t> sStatusListingMs{LStatusReadLimits{}.listingMs};

// The task within a time limit: cancelled once the limit has passed, and no
// wait runs past it, so every step of an FTP conversation (a reply, a
// listing, a download's data) ends within one wait slice of the limit
// whatever the peer does. Reports go to the task unchanged.
class TimeBoundTask : public LForwardingTaskContext {
public:
    TimeBoundTask(LTaskContext& inner, uint32_t limitMs)
        : LForwardingTaskContext(inner),
          m_limitMs(limitMs),
          m_end(limitMs) {}

    bool Passed() const { return m_end.Expired(); }
    uint32_t LimitSeconds() const { return (m_limitMs + 500) / 1000; }

    bool IsCancelled() override { return m_end.Expired() || Inner().IsCancelled(); }
    // A sleep or a wait that the limit ended ends as a cancel does.
    LResult Sleep(uint32_t ms) override {
        const LResult result = Inner().Sleep(Cut(ms));
        return result == kLDone && Passed() ? kLCancelled : result;
    }
    LResult WaitSignal(LSignalObject& signal, uint32_t ms) override {
        return Ended(Inner().WaitSignal(signal, Cut(ms)));
    }
    LResult WaitPollSet(LPollSet& set, uint32_t ms) override { return Ended(Inner().WaitPollSet(set, Cut(ms))); }

private:
    uint32_t Cut(uint32_t ms) const {
        const uint32_t left = m_end.Remaining();
        return left < ms ? left : ms;
    }
    LResult Ended(LResult result) const { return result == kLFailed && Passed() ? kLCancelled : result; }

    uint32_t m_limitMs;
    LWaitDeadline m_end;
};

// The latest time a status file may carry and still count as dated (see
// kLStatusFileTimeAheadSeconds).
int64_t LatestStatusFileTime() {
    return static_cast<int64_t>(std::time(nullptr)) + kLStatusFileTimeAheadSeconds;
}

// ---- FTP --------------------------------------------------------------------------------

// The time-outs a test gives the connections LFtpOpenRecipientFolder logs
// on (see LSetRecipientFtpTimeoutsForTesting).
std::mutex sFtpTimeoutsLock;
std::optional<LFtpTimeouts> sFtpTimeouts;

// Which status files are the newest, as far as a listing can tell. The
// typist's side rewrites a file when a status changes, so its modification
// time says when it last spoke, and every listing gives it (to the minute in
// a LIST line, to the second in MLSD) at no extra command per file. The name
// says nothing of age (what follows the user id is the typist side's own
// choice), so it only breaks ties: entries of the same time, and entries
// without one (they count as the oldest), go by name, numbers in it by their
// value, the greater first.
bool ListedNewer(const LFtpListEntry& a, const LFtpListEntry& b) {
    const auto when = [](const LFtpListEntry& e) {
        return std::array<int32_t, 7>{
            e.hasDate, e.year, e.month, e.day, e.hasTime ? e.hour : 0, e.hasTime ? e.minute : 0, e.second};
    };
    const auto x = when(a), y = when(b);
    if (x != y) return x > y;
    return strverscmp(a.name, b.name) > 0;
}

// The newest kLStatusFilesPerRead of the files offered, kept as they come:
// never more than that many at once, however many are offered and in
// whatever order. newer(a, b) says whether a is the newer.
template <class File> class NewestStatusFiles {
public:
    explicit NewestStatusFiles(std::function<bool(const File&, const File&)> newer)
        : m_newer(std::move(newer)) {}

    void Offer(const File& file) {
        // A heap whose top is the oldest file kept.
        if (m_files.size() < kLStatusFilesPerRead) {
            m_files.push_back(file);
            std::push_heap(m_files.begin(), m_files.end(), m_newer);
        } else if (!m_files.empty() && m_newer(file, m_files.front())) {
            std::pop_heap(m_files.begin(), m_files.end(), m_newer);
            m_files.back() = file;
            std::push_heap(m_files.begin(), m_files.end(), m_newer);
        }
    }
    // The files kept, newest first.
    std::vector<File> NewestFirst() const {
        std::vector<File> files = m_files;
        std::sort_heap(files.begin(), files.end(), m_newer);
        return files;
    }

private:
    std::function<bool(const File&, const File&)> m_newer;
    std::vector<File> m_files;
};

// Applies the files given newest first, oldest first: a dictation two
// files speak of keeps the newest file's word. The Send folder is loaded
// once for all of them.
void ApplyStatusFiles(const std::vector<std::string>& newestFirst) {
    if (newestFirst.empty()) return;
    LDictationList list;
    list.LoadFolder(LGetSendFolder());
    for (auto path = newestFirst.rbegin(); path != newestFirst.rend(); ++path)
        LReadStatusFiles(path->c_str(), list);
}

void ReadStatusFilesFromServer(LTaskContext& task, LFtpConnection& connection, int32_t userId) {
    // The whole read, and each download in it, has its bound (see
    // LStatusReadLimits): a peer that trickles cannot hold the send queue.
    TimeBoundTask read(task, sStatusReadMs.load());
    const uint32_t fileMs = sStatusFileMs.load();
    char server[kLTextBufferSize];
    LCopyToBuffer260(server, connection.socket.PeerName());
    char pattern[kLTextBufferSize];
    StatusPattern(pattern, userId);
    // The newest status files are kept as the listing reads them: the
    // listing itself keeps nothing, so no count of other entries or of older
    // status files listed before the newest can hide it.
    const int64_t latest = LatestStatusFileTime();
    NewestStatusFiles<LFtpListEntry> newest(ListedNewer);
    const auto take = [&](const LFtpListEntry& listed) {
        if (listed.isFolder) return;
        LFtpListEntry entry = listed;
        if (entry.hasDate && LFtpListEntryTime(entry) > latest) {
            entry.year = entry.month = entry.day = entry.hour = entry.minute = entry.second = 0;
            entry.hasDate = entry.hasTime = false;
        }
        newest.Offer(entry);
    };
    // A listing cut at its time gives what it read by then (done): the rest
    // of the read's time goes to the newest status files in it. One that
    // failed after lines came (a 426, a data connection that stalled or
    // trickled under the floor) handed over the entries of those lines:
    // they are used the same way, and the failure is named.
    LFtpListingBound bound;
    bound.maxMs = sStatusListingMs.load();
    const LResult listed = LFtpEachListedEntry(read, connection, pattern, take, &bound);
    const bool brokeOff = listed == kLFailed && bound.bytesRead > 0 && !read.IsCancelled();
    if (listed != kLDone && !brokeOff) {
        if (read.Passed() && !task.IsCancelled())
            LDebugLog::Program().WriteF(
                "Reading the status files from \"%s\" took too long: it was given up after %u seconds, while "
                "listing them.",
                server, read.LimitSeconds());
        return;
    }
    const std::vector<LFtpListEntry> files = newest.NewestFirst();
    if (brokeOff) {
        const std::string count = std::to_string(files.size());
        const std::string used = files.empty()       ? "No status file was listed by then."
                                 : files.size() == 1 ? "The newest status file listed by then is read."
                                                     : "The newest " + count + " status files listed by then are read.";
        LDebugLog::Program().WriteF("The listing of the status files from \"%s\" broke off after %llu bytes: %s %s",
                                    server, static_cast<unsigned long long>(bound.bytesRead), LFailureText(),
                                    used.c_str());
    }

    // Fetched newest first: a download that fails, or the read's bound,
    // ends the reading, and then only older news is missed.
    char caches[kLTextBufferSize];
    LGetCachesFolder(caches);
    std::vector<std::string> fetched;
    for (const LFtpListEntry& file : files) {
        if (read.Passed()) break;
        char temp[kLTextBufferSize];
        LFormatToBuffer(temp, "%s/0XXXXXX", caches);
        const int fd = mkstemp(temp);
        if (fd < 0) break;
        close(fd);
        char error[kLTextBufferSize];
        // The server's name is only ever a remote name here; the local
        // file is our own temporary one.
        TimeBoundTask download(read, fileMs);
        const LResult result = LFtpDownloadFile(download, connection, file.name, temp, error, kLStatusFileMaxBytes);
        if (result != kLDone) {
            if (task.IsCancelled() || read.Passed()) {
                // Told below, or cancelled by the user.
            } else if (download.Passed()) {
                LDebugLog::Program().WriteF(
                    "The status file \"%s\" from \"%s\" took too long: its download was given up after %u seconds.",
                    file.name, server, download.LimitSeconds());
            } else if (result == kLFailed) {
                LDebugLog::Program().WriteF("The status file \"%s\" was not downloaded: %s", file.name, error);
            }
            unlink(temp);
            break;
        }
        fetched.push_back(temp);
    }
    if (read.Passed() && !task.IsCancelled() && fetched.size() < files.size())
        LDebugLog::Program().WriteF("Reading the status files from \"%s\" took too long: it was given up after %u "
                                    "seconds, with %u of the newest %u files downloaded.",
                                    server, read.LimitSeconds(), static_cast<uint32_t>(fetched.size()),
                                    static_cast<uint32_t>(files.size()));
    ApplyStatusFiles(fetched);
    for (const std::string& path : fetched)
        unlink(path.c_str());
}

LResult SendByFtp(LTaskContext& task, LDictation& d, const char* key, const LSendFileRequest& request, int32_t userId) {
    char server[kLTextBufferSize];
    LFtpConnection connection;
    LResult result = LFtpOpenRecipientFolder(task, connection, key, server);
    if (result != kLDone) return result;

    char remote[kLTextBufferSize];
    LPathGetFileName(remote, request.outputPath);
    LToLowerUnderscoreSpaces(remote);
    const std::string temporary = std::string(remote) + "_";
    char error[kLTextBufferSize];
    result = LFtpUploadFile(task, connection, temporary.c_str(), request.outputPath, error, false);
    if (result == kLDone) result = LFtpRename(task, connection, temporary.c_str(), remote);
    if (result == kLFailed) {
        if (error[0])
            task.ReportMessageF("Ftp upload of file \"%s\" failed.\n%s", remote, error);
        else if (connection.failureTold)
            task.ReportMessageF("Ftp upload of file \"%s\" failed.\n%s", remote, LFailureText());
        else
            task.ReportMessageF("Ftp upload of file \"%s\" failed.", remote);
    }
    if (result != kLDone) return result;
    Delivered(d, "Uploaded");
    ReadStatusFilesFromServer(task, connection, userId);
    connection.socket.Close();
    return kLDone;
}

// ---- Folder and command line --------------------------------------------------------------

void ReadFolderStatusFiles(const char* folder) {
    if (!LFolderExists(folder)) return;
    const int32_t userId = kLUserId.ReadInt();
    char pattern[kLTextBufferSize];
    StatusPattern(pattern, userId);
    // A folder's listing gives each file's own time: the newest are taken
    // as on a server (see ListedNewer), to the nanosecond.
    struct Listed {
        std::string path;
        struct timespec modified = {};
    };
    NewestStatusFiles<Listed> newest([](const Listed& a, const Listed& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
        return strverscmp(a.path.c_str(), b.path.c_str()) > 0;
    });
    const int64_t latest = LatestStatusFileTime();
    LFindFile find;
    for (bool more = find.FindFirst(folder, pattern); more; more = find.FindNext()) {
        // The typist's side names the files, in either case as the pattern
        // allows; others may write the folder, so only a regular file is read.
        char path[kLPathSize];
        if (!find.RegularFilePath(path, "")) continue;
        struct stat info = {};
        // A time too far ahead says nothing of age: such a file counts as
        // undated, as one that cannot be looked at does.
        const bool dated = lstat(path, &info) == 0 && info.st_mtim.tv_sec <= latest;
        newest.Offer({path, dated ? info.st_mtim : timespec{}});
    }
    std::vector<std::string> paths;
    for (const Listed& file : newest.NewestFirst())
        paths.push_back(file.path);
    ApplyStatusFiles(paths);
}

LResult SendToFolder(LTaskContext& task, LDictation& d, const char* key, const LSendFileRequest& request) {
    char folder[kLTextBufferSize];
    kLRecipientFolder.At(key).Read(folder);
    const LResult result = LCopyToRecipientFolder(task, key, request.outputPath);
    if (result != kLDone) return result;
    Delivered(d, "Copied into Folder");
    ReadFolderStatusFiles(folder);
    return kLDone;
}

LResult RunCommand(LTaskContext& task, LDictation& d, const char* key, const LSendFileRequest& request) {
    char command[kLTextBufferSize];
    kLRecipientRunCommand.At(key).Read(command);
    // The path reaches the shell in the environment and the command names it
    // by a quoted reference: whatever the dictation is called, and wherever
    // %filepath% stands, it stays one word and is never read as code.
    LTemplateVar vars[2];
    LTemplateStatus status = LTemplateStatus::kDone;
    char expanded[kLTextBufferSize] = {};
    LEnvironmentEntries environment;
    const bool fits = LTemplateVarSet(vars[0], "filepath", request.outputPath);
    if (!fits || !LShellTemplateExpand(expanded, command, vars, &environment, &status)) {
        if (status == LTemplateStatus::kTooLong || !fits)
            task.ReportMessageF("Unable to run the command \"%s\": the command line is too long.", command);
        else
            task.ReportMessageF("Unable to run the command \"%s\".", command);
        return LFailF("The command \"%s\" cannot be formed%s", static_cast<const char*>(command),
                      status == LTemplateStatus::kTooLong || !fits ? ": the command line is too long" : "");
    }
    int exitCode = -1;
    const LResult result = LRunShellCommandWithTask(&task, expanded, kLNoTimeLimit, &exitCode, environment);
    if (result == kLCancelled) return kLCancelled;
    if (result != kLDone || exitCode != 0) {
        // The message shows the command with the path in it.
        char shown[kLTextBufferSize];
        if (!LShellTemplateExpandForDisplay(shown, command, vars)) LCopyToBuffer260(shown, expanded);
        task.ReportMessageF("Unable to run the command \"%s\".", shown);
        if (result == kLDone) return LFailF("The command \"%s\" ended with exit status %d", shown, exitCode);
        return LFail("Cannot run the command", shown);
    }
    Delivered(d, "Sent");
    return kLDone;
}

}  // namespace

LResult LFtpOpenRecipientFolder(LTaskContext& task, LFtpConnection& connection, const char* key, char* server) {
    const bool secure = kLFtpSecure.At(key).On();
    char user[kLTextBufferSize], password[kLTextBufferSize], folder[kLTextBufferSize];
    kLFtpServer.At(key).Read(server);
    kLFtpUserName.At(key).Read(user);
    LRecipientReadSecret(kLFtpPassword.At(key), password);
    kLFtpDirectory.At(key).Read(folder);
    if (!folder[0]) LCopyToBuffer260(folder, "/");

    {
        const std::lock_guard<std::mutex> hold(sFtpTimeoutsLock);
        if (sFtpTimeouts) connection.timeouts = *sFtpTimeouts;
    }
    task.SetStatusTextF(0, "Connecting to... %s", server);
    task.SetProgress(0.0);
    char host[kLTextBufferSize];
    // Port 990 is the implicit-TLS port; any other port starts with AUTH TLS.
    const bool implicit = secure && LSplitHostPort(server, host, 21) == 990;
    LResult result = LFtpLogOn(task, connection, server, user, password, secure, implicit);
    std::memset(password, 0, sizeof password);
    if (result == kLFailed) {
        if (!connection.failureTold)
            task.ReportMessageF("Unable to logon to ftp server \"%s\" with user name \"%s\" and the entered password.",
                                server, user);
        else
            task.ReportMessageF(
                "Unable to logon to ftp server \"%s\" with user name \"%s\" and the entered password.\n%s", server,
                user, LFailureText());
    }
    if (result != kLDone) return result;
    int code = 0;
    char text[kLTextBufferSize];
    const std::string cwd = std::string("CWD ") + folder + "\r\n";
    result = LFtpCommand(task, connection, cwd.c_str(), &code, text);
    if (result == kLFailed && connection.failureTold)
        task.ReportMessageF("Ftp upload to the server \"%s\" failed.\n%s", server, LFailureText());
    else if (result == kLFailed)
        task.ReportMessageF("Ftp upload failed because the directory \"%s\" was not found on the server \"%s\".",
                            folder, server);
    return result;
}

LResult LCopyToRecipientFolder(LTaskContext& task, const char* key, const char* path) {
    char folder[kLTextBufferSize];
    kLRecipientFolder.At(key).Read(folder);
    char name[kLTextBufferSize];
    LPathGetFileName(name, path);
    LCopyFileRequest copy;
    LCopyToBuffer260(copy.source, path);
    LResult result = kLFailed;
    bool copied = false;
    if (!folder[0]) {
        LFail("The recipient has no send folder for", name);
    } else if (!LPathJoin(copy.destination, folder, name)) {
        LFailF("The path of \"%s\" in the send folder \"%s\" is too long", static_cast<const char*>(name),
               static_cast<const char*>(folder));
    } else {
        result = LCopyFileWithProgress(&task, &copy);
        copied = true;
    }
    if (result == kLFailed) {
        task.ReportMessageF("Unable to copy the file \"%s\" into the send folder \"%s\".", name, folder);
        if (copied) LDebugLog::Program().WriteF("Folder send: %s", LFailureText());
    }
    return result;
}

LResult LReadRecipientStatusFiles(LTaskContext& task, const char* key) {
    const LSendMethod method = LRecipientGetSendMethod(key);
    if (method == kLSendMethodFolder) {
        char folder[kLTextBufferSize];
        kLRecipientFolder.At(key).Read(folder);
        if (folder[0]) ReadFolderStatusFiles(folder);
        return kLDone;
    }
    if (method != kLSendMethodFtp) return kLDone;
    LFtpConnection connection;
    char server[kLTextBufferSize];
    const LResult result = LFtpOpenRecipientFolder(task, connection, key, server);
    if (result == kLDone) ReadStatusFilesFromServer(task, connection, kLUserId.ReadInt());
    connection.socket.Close();
    return result;
}

void LSetRecipientFtpTimeoutsForTesting(const LFtpTimeouts* timeouts) {
    const std::lock_guard<std::mutex> hold(sFtpTimeoutsLock);
    if (timeouts)
        sFtpTimeouts = *timeouts;
    else
        sFtpTimeouts.reset();
}

void LSetStatusReadLimitsForTesting(const LStatusReadLimits& limits) {
    sStatusFileMs.store(limits.fileMs);
    sStatusReadMs.store(limits.readMs);
    sStatusListingMs.store(limits.listingMs);
}

void LSendReplyAddress(char* out) {
    kLUserEmail.Read(out);
    if (!out[0]) kLEmailReplyTo.Read(out);
}

uint64_t LSendSplitChunkSize(const char* autoSplitSize) {
    return ChunkSize(std::strtod(autoSplitSize ? autoSplitSize : "", nullptr));
}

bool LReadStatusFiles(const char* statusFilePath) {
    LDictationList list;
    list.LoadFolder(LGetSendFolder());
    return LReadStatusFiles(statusFilePath, list);
}

bool LReadStatusFiles(const char* statusFilePath, LDictationList& list) {
    // The typist's side, or anyone else who can write there, puts these
    // files in a shared folder: no link is followed and no FIFO waited on.
    const int fd = LOpenSharedFileForReading(statusFilePath);
    if (fd < 0) {
        LDebugLog::Program().WriteF("The status file \"%s\" was not read: %s", statusFilePath, std::strerror(errno));
        return false;
    }
    LFlockWithTimeout(fd, LOCK_SH, 1000);
    std::string bytes;
    const bool read = LReadAll(fd, bytes, kLStatusFileMaxBytes);
    close(fd);
    std::vector<LStatusFileRecord> records;
    if (!read || !LParseStatusFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records)) return false;
    // A file may name one dictation many times over (hundreds of thousands
    // of records fit): the records are applied in memory, in file order, so
    // the last one that applies stands, and then each dictation whose status
    // text changed is written once.
    std::unordered_map<uint32_t, std::vector<LDictation*>> byNumber;
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next)
        byNumber[d->header.fileNumber].push_back(d);
    std::unordered_map<const LDictation*, std::string> before;
    for (const LStatusFileRecord& record : records) {
        const auto named = byNumber.find(record.fileNumber);
        if (named == byNumber.end()) continue;
        for (LDictation* d : named->second) {
            if (d->header.statusTime > record.stamp) continue;
            before.try_emplace(d, StatusTextOf(*d));
            LCopyToBufferN(d->header.statusText, sizeof d->header.statusText, record.status);
        }
    }
    for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
        const auto changed = before.find(d);
        if (changed != before.end() && changed->second != StatusTextOf(*d)) d->Save();
    }
    return true;
}

bool LParseStatusFile(const uint8_t* data, std::size_t size, std::vector<LStatusFileRecord>& records) {
    records.clear();
    if (size < 4) return false;
    const uint32_t version = LLe32(data);
    if (version > 1) return false;
    const std::size_t recordSize = version == 0 ? 20 : 24;
    const std::size_t count = (size - 4) / recordSize;
    if (count == 0) return false;
    records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* at = data + 4 + i * recordSize;
        LStatusFileRecord& record = records[i];
        record.fileNumber = LLe32(at);
        char status[sizeof record.status];
        std::memcpy(status, at + 4, sizeof status);
        status[sizeof status - 1] = 0;
        // Written by whoever can write the typist's folder: the lists show
        // it, so it is cleaned as a name from outside is.
        LCopyToBufferN(record.status, sizeof record.status, LDropControlCharacters(status).c_str());
        record.stamp = version == 1 ? LLe32(at + 20) : 0;
    }
    return true;
}

namespace {

// The writers of the file to send say only what failed ("File could not be
// opened"); which file and the system's reason are in the failure record,
// and follow on a line of their own.
class FailureNamingTask final : public LForwardingTaskContext {
public:
    using LForwardingTaskContext::LForwardingTaskContext;
    void ReportMessage(const char* text) override {
        const char* why = LFailureText();
        if (!text || !why[0] || std::strstr(text, why)) return Inner().ReportMessage(text);
        Inner().ReportMessage((std::string(text) + "\n" + why).c_str());
    }
};

}  // namespace

LResult LSendDictation(LTaskContext& task, const char* ddfPath) {
    LDictation d(ddfPath);
    if (d.IsEmpty()) {
        // Nothing can be sent, and nothing is reported as sent.
        task.ReportMessageF("The dictation \"%s\" could not be read; nothing was sent.", ddfPath);
        return LFailF("The dictation \"%s\" cannot be read: %s", ddfPath, d.Result().Text());
    }
    // A new attempt: a mark left from an earlier one no longer holds.
    if (!LSendClearDeliveredMark(d.recordPath))
        LDebugLog::Program().WriteF("The delivery mark of \"%s\" could not be cleared", ddfPath);
    const int32_t userId = kLUserId.ReadInt();
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, d.header.recipient);
    const LSendMethod method = LRecipientGetSendMethod(key);
    if (method == kLSendMethodDelegate) {
        // The upload sets the sent time, the backup copy and "Sending"
        // itself, and leaves a cancelled upload queued as it was.
        const LResult result = LUploadDictation(task, d, key);
        task.SetStatusText("", 0);
        if (result == kLDone) LPostDictationSent(d.header.fileNumber);
        return result;
    }

    LResult result = kLDone;
    LSendFileRequest request;
    char format[kLTextBufferSize];
    kLRecipientFileNameFormat.At(key).Read(format);
    if (!format[0]) {
        task.ReportMessageF("The recipient of \"%s\" has no file name format; nothing was sent.", d.header.name);
        result = LFailF("The recipient of \"%s\" has no file name format", ddfPath);
    } else {
        LCopyToBufferN(request.recipientKey, sizeof request.recipientKey, key);
        char expanded[1024];
        LDictationExpandNameFormat(expanded, sizeof expanded, format, d);
        char base[kLTextBufferSize];
        LCopyToBuffer260(base, expanded);
        if (!LMakeValidFileName(base, request.baseName)) {
            task.ReportMessageF("\"%s\" cannot be made into a file name; nothing was sent.", base);
            result = LFailF("\"%s\" cannot be made into a file name", static_cast<const char*>(base));
        } else {
            request.dictation = &d;
            FailureNamingTask building(task);
            LClearFailure();
            result = LMakeSendFile(building, request);
            if (result == kLDone) LSendRecordBuiltFile(d, request.outputPath);
        }
    }

    if (result == kLDone) {
        switch (method) {
        case kLSendMethodFtp: result = SendByFtp(task, d, key, request, userId); break;
        case kLSendMethodFolder: result = SendToFolder(task, d, key, request); break;
        case kLSendMethodRunCommand: result = RunCommand(task, d, key, request); break;
        default: result = SendByEmail(task, d, key, request); break;
        }
    }

    if (result == kLDone) {
        LSendKeepBackupCopy(task, key, request.outputPath);
        d.header.sentTime = static_cast<uint32_t>(std::time(nullptr));
    } else if (result == kLFailed) {
        if (d.MoveToFolder(LGetCurrentFolder()))
            LPostDictationReturned(d.recordPath);
        else
            LDebugLog::Program().WriteF("A failed send could not move \"%s\" back to Current: %s", d.recordPath,
                                        d.Result().Text());
    }
    // The file built to send is rebuilt by every attempt: it never stays
    // behind in the Send folder, whatever the result (after a kill, see
    // LSendFinishDelivered).
    LSendRemoveBuiltFile(request.outputPath);
    if (d.datPath[0]) {
        LIniSetString(d.datPath, "Delegate", "Sending", "false");
        LIniFlushFile(d.datPath);
    }
    d.Save();
    task.SetStatusText("", 0);
    // A window that told of an earlier try's failure learns it went after all.
    if (result == kLDone) LPostDictationSent(d.header.fileNumber);
    return result;
}

LResult LUpdateDictationStatuses(LTaskContext& task) {
    task.SetStatusText("Updating dictation status", 0);
    task.SetStatusText("Please wait...", 1);
    task.NotifyCode4();
    {
        LDictationList list;
        list.LoadFolder(LGetSendFolder());
        for (LDictation* d = list.dictations.Head(); d != nullptr; d = d->next) {
            char recordingId[kLTextBufferSize] = {};
            if (!d->datPath[0] || !LIniGetString(d->datPath, "Delegate", "RecordingID", "0", recordingId) ||
                !LDelegateIsValidId(recordingId))
                continue;
            LCopyToBufferN(d->header.statusText, sizeof d->header.statusText, "Not found");
            d->Save();
        }
    }
    LResult result = kLDone;
    const uint8_t count = LRecipientScanCount();
    for (uint8_t i = 0; i < count && result != kLCancelled; ++i) {
        if (task.IsCancelled()) {
            result = kLCancelled;
            break;
        }
        if (!LRecipientIsUsed(i)) continue;
        char key[kLRecipientKeySize];
        LRecipientMakeKey(key, i);
        if (LRecipientGetSendMethod(key) == kLSendMethodDelegate) {
            task.NotifyCode5();
            if (LUpdateStatusFromServer(task, key) == kLCancelled) result = kLCancelled;
            task.NotifyCode4();
        } else if (LReadRecipientStatusFiles(task, key) == kLCancelled) {
            result = kLCancelled;
        }
    }
    task.NotifyCode5();
    return result;
}
