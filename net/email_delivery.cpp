/*
 * Sends one message by one of three ways chosen from the "Email" settings, tested in order: the
 * user's mail program, then the sendmail tool, then the program's own SMTP client.
 */
#include "net/email_delivery.h"

#include "foundation/task_context.h"
#include "net/email_settings.h"
#include "foundation/program_launcher.h"
#include "net/sendmail_delivery.h"
#include "net/smtp_client.h"

LResult LSendEmailMessage(LTaskContext& task, LEmailMessage& message) {
    message.handedToMailProgram = false;
    task.SetStatusTextF(0, "To: %s", message.to.c_str());
    task.SetStatusText("Preparing message", 1);
    LEmailSettings settings;
    LEmailReadSettings(settings);

    if (settings.useMailProgram) {
        // The pointers borrow the attachment strings of message, which outlive the call.
        std::vector<const char*> paths;
        for (const std::string& path : message.attachments)
            paths.push_back(path.c_str());
        const LResult result =
            LSendEmailWithMailApp(&task, message.to.c_str(), message.subject.c_str(), message.body.c_str(),
                                  paths.data(), static_cast<int>(paths.size()), false);
        if (result != kLDone) return result;
        message.handedToMailProgram = true;
        // Even when the mail program took the message, the call ends as a reported failure, since
        // the message was only composed.
        return task.ReportFailure("Your mail program has the message ready but cannot be told to send it: please "
                                  "send it from your mail program.");
    }
    if (settings.useSendmail) {
        LSendmailRecord record;
        // Copies only the LMailContent base part of message into the record; the fields
        // LEmailMessage adds stay out.
        static_cast<LMailContent&>(record) = message;
        record.program = settings.sendmailProgram;
        return LSendmailSendMail(task, record);
    }
    LSmtpJob job;
    static_cast<LMailContent&>(job) = message;
    if (message.smtpTimeouts != nullptr) job.timeouts = *message.smtpTimeouts;
    job.accepted = message.accepted;
    if (settings.useSmtpHost) {
        job.server = settings.smtpHost;
        if (settings.authOn) {
            job.userName = settings.userName;
            job.password = settings.password;
        }
        job.fallBackToDirect = settings.downSend;
        job.useStartTls = settings.useSsl;
    } else {
        job.fallBackToDirect = true;
        job.useStartTls = false;
    }
    return LSmtpSendMail(task, job);
}
