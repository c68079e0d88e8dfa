/*
 * Builds the Email Settings page, loads it from the stored email settings, and saves it on OK.
 * LShowEmailSettings runs it as a modal dialog: Layout builds the controls from the template,
 * OnCreate moves the button row and loads values, and UpdateControls enables the server and
 * credential fields only as the chosen method allows. CanOK runs every check before writing any
 * setting, and password text is wiped from local buffers once used.
 */
#include "app/dialogs/recipients/email_settings_dialog.h"

#include <cmath>
#include <cstring>

#include "app/dialogs/preferences/options_dialog.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "net/email_address.h"
#include "net/email_settings.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/window_geometry.h"

namespace {

constexpr const char* kEmailHelpTopic = "10018";
constexpr int kEmailPageWidth = 640;
constexpr int kEmailPageHeight = 450;

// value holds kLSettingsTextSize bytes, the size the setting reads into.
void LoadEmailText(LWindow* window, std::int64_t id, const LTextSetting& setting) {
    char value[kLSettingsTextSize];
    setting.Read(value);
    LSetControlText(window, id, value);
}

// False when the write fails; CanOK folds this into its overall result.
bool SaveEmailText(LWindow* window, std::int64_t id, const LTextSetting& setting) {
    char value[kLSettingsTextSize];
    LGetControlText(window, id, value);
    return setting.Write(value);
}

}  // namespace

void LEmailSettingsDialog::Layout(LWindow* window, int x, int y, int withButtons) {
    LCreateGroupBox(window, kSendMethodGroup, "Send Method", x + 18, y + 14, 604, 318);
    LNewRadioGroup(window);
    LCreateRadioButton(window, kMailProgram,
                       "Use your mail program to prepare the email (it does not send it: you send it from there)",
                       x + 30, y + 40, 578, 21);
    LCreateRadioButton(window, kSendmail, "Use sendmail unix default script", x + 30, y + 66, 578, 21);
    LCreateRadioButton(window, kSendDirect, "Send directly to other side (work as own SMTP server)", x + 30, y + 92,
                       578, 21);
    LCreateRadioButton(window, kSmtp, "Use SMTP to send email directly to the mail server", x + 30, y + 118, 578, 21);
    LCreateStaticText(window, kHostLabel, "SMTP mail host:", nullptr, x + 54, y + 156, 146, 21);
    LCreateTextInput(window, kHost, nullptr, x + 208, y + 154, 400);
    LCreateCheckBox(window, kAuthentication, "Server requires authentication", x + 54, y + 186, 554, 21);
    LCreateStaticText(window, kUserNameLabel, "User Name:", nullptr, x + 78, y + 214, 122, 21);
    LCreateTextInput(window, kUserName, nullptr, x + 208, y + 212, 400);
    LCreateStaticText(window, kPasswordLabel, "Password:", nullptr, x + 78, y + 246, 122, 21);
    LTextInputStyle password;
    password.password = true;
    LCreateTextInput(window, kPassword, &password, x + 208, y + 244, 400);
    LCreateCheckBox(window, kUseSsl, "Use secure connection (SSL/TLS) if available", x + 54, y + 276, 554, 21);
    LCreateCheckBox(window, kDownSend, "If server is down, attempt to send directly", x + 54, y + 302, 554, 21);
    LCreateGroupBox(window, kReplyGroup, "Default Reply Email", x + 18, y + 342, 604, 62);
    LCreateStaticText(window, kReplyToLabel, "Default reply email:", nullptr, x + 30, y + 370, 170, 21);
    LCreateTextInput(window, kReplyTo, nullptr, x + 208, y + 368, 400);
    // withButtons is an int flag: nonzero adds the row at y + 414, just under the reply group,
    // which ends at y + 404 (342 + 62).
    if (withButtons) {
        LCreateHelpButton(window, x + 18, y + 414);
        LCreateCancelButton(window, x + 408, y + 414, 100);
        LCreateOKButton(window, x + 522, y + 414, 100);
    }
}

void LEmailSettingsDialog::OnCreate() {
    // The button row where the page puts it (the dialog frame laid it out
    // before the window had a size).
    const double scale = GetScaleFactor();
    // Converts a page position in points to window units and rounds it. At scale 2, OK goes to x
    // 1044, y 828, width 200, height 48. Controls that are absent are skipped, so a page built
    // without buttons is left as it is.
    auto place = [&](std::int64_t id, int x, int width) {
        if (LGetControl(RootView(), id))
            LMoveControl(this, id, static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(414 * scale)),
                         static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(24 * scale)));
    };
    place(kCommandHelp, 18, 24);
    place(kCommandCancel, 408, 100);
    place(kCommandOK, 522, 100);
    // Defaults are taken before the reads below, so those reads see them.
    LEmailSetDefaults();
    // The dialog takes every switch as on only when set, where the sender
    // takes "UseSMTPHost" and "SMTPDownSend" as on unless zero.
    std::int64_t method = kMailProgram;
    // The first switch on in this order wins: direct, SMTP, sendmail, else the mail program. If
    // both SendDirect and UseSMTPHost are on, the direct radio is chosen.
    if (kLEmailSendDirect.On())
        method = kSendDirect;
    else if (kLEmailUseSmtpHost.OnWhenSet())
        method = kSmtp;
    else if (kLEmailUseSendmail.On())
        method = kSendmail;
    LSelectRadioButton(this, method, true);
    LoadEmailText(this, kHost, kLEmailSmtpHost);
    LSetCheck(this, kAuthentication, kLEmailAuthOn.On());
    LoadEmailText(this, kUserName, kLEmailUserName);
    char password[kLSettingsTextSize];
    // The password passes through a stack buffer that is zeroed once the control holds it.
    kLEmailPassword.Read(password);
    LSetControlText(this, kPassword, password);
    std::memset(password, 0, sizeof password);
    LSetCheck(this, kDownSend, kLEmailDownSend.OnWhenSet());
    LoadEmailText(this, kReplyTo, kLEmailReplyTo);
    LSetCheck(this, kUseSsl, kLEmailUseSsl.On());
    // Brings the enabled states in line with the method just loaded.
    UpdateControls();
}

