// The "Send Method" tab of the recipient settings: a chooser of the five
// ways a dictation reaches its typist (hosted server, FTP, e-mail, folder,
// command line) and one page per way, all editing one recipient record
// (dictation/sending/recipient_record.h). Only the chosen way's page shows. Three
// pages test their settings against the real server at once, each behind a
// progress task (app/tasks/recipient_tasks.h).
//
// Validation copies every page's fields into the record so it always
// carries all five; only the chosen page checks its fields (strict), and a
// refusal focuses the control and shows the message in a bubble beside it.
// Nothing here writes a setting except the e-mail test (the shared test
// address and, through the Email Settings page, section "Email"); the
// record is saved by the dialog that owns it.
//
// Also the folder and e-mail list checks shared by the recipient pages.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "dictation/sending/recipient_record.h"
#include "ui/controls/choices/decimal_up_down.h"
#include "ui/window/dialog.h"

// A usable absolute folder: true, or false with the first broken rule's
// message in the 260-byte buffer.
bool LValidateFolderPath(const char* path, char* message);

// The whole trimmed text of the folder input id into folder (260 bytes).
// false, with folder untouched, when it is 260 bytes or longer: a folder is
// never cut into another name.
bool LGetFolderFieldText(LWindow* window, std::int64_t id, char* folder);
// The message of a folder text too long for LGetFolderFieldText.
inline constexpr const char* kLFolderTooLongMessage = "Folder must be less than 260 character long";

// Lets the user choose a folder for the input id, starting at its folder
// (the Documents folder when it is empty); a chosen folder replaces the text.
void LChooseFolderForField(LWindow* window, std::int64_t id, const char* title);

// Checks the folder text of the input id: LValidateFolderPath, then, for a
// folder that does not exist, asks whether to create it and creates it with
// its missing parents. false (with the bubble at the input) refuses.
bool LCheckAndCreateFolder(LWindow* window, std::int64_t id, const char* folder);

// Control ids.
enum : std::int64_t {
    kSendMethodGroupId = 2000,
    kSendMethodDelegateId = 2002,
    kSendMethodFtpId = 2003,
    kSendMethodEmailId = 2004,
    kSendMethodFolderId = 2005,
    kSendMethodCommandId = 2006,

    kDelegateAddressId = 2204,
    kDelegatePortId = 2206,
    kDelegateTlsId = 2208,
    kDelegateEmailId = 2211,
    kDelegatePasswordId = 2213,
    kDelegateTestId = 2214,

    kFtpAddressId = 2303,
    kFtpSecureId = 2304,
    kFtpLogonTypeId = 2307,
    kFtpUserId = 2309,
    kFtpPasswordId = 2311,
    kFtpFolderId = 2313,
    kFtpBrowseId = 2314,
    kFtpTestId = 2315,

    kEmailToId = 2403,
    kEmailSubjectId = 2406,
    kEmailResetSubjectId = 2407,
    kEmailSplitId = 2408,
    kEmailSplitSizeId = 2409,
    kEmailSettingsId = 2411,
    kEmailTestAddressId = 2414,
    kEmailSendTestId = 2415,

    kFolderPathId = 2502,
    kFolderBrowseId = 2503,

    kCommandLineId = 2602,
    kCommandLineBrowseId = 2603,
    kCommandLineConsoleId = 2604,
};

// One method page: an embedded pane of the tab.
class LMethodPage : public LEmbeddedWindow {
public:
    LMethodPage(LSendToRecipient* record, const char* helpTopic);
    ~LMethodPage() override;

    // Copies the fields into the record; strict also checks them. false
    // refuses (bubble shown).
    virtual bool Validate(bool strict) = 0;
    // The record's values into the controls.
    virtual void Load() = 0;

    void OnHelp() override;

protected:
    LSendToRecipient* m_record;
    const char* m_helpTopic;
    // Set once the controls exist and hold the record's values.
    bool m_built = false;
};

class LSendMethodPages : public LEmbeddedWindow {
public:
    LSendMethodPages(LSendToRecipient* record, const char* helpTopic);
    ~LSendMethodPages() override;

    // Builds the chooser and the five pages inside parent at (x, y, width,
    // height) pixels and shows the record's method.
    void Build(LWindow* parent, int x, int y, int width, int height);

    // The tab's can-OK: a method must be chosen; then every page copies its
    // fields, the chosen one strictly, in the order of the methods.
    bool CanOK() override;
    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    void OnHelp() override;

    LMethodPage* Page(std::uint32_t method) const;

private:
    void ShowMethod(std::uint32_t method);

    LSendToRecipient* m_record;
    const char* m_helpTopic;
    std::unique_ptr<LMethodPage> m_pages[5];
    int m_width = 0;
    int m_height = 0;
};
