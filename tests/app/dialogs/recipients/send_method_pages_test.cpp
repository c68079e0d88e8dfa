// The send method pages: the folder and address-list rules, one row per
// rule, and each page's test button run by a click in the Recipient
// Properties sheet against a real server on 127.0.0.1: the FTP test
// against pyftpdlib (plain and explicit TLS under the test CA), the test
// e-mail against aiosmtpd, and the connection test against the hosted-server
// fixture.
#include "app/dialogs/recipients/send_method_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/recipients/email_settings_dialog.h"
#include "app/dialogs/recipients/recipient_properties.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "net/email_address.h"
#include "net/email_settings.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/net/ftp_test_support.h"
#include "tests/net/hosted_server_test_support.h"
#include "tests/net/mail_test_support.h"
#include "ui/controls/prompts/bubble_tip.h"

namespace {

using namespace vd::recipienttest;

// Answers GetDefaultSubject by copying kLDefaultEmailSubject into the caller's buffer, which must
// be large enough to hold it; the e-mail tests also set emailSubjectFormat to that same constant.
class Record : public LSendToRecipient {
public:
    void GetDefaultSubject(char* out) override { std::strcpy(out, kLDefaultEmailSubject); }
};

// Each case pairs a path with the exact message LValidateFolderPath must leave, where an empty
// message means the path passes; for example "/" plus 259 'a' is 260 characters, one too many, so
// it gets the length message.
TEST(FolderPathRules, each_rule_has_its_message) {
    const std::string longName(260, 'a');
    const struct {
        std::string path;
        const char* message;  // "" when valid
    } cases[] = {
        {"", "Folder must not be empty"},
        {"/" + std::string(259, 'a'), "Folder must be less than 260 character long"},
        {"a/b", "Folder must begin with /"},
        {"/", ""},
        {"/Users/me/", ""},
        {"/Volumes", ""},
        {"/Users//me", "Folder name must not be empty"},
        {"/Users/.hidden", "Folder name must not start with a period"},
        {"/Users/a\tb", "Folder name must not contain control characters"},
        {"/Users/a:b", "Folder component must not contain character :"},
        {"/Users\\me", ""},
    };
    for (const auto& c : cases) {
        // The buffer starts as "unchanged", so a valid path passes only if the validator
        // overwrites it with an empty string rather than leaving it alone.
        char message[260] = "unchanged";
        // The result must be true exactly when the expected message is empty.
        EXPECT_EQ(LValidateFolderPath(c.path.c_str(), message), c.message[0] == 0) << c.path;
        EXPECT_STREQ(message, c.message) << c.path;
    }
}

// Blanks around a comma are allowed, but a blank alone does not separate two addresses, and a
// trailing comma leaves an empty last entry that fails.
TEST(AddressListRules, commas_separate_addresses) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a@example.com", true},                   // one address
        {"a@example.com, b@example.org", true},    // comma and blank
        {"a@example.com ,b@example.org", true},    // blanks before the comma
        {"a@example.com b@example.org", false},    // a blank only
        {"a@example.com,", false},                 // a final comma
        {"", false},                               // empty
        {"not-an-address, b@example.org", false},  // the first must pass
        {"a@example.com, not-an-address", false},  // and every later one
    };
    for (const auto& c : cases)
        EXPECT_EQ(LIsValidEmailList(c.text), c.valid) << c.text;
}

class SendMethodPagesTest : public ::testing::Test {
protected:
    // Both are set up once for the suite, before any sheet opens; the bad-address test later reads
    // a bubble tip from the sheet.
    static void SetUpTestSuite() {
        GuiApp();
        LInstallBubbleTips();
    }
    void TearDown() override { SettleAndSweep(); }

    // A used recipient holding the record.
    std::uint8_t MakeRecipient(Record& record) {
        // The record and its Name are written into the free index's section before LRecipientAdd,
        // so the recipient is complete when it is marked used.
        const std::uint8_t index = LRecipientFindFree();
        char section[kLRecipientKeySize];
        LRecipientMakeKey(section, index);
        EXPECT_TRUE(LRecipientSave(record, section));
        EXPECT_TRUE(LSettingsWrite(section, "Name", "Tester"));
        EXPECT_TRUE(LRecipientAdd(index));
        return index;
    }

