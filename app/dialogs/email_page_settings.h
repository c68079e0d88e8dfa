// The e-mail settings (section "Email") as the Email Settings dialog shows
// and saves them, and the Sending page's test message reads them. The page
// reads every switch as on only when set (the sender's own readings, with
// some switches on by default, are in net/email_settings.h).
//
// Any thread.
#pragma once

#include "foundation/setting_value.h"

// The send method: the mail program, sendmail, an SMTP host, or direct.
inline constexpr LFlagSetting kLEmailUseMailProgram{"Email", "UseAppleMail", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLEmailUseSendmail{"Email", "UseSendMail", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLEmailUseSmtpHost{"Email", "UseSMTPHost", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLEmailSendDirect{"Email", "SendDirect", LFlagSetting::kOnWhenSet};

// The SMTP host (host[:port]) and its log-in.
inline constexpr LTextSetting kLEmailSmtpHost{"Email", "MailSMTPHost"};
inline constexpr LFlagSetting kLEmailAuthOn{"Email", "SMTPAuthOn", LFlagSetting::kOnWhenSet};
inline constexpr LTextSetting kLEmailUserName{"Email", "SMTPUserName"};
inline constexpr LSecretSetting kLEmailPassword{"Email", "SMTPPassword"};
inline constexpr LFlagSetting kLEmailDownSend{"Email", "SMTPDownSend", LFlagSetting::kOnWhenSet};
inline constexpr LFlagSetting kLEmailUseSsl{"Email", "UseSSL", LFlagSetting::kOnWhenSet};

inline constexpr LTextSetting kLEmailReplyTo{"Email", "ReplyToEmail"};
// The dialog has been closed with OK once.
inline constexpr LFlagSetting kLEmailSettingsViewed{"Email", "SetViewed", LFlagSetting::kOnWhenSet};
