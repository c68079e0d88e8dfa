/*
 * Builds the "Send Method" pane: a column of five radio buttons on the left and five method pages
 * beside it, each page an embedded pane that shows and edits its share of one shared recipient
 * record. Build stores the pane size and creates the pane; OnCreate then makes the chooser,
 * creates every page, loads the record into it and shows the page of the record's method. On OK,
 * CanOK has every page copy its fields into the record, with only the chosen page checking them
 * strictly. The free functions check folder text, let the user pick a folder and offer to create a
 * missing one for any page with a folder input.
 */
#include "app/dialogs/send_method_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <filesystem>
#include <system_error>

#include "app/dialogs/email_settings_dialog.h"
#include "app/dialogs/ftp_explorer.h"
#include "app/dialogs/options_dialog.h"
#include "app/tasks/recipient_tasks.h"
#include "foundation/help_links.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "net/email_address.h"
#include "net/email_settings.h"
#include "ui/controls/control_api_buttons.h"
#include "ui/controls/control_api_choices.h"
#include "ui/controls/control_api_edit.h"
#include "ui/controls/control_api_inputs.h"
#include "ui/controls/control_utilities.h"
#include "ui/controls/file_panels.h"
#include "ui/controls/hyperlink.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/window_geometry.h"

namespace {

// Worked layout: kGroupWidth is 438, inputs start at kFieldX 128 (12 margin, 110 label, 6 gap) and
// kFieldWidth is 438 - 128 - 18 = 292 points.
constexpr int kPageWidth = 450;  // points, the method pages' share of the tab
constexpr int kGroupWidth = kPageWidth - 12;
constexpr int kLabelWidth = 110;
constexpr int kFieldX = 12 + kLabelWidth + 6;
constexpr int kFieldWidth = kGroupWidth - kFieldX - 18;

constexpr const char* kTestEmailSubject = "Test Email";
constexpr const char* kTestEmailBody =
    "This is a test message from Vantrel Dictate Digital Dictation Software to test that your email works.";

// The error_code overload returns false for a missing path or an unreadable one instead of
// throwing.
bool IsFolder(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Always writes at most 259 characters plus the terminator, so out must hold at least 260 bytes;
// longer text is cut.
void CopyText(char* out, const char* text) {
    std::snprintf(out, 260, "%s", text);
}

// A label and a text input on one row.
void LabelledInput(LWindow* window, std::int64_t labelId, const char* label, std::int64_t inputId, int y,
                   bool password = false, const char* prompt = nullptr) {
    // The label sits 2 points lower than the input so the two line up on the row; the prompt is
    // optional placeholder text.
    LCreateStaticText(window, labelId, label, nullptr, 12, y + 2, kLabelWidth, 21);
    LTextInputStyle style;
    style.password = password;
    LCreateTextInput(window, inputId, &style, kFieldX, y, kFieldWidth);
    if (prompt) LSetTextInputPrompt(window, inputId, prompt);
}

// ---- upload server -------------------------------------------------------------------

class LDelegateMethodPage : public LMethodPage {
public:
    using LMethodPage::LMethodPage;

    void OnCreate() override {
        // Created with a default frame and then placed by LMoveControl, which here takes pixels,
        // so the point values are multiplied by the scale factor and rounded.
        auto* link = LCreateHyperLinkDefaultRect(this, 2201, "About Vantrel Delegate");
        char url[260];
        LMakerPageUrl(url, "delegate");
        if (link) link->SetURL(url);
        const double scale = GetScaleFactor();
        LMoveControl(this, 2201, std::lround(12 * scale), std::lround(24 * scale), std::lround(200 * scale),
                     std::lround(20 * scale));
        LCreateGroupBox(this, 2202, "Server", 6, 50, kGroupWidth - 12, 110);
        LabelledInput(this, 2203, "Address:", kDelegateAddressId, 74, false, "e.g., delegate.example.com");
        LCreateStaticText(this, 2205, "Port:", nullptr, 12, 104, kLabelWidth, 21);
        LCreateUpDown(this, kDelegatePortId, nullptr, kFieldX, 102, 100);
        // The range is wider than a port so any typed number is kept in the control; Validate
        // decides what is accepted.
        LSetUpDownRange(this, kDelegatePortId, 0, 999999, 1);
        LCreateCheckBox(this, kDelegateTlsId, "Secure connection (SSL/TLS)", kFieldX, 130, kFieldWidth, 21);
        LCreateGroupBox(this, 2209, "Logon", 6, 170, kGroupWidth - 12, 90);
        LabelledInput(this, 2210, "Email address:", kDelegateEmailId, 194, false, "e.g., name@example.com");
        LabelledInput(this, 2212, "Password:", kDelegatePasswordId, 224, true);
        LCreatePushButton(this, kDelegateTestId, "Test connection", nullptr, kGroupWidth - 162, 270, 150, 24);
        // Last, so the groups inside it stay above it.
        LCreateGroupBox(this, 2200, "Vantrel Delegate options", 0, 0, kGroupWidth, 300);
    }

    // m_built is set only after every control holds the record's value.
    void Load() override {
        LSetControlText(this, kDelegateAddressId, m_record->delegateAddress);
        LSetUpDownValue(this, kDelegatePortId, m_record->delegatePort);
        LSetCheck(this, kDelegateTlsId, m_record->delegateSsl != 0);
        LSetControlText(this, kDelegateEmailId, m_record->delegateEmail);
        LSetControlText(this, kDelegatePasswordId, m_record->delegatePassword);
        m_built = true;
    }

    // Fields are copied one by one and a strict refusal returns at once, so fields before the
    // refused one are already in the record and later ones are not. Non-strict calls never refuse
    // and a bad port then leaves the record's old port.
    bool Validate(bool strict) override {
        LGetControlTextTrimmed(this, kDelegateAddressId, m_record->delegateAddress);
        if (strict && m_record->delegateAddress[0] == 0)
            return LRefuseAtControl(this, kDelegateAddressId, "Invalid address");
        // A port outside 1..65535 is refused, never cut to 16 bits.
        const int port = LGetUpDownValue(this, kDelegatePortId);
        if (port >= 1 && port <= 65535)
            m_record->delegatePort = static_cast<uint16_t>(port);
        else if (strict)
            return LRefuseAtControl(this, kDelegatePortId, "Invalid port");
        m_record->delegateSsl = LGetButtonCheck(this, kDelegateTlsId) ? 1 : 0;
        LGetControlTextTrimmed(this, kDelegateEmailId, m_record->delegateEmail);
        if (strict && !LIsValidEmailList(m_record->delegateEmail))
            return LRefuseAtControl(this, kDelegateEmailId, "Invalid email address");
        // The password is read untrimmed, so leading and trailing spaces are kept.
        LGetControlText(this, kDelegatePasswordId, m_record->delegatePassword);
        return true;
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command == kDelegateTlsId) {
            // Toggling the secure check box overwrites whatever port was typed with one of two
            // fixed ports, chosen by the new check state.
            LSetUpDownValue(this, kDelegatePortId, LGetButtonCheck(this, kDelegateTlsId) ? 444 : 99);
            return;
        }
        if (command == kDelegateTestId) {
            TestConnection();
            return;
        }
        LMethodPage::OnCommand(command, detail);
    }

private:
    void TestConnection() {
        // A strict Validate first puts the current fields into the record and stops, with its
        // bubble, on a bad field; the test then uses the record's values.
        if (!Validate(true)) return;
        LDelegateConnectionTest test;
        test.connection.SetServer(m_record->delegateAddress, m_record->delegatePort, m_record->delegateSsl != 0);
        CopyText(test.loginEmail, m_record->delegateEmail);
        CopyText(test.password, m_record->delegatePassword);
        LDelegateTestTask task(test);
        task.Run(RootView());
        // Any result other than kLDone ends here with no message from this page.
        if (task.Result() != kLDone) return;
        const LDelegateServerDetails& d = test.serverDetails;
        char application[600];
        // The version is printed as major, a period and the minor with two digits: major 3 and
        // minor 5 give "v 3.05".
        std::snprintf(application, sizeof application, "%s v %d.%02d", d.applicationName.c_str(), d.versionMajor,
                      d.versionMinor);
        char text[2048];
        std::snprintf(text, sizeof text,
                      "Connection test succeeded.\n\nServer name: %s\nServer description: %s\n\nServer application: "
                      "%s\nServer SDK: v %d\nDatabase ID: %s",
                      d.machineName.c_str(), d.machineDescription.c_str(), application, d.sdkLevel,
                      d.databaseId.GetText());
        LMessageBoxInfo(this, text, "Vantrel Delegate Connection Test");
    }
};

// ---- FTP ---------------------------------------------------------------------------------------

class LFtpMethodPage : public LMethodPage {
public:
    using LMethodPage::LMethodPage;

