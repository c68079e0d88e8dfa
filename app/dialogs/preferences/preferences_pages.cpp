// The "Sending", "Disk Usage" and "User" pages of the Preferences.
#include "foundation/setting_value.h"
#include "app/dialogs/preferences/preferences_pages.h"
#include "app/dialogs/preferences/preferences_settings.h"
#include "app/dialogs/recipients/recipient_page_settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <QLineEdit>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialogs/preferences/options_dialog.h"
#include "app/dialogs/recipients/recipient_properties.h"
#include "app/dialogs/recipients/send_method_pages.h"
#include "dictation/dictation_record.h"
#include "dictation/sending/recipient_access.h"
#include "dictation/sending/recipient_record.h"
#include "foundation/file_ops.h"
#include "foundation/help_links.h"
#include "foundation/result.h"
#include "foundation/settings_store.h"
#include "foundation/standard_folders.h"
#include "foundation/user_identity.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/lists/list_sorter.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/message_box.h"
#include "ui/window/window.h"
#include "ui/window/window_geometry.h"

// ---- the page base ---------------------------------------------------------------------------

void LPreferencesPage::OnCreate() {
    // m_loaded is set only after Build returns, so UpdateControls in each page ignores calls made
    // while its controls are still being created and seeded.
    Build();
    m_loaded = true;
}

// The page gets the first chance at a command and LPropertyPage gets it only if the page declines.
// Afterwards controls are re-evaluated while the page is open, so enabling follows every click and
// selection.
void LPreferencesPage::OnCommand(std::uint32_t command, std::uint32_t detail) {
    if (!OnPageCommand(command)) LPropertyPage::OnCommand(command, detail);
    if (IsOpen()) UpdateControls();
}

void LPreferencesPage::OnHelp() {
    LShowHelpTopic(RootView(), m_helpTopic);
}

// Stores the control and text so ShowRefusal can repeat the bubble later, shows it now, and
// returns what LRefuseAtControl returns; Validate passes that result on unchanged.
bool LPreferencesPage::Refuse(std::int64_t id, const char* text) {
    m_refusedId = id;
    m_refusal = text;
    return LRefuseAtControl(this, id, text);
}

void LPreferencesPage::ShowRefusal() {
    // Does nothing on a page that has never refused.
    if (m_refusal) LRefuseAtControl(this, m_refusedId, m_refusal);
}

// Every label is static text with a fixed 21-point height.
void LPreferencesPage::Label(std::int64_t id, const char* text, int x, int y, int width) {
    LCreateStaticText(this, id, text, nullptr, x, y, width, 21);
}

// Turns layout points into view units by the scale factor, rounding each value; at a factor of 2,
// (350, 414, 260, 21) becomes (700, 828, 520, 42).
void LPreferencesPage::Place(std::int64_t id, int x, int y, int width, int height) {
    const double s = GetScaleFactor();
    LMoveControl(this, id, static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s)),
                 static_cast<int>(std::lround(width * s)), static_cast<int>(std::lround(height * s)));
}

// The paint view and the dB edit share one id. The range is set before the value, and the control
// is placed last at a fixed height of 24 points.
void LPreferencesPage::DbEdit(std::int64_t id, int x, int y, int width, int minimum, int maximum, int value) {
    LCreatePaintControlView(this, id);
    LCreateDBEdit(this, id);
    LSetDBEditRange(this, id, minimum, maximum);
    LSetDBEditValue(this, id, value);
    LSetDBEditCommand(this, id, 0);
    Place(id, x, y, width, 24);
}

namespace {

constexpr const char* kPrefsProductName = "Vantrel Dictate Digital Dictation Software";
// List notification commands of this page; OnPageCommand treats the selection one as handled and
// the double-click one as Properties.
constexpr std::uint32_t kPrefsRecipientSelection = 5;
constexpr std::uint32_t kPrefsRecipientDoubleClick = 6;

// ---- page "Sending" ----------------------------------------------------------------------------

class LSendingOptionsPage final : public LPreferencesPage {
public:
    LSendingOptionsPage()
        : LPreferencesPage("sending") {}

