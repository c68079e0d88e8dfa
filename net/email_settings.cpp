#include "net/email_settings.h"

#include "foundation/formatter.h"
#include "foundation/settings_store.h"

namespace {

std::string ReadText(const char* name, const char* fallback = "") {
    char value[kLSettingsTextSize];
    LSettingsRead(kLEmailSection, name, fallback, value);
    return value;
}

// Missing counts as on: only a value beginning with '0' is off.
bool OnUnlessZero(const char* name) {
    return LSettingsFlagOnUnlessZero(kLEmailSection, name);
}

// Missing counts as off.
bool OnWhenSet(const char* name) {
    return LSettingsFlagOnWhenSet(kLEmailSection, name);
}

}  // namespace

void LEmailReadSettings(LEmailSettings& out) {
    out.useMailProgram = OnUnlessZero("UseAppleMail");
    out.useSendmail = OnWhenSet("UseSendMail");
    out.useSmtpHost = OnUnlessZero("UseSMTPHost");
    out.sendDirect = OnWhenSet("SendDirect");
    out.smtpHost = ReadText("MailSMTPHost");
    out.authOn = OnWhenSet("SMTPAuthOn");
    out.userName = ReadText("SMTPUserName");
    char password[kLSettingsTextSize];
    LSettingsReadObscured(kLEmailSection, "SMTPPassword", "", password);
    out.password = password;
    out.downSend = OnUnlessZero("SMTPDownSend");
    out.useSsl = OnWhenSet("UseSSL");
    out.replyTo = ReadText("ReplyToEmail");
    out.sendmailProgram = ReadText("SendmailProgram", "sendmail");
}

void LGetSystemMailSettings(char* smtpHost, char* account) {
    smtpHost[0] = 0;
    account[0] = 0;
}

std::string LGetSystemMailAccountEncoded() {
    char smtpHost[kLSettingsTextSize], account[kLSettingsTextSize];
    LGetSystemMailSettings(smtpHost, account);
    return LUrlEncoded(account);
}

void LEmailSetDefaults() {
    if (OnWhenSet("DefaultsSet")) return;
    LSettingsWrite(kLEmailSection, "DefaultsSet", "1");
    char host[kLSettingsTextSize];
    char account[kLSettingsTextSize];
    LGetSystemMailSettings(host, account);
    LSettingsWrite(kLEmailSection, "MailSMTPHost", host);
    LSettingsWrite(kLEmailSection, "ReplyToEmail", account);
}
