// The controller setup wizard driven as a user does, over scripted HID
// devices: the whole walk with a pedal whose buttons go press, release, the
// same press again, release, then the other buttons (the prompts, the masks,
// the page that goes on by itself, what Finish hands back); Cancel leaving
// the caller's device alone; the selection page with no controller, with one
// plugged in while it shows, and with one whose probe fails; the Help of
// pages 2-5; and the Controller page of the Preferences opening the wizard by
// itself.
#include "app/dialogs/controllers/controller_wizard.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/controllers/controller_command_map.h"
#include "app/dialogs/controllers/controller_options_page.h"
#include "app/dialogs/controllers/controller_properties.h"
#include "app/dialogs/preferences/preferences_dialog.h"
#include "devices/input_device.h"
#include "devices/input_device_factories.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "tests/app/dialogs/recipient_test_support.h"
#include "tests/devices/fake_hid_backend.h"
#include "tests/devices/recording_listener.h"
#include "tests/platform/device_notify/fake_usb_source.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/controls/text/static_text.h"

namespace {

using namespace vd::test;
using vd::recipienttest::ClickId;
using vd::recipienttest::Find;
using Select = LControllerSelectPage;
using Detect = LControllerDetectionPage;
using Props = LControllerPropertiesPage;
using Commands = LControllerCommandMapPage;

// The name the wizard's list shows for the plugged pedal, which is also the controller name the
// options page shows.
constexpr char kPedalName[] = "Philips Foot Control 2320 (USB)";

std::string Text(LWindow* window, std::int64_t id) {
    char text[1024];
    return LGetControlText(window, id, text);
}

std::string Setting(const char* section, const char* name) {
    char value[kLSettingsTextSize] = {};
    LSettingsRead(section, name, "", value);
    return value;
}

// Text of one list cell, read through a 260-char buffer.
std::string Cell(LWindow* window, std::int64_t list, int row, int column) {
    char text[260];
    return LListViewGetItemText(window, list, row, column, text);
}

// Null while the wizard has no tab view, so callers can compare the result without checking first.
LWizardPage* Current(LControllerSetupWizard& wizard) {
    return wizard.TabView() ? wizard.TabView()->getCurrentWizardPage() : nullptr;
}

// A control that is missing or hidden counts as off, just like a disabled one.
bool Enabled(LWindow* window, std::int64_t id) {
    QWidget* control = Control(window, id);
    return control && control->isEnabled() && control->isVisible();
}

// A click on a row of a list, as a user picks it.
void ClickRow(LWindow* window, std::int64_t list, int row) {
    // The list id can name the item view itself or a control that wraps one. In the second case
    // the first child view is used.
    QWidget* control = Control(window, list);
    auto* view = qobject_cast<QAbstractItemView*>(control);
    if (!view && control) view = control->findChild<QAbstractItemView*>();
    ASSERT_NE(view, nullptr);
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    // The rect is invalid for a row that has no index in the model, so a bad row fails here
    // instead of clicking empty space.
    ASSERT_TRUE(rect.isValid()) << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The prompt of the detection page in the modal window on top.
std::string ModalPrompt() {
    // Looks the prompt up by id in the modal window on top. This is for tests that only reach the
    // wizard through a dialog handler. Returns "" when the prompt is missing or is not a QLabel.
    auto* label = qobject_cast<QLabel*>(Find(Detect::kPrompt));
    return label ? label->text().toStdString() : "";
}

// Runs the wizard on device with body inside it once it shows; its result.
bool RunWizard(LControllerSetupWizard& wizard, std::unique_ptr<LInpDevDevice>& device,
               const std::function<void()>& body) {
    // The 3 s watchdog is scheduled only after body returns and is tied to the wizard's window. It
    // does nothing once the wizard has closed.
    WhenDialogShows([&](LWindow*) {
        body();
        // A body that stopped early (a failed assertion) ends the wizard.
        QTimer::singleShot(3000, wizard.NativeWindow(), [&wizard] {
            if (!wizard.IsVisible()) return;
            ADD_FAILURE() << "the wizard stayed open";
            wizard.Cancel();
        });
    });
    // Runs the wizard modally. True means Finish. device is passed by reference, so a finished
    // wizard can replace the caller's object.
    return wizard.Run(nullptr, device);
}

// A grab of the wizard kept for a look at the page.
void Picture(LControllerSetupWizard& wizard, const char* name) {
    KeepPicture(wizard.NativeWindow()->grab().toImage(), name);
}

class ControllerWizardTest : public ::testing::Test {
protected:
    // The catalogue before the fixture's factory list is made.
    static void SetUpTestSuite() {
        GuiApp();
        LInitInputDeviceModels();
    }
    void SetUp() override {
        // Help clicks are recorded instead of opening help, so tests can count the topics. The
        // list is cleared before each test, and the opener is removed afterwards.
        LInstallHelpTopicOpener([](QWidget*, const char* topic) { HelpTopics().push_back(topic); });
        HelpTopics().clear();
    }
    void TearDown() override { LInstallHelpTopicOpener(nullptr); }

    // A function-local static, so that the captureless opener lambda can reach it.
    static std::vector<std::string>& HelpTopics() {
        static std::vector<std::string> topics;
        return topics;
    }
    // The 2320's report bits of its pedals (its buttons 0, 1, 2).
    static constexpr std::uint8_t kLeft = 0x04;
    static constexpr std::uint8_t kMiddle = 0x02;
    static constexpr std::uint8_t kRight = 0x01;
    // Sends the pedals held as the pedal's input report.
    void Hold(std::uint8_t pedals) { m_pedal->Push({pedals}); }

    FakeHidBackend m_backend;
    std::shared_ptr<FakeHidDevice> m_pedal;
    // Built after SetUpTestSuite has set up the catalogue.
    LInpDevModelFactoryList m_factories;
};

TEST_F(ControllerWizardTest, a_walk_through_records_each_new_mask_once_and_finish_hands_the_device_over) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844, 0x0203, 1, "Foot Control");
    // A placeholder stands in for the caller's device. Finish must replace it with the set-up
    // pedal, which is why ModelKey is checked afterwards.
    std::unique_ptr<LInpDevDevice> device = std::make_unique<LInpDevPlaceholderDevice>();
    LControllerSetupWizard wizard(m_factories);
    const std::string press1 = "Please press controller button / pedal: 1 of 3";
    const std::string press2 = "Please press controller button / pedal: 2 of 3";
    const std::string press3 = "Please press controller button / pedal: 3 of 3";
    const std::string release = "Please release all buttons / pedals";
    std::vector<std::string> prompts;
    const bool finished = RunWizard(wizard, device, [&] {
        EXPECT_EQ(wizard.NativeWindow()->windowTitle().toStdString(), "Controller Setup Wizard");
        struct Step {
            const char* title;
            const char* subtitle;
            bool help;
        };
        // The pages in the order Next reaches them. Help is off only on the first page. It is
        // clicked on the other three here and once more on the command map, which gives the four
        // recorded topics.
        const Step steps[] = {
            {"Connect Controller", "Is your controller connected and working?", false},
            {"Select Controller", "What type of controller are you using?", true},
            {"Controller Properties", "View and configure properties of the selected controller.", true},
            {"Controller Button / Pedal Detection", "Detecting button / pedal states.", true},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.title);
            LWizardPage* page = Current(wizard);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->ViewItem()->title()->text().toStdString(), step.title);
            EXPECT_EQ(page->ViewItem()->subtitle()->text().toStdString(), step.subtitle);
            EXPECT_EQ(Enabled(&wizard, kCommandHelp), step.help);
            if (step.help) Click(&wizard, kCommandHelp);
            // Pages are told apart by address against the wizard's own page objects.
            if (page == &wizard.SelectPage()) {
                ASSERT_EQ(LListViewGetRowCount(page, Select::kPlugAndPlayList), 1);
                EXPECT_EQ(Cell(page, Select::kPlugAndPlayList, 0, 0), kPedalName);
                EXPECT_EQ(LListViewGetFirstSelectedRow(page, Select::kPlugAndPlayList), 0);
                Picture(wizard, "controller_wizard_2_select");
            } else if (page == &wizard.PropertiesPage()) {
                LWindow* props = wizard.PropertiesPage().BodyPage();
                ASSERT_NE(props, nullptr);
                EXPECT_EQ(Text(props, Props::kCompany), "Philips");
                EXPECT_EQ(Text(props, Props::kModel), "Foot Control 2320");
                EXPECT_EQ(Text(props, Props::kVendorId), "0x0911");
                Picture(wizard, "controller_wizard_3_properties");
            } else if (page == &wizard.DetectionPage()) {
                // The loop stops here without clicking Next, because the detection page keeps Next
                // off until the pedals have been pressed.
                break;
            } else {
                Picture(wizard, "controller_wizard_1_connect");
            }
            ASSERT_TRUE(Enabled(&wizard, kCommandOK));
            Click(&wizard, kCommandOK);
        }
        // Detection: each prompt as the pedals go down and up.
        LWindow* detect = &wizard.DetectionPage();
        ASSERT_EQ(Current(wizard), detect);
        EXPECT_FALSE(Enabled(&wizard, kCommandOK));
        // Waits up to 3 s for the expected prompt and keeps whatever prompt showed. It returns
        // whether the expected one appeared.
        auto promptBecomes = [&](const std::string& expected) {
            const bool seen = QTest::qWaitFor([&] { return Text(detect, Detect::kPrompt) == expected; }, 3000);
            prompts.push_back(Text(detect, Detect::kPrompt));
            return seen;
        };
        EXPECT_TRUE(promptBecomes(press1));
        Picture(wizard, "controller_wizard_4_detection");
        Hold(kLeft);
        EXPECT_TRUE(promptBecomes(release));
        Hold(0x00);
        EXPECT_TRUE(promptBecomes(press2));
        // The same pedal again: seen, not counted, no release asked for.
        Hold(kLeft);
        QTest::qWait(500);
        EXPECT_EQ(Text(detect, Detect::kPrompt), press2);
        Hold(0x00);
        QTest::qWait(300);
        EXPECT_EQ(Text(detect, Detect::kPrompt), press2);
        EXPECT_FALSE(Enabled(&wizard, kCommandOK));
        // The middle pedal is new, so it is counted and a release is asked for again.
        Hold(kMiddle);
        EXPECT_TRUE(promptBecomes(release));
        Hold(0x00);
        EXPECT_TRUE(promptBecomes(press3));
        Hold(kRight);
        EXPECT_TRUE(promptBecomes(release));
        Hold(0x00);
        // The last release takes the wizard on by itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Current(wizard) == &wizard.CommandMapPage(); }, 3000));
        LWizardPage* last = Current(wizard);
        EXPECT_EQ(last->ViewItem()->title()->text().toStdString(), "Controller Command Map / Test");
        EXPECT_EQ(last->ViewItem()->subtitle()->text().toStdString(),
                  "Map buttons / pedals to program commands, and test the controller state.");
        Click(&wizard, kCommandHelp);
        LWindow* map = wizard.CommandMapPage().BodyPage();
        ASSERT_NE(map, nullptr);
        // The model's default commands, applied by the properties page.
        ASSERT_EQ(LListViewGetRowCount(map, Commands::kList), 3);
        const char* const* defaults = LInpDevDefaultCommandMaps::Find("PhilipsFootControl2320");
        ASSERT_NE(defaults, nullptr);
        EXPECT_EQ(Cell(map, Commands::kList, 1, Commands::kColumnKey), defaults[1]);
        // The middle pedal is button 1, so row 1 of the Pressed column must turn to "Yes" while it
        // is held.
        Hold(kMiddle);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Cell(map, Commands::kList, 1, Commands::kColumnPressed) == "Yes"; }, 3000));
        Picture(wizard, "controller_wizard_5_command_map");
        Hold(0x00);
        // Finish is checked only after the pedal is released.
        ASSERT_TRUE(Enabled(&wizard, kCommandFinish));
        Click(&wizard, kCommandFinish);
    });
    EXPECT_TRUE(finished);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->ModelKey(), "PhilipsFootControl2320");
    EXPECT_EQ(device->GetPath(), "/dev/hidraw1");
    // One mask per pedal, the repeated one counted once.
    EXPECT_EQ(device->ButtonMasks(), (std::vector<std::uint64_t>{0x01, 0x02, 0x04}));
    const char* const* defaults = LInpDevDefaultCommandMaps::Find("PhilipsFootControl2320");
    // Finish hands back the model's default commands, since the test never edits the map.
    EXPECT_EQ(device->CommandMap(), (std::vector<std::string>{defaults[0], defaults[1], defaults[2]}));
    // Four Help clicks in all, and every page gave the same topic.
    EXPECT_EQ(HelpTopics(), std::vector<std::string>(4, "10225"));
    // Stored, the device keeps its model, node and commands; this pedal's
    // class reads its buttons from fixed report bits, so its masks are not
    // part of its settings.
    LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    // The tree is cleared first, so whatever is read back was written by the device alone.
    ASSERT_TRUE(device->WriteSettings());
    EXPECT_EQ(Setting("InputDevice/1", "Device"), "PhilipsFootControl2320");
    EXPECT_EQ(Setting("InputDevice/1", "Path"), "/dev/hidraw1");
    EXPECT_EQ(Setting("InputDevice/1/CommandMap/1", "Action"), defaults[1]);
    EXPECT_FALSE(device->HasButtonMasks());
    EXPECT_EQ(Setting("InputDevice/1/ButtonMasks/0", "Mask"), "");
}