    // The typing services link gets its address from LMakerPageUrl, and the list is filled last,
    // once every control exists.
    void Build() override {
        LCreateGroupBox(this, 20600, "Typist Recipients", 18, 8, 648, 392);
        // In points, as every control of the page (the list scales them itself).
        LListStyle style;
        LCreateListView(this, kPrefsRecipientListId, style, 36, 34, 612, 312);
        static const LVColDynamicGlobal columns[] = {
            {"Name", 28, 0, false}, {"Send Method", 30, 0, true}, {"Default", 18, 0, false}, {nullptr, 0, 0, false}};
        LListViewAttachManagerEntry(this, kPrefsRecipientListId, columns);
        LListViewSetSelectionCommand(this, kPrefsRecipientListId, kPrefsRecipientSelection);
        LListViewSetDoubleClickCommand(this, kPrefsRecipientListId, kPrefsRecipientDoubleClick);
        LCreatePushButton(this, kPrefsCreateRecipientId, "Create...", nullptr, 36, 358, 120, 26);
        LCreatePushButton(this, kPrefsDeleteRecipientId, "Delete", nullptr, 164, 358, 120, 26);
        LCreatePushButton(this, kPrefsSetDefaultId, "Set as Default", nullptr, 292, 358, 150, 26);
        LCreatePushButton(this, kPrefsRecipientPropertiesId, "Properties...", nullptr, 450, 358, 130, 26);
        Label(20608, "If you don't have an existing typist, please see:", 18, 414, 330);
        LCreateHyperLinkDefaultRect(this, kPrefsTypingServicesId, "Typing services listings");
        char url[260];
        LMakerPageUrl(url, "typingservices");
        LSetHyperLinkURL(this, kPrefsTypingServicesId, url);
        Place(kPrefsTypingServicesId, 350, 414, 260, 21);
        Fill();
    }

    // Delete works on any number of selected rows, but Set as Default and Properties need exactly
    // one. Set as Default is also off when the first selected row already holds the default index;
    // row data and LRecipientGetDefault are compared as 32-bit values.
    void UpdateControls() override {
        if (!m_loaded) return;
        const int selected = LListViewGetSelectedCount(this, kPrefsRecipientListId);
        const int row = LListViewGetFirstSelectedRow(this, kPrefsRecipientListId);
        const bool isDefault =
            row >= 0 && static_cast<std::int32_t>(LListViewGetRowData(this, kPrefsRecipientListId, row)) ==
                            static_cast<std::int32_t>(LRecipientGetDefault());
        LEnableControl(this, kPrefsDeleteRecipientId, selected >= 1);
        LEnableControl(this, kPrefsSetDefaultId, selected == 1 && !isDefault);
        LEnableControl(this, kPrefsRecipientPropertiesId, selected == 1);
    }

protected:
    bool OnPageCommand(std::uint32_t command) override {
        switch (command) {
        case kPrefsCreateRecipientId: Create(); return true;
        case kPrefsDeleteRecipientId: Delete(); return true;
        case kPrefsSetDefaultId: SetDefault(); return true;
        case kPrefsRecipientDoubleClick:
        case kPrefsRecipientPropertiesId: Properties(); return true;
        // Needs no action of its own: the UpdateControls call that follows in OnCommand refreshes
        // the buttons.
        case kPrefsRecipientSelection: return true;
        default: return false;
        }
    }

private:
    // Rebuilds the list from scratch: one row per index the iterator yields, with that index as
    // row data, plus name, send method and a Default mark. The sorter then reapplies the list's
    // order, and each recipient action calls this to resync.
    void Fill() {
        LListViewDeleteAllRows(this, kPrefsRecipientListId);
        const std::int32_t defaultIndex = LRecipientGetDefault();
        // The condition calls Next() before testing, so each pass sees the index Next() left; the
        // loop ends once that is kLRecipientNone.
        for (LRecipientIter it{0, LRecipientScanCount()}; it.Next(), it.index != kLRecipientNone; ++it.index) {
            char key[kLRecipientKeySize];
            LRecipientMakeKey(key, it.index);
            char name[kLSettingsTextSize];
            LRecipientPageReadName(key, name);
            char method[260];
            LRecipientGetDescription(key, method);
            const int row = LListViewAddRow(this, kPrefsRecipientListId, name, -1, it.index);
            LListViewSetItemText(this, kPrefsRecipientListId, row, 1, method);
            LListViewSetItemText(this, kPrefsRecipientListId, row, 2, it.index == defaultIndex ? "Default" : "");
        }
        m_sorter.AttachAndSort(this, kPrefsRecipientListId);
    }

    // Recipient index from the first selected row's data, or kLRecipientNone when nothing is
    // selected.
    std::uint8_t SelectedIndex() {
        const int row = LListViewGetFirstSelectedRow(this, kPrefsRecipientListId);
        if (row < 0) return kLRecipientNone;
        return static_cast<std::uint8_t>(LListViewGetRowData(this, kPrefsRecipientListId, row));
    }

