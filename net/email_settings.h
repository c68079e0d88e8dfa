// The e-mail settings (section "Email" of the settings store) as the mail
// delivery reads them, and the one-time defaults taken from the system.
// Any thread (the settings store is thread-safe). The settings page that
// edits them belongs to the dialogs.
#pragma once

#include <string>

inline constexpr const char* kLEmailSection = "Email";

struct LEmailSettings {
    bool useMailProgram = true;   // "UseAppleMail": on unless it begins with '0'
    bool useSendmail = false;     // "UseSendMail": on when not empty and not '0'
    bool useSmtpHost = true;      // "UseSMTPHost": on unless '0'
    bool sendDirect = false;      // "SendDirect" (the page's radio choice)
    std::string smtpHost;         // "MailSMTPHost", host[:port]
    bool authOn = false;          // "SMTPAuthOn"
    std::string userName;         // "SMTPUserName"
    std::string password;         // "SMTPPassword", stored obscured
    bool downSend = true;         // "SMTPDownSend": on unless '0'
    bool useSsl = false;          // "UseSSL": TLS required when on
    std::string replyTo;          // "ReplyToEmail"
    std::string sendmailProgram;  // "SendmailProgram", default "sendmail"
};

// Reads the settings with the sender's rules for missing values.
void LEmailReadSettings(LEmailSettings& out);

// Once ("DefaultsSet" empty or "0"): writes "DefaultsSet" = "1" and takes the
// system's SMTP host and mail account as "MailSMTPHost" and "ReplyToEmail".
void LEmailSetDefaults();

// The system's mail server and account; this platform keeps none, so both
// come back empty. out buffers hold 260 bytes.
void LGetSystemMailSettings(char* smtpHost, char* account);
// The system's mail account percent-encoded for a web address's query; ""
// when there is none.
std::string LGetSystemMailAccountEncoded();