TEST_F(ControllerWizardTest, back_to_the_list_keeps_the_choice_and_the_next_pages_read_the_new_one) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    // A second device under another path and ids. Sorted by name, it comes first in the list.
    m_backend.Plug("/dev/hidraw2", 0x07B4, 0x0218);
    std::unique_ptr<LInpDevDevice> device;
    LControllerSetupWizard wizard(m_factories);
    const bool finished = RunWizard(wizard, device, [&] {
        Click(&wizard, kCommandOK);
        LWindow* select = &wizard.SelectPage();
        // Sorted by name; the first row is chosen until the user picks.
        ASSERT_EQ(LListViewGetRowCount(select, Select::kPlugAndPlayList), 2);
        EXPECT_EQ(Cell(select, Select::kPlugAndPlayList, 0, 0), "Olympus Foot Switch RS-27 (USB)");
        EXPECT_EQ(Cell(select, Select::kPlugAndPlayList, 1, 0), kPedalName);
        EXPECT_EQ(LListViewGetFirstSelectedRow(select, Select::kPlugAndPlayList), 0);
        // Picks the second row by mouse, as a user would. The properties page must then describe
        // that pedal.
        ClickRow(select, Select::kPlugAndPlayList, 1);
        Click(&wizard, kCommandOK);
        ASSERT_EQ(Current(wizard), &wizard.PropertiesPage());
        EXPECT_EQ(Text(wizard.PropertiesPage().BodyPage(), Props::kModel), "Foot Control 2320");
        Click(&wizard, kCommandBack);
        ASSERT_EQ(Current(wizard), select);
        // Back keeps the row the user chose selected instead of resetting it to the first row.
        EXPECT_EQ(LListViewGetFirstSelectedRow(select, Select::kPlugAndPlayList), 1);
        ClickRow(select, Select::kPlugAndPlayList, 0);
        Click(&wizard, kCommandOK);
        ASSERT_EQ(Current(wizard), &wizard.PropertiesPage());
        LWindow* props = wizard.PropertiesPage().BodyPage();
        // After a new choice and Next, the properties page describes the newly chosen device,
        // model and ids both.
        EXPECT_EQ(Text(props, Props::kModel), "Foot Switch RS-27");
        EXPECT_EQ(Text(props, Props::kVendorId), "0x07B4");
        // A Cancel from the properties page hands back nothing, so the null device stays null.
        Click(&wizard, kCommandCancel);
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(device, nullptr);
}

TEST_F(ControllerWizardTest, cancel_leaves_the_callers_device_as_it_was) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    // With 1, 2 or 3 Next clicks the wizard is cancelled on the page at that index. The connect
    // page is index 0, so the cases cancel on selection, properties and detection.
    for (int pagesBefore : {1, 2, 3}) {
        SCOPED_TRACE(pagesBefore);
        // A device made by key with its own command map and masks. Cancel must leave the same
        // object in place with both unchanged.
        std::unique_ptr<LInpDevDevice> device = m_factories.CreateForKey("VPedalVP4MKIIUSB");
        LInpDevDevice* before = device.get();
        device->CommandMap() = {"Rew", "Play", "FF"};
        device->ButtonMasks() = {0x10, 0x20, 0x40};
        LControllerSetupWizard wizard(m_factories);
        const bool finished = RunWizard(wizard, device, [&] {
            for (int i = 0; i < pagesBefore; ++i)
                Click(&wizard, kCommandOK);
            ASSERT_EQ(Current(wizard), wizard.TabView()->getPageOfIndex(pagesBefore));
            Click(&wizard, kCommandCancel);
        });
        EXPECT_FALSE(finished);
        EXPECT_EQ(device.get(), before);
        EXPECT_EQ(device->CommandMap(), (std::vector<std::string>{"Rew", "Play", "FF"}));
        EXPECT_EQ(device->ButtonMasks(), (std::vector<std::uint64_t>{0x10, 0x20, 0x40}));
    }
}

