/*
 * Fills LEmailSettings from the "Email" settings store and takes the system's mail defaults once
 * per user.
 */
#include "net/email_settings.h"

#include "foundation/formatter.h"

namespace {

std::string ReadText(const LTextSetting& setting) {
    char value[kLSettingsTextSize];
    setting.Read(value);
    return value;
}

}  // namespace

void LEmailReadSettings(LEmailSettings& out) {
    out.useMailProgram = kLEmailUseMailProgram.On();
    out.useSendmail = kLEmailUseSendmail.On();
    out.useSmtpHost = kLEmailUseSmtpHost.On();
    out.sendDirect = kLEmailSendDirect.On();
    out.smtpHost = ReadText(kLEmailSmtpHost);
    out.authOn = kLEmailAuthOn.On();
    out.userName = ReadText(kLEmailUserName);
    // The password goes through its LSecretSetting reader into a local buffer rather than through
    // ReadText, which takes only text settings.
    char password[kLSettingsTextSize];
    kLEmailPassword.Read(password);
    out.password = password;
    out.downSend = kLEmailDownSend.On();
    out.useSsl = kLEmailUseSsl.On();
    out.replyTo = ReadText(kLEmailReplyTo);
    out.sendmailProgram = ReadText(kLEmailSendmailProgram);
}

// Only the first byte of each buffer is written, so both come back as empty strings.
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
    if (kLEmailDefaultsSet.On()) return;
    // The flag is written before the values, so every later call returns at once; with the empty
    // values LGetSystemMailSettings gives, both settings are written empty.
    kLEmailDefaultsSet.Write(true);
    char host[kLSettingsTextSize];
    char account[kLSettingsTextSize];
    LGetSystemMailSettings(host, account);
    kLEmailSmtpHost.Write(host);
    kLEmailReplyTo.Write(account);
}