    // Returns quietly when LRecipientFindFree has no index left. The wizard works on the chosen
    // index, and the list is refilled only when the wizard succeeds.
    void Create() {
        const std::uint8_t index = LRecipientFindFree();
        if (index == kLRecipientNone) return;
        if (!LRunNewRecipientWizard(GetTopLevelWindow(), index)) {
            // The wizard marks nothing used when cancelled; a leftover mark goes.
            if (LRecipientIsUsed(index)) LRecipientRemove(index);
            return;
        }
        Fill();
    }

    void Delete() {
        LMessageBox box(RootView(), "Are you sure you want to delete the selected send-to recipient(s)?",
                        "Confirm Delete");
        box.SetStyle(kMessageBoxWarning);
        box.SetButtons("Delete", "Cancel", nullptr);
        // Any answer but the Delete button leaves every recipient in place.
        if (box.Run() != kMessageBoxButton1) return;
        bool ok = true;
        // Each selected recipient loses its settings and then its registration. Failures are only
        // collected, so every selection is still tried, and the list is refilled even after a
        // failure to show what remains.
        for (LVSelectionIterator it(this, kPrefsRecipientListId); it.IsValid(); it.Next()) {
            const auto index = static_cast<std::uint8_t>(LListViewGetRowData(this, kPrefsRecipientListId, it.GetRow()));
            ok = LRecipientDeleteSettings(index) && ok;
            ok = LRecipientRemove(index) && ok;
        }
        if (!ok) LMessageBoxCritical(this, LFailureText(), "The recipients could not be deleted");
        Fill();
    }

    // Uses the first selected row. A failed write shows an error, and the refill still moves the
    // Default mark only as far as the store changed.
    void SetDefault() {
        const std::uint8_t index = SelectedIndex();
        if (index == kLRecipientNone) return;
        if (!kLDefaultRecipient.Write(index))
            LMessageBoxCritical(this, LFailureText(), "The default recipient could not be saved");
        Fill();
    }

    void Properties() {
        // A double-click can arrive with several rows selected; like the button, it acts only on
        // exactly one.
        if (LListViewGetSelectedCount(this, kPrefsRecipientListId) != 1) return;
        const std::uint8_t index = SelectedIndex();
        // The list is refilled only when the properties dialog returns true.
        if (index != kLRecipientNone && LRunRecipientProperties(GetTopLevelWindow(), index)) Fill();
    }

    LListViewSorter m_sorter;
};

// ---- page "Disk Usage" ---------------------------------------------------------------------------

constexpr int kPrefsDiskUsageMaximum = 30000;
constexpr std::int64_t kPrefsDeleteDaysLabelId = 19702;  // beside the up-downs, whose fields take id + 1
constexpr std::int64_t kPrefsWarnBelowLabelId = 19705;

// Joins the documents folder with a fixed subfolder name. A failed join leaves an empty string,
// which Validate refuses as an invalid folder.
void PrefsDefaultWorkingFolder(char* out /* 260 */) {
    char documents[260];
    LGetDocumentsFolder(documents);
    if (!LPathJoin(out, documents, "Vantrel")) out[0] = '\0';
}

class LDiskUsageOptionsPage final : public LPreferencesPage {
public:
    LDiskUsageOptionsPage()
        : LPreferencesPage("diskusage") {}

    // Both up-downs share the 0..30000 range with step 1 and are seeded from settings once all
    // controls exist. The folder field shows the stored folder, with the default working folder
    // passed to ReadOr as its fallback.
    void Build() override {
        LCreateGroupBox(this, 19600, "Disk Space", 18, 8, 648, 90);
        Label(kPrefsDeleteDaysLabelId, "Delete archived recordings after (days):", 36, 34, 340);
        LCreateUpDown(this, kPrefsDeleteDaysId, nullptr, 390, 32, 110);
        LSetUpDownRange(this, kPrefsDeleteDaysId, 0, kPrefsDiskUsageMaximum, 1);
        Label(kPrefsWarnBelowLabelId, "Warn when hard drive space is low (below MB):", 36, 64, 340);
        LCreateUpDown(this, kPrefsWarnBelowId, nullptr, 390, 62, 110);
        LSetUpDownRange(this, kPrefsWarnBelowId, 0, kPrefsDiskUsageMaximum, 1);
        LCreateGroupBox(this, 19607, "Data Folder", 18, 106, 648, 100);
        LCreateTextInput(this, kPrefsDataFolderId, nullptr, 36, 132, 560);
        LCreatePushButton(this, kPrefsBrowseFolderId, "...", nullptr, 604, 130, 44, 26);
        LCreatePushButton(this, kPrefsDefaultFolderId, "Set to default", nullptr, 36, 166, 150, 26);

        LSetUpDownValue(this, kPrefsDeleteDaysId, kLAutoDeleteDays.Read());
        LSetUpDownValue(this, kPrefsWarnBelowId, kLWarnBelowMb.ReadInt());
        char folder[260];
        char fallback[260];
        PrefsDefaultWorkingFolder(fallback);
        kLWorkingDataFolder.ReadOr(fallback, folder);
        LSetControlText(this, kPrefsDataFolderId, folder);

        // The field clamps what is typed when editing ends; the page judges
        // the number as typed.
        if (auto* field = qobject_cast<QLineEdit*>(LGetControl(RootView(), kPrefsWarnBelowId + 1))) {
            QObject::connect(field, &QLineEdit::textEdited, field,
                             [this](const QString& text) { m_typedWarning = text.toStdString(); });
            QObject::connect(field, &QLineEdit::textChanged, field, [this](const QString& text) {
                // Changed by other means than typing or its clamp (the arrows).
                if (!m_typedWarning.empty() && text.toStdString() != m_typedWarning &&
                    text.toInt() != kPrefsDiskUsageMaximum)
                    m_typedWarning.clear();
            });
        }
    }