TEST_F(ControllerWizardTest, without_a_controller_the_list_says_so_and_next_stays_off_until_one_is_plugged_in) {
    FakeUsbHub hub;
    std::unique_ptr<LInpDevDevice> device;
    LControllerSetupWizard wizard(m_factories);
    // Stays -1 unless the pedal is listed. In that case the lower-bound check after the wizard
    // fails too.
    qint64 appearedAfter = -1;
    RunWizard(wizard, device, [&] {
        Click(&wizard, kCommandOK);
        LWindow* page = &wizard.SelectPage();
        ASSERT_EQ(Current(wizard), page);
        EXPECT_EQ(LListViewGetRowCount(page, Select::kPlugAndPlayList), 0);
        EXPECT_EQ(LGetListViewImpl(page, Select::kPlugAndPlayList)->defaultText().toStdString(),
                  "No compatible plug and play controllers detected");
        EXPECT_FALSE(Enabled(&wizard, kCommandOK));
        Picture(wizard, "controller_wizard_2_empty");
        // Legacy lists the catalogue's models that are not USB HID: none.
        Click(page, Select::kLegacy);
        EXPECT_FALSE(Control(page, Select::kPlugAndPlayList)->isVisible());
        EXPECT_TRUE(Control(page, Select::kLegacyList)->isVisible());
        EXPECT_EQ(LListViewGetRowCount(page, Select::kLegacyList), 0);
        EXPECT_FALSE(Enabled(&wizard, kCommandOK));
        // Switches back to plug and play before plugging the pedal in, so the new row shows in the
        // visible list.
        Click(page, Select::kPlugAndPlay);
        // Plugged in while the page shows: listed once the plug has settled.
        m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
        // Timing starts just before the plug notification. The pedal must be listed no sooner than
        // 250 ms and before 1500 ms, well inside the 3 s wait.
        QElapsedTimer clock;
        clock.start();
        hub.Push(true, "/devices/usb1", "Foot Control");
        const bool listed =
            QTest::qWaitFor([&] { return LListViewGetRowCount(page, Select::kPlugAndPlayList) == 1; }, 3000);
        if (listed) appearedAfter = clock.elapsed();
        EXPECT_TRUE(listed) << "waited for the plugged-in pedal to be listed";
        EXPECT_EQ(Cell(page, Select::kPlugAndPlayList, 0, 0), kPedalName);
        EXPECT_TRUE(Enabled(&wizard, kCommandOK));
        Click(&wizard, kCommandCancel);
    });
    EXPECT_GE(appearedAfter, 250);
    EXPECT_LT(appearedAfter, 1500);
    EXPECT_EQ(device, nullptr);
}