    void OnCreate() override {
        // Same point layout as the other pages: inner groups inset 6 points, inputs at kFieldX,
        // width kFieldWidth.
        LCreateGroupBox(this, 2301, "Server", 6, 22, kGroupWidth - 12, 80);
        LabelledInput(this, 2302, "Address:", kFtpAddressId, 46, false, "e.g., ftp.example.com");
        LCreateCheckBox(this, kFtpSecureId, "Secure connection (FTPES)", kFieldX, 74, kFieldWidth, 21);
        LCreateGroupBox(this, 2305, "Logon", 6, 110, kGroupWidth - 12, 176);
        LCreateStaticText(this, 2306, "Type:", nullptr, 12, 136, kLabelWidth, 21);
        LCreatePullDownList(this, kFtpLogonTypeId, kFieldX, 134, 180, 24);
        LPullDownListAddItemWithData(this, kFtpLogonTypeId, "Anonymous", 0);
        LPullDownListAddItemWithData(this, kFtpLogonTypeId, "User account", 1);
        // Choosing an item sends kFtpLogonTypeId to OnCommand, which is how a change of logon type
        // resets the user fields.
        LPullDownListSetSelectionCommand(this, kFtpLogonTypeId, static_cast<std::uint32_t>(kFtpLogonTypeId));
        LabelledInput(this, 2308, "User name:", kFtpUserId, 166, false, "e.g., name");
        LabelledInput(this, 2310, "Password:", kFtpPasswordId, 196, true);
        LabelledInput(this, 2312, "Folder:", kFtpFolderId, 226);
        const double scale = GetScaleFactor();
        // The folder input is shrunk by 40 points, converted to pixels, to leave room for the
        // 34-point browse button placed at 128 + 292 - 34 = 386.
        LMoveControl(this, kFtpFolderId, std::lround(kFieldX * scale), std::lround(226 * scale),
                     std::lround((kFieldWidth - 40) * scale), std::lround(21 * scale));
        LCreatePushButton(this, kFtpBrowseId, "...", nullptr, kFieldX + kFieldWidth - 34, 224, 34, 24);
        LCreatePushButton(this, kFtpTestId, "Test connection", nullptr, kGroupWidth - 162, 296, 150, 24);
        // Last, so the groups inside it stay above it.
        LCreateGroupBox(this, 2300, "FTP options", 0, 0, kGroupWidth, 330);
    }

