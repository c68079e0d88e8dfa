// The Preferences sheet driven as a user does, page by page: the Audio page
// on test sound cards (two file PCMs and a four-channel capture PCM), the
// Creation page's stored formats and priorities and its Data Validation
// dialog, the Sending page on seeded recipients (each action written at
// once and read by a new process), the Disk Usage page's folder and
// refusals (the settings file left byte for byte), the tones and the user
// details. Every page is kept as a picture.
#include "app/dialogs/preferences/preferences_dialog.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QPointer>
#include <QLineEdit>

#include <cstdio>
#include <string>
#include <vector>

#include "app/dialogs/recipients/recipient_properties.h"
#include "audio/engine/sound_recorder.h"
#include "dictation/sending/recipient_access.h"
#include "foundation/run_loop_wait.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/audio/engine/channel_test_devices.h"
#include "tests/ui/window/layout_checks.h"
#include "tests/support/child_test.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/containers/control_api_views.h"
#include "ui/controls/lists/list_view.h"
#include "ui/controls/containers/property_sheet.h"
#include "ui/controls/containers/tab_view.h"

namespace {

using namespace vd::test;
using namespace vd::recipienttest;

// Reads a value with "(none)" as the default, so a check can tell a key never written from one
// written empty: Phone is expected as "" after the User page saves, while the prompt keys are
// expected as "(none)" after a cancelled sheet.
std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize];
    LSettingsRead(section, name, "(none)", value);
    return value;
}

// Gives null when the control with this id is missing or is not a QComboBox. ItemsOf and ChooseId
// test for null, but the Creation checks call currentText() on it directly, so there the id must
// name a pull-down.
QComboBox* List(std::int64_t id) {
    return qobject_cast<QComboBox*>(Find(id));
}

// Picks the item of a pull-down list with a click on the list and one on the item.
void ChooseId(std::int64_t id, const char* text) {
    // The row is looked up before any click, so a missing item fails at once with its text instead
    // of leaving an open popup. The steps are: open the popup, wait until its view shows, hover
    // and then click the item's cell, and wait for the popup to close. The closing check then
    // confirms the pick reached currentText.
    QComboBox* list = List(id);
    ASSERT_NE(list, nullptr) << id;
    const int row = list->findText(QString::fromUtf8(text));
    ASSERT_GE(row, 0) << text;
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
    QAbstractItemView* view = list->view();
    // The item's rectangle is read only once the popup view is visible; the 50 ms pause that
    // follows lets it settle before the pointer moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    QTest::qWait(50);
    const QRect rect = view->visualRect(list->model()->index(row, 0));
    QTest::mouseMove(view->viewport(), rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    ASSERT_EQ(list->currentText().toStdString(), text);
}

// Gives an empty list when the id is not a pull-down, so the Contains checks fail instead of
// crashing.
std::vector<std::string> ItemsOf(std::int64_t id) {
    std::vector<std::string> items;
    if (QComboBox* list = List(id))
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->itemText(i).toStdString());
    return items;
}

// OK as a user clicks it; the sheet answers once the click has been handled.
void ClickOK() {
    // Used where OK may be refused. The short wait lets the sheet handle the click and show its
    // bubble before the test checks whether the sheet is still open.
    ClickId(kCommandOK);
    QTest::qWait(50);
}

// False for a missing control and for any control that is not a button.
bool Checked(std::int64_t id) {
    auto* button = qobject_cast<QAbstractButton*>(Find(id));
    return button && button->isChecked();
}

// False for a missing control, so a wrong id reads as "disabled" and not as a crash.
bool Enabled(std::int64_t id) {
    QWidget* control = Find(id);
    return control && control->isEnabled();
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The list functions take the pane (LWindow) and not the widget, so the pane is found from one of
// its controls.
LWindow* PaneWith(std::int64_t id) {
    return PaneOf(Find(id));
}

// Every picture name gets the "preferences_" prefix and shows the topmost modal window, which may
// be a dialog opened over the sheet.
void Picture(const std::string& name) {
    KeepPicture(ModalTop()->grab().toImage(), "preferences_" + name);
}

// Bubbles show on the active window only: the window a user works in.
void ActivateForBubbles(QWidget* top) {
    // A failed activation is recorded as a non-fatal expectation, so the body still runs and its
    // own checks report what went wrong.
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top, 3000));
}