TEST_F(ControllerWizardTest, a_controller_that_fails_its_probe_is_reported_and_the_page_stays) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    std::unique_ptr<LInpDevDevice> device;
    LControllerSetupWizard wizard(m_factories);
    MessageBoxAnswers answers;
    RunWizard(wizard, device, [&] {
        Click(&wizard, kCommandOK);
        LWindow* page = &wizard.SelectPage();
        ASSERT_EQ(LListViewGetRowCount(page, Select::kPlugAndPlayList), 1);
        // Gone before Next, with no plug event yet: the probe finds nothing.
        m_backend.Unplug(m_pedal);
        Click(&wizard, kCommandOK);
        // Next probes the chosen device, which fails and shows one message box. The wizard stays
        // on the selection page, the rescanned list is empty, and Next is off.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.seen.empty(); }, 3000));
        EXPECT_EQ(Current(wizard), page);
        EXPECT_EQ(LListViewGetRowCount(page, Select::kPlugAndPlayList), 0);
        EXPECT_FALSE(Enabled(&wizard, kCommandOK));
        Click(&wizard, kCommandCancel);
    });
    ASSERT_EQ(answers.seen.size(), 1u);
    // The expected text may be in either the title or the body, so both are searched together.
    const std::string shown = answers.seen[0].title + answers.seen[0].text;
    EXPECT_NE(shown.find("Controller initialization failed."), std::string::npos) << shown;
}