    // Opens the sheet on the send method tab, clicks the button and cancels.
    void ClickInSheet(std::uint8_t index, std::int64_t button, const std::function<void()>& before = {}) {
        // Set only inside the callback, so a sheet that never showed fails even though
        // LRunRecipientProperties would still return false.
        bool clicked = false;
        // Tab 1 is the send method page; the before hook runs after the switch so it can type into
        // that page's fields, and the picture is taken before the click changes anything.
        WhenDialogShows([&](LWindow*) {
            ClickTab(1);
            if (before) before();
            KeepPicture(ModalTop()->grab().toImage(), "send_method_" + std::to_string(button));
            ClickId(button);
            clicked = true;
            ClickId(kCommandCancel);
        });
        // The sheet always ends through Cancel, so it must report false.
        EXPECT_FALSE(LRunRecipientProperties(nullptr, index));
        EXPECT_TRUE(clicked);
    }
};

// Every message box shown meanwhile, as "message|text", answered with its
// first button.
struct Boxes {
    std::vector<std::string> seen;
    // Each box is recorded and pictured as box_1, box_2 and so on in the order shown; a box with
    // no buttons gets an empty answer.
    BoxAnswerer answerer{[this](const std::string& message, const std::string& text) {
        seen.push_back(message + "|" + text);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        KeepPicture(box->grab().toImage(), "box_" + std::to_string(seen.size()));
        return box->buttons().isEmpty() ? std::string() : box->buttons().first()->text().toStdString();
    }};
};

struct FtpCase {
    const char* what;
    bool tls;
    bool rightPassword;
};

TEST_F(SendMethodPagesTest, the_ftp_test_logs_on_lists_stores_and_deletes_its_file) {
    VD_REQUIRE_PYTHON_MODULES("pyftpdlib", "OpenSSL");
    // Three servers in turn: plain, explicit TLS, and plain with a wrong password.
    for (const FtpCase& c : {FtpCase{"plain", false, true}, FtpCase{"explicit TLS", true, true},
                             FtpCase{"wrong password", false, false}}) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, so Commands() holds only that case's session.
        vd::ftptest::PyFtpServer server;
        ASSERT_TRUE(server.Start(c.tls ? vd::ftptest::FtpServerOptions::Tls() : vd::ftptest::FtpServerOptions{}));
        Record record;
        record.sendMethod = kLSendMethodFtp;
        std::snprintf(record.ftpServer, 260, "%s", server.Host().c_str());
        record.ftpSecure = c.tls;
        record.ftpLogonType = 1;
        std::snprintf(record.ftpUserName, 260, "%s", server.user.c_str());
        std::snprintf(record.ftpPassword, 260, "%s", c.rightPassword ? server.password.c_str() : "wrong");
        // The upload goes to the server root, where the final check looks for the leftover file.
        std::snprintf(record.ftpFolder, 260, "/");
        const std::uint8_t index = MakeRecipient(record);
        Boxes boxes;
        ClickInSheet(index, kFtpTestId);
        // Read after the sheet has closed, so the whole test session is in the list.
        const std::vector<std::string> commands = server.Commands();
        auto received = [&](const std::string& line) {
            return std::find(commands.begin(), commands.end(), line) != commands.end();
        };
        // AUTH TLS is expected only from the TLS case; the plain cases do not check for its
        // absence.
        if (c.tls) {
            EXPECT_TRUE(received("AUTH TLS"));
        }
        EXPECT_TRUE(received("USER " + server.user));
        // Earlier boxes may come before it, but the last box must be the results box.
        ASSERT_FALSE(boxes.seen.empty());
        const std::string results = boxes.seen.back();
        // rfind at position 0 tests that the text starts with the title prefix.
        EXPECT_EQ(results.rfind("FTP Connection Test Results|", 0), 0u) << results;
        if (c.rightPassword) {
            // A listing may come as LIST or MLSD, and either is checked through both Received and
            // the exact command lines.
            EXPECT_TRUE(server.Received("LIST") || server.Received("MLSD") || received("MLSD") || received("LIST"));
            EXPECT_TRUE(received("STOR _ftptest"));
            EXPECT_TRUE(received("DELE _ftptest"));
            EXPECT_NE(results.find("Logon details are OK."), std::string::npos) << results;
            EXPECT_NE(results.find("File uploaded OK."), std::string::npos) << results;
            EXPECT_NE(results.find("File deleted OK."), std::string::npos) << results;
        } else {
            // With the logon refused, nothing may be stored, and the message names the user but
            // must not contain the wrong password.
            EXPECT_FALSE(server.Received("STOR"));
            EXPECT_NE(results.find("Unable to logon with username \"typist\""), std::string::npos) << results;
            EXPECT_EQ(results.find("wrong"), std::string::npos) << results;
        }
        // The test file is gone again.
        EXPECT_FALSE(LFileExists((server.root + "/_ftptest").c_str()));
    }
}