    void Load() override {
        LSetControlText(this, kFtpAddressId, m_record->ftpServer);
        LSetCheck(this, kFtpSecureId, m_record->ftpSecure != 0);
        // Selecting the stored type fires the selection command; m_loading makes OnCommand ignore
        // it, so a reload never blanks the user name and password that are set right after.
        m_loading = true;
        LPullDownListSelectIndex(this, kFtpLogonTypeId,
                                 LPullDownListFindData(this, kFtpLogonTypeId, m_record->ftpLogonType));
        m_loading = false;
        LSetControlText(this, kFtpUserId, m_record->ftpUserName);
        LSetControlText(this, kFtpPasswordId, m_record->ftpPassword);
        LSetControlText(this, kFtpFolderId, m_record->ftpFolder);
        m_built = true;
    }

    // The user name and password, with their labels, are enabled only when "User account" (item
    // data 1) is selected; anonymous or no selection disables them.
    void UpdateControls() override {
        if (!m_built) return;
        const bool account = SelectedLogonType() == 1;
        for (std::int64_t id : std::initializer_list<std::int64_t>{2308, kFtpUserId, 2310, kFtpPasswordId})
            LEnableControl(this, id, account);
    }

    bool Validate(bool strict) override {
        LGetControlTextTrimmed(this, kFtpAddressId, m_record->ftpServer);
        if (strict && m_record->ftpServer[0] == 0) return LRefuseAtControl(this, kFtpAddressId, "Invalid address");
        m_record->ftpSecure = LGetButtonCheck(this, kFtpSecureId) ? 1 : 0;
        const int type = SelectedLogonType();
        // No selection is stored as UINT32_MAX rather than a negative value in the unsigned field.
        m_record->ftpLogonType = type < 0 ? UINT32_MAX : static_cast<uint32_t>(type);
        LGetControlTextTrimmed(this, kFtpUserId, m_record->ftpUserName);
        // The user name is required even for anonymous logon; choosing "Anonymous" fills the field
        // with that word, so it passes.
        if (strict && m_record->ftpUserName[0] == 0) return LRefuseAtControl(this, kFtpUserId, "Invalid user");
        LGetControlText(this, kFtpPasswordId, m_record->ftpPassword);
        LGetControlTextTrimmed(this, kFtpFolderId, m_record->ftpFolder);
        return true;
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        switch (command) {
        case kFtpLogonTypeId:
            // Only a user's change counts: before the first Load, and while Load selects the
            // stored type, nothing is reset.
            if (m_built && !m_loading) {
                const bool account = SelectedLogonType() == 1;
                // Switching to anonymous fills the user name with "Anonymous" and clears the
                // password; switching to an account clears both.
                LSetControlText(this, kFtpUserId, account ? "" : "Anonymous");
                LSetControlText(this, kFtpPasswordId, "");
                UpdateControls();
            }
            return;
        case kFtpBrowseId: Browse(); return;
        case kFtpTestId: TestConnection(); return;
        default: LMethodPage::OnCommand(command, detail);
        }
    }

private:
    // The selected item's value; -1 when none.
    int SelectedLogonType() {
        const int row = LPullDownListGetSelectedIndex(this, kFtpLogonTypeId);
        return row < 0 ? -1 : static_cast<int>(LPullDownListGetItemData(this, kFtpLogonTypeId, row));
    }