TEST_F(ControllerWizardTest, the_preferences_flag_opens_the_wizard_from_the_controller_page) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    // No controller is configured, so the preferences open with none.
    LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    LInpDevManager manager;
    RecordingListener listener;
    manager.Start(&listener);
    std::string wizardTitle;
    QTimer poll;
    poll.setInterval(20);
    // Polls every 20 ms. The first time the wizard is on top, it records the title, keeps a
    // picture and cancels. After that, any other modal on top, such as the preferences sheet, is
    // cancelled so that LShowPreferences returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible()) return;
        if (top->windowTitle() == "Controller Setup Wizard") {
            // It came up by itself over the sheet.
            if (!wizardTitle.empty()) return;
            wizardTitle = top->windowTitle().toStdString();
            KeepPicture(top->grab().toImage(), "controller_wizard_from_preferences");
            ClickId(kCommandCancel);
        } else if (!wizardTitle.empty()) {
            ClickId(kCommandCancel);
        }
    });
    poll.start();
    // If the wizard never appears, the sheet is cancelled after 5 s. The title check then fails
    // instead of the test hanging.
    QTimer::singleShot(5000, [&] {
        if (wizardTitle.empty()) ClickId(kCommandCancel);
    });
    // The last argument true opens the wizard from the Controller page without a click.
    LShowPreferences(nullptr, kLPrefsControl, &manager, true);
    EXPECT_EQ(wizardTitle, "Controller Setup Wizard");
    manager.Stop();
}