class EmailTest : public SendMethodPagesTest {
protected:
    // The e-mail section is written as the Email Settings page leaves it, sending through the test
    // server's host with no authentication and no SSL.
    void SetUp() override {
        ASSERT_TRUE(server.Start(false));
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, std::string>>{{"DefaultsSet", "1"},  // as after the Email Settings page
                                                              {"UseAppleMail", "0"},
                                                              {"UseSendMail", "0"},
                                                              {"SendDirect", "0"},
                                                              {"UseSMTPHost", "1"},
                                                              {"MailSMTPHost", server.HostText()},
                                                              {"SMTPAuthOn", "0"},
                                                              {"UseSSL", "0"},
                                                              {"ReplyToEmail", "author@example.org"}})
            ASSERT_TRUE(LSettingsWrite(kLEmailSection, name, value.c_str()));
        record.sendMethod = kLSendMethodEmail;
        std::snprintf(record.emailTo, 260, "typist@example.org");
        std::snprintf(record.emailSubjectFormat, 260, "%s", kLDefaultEmailSubject);
        // The recipient is made after the settings, so the sheet opens with them already in place.
        index = MakeRecipient(record);
    }

    // Started in SetUp for each test; index is the recipient MakeRecipient returned.
    vd::nettest::SmtpServer server;
    Record record;
    std::uint8_t index = 0;
};

TEST_F(EmailTest, the_test_message_reaches_the_server_without_attachment) {
    // Marking the settings as seen lets the send go straight away; the unseen case below shows the
    // settings dialog first.
    ASSERT_TRUE(LSettingsWrite(kLEmailSection, "SetViewed", "1"));
    Boxes boxes;
    ClickInSheet(index, kEmailSendTestId, [] { TypeId(kEmailTestAddressId, "check@example.org"); });
    // On failure, the message shows the server's command log and the first box seen.
    ASSERT_TRUE(server.HasMessage(0)) << server.Commands() << (boxes.seen.empty() ? "" : boxes.seen.front());
    // The test button sends exactly one message.
    EXPECT_FALSE(server.HasMessage(1));
    const QJsonObject mail = vd::nettest::ParseMail(server.Message(0));
    EXPECT_EQ(vd::nettest::Text(mail, "subject"), "Test Email");
    EXPECT_EQ(vd::nettest::Text(mail, "body"),
              "This is a test message from Vantrel Dictate Digital Dictation Software to test that your email "
              "works.\r\n");
    // An empty parts array means the message carries no attachment.
    EXPECT_EQ(mail.value("parts").toArray().size(), 0);
    // The envelope goes to the address typed on the page, not to the recipient's emailTo.
    EXPECT_NE(server.Envelope(0).find("check@example.org"), std::string::npos);
    // The user is told it went, and to whom.
    EXPECT_EQ(boxes.seen,
              std::vector<std::string>{"Sending Email|Email sent\n\nThe test message was sent to check@example.org."});
}