    void Browse() {
        // The explorer needs server, user and password, so the fields are strictly checked and
        // copied into the record first.
        if (!Validate(true)) return;
        char folder[260];
        // The explorer works on a copy; the input gets the chosen folder only when it returns
        // true, and the record's folder changes only at the next Validate.
        CopyText(folder, m_record->ftpFolder);
        if (LRunFtpExplorer(GetTopLevelWindow(), m_record->ftpServer, m_record->ftpUserName, m_record->ftpPassword,
                            folder, kFtpExplorerSelectFolder, m_record->ftpSecure != 0, false))
            LSetControlText(this, kFtpFolderId, folder);
    }

    void TestConnection() {
        // Same strict check as Browse; the test copies its connection values out of the record
        // into result.
        if (!Validate(true)) return;
        LFtpTestResult result;
        CopyText(result.host, m_record->ftpServer);
        CopyText(result.user, m_record->ftpUserName);
        CopyText(result.password, m_record->ftpPassword);
        CopyText(result.folder, m_record->ftpFolder);
        result.useTls = m_record->ftpSecure != 0;
        {
            // The task lives only in this block, so it is destroyed before the password copy in
            // result is zeroed.
            LFtpUploadTestTask task(result);
            task.Run(RootView());
        }
        std::memset(result.password, 0, sizeof result.password);
        // The report is shown whatever the outcome of the test.
        LMessageBoxInfo(this, result.report.c_str(), "FTP Connection Test Results");
    }

    bool m_loading = false;
};

// ---- e-mail ------------------------------------------------------------------------------------

class LEmailMethodPage : public LMethodPage {
public:
    using LMethodPage::LMethodPage;

    void OnCreate() override {
        LCreateGroupBox(this, 2401, "Destination", 6, 22, kGroupWidth - 12, 56);
        LabelledInput(this, 2402, "To:", kEmailToId, 46, false, "e.g., typist@example.com");
        LCreateGroupBox(this, 2404, "Subject", 6, 86, kGroupWidth - 12, 120);
        LabelledInput(this, 2405, "Format:", kEmailSubjectId, 110, false, "e.g., Dictation: %filename%");
        LCreatePushButton(this, kEmailResetSubjectId, "Reset to default", nullptr, kFieldX, 138, 140, 24);
        // The size field ends inside the frame, with the frame's margin.
        LCreateCheckBox(this, kEmailSplitId, "Automatically split the file if greater than (MB):", 12, 172, 318, 21);
        // Worked placement: x = 438 - 12 - 6 - 84 = 336, so the field ends at 420, 12 points
        // inside the group's right edge at 6 + 426 = 432.
        LCreateUpDown(this, kEmailSplitSizeId, nullptr, kGroupWidth - 12 - 6 - 84, 170, 84);
        // The up-down holds megabytes with one decimal, from 0.1 to 10.0 in steps of 0.1; Bind
        // ties the helper to the control created just above.
        m_splitSize.SetDecimalPlaces(1);
        m_splitSize.SetMin(0.1);
        m_splitSize.SetMax(10.0);
        m_splitSize.SetStep(0.1);
        m_splitSize.Bind(this, kEmailSplitSizeId);
        LCreatePushButton(this, kEmailSettingsId, "Email settings...", nullptr, 12, 214, 150, 24);
        LCreateGroupBox(this, 2412, "Test email", 6, 246, kGroupWidth - 12, 80);
        LabelledInput(this, 2413, "To:", kEmailTestAddressId, 270);
        LCreatePushButton(this, kEmailSendTestId, "Send test email", nullptr, kGroupWidth - 150, 298, 140, 24);
        // Last, so the groups inside it stay above it.
        LCreateGroupBox(this, 2400, "Email options", 0, 0, kGroupWidth, 330);
    }