// Runs the sheet on the page; body runs once it shows. The sheet's result.
bool RunSheet(int page, std::function<void(QWidget*)> body) {
    // LShowPreferences blocks until the sheet closes, so the body is registered first with
    // WhenNextModal and runs inside the sheet's modal loop. The ran flag shows that the sheet
    // really appeared. The timer fires 3 s after the body returns. If the sheet is still open, it
    // records a failure, keeps a picture, reports every bubble and clicks Cancel, so the modal
    // loop ends and later tests still run. Because the timer's context object is top, it never
    // fires once that window is destroyed.
    bool ran = false;
    WhenNextModal(nullptr, [&](QWidget* top) {
        ran = true;
        ActivateForBubbles(top);
        body(top);
        // A body that meant to close the sheet but was refused: say why and end it.
        QTimer::singleShot(3000, top, [top] {
            if (!top->isVisible()) return;
            ADD_FAILURE() << "the sheet stayed open";
            KeepPicture(top->grab().toImage(), "preferences_stayed_open");
            for (QWidget* child : top->findChildren<QWidget*>())
                if (LWindow* pane = LGetWindowFromView(child); pane && !BubbleText(pane).empty())
                    ADD_FAILURE() << "bubble: " << BubbleText(pane);
            ClickId(kCommandCancel);
        });
    });
    // True only when the sheet was closed with OK; RunSheet passes this result back unchanged.
    const bool ok = LShowPreferences(nullptr, page);
    EXPECT_TRUE(ran);
    return ok;
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A child reads its parent's settings file from the start.
        StartChildOnParentSettings("sending");
        // The data folder is static, so one folder is made per process and shared by every test.
        // Its path is written again in each SetUp because the Disk Usage test points
        // WorkingDataFolder elsewhere.
        GuiApp();
        LInstallBubbleTips();
        SetUpChannelTestDevices();
        // The working data folder exists, as start-up makes it.
        static const std::string data = MakeTempDir("data");
        LSettingsWrite("Settings", "WorkingDataFolder", data.c_str());
    }
};

// ---- Audio ---------------------------------------------------------------------------------------------