TEST_F(EmailTest, a_test_message_the_server_cannot_take_says_so_and_not_sent) {
    ASSERT_TRUE(LSettingsWrite(kLEmailSection, "SetViewed", "1"));
    // Port 1 on the loopback: nothing listens there; no direct delivery instead.
    ASSERT_TRUE(LSettingsWrite(kLEmailSection, "MailSMTPHost", "127.0.0.1:1"));
    ASSERT_TRUE(LSettingsWrite(kLEmailSection, "SMTPDownSend", "0"));
    Boxes boxes;
    ClickInSheet(index, kEmailSendTestId, [] { TypeId(kEmailTestAddressId, "check@example.org"); });
    // Exactly one box: it must not claim success, and it names the host it could not reach.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].find("Email sent"), std::string::npos) << boxes.seen[0];
    EXPECT_NE(boxes.seen[0].find("127.0.0.1"), std::string::npos) << boxes.seen[0];
}

TEST_F(EmailTest, unseen_email_settings_come_first_and_their_cancel_sends_nothing) {
    // Writing nullptr removes SetViewed, so the settings count as unseen.
    LSettingsWrite(kLEmailSection, "SetViewed", nullptr);
    bool settingsShown = false;
    ClickInSheet(index, kEmailSendTestId, [&] {
        TypeId(kEmailTestAddressId, "check@example.org");
        // Registered inside the before hook, this answers the next dialog, the one the send-test
        // click opens; it is identified by its reply-to control, then cancelled.
        WhenDialogShows([&](LWindow* page) {
            settingsShown = Control(page, LEmailSettingsDialog::kReplyTo) != nullptr;
            Click(page, kCommandCancel);
        });
    });
    EXPECT_TRUE(settingsShown);
    // Cancelling the settings dialog sends nothing.
    EXPECT_FALSE(server.HasMessage(0));
}

// The trailing comma fails LIsValidEmailList, as in the address-list rules above.
TEST_F(EmailTest, a_bad_test_address_is_refused_at_its_field) {
    std::string bubble;
    // Driven by hand rather than through ClickInSheet, because the bubble must be read between the
    // click and the cancel.
    WhenDialogShows([&](LWindow*) {
        ClickTab(1);
        TypeId(kEmailTestAddressId, "check@example.org,");
        ClickId(kEmailSendTestId);
        bubble = BubbleAt(kEmailTestAddressId);
        ClickId(kCommandCancel);
    });
    EXPECT_FALSE(LRunRecipientProperties(nullptr, index));
    EXPECT_EQ(bubble, "Invalid email address");
    EXPECT_FALSE(server.HasMessage(0));
}

TEST_F(SendMethodPagesTest, the_server_test_shows_the_server_details_or_the_missing_role) {
    // The fixture runs normally, then with the no-speaker fault, and the user is shown the server
    // details or the missing role.
    for (bool speaker : {true, false}) {
        SCOPED_TRACE(speaker ? "speaker" : "no speaker");
        vd::hostedtest::Fixture fixture;
        ASSERT_TRUE(speaker ? fixture.Start() : fixture.Start({"--fault", "no-speaker"}));
        Record record;
        record.sendMethod = kLSendMethodDelegate;
        std::snprintf(record.delegateAddress, 260, "127.0.0.1");
        // The fixture reports its own port, and the recipient connects to it on the loopback.
        record.delegatePort = static_cast<std::uint16_t>(fixture.Port());
        std::snprintf(record.delegateEmail, 260, "%s", vd::hostedtest::kEmail);
        std::snprintf(record.delegatePassword, 260, "%s", vd::hostedtest::kPassword);
        const std::uint8_t index = MakeRecipient(record);
        Boxes boxes;
        ClickInSheet(index, kDelegateTestId);
        // Each run shows exactly one box.
        ASSERT_EQ(boxes.seen.size(), 1u);
        if (speaker) {
            // With the speaker role, the whole success text is compared, including every server
            // detail line.
            EXPECT_EQ(boxes.seen[0],
                      "Vantrel Delegate Connection Test|Connection test succeeded.\n\nServer name: fixture\nServer "
                      "description: Test fixture\n\nServer application: Vantrel Delegate Fixture v 4.02\nServer "
                      "SDK: v 4\nDatabase ID: DATABASE00000001");
        } else {
            // Without the role, the box names the missing role and does not report success.
            EXPECT_NE(boxes.seen[0].find("User does not have the role of speaker"), std::string::npos) << boxes.seen[0];
            EXPECT_EQ(boxes.seen[0].find("Connection test succeeded"), std::string::npos);
        }
    }
}

}  // namespace