    // Checks the typed warning size, then that the folder is an existing directory, then creates
    // the Current, Send and Logs subfolders. The first failure refuses at its control and ends the
    // checks; subfolders made before a later refusal stay on disk.
    bool Validate() override {
        // strtoll reads the leading digits: "45000" gives 45000 and is refused, while "300" or
        // text with no digits (read as 0) passes.
        if (!m_typedWarning.empty() && std::strtoll(m_typedWarning.c_str(), nullptr, 10) > kPrefsDiskUsageMaximum) {
            // The field shows what it holds, the value clamped to its range,
            // before the bubble points at it; OK again takes that value.
            m_typedWarning.clear();
            LSetUpDownValue(this, kPrefsWarnBelowId, kPrefsDiskUsageMaximum);
            return Refuse(kPrefsWarnBelowId, "Cannot be more than 30000");
        }
        char folder[260];
        LGetControlText(this, kPrefsDataFolderId, folder);
        struct stat info {};
        // Empty text, a path stat cannot read and a path naming a file all get the same refusal.
        if (folder[0] == '\0' || ::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
            return Refuse(kPrefsDataFolderId, "Invalid folder");
        for (const char* name : {"Current", "Send", "Logs"}) {
            char sub[260];
            // The working folders hold dictations: private to the user.
            if (!LPathJoin(sub, folder, name) || (::mkdir(sub, 0700) != 0 && errno != EEXIST) ||
                ::stat(sub, &info) != 0 || !S_ISDIR(info.st_mode))
                return Refuse(kPrefsDataFolderId, "Couldn't create sub-folder");
        }
        return true;
    }

    // The folder comparison ignores case, so "/Users/a/Docs" against "/users/a/docs" brings no
    // notice. The notice appears before the writes, whether or not they succeed, and all three
    // writes run even after one fails.
    bool CanOK() override {
        char folder[260];
        LGetControlText(this, kPrefsDataFolderId, folder);
        char stored[260];
        kLWorkingDataFolder.Read(stored);
        if (strcasecmp(stored, folder) != 0) {
            LMessageBox box(RootView(),
                            "Changes to the working data folder will only take effect the next time you run  "
                            "Vantrel Dictate Digital Dictation Software",
                            kPrefsProductName);
            box.Run();
        }
        bool ok = kLAutoDeleteDays.Write(LGetUpDownValue(this, kPrefsDeleteDaysId));
        ok = kLWarnBelowMb.Write(LGetUpDownValue(this, kPrefsWarnBelowId)) && ok;
        ok = kLWorkingDataFolder.Write(folder) && ok;
        if (!ok) return LRefuseAtControl(this, kPrefsDataFolderId, LFailureText(), "The settings could not be saved");
        return true;
    }

protected:
    bool OnPageCommand(std::uint32_t command) override {
        if (command == kPrefsBrowseFolderId) {
            // Puts the chosen folder into the field only; Validate judges it at OK.
            LChooseFolderForField(this, kPrefsDataFolderId, "Locate transmit folder...");
            return true;
        }
        if (command == kPrefsDefaultFolderId) {
            char folder[260];
            PrefsDefaultWorkingFolder(folder);
            // Resets the field only; nothing is stored until OK.
            LSetControlText(this, kPrefsDataFolderId, folder);
            return true;
        }
        return false;
    }

private:
    // Text last typed into the warning field; empty once the field's value came from anywhere
    // else.
    std::string m_typedWarning;
};

// ---- page "User" -----------------------------------------------------------------------------------

struct LPrefsUserField {
    std::int64_t labelId;
    const char* label;
    std::int64_t id;
    const LTextSetting* setting;  // null for the read-only identity
};

// Table order is screen order, 27 points a row from y 32, so the seventh row sits at 32 + 6 * 27 =
// 194. Entries with a null setting become read-only fields filled from the registered identity.
// Company has a setting but is filled from LGetSenderCompany.
constexpr LPrefsUserField kPrefsUserFields[] = {
    {21604, "Name:", kPrefsUserNameId, nullptr},
    {21606, "ID:", kPrefsUserIdId, nullptr},
    {21608, "Company:", kPrefsCompanyId, &kLUserCompany},
    {21612, "Email:", kPrefsEmailId, nullptr},
    {21614, "Phone:", kPrefsPhoneId, &kLUserPhone},
    {21616, "Cell/Page:", kPrefsCellId, &kLUserCellPhone},
    {21618, "Fax:", kPrefsFaxId, &kLUserFax},
};

// Entry i belongs to field kPrefsAddress1Id + i, so the four address field ids must be
// consecutive.
constexpr const LTextSetting* kPrefsAddressLines[] = {&kLUserAddress1, &kLUserAddress2, &kLUserAddress3,
                                                      &kLUserAddress4};

class LUserOptionsPage final : public LPreferencesPage {
public:
    LUserOptionsPage()
        : LPreferencesPage("users") {}