TEST_F(PreferencesTest, audio_page_chooses_a_device_channel_that_a_recording_then_takes) {
    // One tone per channel of the four-channel capture device. Channel 3 is index 2, which carries
    // 1000 Hz, and the final check expects that frequency.
    const std::vector<int> tones = {300, 500, 1000, 2000};
    MakeFourToneInput(tones, 16000, 3);
    EXPECT_TRUE(RunSheet(kLPrefsAudio, [&](QWidget*) {
        const std::vector<std::string> inputs = ItemsOf(kPrefsRecordDeviceId);
        EXPECT_TRUE(Contains(inputs, "Vantrel one"));
        EXPECT_TRUE(Contains(inputs, "Vantrel two"));
        EXPECT_TRUE(Contains(inputs, "Vantrel four"));
        const std::vector<std::string> outputs = ItemsOf(kPrefsPlayDeviceId);
        ASSERT_FALSE(outputs.empty());
        EXPECT_EQ(outputs[0], "Default Playback Device");
        EXPECT_TRUE(Contains(outputs, "Vantrel four"));
        // Choosing the four-channel device refills the channel list with one entry per channel.
        ChooseId(kPrefsRecordDeviceId, "Vantrel four");
        EXPECT_EQ(ItemsOf(kPrefsRecordChannelId),
                  (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3", "Channel 4"}));
        // Channel 1: the system's own sound settings take the place of the volume.
        EXPECT_FALSE(Find(kPrefsRecordVolumeId)->isVisible());
        // Any channel other than the first shows the volume control in place of the system sound
        // settings link.
        ChooseId(kPrefsRecordChannelId, "Channel 3");
        EXPECT_TRUE(Find(kPrefsRecordVolumeId)->isVisible());
        EXPECT_FALSE(Find(kPrefsSoundSettingsId)->isVisible());
        ChooseId(kPrefsPlayDeviceId, "Vantrel four");
        // Voice activation is off: its level waits for the box.
        EXPECT_FALSE(Enabled(kPrefsVoiceLevelId));
        ClickId(kPrefsVoiceEnableId);
        EXPECT_TRUE(Enabled(kPrefsVoiceLevelId));
        Picture("audio");
        ClickId(kCommandOK);
    }));
    // The recording device is stored under an identifier that differs from its shown name, while
    // the playback device is stored under its shown name.
    EXPECT_EQ(Setting("Settings", "RecordDevice"), "vdfour");
    // The channel is stored zero-based: "Channel 3" is written as "2".
    EXPECT_EQ(Setting("Settings", "RecordDeviceChannel"), "2");
    EXPECT_EQ(Setting("Settings", "PlayDevice"), "Vantrel four");
    EXPECT_EQ(Setting("Settings", "VoiceActivateEnable"), "1");
    // The voice level and the noise-reduction values are never touched by the body. They are still
    // written on OK, with the values shown on the page.
    EXPECT_EQ(Setting("Settings", "VoiceActivateLevel"), "-18");
    EXPECT_EQ(Setting("Settings", "BackgroundNoiseReductionEnable"), "1");
    EXPECT_EQ(Setting("Settings", "BackgroundNoiseReductionLevel"), "-25");

    // A recording from the stored device takes the third channel's tone.
    EXPECT_NEAR(RecordPeakFrequency(LReadRecordDeviceSetting(), 16000), 1000, 10.0);
}

// ---- Creation ------------------------------------------------------------------------------------------

struct CreationCase {
    // shown* are the pull-down texts expected when the page opens; saved* are the settings
    // expected after the sheet closes, whether it closed with OK or Cancel.
    const char* storedFormat;  // null: none stored
    const char* storedPriority;
    const char* shownFormat;
    const char* shownPriority;
    bool ok;  // else Cancel
    const char* savedFormat;
    const char* savedPriority;
};

class CreationPage : public PreferencesTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationPage, stored_formats_and_priorities_load_and_save) {
    const CreationCase c = GetParam();
    // With no Prompt1 section, a cancelled sheet must leave all three Prompt1 keys reading
    // "(none)".
    LSettingsDeleteTree(kLSettingsCurrentUser, "Prompt1");
    if (c.storedFormat)
        LSettingsWrite("Settings", "DictationNameFormat", c.storedFormat);
    else
        LSettingsDelete("Settings", "DictationNameFormat");
    LSettingsWrite("Settings", "DefaultPriority", c.storedPriority);
    EXPECT_EQ(RunSheet(kLPrefsCreation,
                       [&](QWidget*) {
                           EXPECT_EQ(List(kPrefsNameFormatId)->currentText().toStdString(), c.shownFormat);
                           EXPECT_EQ(List(kPrefsPriorityId)->currentText().toStdString(), c.shownPriority);
                           // Without "Prompt for Data" neither prompt can be changed.
                           EXPECT_FALSE(Checked(kPrefsPromptId));
                           EXPECT_FALSE(Enabled(kPrefsPrompt2Id));
                           EXPECT_FALSE(Enabled(kPrefsPrompt1TextId));
                           // Turning on "Prompt for Data" enables the first prompt's text and the
                           // second prompt's box. The second prompt's text stays disabled, because
                           // that box is still off.
                           ClickId(kPrefsPromptId);
                           EXPECT_TRUE(Enabled(kPrefsPrompt1TextId));
                           EXPECT_TRUE(Enabled(kPrefsPrompt2Id));
                           EXPECT_FALSE(Enabled(kPrefsPrompt2TextId));
                           EXPECT_TRUE(Enabled(kPrefsPrompt1XmlTagId));  // "XML tag:" is the choice
                           // Choosing the name radio disables the XML tag field; on OK this choice
                           // is saved as DictationName "1".
                           ClickId(kPrefsPrompt1NameRadioId);
                           EXPECT_FALSE(Enabled(kPrefsPrompt1XmlTagId));
                           Picture("creation");
                           ClickId(c.ok ? kCommandOK : kCommandCancel);
                       }),
              c.ok);
    EXPECT_EQ(Setting("Settings", "DictationNameFormat"), c.savedFormat);
    EXPECT_EQ(Setting("Settings", "DefaultPriority"), c.savedPriority);
    // The prompt text is never typed. The expected value is what the page shows by default, and it
    // is written on OK.
    EXPECT_EQ(Setting("Prompt1", "Prompt"), c.ok ? "1" : "(none)");
    EXPECT_EQ(Setting("Prompt1", "DictationName"), c.ok ? "1" : "(none)");
    EXPECT_EQ(Setting("Prompt1", "Text"), c.ok ? "Enter case or file no.:" : "(none)");
}

// Format cases: a missing format and the unrecognised "%YYYY%" both show as date/time and are
// saved as kLDateTimeNameFormat. Priority cases: 50, 20 and 100 show as Normal, Low and High and
// are saved unchanged. 75 matches none of them; it shows as Normal and the stored value becomes 50
// even though that sheet is cancelled.
INSTANTIATE_TEST_SUITE_P(
    Stored, CreationPage,
    ::testing::Values(
        CreationCase{nullptr, "50", "Creation date / time", "Normal", true, kLDateTimeNameFormat, "50"},
        CreationCase{"%YYYY%", "20", "Creation date / time", "Low", true, kLDateTimeNameFormat, "20"},
        CreationCase{kLNumberNameFormat, "100", "Dictation number", "High", true, kLNumberNameFormat, "100"},
        // An unknown priority is put right at once, even when the sheet is cancelled.
        CreationCase{kLNumberNameFormat, "75", "Dictation number", "Normal", false, kLNumberNameFormat, "50"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) {
        // Test names must be unique. Here they are priority_50_ok, priority_20_ok, priority_100_ok
        // and priority_75_cancelled, so the priority and the outcome together tell the cases
        // apart.
        return std::string("priority_") + info.param.storedPriority + (info.param.ok ? "_ok" : "_cancelled");
    });

struct ValidationCase {
    bool restrict;
    const char* minimum;
    const char* maximum;
    // When set, the bubble text expected at the maximum field, and the dialog must then be
    // cancelled.
    const char* refusal;  // null: accepted
};

class DataValidation : public PreferencesTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(DataValidation, checks_the_numbers_even_while_the_restriction_is_off) {
    const ValidationCase c = GetParam();
    LSettingsDeleteTree(kLSettingsCurrentUser, "Prompt2");
    // The settings file is copied before the dialog opens, so a refusal can be shown to have
    // written nothing at all, not even the keys that were valid.
    const std::string before = SettingsFileBytes();
    bool shown = false;
    WhenNextModal(nullptr, [&](QWidget* top) {
        shown = true;
        ActivateForBubbles(top);
        EXPECT_FALSE(Checked(kPrefsValidateCharsId));
        EXPECT_FALSE(Enabled(kPrefsMinCharsId));
        // Each number's edit field sits at its control id plus one. The defaults 2 and 256 are
        // shown while the restriction is off.
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsMinCharsId + 1))->text().toStdString(), "2");
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsMaxCharsId + 1))->text().toStdString(), "256");
        if (c.restrict) ClickId(kPrefsValidateCharsId);
        EXPECT_EQ(Enabled(kPrefsMinCharsId), c.restrict);
        // The fields take typing only while enabled: a user would switch it on.
        if (!c.restrict) ClickId(kPrefsValidateCharsId);
        TypeId(kPrefsMinCharsId + 1, c.minimum);
        TypeId(kPrefsMaxCharsId + 1, c.maximum);
        if (!c.restrict) ClickId(kPrefsValidateCharsId);
        ClickId(kPrefsNumberOnlyId);
        ClickOK();
        if (c.refusal) {
            EXPECT_TRUE(ModalTop()->isVisible());
            EXPECT_EQ(BubbleAt(kPrefsMaxCharsId), c.refusal);
            KeepPicture(ModalTop()->grab().toImage(), "preferences_validation_refused");
            EXPECT_EQ(SettingsFileBytes(), before);
            ClickId(kCommandCancel);
        }
    });
    // The dialog's result is true only when the numbers were accepted; a refused case ends through
    // the Cancel clicked in the handler.
    EXPECT_EQ(LRunPromptValidationDialog(nullptr, "Prompt2"), c.refusal == nullptr);
    EXPECT_TRUE(shown);
    if (c.refusal) {
        EXPECT_EQ(SettingsFileBytes(), before);
        return;
    }
    EXPECT_EQ(Setting("Prompt2", "ValidateChars"), c.restrict ? "1" : "0");
    EXPECT_EQ(Setting("Prompt2", "MinChars"), c.minimum);
    EXPECT_EQ(Setting("Prompt2", "MaxChars"), c.maximum);
    EXPECT_EQ(Setting("Prompt2", "NumberOnly"), "1");
}

