// The Email Settings page driven as a user does: refusals keep the page open
// with the focus and the bubble on the named control; saved values are read
// back from the settings file (the password only obscured) and shown again
// by a new process.
#include "app/dialogs/recipients/email_settings_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings_store.h"
#include "net/email_settings.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/support/child_test.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/text/control_api_inputs.h"

namespace {

using namespace vd::test;
using Page = LEmailSettingsDialog;

// Contains a space; the test later checks that this exact text never appears in the settings file.
constexpr const char* kSecret = "s3cret pass";

// Reads one value of the email section into a fixed kLSettingsTextSize buffer, "" when absent.
std::string Setting(const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead(kLEmailSection, name, "", value);
    return value;
}

// The raw bytes, so a stored password can be searched for exactly as written to disk.
std::string SettingsFileText() {
    return ReadFileBytes(TestHome() + "/config/com.korvanesoftware.vantreldictate");
}

class EmailSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        LInstallBubbleTips();
        // A child process, marked by VD_TEST_CHILD, must see what its parent saved, so only the
        // parent clears the email section.
        if (!std::getenv("VD_TEST_CHILD")) LSettingsDeleteTree(kLSettingsCurrentUser, kLEmailSection);
    }
};

TEST_F(EmailSettingsTest, smtp_without_host_or_user_name_is_refused_at_the_control) {
    bool checked = false;
    WhenDialogShows([&](LWindow* w) {
        // A fresh page prepares mail in the user's mail program.
        EXPECT_TRUE(LIsButtonChecked(w, Page::kMailProgram));
        // Host stays disabled until SMTP is chosen, and the user name until Authentication is
        // checked.
        EXPECT_FALSE(Control(w, Page::kHost)->isEnabled());
        Click(w, Page::kSmtp);
        EXPECT_TRUE(Control(w, Page::kHost)->isEnabled());
        EXPECT_FALSE(Control(w, Page::kUserName)->isEnabled());
        // A valid reply address, so the refusal below can only be about the missing host.
        Type(w, Page::kReplyTo, "ann@example.org");
        Click(w, kCommandOK);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_TRUE(HasFocus(w, Page::kHost));
        EXPECT_EQ(BubbleText(w), "If you choose SMTP you must enter an SMTP mail host.\nPlease contact your ISP if you "
                                 "don't know what your SMTP mail host is.");
        KeepPicture(w->NativeWindow()->grab().toImage(), "email_settings_no_host");

        // A host with a port is accepted; the next refusal is about the user name only.
        Type(w, Page::kHost, "mail.example.org:2525");
        Click(w, Page::kAuthentication);
        EXPECT_TRUE(Control(w, Page::kUserName)->isEnabled());
        Click(w, kCommandOK);
        EXPECT_TRUE(w->IsOpen());
        EXPECT_TRUE(HasFocus(w, Page::kUserName));
        EXPECT_EQ(BubbleText(w), "If your SMTP server requires authentication,\nyou must enter an SMTP username to "
                                 "connect to your server.");
        // Nothing was written by a refused page.
        EXPECT_EQ(Setting("UseSMTPHost"), "");
        // Set only if the body ran to this point, so a dialog that never showed fails the test.
        checked = true;
        Click(w, kCommandCancel);
    });
    // Cancel after refusals returns false.
    EXPECT_FALSE(LShowEmailSettings(nullptr));
    EXPECT_TRUE(checked);
}

TEST_F(EmailSettingsTest, an_invalid_reply_address_is_refused_even_for_the_mail_program) {
    WhenDialogShows([&](LWindow* w) {
        // The address is checked even while the mail program is chosen, where SMTP fields stay
        // disabled.
        Type(w, Page::kReplyTo, "not an address");
        Click(w, kCommandOK);
        EXPECT_TRUE(HasFocus(w, Page::kReplyTo));
        EXPECT_EQ(BubbleText(w), "Please enter a valid reply-to email address.");
        // An empty one is fine while the mail program prepares the mail.
        Type(w, Page::kReplyTo, "");
        Click(w, kCommandOK);
    });
    // OK with the mail program and no reply address is accepted and stores both flags as "1".
    EXPECT_TRUE(LShowEmailSettings(nullptr));
    EXPECT_EQ(Setting("UseAppleMail"), "1");
    EXPECT_EQ(Setting("SetViewed"), "1");
}