    void Load() override {
        LSetControlText(this, kEmailToId, m_record->emailTo);
        LSetControlText(this, kEmailSubjectId, m_record->emailSubjectFormat);
        LSetCheck(this, kEmailSplitId, m_record->split != 0);
        // The record's float size goes into the helper, which keeps it within the range set in
        // OnCreate.
        m_splitSize.SetValue(m_record->splitSizeMb);
        LSetControlText(this, kEmailTestAddressId, m_record->testEmailAddress);
        m_built = true;
    }

    void UpdateControls() override {
        if (!m_built) return;
        const bool split = LGetButtonCheck(this, kEmailSplitId);
        LEnableControl(this, kEmailSplitSizeId, split);
        // The control with the next id is enabled and disabled together with the size field.
        LEnableControl(this, kEmailSplitSizeId + 1, split);
    }

    bool Validate(bool strict) override {
        LGetControlTextTrimmed(this, kEmailToId, m_record->emailTo);
        if (strict && !LIsValidEmailList(m_record->emailTo))
            return LRefuseAtControl(this, kEmailToId, "Invalid email address");
        LGetControlTextTrimmed(this, kEmailSubjectId, m_record->emailSubjectFormat);
        if (strict && m_record->emailSubjectFormat[0] == 0)
            return LRefuseAtControl(this, kEmailSubjectId, "Invalid format");
        m_record->split = LGetButtonCheck(this, kEmailSplitId) ? 1 : 0;
        // The helper's double is narrowed to the record's float.
        m_record->splitSizeMb = static_cast<float>(m_splitSize.GetValue());
        // The test address is stored but never checked here; only SendTest checks it.
        LGetControlTextTrimmed(this, kEmailTestAddressId, m_record->testEmailAddress);
        return true;
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        switch (command) {
        case kEmailResetSubjectId: {
            char subject[260];
            m_record->GetDefaultSubject(subject);
            LSetControlText(this, kEmailSubjectId, subject);
            return;
        }
        case kEmailSettingsId: LShowEmailSettings(GetTopLevelWindow()); return;
        case kEmailSendTestId: SendTest(); return;
        default: LMethodPage::OnCommand(command, detail);
        }
    }

private:
    void SendTest() {
        // Sending a test uses only the test address field and the stored email settings; the
        // page's other fields are not validated or copied.
        char address[260];
        LGetControlTextTrimmed(this, kEmailTestAddressId, address);
        if (!LIsValidEmailList(address)) {
            LRefuseAtControl(this, kEmailTestAddressId, "Invalid email address");
            return;
        }
        // The email settings are shown first when they have not been viewed yet; closing them
        // without confirming cancels the test.
        if (!kLEmailSetViewed.On() && !LShowEmailSettings(GetTopLevelWindow())) return;
        LEmailSetDefaults();
        char replyTo[kLSettingsTextSize];
        // The reply-to address from the email settings becomes the sender of the test.
        kLEmailReplyTo.Read(replyTo);
        LEmailMessage message;
        message.to = address;
        message.from = replyTo;
        message.subject = kTestEmailSubject;
        message.body = kTestEmailBody;
        LEmailTestTask task(message);
        // A failure has been reported by the task; a success is said here.
        task.Run(RootView());
        if (task.Result() != kLDone) return;
        LStringLong text;
        text.Format("Email sent\n\nThe test message was sent to %s.", address);
        LMessageBoxInfo(this, text.c_str(), "Sending Email");
    }

    LDecimalUpDown m_splitSize;
};

// ---- folder ------------------------------------------------------------------------------------

class LFolderMethodPage : public LMethodPage {
public:
    using LMethodPage::LMethodPage;

    void OnCreate() override {
        LCreateGroupBox(this, 2500, "Local folder options", 0, 0, kGroupWidth, 90);
        LCreateStaticText(this, 2501, "Source folder or drive:", nullptr, 12, 26, kGroupWidth - 24, 21);
        LCreateTextInput(this, kFolderPathId, nullptr, 12, 52, kGroupWidth - 66);
        LCreatePushButton(this, kFolderBrowseId, "...", nullptr, kGroupWidth - 48, 50, 34, 24);
    }