// 5 and 5 pass, because the maximum may equal the minimum. 0 and 0 is refused whether the
// restriction is on or off. 10 and 9 is refused because the maximum is below the minimum. Both
// refusals show their bubble at the maximum field.
INSTANTIATE_TEST_SUITE_P(Cases, DataValidation,
                         ::testing::Values(ValidationCase{true, "5", "5", nullptr},
                                           ValidationCase{false, "0", "0", "Must be greater than 0"},
                                           ValidationCase{true, "0", "0", "Must be greater than 0"},
                                           ValidationCase{true, "10", "9",
                                                          "Maximum must be greater than or equal to minimum"}),
                         [](const ::testing::TestParamInfo<ValidationCase>& info) {
                             // Names such as "off_0_0" and "on_10_9" keep all four cases apart.
                             return std::string(info.param.restrict ? "on_" : "off_") + info.param.minimum + "_" +
                                    info.param.maximum;
                         });

// ---- Sending -------------------------------------------------------------------------------------------

void SeedRecipient(std::uint8_t index, const char* name, const char* folder) {
    // The key built from index 0 reads as the "SendTo1" section and index 1 as "SendTo2", as the
    // later checks show. The name, method and folder are written first, and LRecipientAdd then
    // marks the index as used.
    char key[kLRecipientKeySize];
    LRecipientMakeKey(key, index);
    LSettingsWrite(key, "Name", name);
    LRecipientSetSendMethod(key, kLSendMethodFolder);
    LSettingsWrite(key, "Folder", folder);
    ASSERT_TRUE(LRecipientAdd(index));
}