    void Build() override {
        LCreateGroupBox(this, 21600, "User", 18, 8, 648, 222);
        int y = 32;
        LTextInputStyle readOnly;
        readOnly.readOnly = true;
        for (const LPrefsUserField& f : kPrefsUserFields) {
            Label(f.labelId, f.label, 36, y + 2, 110);
            // A field is read-only exactly when its table entry has no setting.
            LCreateTextInput(this, f.id, f.setting ? nullptr : &readOnly, 150, y, 496);
            y += 27;
        }
        LCreateGroupBox(this, 21619, "Address", 18, 238, 648, 138);
        for (int i = 0; i < 4; ++i)
            LCreateTextInput(this, kPrefsAddress1Id + i, nullptr, 36, 262 + 27 * i, 610);

        char text[kLSettingsTextSize];
        LGetRegisteredUserName(text);
        LSetControlText(this, kPrefsUserNameId, text);
        LSetControlInt(this, kPrefsUserIdId, static_cast<int>(LGetRegisteredUserId()));
        LGetRegisteredUserEmail(text);
        LSetControlText(this, kPrefsEmailId, text);
        LGetSenderCompany(text);
        LSetControlText(this, kPrefsCompanyId, text);
        for (const LPrefsUserField& f : kPrefsUserFields) {
            // Skips the identity fields filled above and Company, already set from
            // LGetSenderCompany.
            if (!f.setting || f.id == kPrefsCompanyId) continue;
            f.setting->Read(text);
            LSetControlText(this, f.id, text);
        }
        for (int i = 0; i < 4; ++i) {
            kPrefsAddressLines[i]->Read(text);
            LSetControlText(this, kPrefsAddress1Id + i, text);
        }
    }

    // Writes only fields with a setting (Company, Phone, Cell/Page, Fax), then the four address
    // lines; identity fields are never stored. Every write is attempted, and any failure refuses
    // at the Company field.
    bool CanOK() override {
        bool ok = true;
        char text[kLSettingsTextSize];
        for (const LPrefsUserField& f : kPrefsUserFields)
            if (f.setting) ok = f.setting->Write(LGetControlText(this, f.id, text)) && ok;
        for (int i = 0; i < 4; ++i) {
            ok = kPrefsAddressLines[i]->Write(LGetControlText(this, kPrefsAddress1Id + i, text)) && ok;
        }
        if (!ok) return LRefuseAtControl(this, kPrefsCompanyId, LFailureText(), "The settings could not be saved");
        return true;
    }

protected:
    bool OnPageCommand(std::uint32_t) override { return false; }
};

}  // namespace

// MakePrefsPage calls these factories; each returns a new page that the caller owns.
std::unique_ptr<LPreferencesPage> LMakeSendingOptionsPage() {
    return std::make_unique<LSendingOptionsPage>();
}

std::unique_ptr<LPreferencesPage> LMakeDiskUsageOptionsPage() {
    return std::make_unique<LDiskUsageOptionsPage>();
}

std::unique_ptr<LPreferencesPage> LMakeUserOptionsPage() {
    return std::make_unique<LUserOptionsPage>();
}