void LEmailSettingsDialog::UpdateControls() {
    const bool smtp = LIsButtonChecked(this, kSmtp);
    // Credentials need both SMTP and the checkbox. With sendmail chosen they stay disabled even
    // when the box is checked.
    const bool authentication = smtp && LGetButtonCheck(this, kAuthentication);
    for (std::int64_t id : {kHost, kHostLabel, kAuthentication, kUseSsl, kDownSend})
        LEnableControl(this, id, smtp);
    for (std::int64_t id : {kUserName, kUserNameLabel, kPassword, kPasswordLabel})
        LEnableControl(this, id, authentication);
}

bool LEmailSettingsDialog::CanOK() {
    const bool smtp = LIsButtonChecked(this, kSmtp);
    const bool direct = LIsButtonChecked(this, kSendDirect);
    char reply[kLSettingsTextSize];
    LGetControlTextTrimmed(this, kReplyTo, reply);
    char text[kLSettingsTextSize];
    // Every check comes before anything is written: a refused page changes
    // no setting.
    if ((smtp || direct) && reply[0] == 0)
        return LRefuseAtControl(this, kReplyTo,
                                "If you choose SMTP you must enter a valid reply-to address. Enter your email address.",
                                "Reply Email Required");
    if (reply[0] != 0 && !LIsValidEmailList(reply))
        return LRefuseAtControl(this, kReplyTo, "Please enter a valid reply-to email address.");
    // The host is trimmed, so a host of only spaces counts as empty.
    if (smtp && LGetControlTextTrimmed(this, kHost, text)[0] == 0)
        return LRefuseAtControl(this, kHost,
                                "If you choose SMTP you must enter an SMTP mail host.\nPlease contact your ISP if you "
                                "don't know what your SMTP mail host is.",
                                "Mail host required");
    if (smtp && LGetButtonCheck(this, kAuthentication)) {
        if (LGetControlTextTrimmed(this, kUserName, text)[0] == 0)
            return LRefuseAtControl(this, kUserName,
                                    "If your SMTP server requires authentication,\nyou must enter an SMTP username to "
                                    "connect to your server.",
                                    "User Name Required");
        // The password is checked by raw length, not trimmed, so spaces alone count as a password.
        if (LGetControlTextLength(this, kPassword) == 0)
            return LRefuseAtControl(this, kPassword,
                                    "If your SMTP server requires authentication,\nyou must enter a valid SMTP "
                                    "password to connect to your server.",
                                    "Password Required");
    }
    // A bubble left by an earlier refusal is hidden once every check passes.
    HideBubbleTip(GetBubbleTip());

    // &= does not short-circuit, so every write is tried even after one fails; saved is true only
    // if all succeed.
    bool saved = kLEmailUseMailProgram.Write(LIsButtonChecked(this, kMailProgram));
    saved &= kLEmailUseSendmail.Write(LIsButtonChecked(this, kSendmail));
    saved &= kLEmailUseSmtpHost.Write(smtp);
    saved &= kLEmailSendDirect.Write(direct);
    saved &= SaveEmailText(this, kHost, kLEmailSmtpHost);
    saved &= kLEmailAuthOn.Write(LGetButtonCheck(this, kAuthentication));
    saved &= SaveEmailText(this, kUserName, kLEmailUserName);
    char password[kLSettingsTextSize];
    LGetControlText(this, kPassword, password);
    saved &= kLEmailPassword.Write(password);
    std::memset(password, 0, sizeof password);
    saved &= kLEmailDownSend.Write(LGetButtonCheck(this, kDownSend));
    saved &= kLEmailReplyTo.Write(reply);
    // Written true on every saved OK.
    saved &= kLEmailSetViewed.Write(true);
    saved &= kLEmailUseSsl.Write(LGetButtonCheck(this, kUseSsl));
    // A failed write refuses OK at the OK button with the failure text. Writes that did succeed in
    // this pass stay written.
    if (!saved) return LRefuseAtControl(this, kCommandOK, LFailureText(), "The email settings could not be saved");
    return true;
}

void LEmailSettingsDialog::OnHelp() {
    LShowHelpTopic(RootView(), kEmailHelpTopic);
}

bool LShowEmailSettings(LWindow* parent) {
    OpenGenData page{};
    page.width = kEmailPageWidth;
    page.height = kEmailPageHeight;
    std::strcpy(page.title, "Email Settings");
    page.closeBox = true;
    page.builder = &LEmailSettingsDialog::Layout;
    LEmailSettingsDialog dialog;
    if (!dialog.CreateFromTemplate(page)) return false;
    // A null parent centres the dialog on the screen. The result is DoModal's: true when OK saved
    // the page.
    return dialog.DoModal(parent, parent ? kPlacementCenterOnParent : kPlacementCenterOnScreen);
}
