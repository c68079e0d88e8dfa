// The e-mail settings (section "Email" of the settings store) as the mail
// delivery reads them, and the one-time defaults taken from the system. The
// Email Settings dialog reads every switch as on only when set (OnWhenSet),
// whatever the sender's reading.
// Any thread (the settings store is thread-safe). The settings page that
// edits them belongs to the dialogs.
#pragma once

#include <string>

#include "foundation/setting_value.h"

inline constexpr const char* kLEmailSection = "Email";

inline constexpr LFlagSetting kLEmailUseMailProgram{kLEmailSection, "UseAppleMail", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLEmailUseSendmail{kLEmailSection, "UseSendMail", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLEmailUseSmtpHost{kLEmailSection, "UseSMTPHost", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLEmailSendDirect{kLEmailSection, "SendDirect", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLEmailSmtpHost{kLEmailSection, "MailSMTPHost"};
inline constexpr LFlagSetting kLEmailAuthOn{kLEmailSection, "SMTPAuthOn", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLEmailUserName{kLEmailSection, "SMTPUserName"};
inline constexpr LSecretSetting kLEmailPassword{kLEmailSection, "SMTPPassword"};
inline constexpr LFlagSetting kLEmailDownSend{kLEmailSection, "SMTPDownSend", LFlagSetting::kOnUnlessZero};
inline constexpr LFlagSetting kLEmailUseSsl{kLEmailSection, "UseSSL", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLEmailReplyTo{kLEmailSection, "ReplyToEmail"};
inline constexpr LTextSetting kLEmailSendmailProgram{kLEmailSection, "SendmailProgram", "sendmail"};
// "1" once the system's defaults were taken (LEmailSetDefaults).
inline constexpr LFlagSetting kLEmailDefaultsSet{kLEmailSection, "DefaultsSet", LFlagSetting::kOnWhenSet};
// "1" once the user has closed the Email Settings dialog with OK.
inline constexpr LFlagSetting kLEmailSetViewed{kLEmailSection, "SetViewed", LFlagSetting::kOnWhenSet};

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