    void Load() override {
        LSetControlText(this, kFolderPathId, m_record->folder);
        m_built = true;
    }

    bool Validate(bool strict) override {
        char folder[260];
        // The whole text is read so that a folder of 260 bytes or more is refused rather than
        // stored cut short.
        if (!LGetFolderFieldText(this, kFolderPathId, folder)) {
            // Another method is chosen: the record keeps the folder it had.
            if (!strict) return true;
            return LRefuseAtControl(this, kFolderPathId, kLFolderTooLongMessage);
        }
        CopyText(m_record->folder, folder);
        // Non-strict calls store the folder without any check; only the chosen page tests the
        // folder and may create it.
        if (!strict) return true;
        return LCheckAndCreateFolder(this, kFolderPathId, m_record->folder);
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command != kFolderBrowseId) {
            LMethodPage::OnCommand(command, detail);
            return;
        }
        // The chosen folder replaces the input text; the record changes at the next Validate.
        LChooseFolderForField(this, kFolderPathId, "Destination Folder");
    }
};

// ---- command line ------------------------------------------------------------------------------

class LCommandLineMethodPage : public LMethodPage {
public:
    using LMethodPage::LMethodPage;

    void OnCreate() override {
        LCreateGroupBox(this, 2600, "Custom command-line options", 0, 0, kGroupWidth, 120);
        LCreateStaticText(this, 2601, "Command-line:", nullptr, 12, 26, kGroupWidth - 24, 21);
        LCreateTextInput(this, kCommandLineId, nullptr, 12, 52, kGroupWidth - 66);
        LCreatePushButton(this, kCommandLineBrowseId, "...", nullptr, kGroupWidth - 48, 50, 34, 24);
        LCreateCheckBox(this, kCommandLineConsoleId, "Show console", 12, 84, 200, 21);
    }

    void Load() override {
        LSetControlText(this, kCommandLineId, m_record->commandLine);
        LSetCheck(this, kCommandLineConsoleId, m_record->showConsole != 0);
        m_built = true;
    }

    bool Validate(bool strict) override {
        LGetControlTextTrimmed(this, kCommandLineId, m_record->commandLine);
        if (strict && m_record->commandLine[0] == 0)
            return LRefuseAtControl(this, kCommandLineId, "Invalid command-line");
        m_record->showConsole = LGetButtonCheck(this, kCommandLineConsoleId) ? 1 : 0;
        return true;
    }

    void OnCommand(std::uint32_t command, std::uint32_t detail) override {
        if (command != kCommandLineBrowseId) {
            LMethodPage::OnCommand(command, detail);
            return;
        }
        // Programs on this system are executable files, not bundles.
        char folder[260];
        // The start folder for the file panel is the parent of the typed text when that parent is
        // a folder: "/usr/local/bin/tool -x" starts in "/usr/local/bin"; an empty or unusable text
        // starts in the Documents folder.
        LGetControlTextTrimmed(this, kCommandLineId, folder);
        std::filesystem::path current(folder);
        if (folder[0] != 0 && IsFolder(current.parent_path().c_str()))
            CopyText(folder, current.parent_path().c_str());
        else
            LGetDocumentsFolder(folder);
        char path[260] = {};
        // Cancelling the panel leaves the command line unchanged.
        if (!LChooseFileToOpen(RootView(), path, "Custom Command-Line", folder, nullptr, nullptr, nullptr, nullptr))
            return;
        // A folder or a file the user may not execute is refused with a warning and the field is
        // left as it was.
        if (IsFolder(path) || access(path, X_OK) != 0) {
            LMessageBoxWarning(this, "Please choose a program (an executable file).", "Custom Command-Line");
            return;
        }
        // The chosen path replaces the whole command line, dropping any arguments that were typed.
        LSetControlText(this, kCommandLineId, path);
    }
};

}  // namespace

// ---- checks ---------------------------------------------------------------------------------------

