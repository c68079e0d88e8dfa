// The Email Settings page: how the program sends e-mail (the user's mail
// program, which only prepares the message; the sendmail program named by
// "Email"/"SendmailProgram"; direct delivery; an SMTP server), the server,
// its credentials and the default reply address, kept in section "Email"
// (net/email_settings.h). The password is written only obscured.
//
// The Preferences dialog places the page; until then it also runs as a
// dialog of its own, with the button row its layout flag adds
// (LShowEmailSettings). A refused OK keeps the page open with the focus and
// a bubble on the offending control. Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/dialog.h"

class LEmailSettingsDialog : public LDialog {
public:
    // Control ids of the page.
    static constexpr std::int64_t kSendMethodGroup = 101;
    static constexpr std::int64_t kMailProgram = 104;
    static constexpr std::int64_t kSendmail = 105;
    static constexpr std::int64_t kSendDirect = 107;
    static constexpr std::int64_t kSmtp = 108;
    static constexpr std::int64_t kHost = 110;
    static constexpr std::int64_t kHostLabel = 111;
    static constexpr std::int64_t kAuthentication = 112;
    static constexpr std::int64_t kUserName = 114;
    static constexpr std::int64_t kUserNameLabel = 115;
    static constexpr std::int64_t kPassword = 116;
    static constexpr std::int64_t kPasswordLabel = 117;
    static constexpr std::int64_t kUseSsl = 118;
    static constexpr std::int64_t kDownSend = 119;
    static constexpr std::int64_t kReplyGroup = 123;
    static constexpr std::int64_t kReplyTo = 124;
    static constexpr std::int64_t kReplyToLabel = 125;

    // Builds the page's controls at (x, y) points of the window; withButtons
    // adds help, Cancel and OK below them. The form of a dialog template's
    // builder.
    static void Layout(LWindow* window, int x, int y, int withButtons);

    // Loads the values (taking over the system defaults once).
    void OnCreate() override;
    // Checks the values and saves them; false refuses.
    bool CanOK() override;
    void UpdateControls() override;
    void OnHelp() override;
};

// Runs the page as a modal dialog over the parent (may be null); true when
// it was saved.
bool LShowEmailSettings(LWindow* parent);
