/*
 * Builds and delivers the cancel-and-recover request for one outbox record.
 * LSendCancelRecoverRequest resolves the recipient's key and send method and hands hosted-server
 * recipients to LRecallOwedRecording. Otherwise it settles the owed request, and for FTP, folder
 * and e-mail recipients of a container format it writes the request container into a fresh private
 * folder under the caches folder. It sends the container through the matching helper, then removes
 * the file and the folder whatever the outcome. The two helpers each wrap one transport and pass
 * the task's result codes back unchanged.
 */
#include "dictation/sending/cancel_recover_request.h"

#include <unistd.h>

#include <string>

#include "dictation/dct_container.h"
#include "dictation/sending/hosted_server_jobs.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recovery_mark.h"
#include "dictation/sending/recipient_record.h"
#include "dictation/sending/send_job.h"
#include "foundation/file_ops.h"
#include "foundation/result.h"
#include "foundation/user_settings.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "net/email_delivery.h"
#include "net/email_settings.h"
#include "net/ftp_client.h"
#include "net/ftp_transfer.h"

namespace {

// Mails the request file as the only attachment to the recipient's configured address, from the
// reply address. partIndex counts from zero, so part 0 of 3 gets the subject suffix " 1 / 3"; a
// partCount of 0 or 1 keeps the plain subject.
LResult SendRequestByEmail(LTaskContext& task, const char* key, const char* path, uint32_t partIndex,
                           uint32_t partCount) {
    char to[kLTextBufferSize], user[kLTextBufferSize], replyTo[kLTextBufferSize];
    kLRecipientEmailTo.At(key).Read(to);
    kLUserName.Read(user);
    LSendReplyAddress(replyTo);
    LEmailMessage message;
    message.to = to;
    message.from = replyTo;
    message.subject = "Dictation Cancel and Recover Notice";
    if (partCount >= 2) message.subject += " " + std::to_string(partIndex + 1) + " / " + std::to_string(partCount);
    message.body = std::string("The dictator \"") + user +
                   "\" has requested to cancel and recover a current dictation. Please open the attached file with "
                   "Vantrel Scribe now to do this.";
    message.attachments.push_back(path);
    LEmailSetDefaults();
    return LSendEmailMessage(task, message);
}

// Opens the recipient's FTP folder and uploads the file under the typist-side name. Only a failed
// upload, not a cancelled one, is reported here, with the client's error text. The socket is
// closed on every path, also when the folder could not be opened.
LResult SendRequestByFtp(LTaskContext& task, const char* key, const char* path, const char* name) {
    LFtpConnection connection;
    char server[kLTextBufferSize];
    LResult result = LFtpOpenRecipientFolder(task, connection, key, server);
    if (result == kLDone) {
        char error[kLTextBufferSize] = {};
        result = LFtpUploadFile(task, connection, name, path, error, false);
        if (result == kLFailed) task.ReportMessageF("Ftp upload of file \"%s\" failed.\n%s", name, error);
    }
    connection.socket.Close();
    return result;
}

}  // namespace

LResult LSendCancelRecoverRequest(LTaskContext& task, uint8_t recipientIndex, uint32_t userId, uint32_t fileNumber,
                                  uint32_t partIndex, uint32_t partCount) {
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, recipientIndex);
    const LSendMethod method = LRecipientGetSendMethod(key);
    // The hosted server's typist hears of a recovery from the server.
    if (method == kLSendMethodDelegate) return LRecallOwedRecording(task, recipientIndex, fileNumber);
    // On its way from here: the outbox keeps its record until it is sent.
    LRecoverSettleOwedCancelRequest(userId, fileNumber);
    // A sound-only format has no container to carry the request, so it counts as done; the owed
    // request was already settled above.
    if (LSendFormatIsSoundOnly(LRecipientGetSendFormat(key))) return kLDone;
    if (method != kLSendMethodFtp && method != kLSendMethodFolder && method != kLSendMethodEmail) return kLDone;

    // The name is the typist's side's; the folder around it is ours alone.
    char caches[kLPathSize], folder[kLPathSize];
    LGetCachesFolder(caches);
    // mkdtemp fills in the six X characters and creates the folder. An empty caches path, a join
    // that does not fit or a failed mkdtemp each end in a reported failure carrying errno's text.
    if (!caches[0] || !LPathJoin(folder, caches, "dcanXXXXXX") || !::mkdtemp(folder)) {
        task.ReportMessage("The cancel and recover request could not be written.");
        return LFailErrno("Cannot create a folder for a cancel request in", caches);
    }
    char name[kLPathSize];
    LFormatToBuffer(name, "dcan%d-%d.dct", static_cast<int>(userId), static_cast<int>(fileNumber));
    LDctCancelRequest request;
    request.userId = userId;
    request.fileNumber = fileNumber;
    // A path too long for request.path fails without saving, and the cleanup below still runs.
    LResult result = LPathJoin(request.path, folder, name) ? LDctSaveCancelRequest(task, request)
                                                           : LFail("The cancel request's path is too long", folder);
    if (result == kLDone) {
        switch (method) {
        case kLSendMethodFtp: result = SendRequestByFtp(task, key, request.path, name); break;
        case kLSendMethodFolder: result = LCopyToRecipientFolder(task, key, request.path); break;
        default: result = SendRequestByEmail(task, key, request.path, partIndex, partCount); break;
        }
    }
    ::unlink(request.path);
    ::rmdir(folder);
    // Clears the top status line that the FTP, copy or mail step may have set.
    task.SetStatusText("", 0);
    return result;
}