TEST_F(EmailSettingsTest, saved_values_are_in_the_settings_file_with_the_password_obscured) {
    WhenDialogShows([&](LWindow* w) {
        Click(w, Page::kSmtp);
        Type(w, Page::kHost, "mail.example.org:2525");
        Click(w, Page::kAuthentication);
        Type(w, Page::kUserName, "ann");
        Type(w, Page::kPassword, kSecret);
        Click(w, Page::kUseSsl);
        // Two addresses separated by a comma are accepted as one reply-to value.
        Type(w, Page::kReplyTo, "ann@example.org, office@example.org");
        KeepPicture(w->NativeWindow()->grab().toImage(), "email_settings_smtp");
        Click(w, kCommandOK);
    });
    ASSERT_TRUE(LShowEmailSettings(nullptr));
    LEmailSettings read;
    // read.password equal to kSecret, while the file lacks that text, shows the store keeps the
    // password in another form and decodes it on reading.
    LEmailReadSettings(read);
    EXPECT_FALSE(read.useMailProgram);
    EXPECT_FALSE(read.useSendmail);
    EXPECT_TRUE(read.useSmtpHost);
    EXPECT_FALSE(read.sendDirect);
    EXPECT_EQ(read.smtpHost, "mail.example.org:2525");
    EXPECT_TRUE(read.authOn);
    EXPECT_EQ(read.userName, "ann");
    EXPECT_EQ(read.password, kSecret);
    EXPECT_TRUE(read.useSsl);
    EXPECT_FALSE(read.downSend);
    EXPECT_EQ(read.replyTo, "ann@example.org, office@example.org");
    const std::string file = SettingsFileText();
    EXPECT_EQ(file.find(kSecret), std::string::npos);
    // The password is kept under a "__"-prefixed key in the Email group, and the plain
    // SMTPPassword key is not written.
    EXPECT_NE(file.find("Email/__SMTPPassword"), std::string::npos);
    EXPECT_FALSE(LSettingsExists(kLEmailSection, "SMTPPassword"));

    // A new process shows them again.
    const std::vector<int> shown = RunChildOnOurSettings("email", "EmailSettingsTest.child_shows_the_saved_values");
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
}

// Runs only as the "email" child; prints one RESULT line of seven flags and cancels, so nothing is
// saved again.
VD_CHILD_TEST_F(EmailSettingsTest, child_shows_the_saved_values, IsChild("email")) {
    ASSERT_TRUE(StartChildOnParentSettings("email"));
    WhenDialogShows([&](LWindow* w) {
        char text[260];
        // The two check-box flags are printed as LGetButtonCheck returns them; 1 is expected for
        // checked.
        std::printf(
            "RESULT %d %d %d %d %d %d %d\n", LIsButtonChecked(w, Page::kSmtp),
            std::string(LGetControlText(w, Page::kHost, text)) == "mail.example.org:2525",
            LGetButtonCheck(w, Page::kAuthentication), std::string(LGetControlText(w, Page::kUserName, text)) == "ann",
            std::string(LGetControlText(w, Page::kPassword, text)) == kSecret, LGetButtonCheck(w, Page::kUseSsl),
            std::string(LGetControlText(w, Page::kReplyTo, text)) == "ann@example.org, office@example.org");
        // Flushed before the dialog closes, so the parent can read the line even though stdout is
        // buffered.
        std::fflush(stdout);
        Click(w, kCommandCancel);
    });
    LShowEmailSettings(nullptr);
}

TEST_F(EmailSettingsTest, help_opens_the_pages_topic) {
    // static because the lambda captures nothing, yet has to keep the topic it is given.
    static std::string opened;
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { opened = topic; });
    WhenDialogShows([&](LWindow* w) {
        Click(w, kCommandHelp);
        Click(w, kCommandCancel);
    });
    LShowEmailSettings(nullptr);
    // Removes the opener so that later tests no longer write to opened.
    LInstallHelpTopicOpener(nullptr);
    // The topic the page's Help button passes on.
    EXPECT_EQ(opened, "10018");
}

}  // namespace