bool LValidateFolderPath(const char* path, char* message) {
    auto fail = [message](const char* text) {
        CopyText(message, text);
        return false;
    };
    // On success the message stays empty; on failure it holds the first rule broken, checked in
    // the order below.
    message[0] = 0;
    const std::size_t length = std::strlen(path);
    if (length == 0) return fail("Folder must not be empty");
    if (length >= 260) return fail(kLFolderTooLongMessage);
    // Only absolute paths pass: "/" alone passes, since the loop then has no component to check.
    if (path[0] != '/') return fail("Folder must begin with /");
    const char* p = path + 1;
    // Each pass checks one component, ended by '/', '\\' or the end of the text. Examples: "/a//b"
    // fails as an empty name, "/a/../b" fails because ".." starts with a period, and "/a/b/"
    // passes.
    while (*p != 0) {
        const char* end = p;
        while (*end != 0 && *end != '/' && *end != '\\')
            ++end;
        const std::size_t size = static_cast<std::size_t>(end - p);
        if (size == 0) return fail("Folder name must not be empty");
        if (p[0] == '.') return fail("Folder name must not start with a period");
        for (const char* c = p; c < end; ++c)
            if (static_cast<unsigned char>(*c) < 32) return fail("Folder name must not contain control characters");
        if (std::memchr(p, ':', size)) return fail("Folder component must not contain character :");
        if (size >= 260) return fail("Invalid folder");
        if (*end == 0) break;
        p = end + 1;  // one separator at the very end is allowed
    }
    return true;
}

bool LGetFolderFieldText(LWindow* window, std::int64_t id, char* folder) {
    LStringLongTemplate<char> text;
    LGetControlTextLong(window, id, text);
    std::string trimmed = text.c_str();
    // Only spaces are trimmed. All-space text becomes empty: find_first_not_of gives npos and the
    // first erase clears it, then npos + 1 wraps to 0 and the second erase removes nothing.
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    // An empty result is returned as true with an empty folder; judging it is left to
    // LValidateFolderPath.
    if (trimmed.size() >= 260) return false;
    CopyText(folder, trimmed.c_str());
    return true;
}

void LChooseFolderForField(LWindow* window, std::int64_t id, const char* title) {
    char folder[260];
    LGetControlTextTrimmed(window, id, folder);
    if (folder[0] == 0) LGetDocumentsFolder(folder);
    // The text changes only when the user confirms a folder in the panel.
    if (LChooseFolderPanel(window->RootView(), folder, title, true, nullptr)) LSetControlText(window, id, folder);
}

bool LCheckAndCreateFolder(LWindow* window, std::int64_t id, const char* folder) {
    char message[260];
    // A broken rule is refused with its message in the bubble before the disk is looked at.
    if (!LValidateFolderPath(folder, message)) return LRefuseAtControl(window, id, message);
    if (IsFolder(folder)) return true;
    LMessageBox box(window->RootView(), "The specified folder doesn't exist, would you like to create it?",
                    "Folder doesn't exist");
    box.SetButtons("Create folder", "Cancel", nullptr);
    // Only the first button, "Create folder", creates; Cancel or closing the box refuses with
    // focus on the input and no bubble.
    if (box.Run() != kMessageBoxButton1) {
        LSetFocus(window, id);
        return false;
    }
    // A failed create still passes when the folder exists afterwards.
    if (!LCreateDirectoryPath(folder) && !IsFolder(folder))
        return LRefuseAtControl(window, id, "Could not create folder");
    return true;
}

// ---- pages ----------------------------------------------------------------------------------------

LMethodPage::LMethodPage(LSendToRecipient* record, const char* helpTopic)
    : LEmbeddedWindow(false, false, false),
      m_record(record),
      m_helpTopic(helpTopic) {}

LMethodPage::~LMethodPage() = default;

void LMethodPage::OnHelp() {
    LShowHelpTopic(RootView(), m_helpTopic);
}

LSendMethodPages::LSendMethodPages(LSendToRecipient* record, const char* helpTopic)
    : LEmbeddedWindow(false, false, false),
      m_record(record),
      m_helpTopic(helpTopic) {}

// The pages are destroyed before this pane is destroyed, so no child pane outlives its parent.
LSendMethodPages::~LSendMethodPages() {
    for (auto& page : m_pages)
        page.reset();
    Destroy();
}

void LSendMethodPages::Build(LWindow* parent, int x, int y, int width, int height) {
    // The size is stored before CreateAndInit because OnCreate reads m_width and m_height to size
    // the pages.
    m_width = width;
    m_height = height;
    CreateAndInit(parent);
    SetRect(x, y, width, height);
}