// Name and third column of each row, in list order.
std::vector<std::string> Rows(LWindow* page) {
    // Each row becomes "name|method|mark", where the mark is "Default" or empty, so one vector
    // comparison checks order, folder paths and the default together.
    std::vector<std::string> rows;
    for (int r = 0; r < LListViewGetRowCount(page, kPrefsRecipientListId); ++r) {
        char name[260], method[260], mark[260];
        LListViewGetItemText(page, kPrefsRecipientListId, r, 0, name);
        LListViewGetItemText(page, kPrefsRecipientListId, r, 1, method);
        LListViewGetItemText(page, kPrefsRecipientListId, r, 2, mark);
        rows.push_back(std::string(name) + "|" + method + "|" + mark);
    }
    return rows;
}

int RowOf(LWindow* page, const char* name) {
    return LListViewFindRowByText(page, kPrefsRecipientListId, 0, name, 0);
}

// A click on the recipient's row, as a user selects it.
void ClickRecipient(LWindow* page, const char* name) {
    // The click lands on the centre of the row's first cell. The 20 ms wait lets the selection
    // change reach the button states before they are checked.
    LCocoaListViewImpl* view = LGetListViewImpl(page, kPrefsRecipientListId);
    ASSERT_TRUE(view);
    const int row = RowOf(page, name);
    ASSERT_GE(row, 0) << name;
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(cell.isValid()) << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::qWait(20);
}