TEST_F(ControllerWizardTest, the_controller_pages_wizard_button_sets_up_a_pedal_that_ok_then_stores) {
    m_pedal = m_backend.Plug("/dev/hidraw1", 0x0911, 0x1844);
    LSettingsDeleteTree(kLSettingsCurrentUser, "InputDevice");
    // The working data folder exists, as start-up makes it.
    LSettingsWrite("Settings", "WorkingDataFolder", MakeTempDir("data").c_str());
    LInpDevManager manager;
    RecordingListener listener;
    manager.Start(&listener);
    std::string before;
    std::string after;
    // The wizard handler is registered inside the preferences handler, before the Wizard button is
    // clicked, so it runs once the wizard opens over the sheet.
    WhenModalTitled("Vantrel Dictate Preferences", [&](LWindow*) {
        LWindow* page = ModalPaneWith(LControllerOptionsPage::kWizard);
        ASSERT_NE(page, nullptr);
        before = Text(page, LControllerOptionsPage::kController);
        WhenModalTitled("Controller Setup Wizard", [&](LWindow*) {
            // Connect, the pedal (listed alone), its properties.
            for (int page = 0; page < 3; ++page)
                ClickId(kCommandOK);
            for (std::uint8_t pedal : {kLeft, kMiddle, kRight}) {
                // rfind with position 0 tests for the "Please press" prefix, whichever of the
                // three counts the prompt shows.
                ASSERT_TRUE(QTest::qWaitFor([] { return ModalPrompt().rfind("Please press", 0) == 0; }, 3000))
                    << ModalPrompt();
                Hold(pedal);
                ASSERT_TRUE(
                    QTest::qWaitFor([] { return ModalPrompt() == "Please release all buttons / pedals"; }, 3000));
                Hold(0x00);
            }
            // Finish shows once the last release has moved the wizard to the command map by
            // itself.
            ASSERT_TRUE(QTest::qWaitFor(
                [] {
                    QWidget* finish = Find(kCommandFinish);
                    return finish && finish->isVisible() && finish->isEnabled();
                },
                3000));
            ClickId(kCommandFinish);
        });
        ASSERT_TRUE(Enabled(page, LControllerOptionsPage::kWizard));
        Click(page, LControllerOptionsPage::kWizard);
        // The page reopens the new pedal and must report "OK" before its name is read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text(page, LControllerOptionsPage::kStatus) == "OK"; }, 3000));
        after = Text(page, LControllerOptionsPage::kController);
        ClickId(kCommandOK);
        // A page that refused OK: say which, and end the sheet.
        QTimer::singleShot(3000, [] {
            QWidget* top = QApplication::activeModalWidget();
            // Returns at once when the sheet has already closed after a successful OK.
            if (!top || top->windowTitle() != "Vantrel Dictate Preferences") return;
            for (QWidget* child : top->findChildren<QWidget*>())
                if (LWindow* pane = LGetWindowFromView(child); pane && !BubbleText(pane).empty())
                    ADD_FAILURE() << "bubble: " << BubbleText(pane);
            ADD_FAILURE() << "the sheet stayed open";
            ClickId(kCommandCancel);
        });
    });
    // The flag false opens the preferences without the wizard. OK makes it return true and stores
    // the pedal the wizard set up.
    EXPECT_TRUE(LShowPreferences(nullptr, kLPrefsControl, &manager, false));
    EXPECT_EQ(before, "None");
    EXPECT_EQ(after, kPedalName);
    EXPECT_EQ(Setting("InputDevice", "Enabled"), "1");
    EXPECT_EQ(Setting("InputDevice/1", "Device"), "PhilipsFootControl2320");
    EXPECT_EQ(Setting("InputDevice/1", "Path"), "/dev/hidraw1");
    manager.Stop();
}

}  // namespace