void LSendMethodPages::OnCreate() {
    static constexpr struct {
        std::int64_t id;
        const char* text;
        const char* tip;
    } kChoices[] = {
        {kSendMethodDelegateId, "Vantrel Delegate", "Upload to an Vantrel Delegate server"},
        {kSendMethodFtpId, "FTP", "Upload to an FTP server"},
        {kSendMethodEmailId, "Email", "Send as an email attachment"},
        {kSendMethodFolderId, "Local folder", "Copy to a folder or drive"},
        {kSendMethodCommandId, "Custom command-line", "(For advanced users) Launch an executable or batch file"},
    };
    const double scale = GetScaleFactor();
    // The chooser is at least 190 points wide, or 23 character widths when that is more.
    const int chooserWidth = std::max(190, static_cast<int>(std::lround(23 * CharWidthPoints())));
    LCreateGroupBox(this, kSendMethodGroupId, "Send Method", 0, 0, chooserWidth - 8, 170);
    LNewRadioGroup(this);
    int y = 26;
    // Radio buttons stand at y 26, 53, 80, 107 and 134, inside the 170-point group; their ids must
    // run in method order because ShowMethod and OnCommand map id to method by adding or
    // subtracting kSendMethodDelegateId.
    for (const auto& choice : kChoices) {
        LCreateRadioButton(this, choice.id, choice.text, 10, y, chooserWidth - 24, 21);
        SetControlToolTipWithShortcut(choice.id, choice.tip, nullptr, 0);
        y += 27;
    }
    // Each page goes into the slot of its method constant, so Page and ShowMethod find it by
    // method number.
    m_pages[kLSendMethodDelegate] = std::make_unique<LDelegateMethodPage>(m_record, m_helpTopic);
    m_pages[kLSendMethodFtp] = std::make_unique<LFtpMethodPage>(m_record, m_helpTopic);
    m_pages[kLSendMethodEmail] = std::make_unique<LEmailMethodPage>(m_record, m_helpTopic);
    m_pages[kLSendMethodFolder] = std::make_unique<LFolderMethodPage>(m_record, m_helpTopic);
    m_pages[kLSendMethodRunCommand] = std::make_unique<LCommandLineMethodPage>(m_record, m_helpTopic);
    // The pages start right of the chooser in pixels: a 190-point chooser at scale 2 puts them at
    // 380, and their width never drops below 1.
    const int left = static_cast<int>(std::lround(chooserWidth * scale));
    for (auto& page : m_pages) {
        page->CreateAndInit(this);
        page->SetRect(left, 0, std::max(1, m_width - left), m_height);
        // Load runs before UpdateControls because UpdateControls does nothing until Load has set
        // m_built.
        page->Load();
        page->UpdateControls();
    }
    ShowMethod(m_record->sendMethod);
}

LMethodPage* LSendMethodPages::Page(std::uint32_t method) const {
    // Any method of 5 or more gives nullptr.
    return method < 5 ? m_pages[method].get() : nullptr;
}

void LSendMethodPages::ShowMethod(std::uint32_t method) {
    // An out-of-range method leaves the record and the radio buttons untouched and hides every
    // page.
    if (method < 5) {
        m_record->sendMethod = method;
        LSelectRadioButton(this, kSendMethodDelegateId + method, true);
    }
    for (std::uint32_t i = 0; i < 5; ++i)
        if (m_pages[i]) m_pages[i]->Show(i == method);
}

void LSendMethodPages::OnCommand(std::uint32_t command, std::uint32_t detail) {
    // Radio ids 2002 to 2006 become methods 0 to 4.
    if (command >= kSendMethodDelegateId && command <= kSendMethodCommandId) {
        ShowMethod(command - kSendMethodDelegateId);
        return;
    }
    LEmbeddedWindow::OnCommand(command, detail);
}

bool LSendMethodPages::CanOK() {
    // A record with no valid method is refused with a message before any page copies its fields.
    if (m_record->sendMethod > kLSendMethodRunCommand) {
        LMessageBox box(RootView(), "Please select a transfer method.", "VantrelDictate");
        box.Run();
        return false;
    }
    // Non-strict Validate never refuses on any of the five pages, so only the chosen page can stop
    // the loop; pages before it have already copied their fields, later ones have not. Showing the
    // chosen method again keeps its page visible with its bubble.
    for (std::uint32_t i = 0; i < 5; ++i)
        if (m_pages[i] && !m_pages[i]->Validate(i == m_record->sendMethod)) {
            ShowMethod(m_record->sendMethod);
            return false;
        }
    return true;
}

void LSendMethodPages::OnHelp() {
    LShowHelpTopic(RootView(), m_helpTopic);
}