TEST_F(PreferencesTest, sending_page_writes_each_action_at_once) {
    // Indices 0 to 3 are cleared, and the default is set to -1 while seeding. It is then set to
    // "0", which makes the first seeded recipient the default.
    for (std::uint8_t i = 0; i < 4; ++i)
        LRecipientRemove(i);
    LSettingsWrite("Send", "Default", "-1");
    const std::string walsh = MakeTempDir("walsh"), adams = MakeTempDir("adams"), moreno = MakeTempDir("moreno");
    SeedRecipient(0, "Walsh Typing", walsh.c_str());
    SeedRecipient(1, "Adams Transcription", adams.c_str());
    SeedRecipient(2, "Moreno", moreno.c_str());
    LSettingsWrite("Send", "Default", "0");
    EXPECT_FALSE(RunSheet(kLPrefsSending, [&](QWidget* top) {
        LWindow* page = PaneWith(kPrefsRecipientListId);
        ASSERT_NE(page, nullptr);
        // Rows are sorted by name and not by index: indices 1, 2 and 0 in that order.
        EXPECT_EQ(Rows(page), (std::vector<std::string>{"Adams Transcription|Folder (" + adams + ")|",
                                                        "Moreno|Folder (" + moreno + ")|",
                                                        "Walsh Typing|Folder (" + walsh + ")|Default"}));
        EXPECT_FALSE(Enabled(kPrefsDeleteRecipientId));
        EXPECT_FALSE(Enabled(kPrefsRecipientPropertiesId));
        Picture("sending");

        // The default can be deleted; the lowest remaining index becomes the default.
        ClickRecipient(page, "Walsh Typing");
        EXPECT_TRUE(Enabled(kPrefsDeleteRecipientId));
        // Set Default is disabled on the row that is already the default.
        EXPECT_FALSE(Enabled(kPrefsSetDefaultId));
        MessageBoxAnswers answers({"Delete"});
        ClickId(kPrefsDeleteRecipientId);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Confirm Delete");
        EXPECT_EQ(answers.seen[0].text, "Are you sure you want to delete the selected send-to recipient(s)?");
        EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
        // The deletion is written at once, while the sheet is still open. Index 1 is the lowest
        // one left, so it becomes the default.
        EXPECT_FALSE(LRecipientIsUsed(0));
        EXPECT_EQ(Setting("SendTo1", "Name"), "(none)");
        EXPECT_EQ(Setting("Send", "Default"), "1");
        EXPECT_EQ(Rows(page), (std::vector<std::string>{"Adams Transcription|Folder (" + adams + ")|Default",
                                                        "Moreno|Folder (" + moreno + ")|"}));

        ClickRecipient(page, "Moreno");
        EXPECT_TRUE(Enabled(kPrefsSetDefaultId));
        ClickId(kPrefsSetDefaultId);
        EXPECT_EQ(Setting("Send", "Default"), "2");

        // Properties: a new name, written when the recipient's sheet closes.
        ClickRecipient(page, "Adams Transcription");
        // Registered with the preferences sheet as parent, so it catches the recipient sheet
        // opened over it.
        WhenNextModal(top, [&](QWidget*) {
            TypeId(kRecipientNameId, "Adams & Co");
            ClickId(kCommandOK);
        });
        ClickId(kPrefsRecipientPropertiesId);
        EXPECT_EQ(Setting("SendTo2", "Name"), "Adams & Co");
        // The new name still sorts first, so the renamed recipient stays at row 0.
        EXPECT_EQ(RowOf(page, "Adams & Co"), 0);

        // A cancelled new recipient leaves the first free index free.
        WhenNextModal(top, [&](QWidget*) { ClickId(kCommandCancel); });
        ClickId(kPrefsCreateRecipientId);
        // Index 0 is the first free one; cancelling the new recipient must not claim it.
        EXPECT_FALSE(LRecipientIsUsed(0));
        EXPECT_EQ(LListViewGetRowCount(page, kPrefsRecipientListId), 2);
        // Cancel makes RunSheet give false, but every action above was already written.
        ClickId(kCommandCancel);
    }));
    // Cancel takes nothing back; a new process lists the same recipients.
    EXPECT_EQ(Setting("Send", "Default"), "2");
    // The child reports 2 rows, the default on row 1 (the second recipient by name) and that row's
    // data as 2, the recipient index written by Set Default.
    EXPECT_EQ(RunChildOnOurSettings("sending", "PreferencesTest.child_lists_the_recipients"),
              (std::vector<int>{2, 1, 2}));
}

VD_CHILD_TEST_F(PreferencesTest, child_lists_the_recipients, IsChild("sending")) {
    // The child works on the parent's settings file, so it sees only what was written to disk. The
    // RESULT line it prints is what the parent reads as the vector of numbers.
    ASSERT_TRUE(StartChildOnParentSettings("sending"));
    int rows = -1, defaultRow = -1, defaultIndex = -1;
    RunSheet(kLPrefsSending, [&](QWidget*) {
        LWindow* page = PaneWith(kPrefsRecipientListId);
        rows = LListViewGetRowCount(page, kPrefsRecipientListId);
        defaultRow = LListViewFindRowByText(page, kPrefsRecipientListId, 2, "Default", 0);
        // The row data holds the recipient index, not the row position.
        defaultIndex = static_cast<int>(LListViewGetRowData(page, kPrefsRecipientListId, defaultRow));
        ClickId(kCommandCancel);
    });
    std::printf("RESULT %d %d %d\n", rows, defaultRow, defaultIndex);
}

// ---- Disk Usage ----------------------------------------------------------------------------------------

TEST_F(PreferencesTest, disk_usage_makes_private_working_folders_and_refuses_without_writing) {
    const std::string base = MakeTempDir("work");
    // Both "Data" and "data" are made under base, so the second run can change the folder by case
    // alone.
    const std::string folder = base + "/Data";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base + "/data").c_str(), 0700), 0);
    LSettingsWrite("Settings", "WorkingDataFolder", (base + "/old").c_str());
    LSettingsWrite("Settings", "WarnBelowMb", "200");
    const std::string before = SettingsFileBytes();
    MessageBoxAnswers answers;
    EXPECT_TRUE(RunSheet(kLPrefsDiskUsage, [&](QWidget*) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsWarnBelowId + 1))->text().toStdString(), "200");
        // Over the range: refused at the field, nothing written.
        TypeId(kPrefsWarnBelowId + 1, "40000");
        TypeId(kPrefsDataFolderId, folder.c_str());
        // OK from another page: the refusing page comes to the front with its bubble.
        ClickTab(kLPrefsUser);
        ClickOK();
        EXPECT_EQ(ModalTop()->findChild<LCocoaTabViewImpl*>()->GetCurrentTab(), kLPrefsDiskUsage);
        EXPECT_EQ(BubbleAt(kPrefsWarnBelowId), "Cannot be more than 30000");
        Picture("disk_usage_refused");
        EXPECT_EQ(SettingsFileBytes(), before);
        // The field holds the clamped value; 30000 is accepted. A folder that is not one.
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsWarnBelowId + 1))->text().toStdString(), "30000");
        TypeId(kPrefsDataFolderId, (base + "/missing").c_str());
        ClickOK();
        EXPECT_EQ(BubbleAt(kPrefsDataFolderId), "Invalid folder");
        EXPECT_EQ(SettingsFileBytes(), before);
        // Refusals show bubbles only; the restart notice comes only with the accepted OK.
        EXPECT_TRUE(answers.seen.empty());
        TypeId(kPrefsDataFolderId, folder.c_str());
        ClickId(kCommandOK);
    }));
    // Accepting a new working folder makes Current, Send and Logs inside it, each with mode 0700.
    for (const char* sub : {"Current", "Send", "Logs"}) {
        struct stat info {};
        ASSERT_EQ(::stat((folder + "/" + sub).c_str(), &info), 0) << sub;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
    }
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Vantrel Dictate Digital Dictation Software");
    EXPECT_EQ(answers.seen[0].text, "Changes to the working data folder will only take effect the next time you run  "
                                    "Vantrel Dictate Digital Dictation Software");
    EXPECT_EQ(Setting("Settings", "WorkingDataFolder"), folder);
    EXPECT_EQ(Setting("Settings", "WarnBelowMb"), "30000");
    // Auto-delete is never touched; it is written on OK with the value shown on the page.
    EXPECT_EQ(Setting("Settings", "AutoDeleteDays"), "30");

    // Only the case differs: no message, the new form is written.
    MessageBoxAnswers quiet;
    // The folder differs from the stored one only in case, so no restart notice is shown, yet the
    // new spelling is written.
    EXPECT_TRUE(RunSheet(kLPrefsDiskUsage, [&](QWidget*) {
        TypeId(kPrefsDataFolderId, (base + "/data").c_str());
        ClickId(kCommandOK);
    }));
    EXPECT_TRUE(quiet.seen.empty());
    EXPECT_EQ(Setting("Settings", "WorkingDataFolder"), base + "/data");
}

// ---- Tones, User and the layouts -------------------------------------------------------------------

// Every page at twice the scale (a high-density screen), in a process of its
// own: the scale is read when the application starts.
VD_CHILD_TEST_F(PreferencesTest, child_checks_every_page_at_twice_the_scale, IsChild("prefs2")) {
    // Counts pages with layout faults and prints the count, which the parent expects to be 0. The
    // names follow the tab order, one for each of the kLPrefsPageCount pages.
    int faulty = 0;
    const char* names[kLPrefsPageCount] = {"audio",   "control", "hot_keys",   "creation",
                                           "sending", "tones",   "disk_usage", "user"};
    RunSheet(kLPrefsAudio, [&](QWidget*) {
        for (int i = 0; i < kLPrefsPageCount; ++i) {
            ClickTab(i);
            Picture(std::string(names[i]) + "_scale2");
            const std::string faults = LayoutFaultText(ModalTop());
            EXPECT_EQ(faults, "") << names[i];
            faulty += faults.empty() ? 0 : 1;
        }
        ClickId(kCommandCancel);
    });
    std::printf("RESULT %d\n", faulty);
}

TEST_F(PreferencesTest, every_page_fits_at_twice_the_scale) {
    // The scale is read when the application starts, so the run at twice the scale needs its own
    // process with QT_SCALE_FACTOR=2 in its environment.
    EXPECT_EQ(RunChild("prefs2", "PreferencesTest.child_checks_every_page_at_twice_the_scale", {"QT_SCALE_FACTOR=2"}),
              std::vector<int>{0});
}

TEST_F(PreferencesTest, tones_user_and_every_page_show_and_save) {
    // Registration values fill the User page's read-only fields. StoppedTone "0" makes the repeat
    // box start disabled.
    LSettingsDeleteTree(kLSettingsCurrentUser, "UserInfo");
    LSettingsWrite("Registration", "Name", "Dr Ada Byrne");
    LSettingsWrite("Registration", "Email", "ada@example.org");
    LSettingsWrite("Registration", "ID", "4711");
    LSettingsWrite("Settings", "StoppedTone", "0");
    EXPECT_TRUE(RunSheet(kLPrefsAudio, [&](QWidget*) {
        const char* names[kLPrefsPageCount] = {"audio_page",   "control", "hot_keys",   "creation_page",
                                               "sending_page", "tones",   "disk_usage", "user"};
        // Outer frame widths are gathered from every page; a single width means the frames line up
        // from page to page.
        std::set<int> frameWidths;
        for (int i = 0; i < kLPrefsPageCount; ++i) {
            ClickTab(i);
            Picture(names[i]);
            // As a person sees the page: nothing outside its frame, no text cut.
            EXPECT_EQ(LayoutFaultText(ModalTop()), "") << names[i];
            const std::set<int> widths = OuterFrameWidths(ModalTop());
            frameWidths.insert(widths.begin(), widths.end());
        }
        // The frames line up from page to page: one width on every page.
        EXPECT_EQ(frameWidths.size(), 1u);
        ClickTab(kLPrefsTones);
        EXPECT_FALSE(Enabled(kPrefsStoppedRepeatId));
        // Turning on the stopped tone enables its repeat box. The new-file tone is never touched
        // and is saved as "0".
        ClickId(kPrefsStoppedToneId);
        EXPECT_TRUE(Enabled(kPrefsStoppedRepeatId));
        ClickId(kPrefsStoppedRepeatId);
        ClickId(kPrefsErrorToneId);

        ClickTab(kLPrefsUser);
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsUserNameId))->text().toStdString(), "Dr Ada Byrne");
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsUserIdId))->text().toStdString(), "4711");
        EXPECT_EQ(qobject_cast<QLineEdit*>(Find(kPrefsEmailId))->text().toStdString(), "ada@example.org");
        EXPECT_TRUE(qobject_cast<QLineEdit*>(Find(kPrefsUserNameId))->isReadOnly());
        TypeId(kPrefsCompanyId, "Byrne & Partners");
        TypeId(kPrefsFaxId, "+44 20 7946 0000");
        // The address fields have consecutive ids, so plus 3 is the fourth line, saved as
        // Address4.
        TypeId(kPrefsAddress1Id + 3, "London");
        ClickId(kCommandOK);
    }));
    EXPECT_EQ(Setting("Settings", "StoppedTone"), "1");
    EXPECT_EQ(Setting("Settings", "StoppedToneRepeat"), "1");
    EXPECT_EQ(Setting("Settings", "ErrorTone"), "1");
    EXPECT_EQ(Setting("Settings", "NewTone"), "0");
    EXPECT_EQ(Setting("UserInfo", "Company"), "Byrne & Partners");
    EXPECT_EQ(Setting("UserInfo", "Fax"), "+44 20 7946 0000");
    EXPECT_EQ(Setting("UserInfo", "Address4"), "London");
    // Phone is never typed but is written empty on OK, which is why it reads "" and not "(none)".
    EXPECT_EQ(Setting("UserInfo", "Phone"), "");
    EXPECT_EQ(Setting("Registration", "Name"), "Dr Ada Byrne");
}

}  // namespace
