// The controller's "Commands" page and its "Change Command" dialog driven as
// a user does, on a scripted device whose held buttons the test sets: rows
// name the buttons and their commands (tap-lock ones marked), a press shows
// "Pressed" within two of the page's readings (200 ms, as it reads every
// 100 ms), a change and a reset rewrite the rows, and OK writes the rows'
// commands into the device.
#include "app/dialogs/controllers/controller_command_map.h"

#include "app/dialogs/controllers/controller_properties.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/input_device.h"
#include "devices/input_device_manager.h"
#include "devices/input_device_models.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/page_sheet_support.h"
#include "ui/controls/lists/control_api_lists.h"

namespace {

using namespace vd::test;
using Page = LControllerCommandMapPage;
using Change = LControllerChangeCommandDialog;

// A controller of a catalogue model whose held buttons the test sets.
class ScriptedController : public LInpDevDevice {
public:
    explicit ScriptedController(const char* modelKey)
        : LInpDevDevice(LFindInputDeviceModel(modelKey)) {}
    ~ScriptedController() override { Close(); }

    bool LoadSettings(const LSettingsKey&) override { return true; }
    bool SaveSettings(const LSettingsKey&) override { return true; }
    bool Probe() override { return true; }
    bool CopyFrom(LInpDevDevice& other) override {
        CopyCommandsFrom(other);
        return true;
    }
    int Open(bool) override {
        ++opens;
        Hold(0);
        return 1;
    }
    void Close() override { ++closes; }
    void Poll() override {}

    // The buttons held from now on, reported as the polling thread does.
    void Hold(std::uint64_t mask) {
        LInpDevStatus status;
        status.SetCode(kLInpDevStatusOK);
        status.mask = mask;
        NotifyStatus(status);
    }

    int opens = 0;
    int closes = 0;
};

std::string Cell(LWindow* page, int row, int column) {
    char text[260];
    return LListViewGetItemText(page, Page::kList, row, column, text);
}

std::vector<std::string> Column(LWindow* page, int column) {
    std::vector<std::string> cells;
    for (int row = 0; row < LListViewGetRowCount(page, Page::kList); ++row)
        cells.push_back(Cell(page, row, column));
    return cells;
}

// Runs the page in a sheet on the device with body inside; true for OK.
bool RunPage(std::unique_ptr<LInpDevDevice>& device, const std::function<void(LWindow* sheet, Page& page)>& body) {
    return RunPageInSheet<Page>("Controller Command Map / Test", body, &device, false);
}

// The page counting its readings of the held buttons: the test's clock, so
// that a loaded machine's slow turns of the loop do not count against it.
class CountingPage : public Page {
public:
    using Page::Page;
    void OnTimer(int id) override {
        ++readings;
        Page::OnTimer(id);
    }
    int readings = 0;
};

class ControllerCommandMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        LInitInputDeviceModels();
    }
};

TEST_F(ControllerCommandMapTest, rows_show_commands_with_tap_lock_marks_and_presses_within_two_readings) {
    auto owned = std::make_unique<ScriptedController>("PhilipsFootControl2320");
    ScriptedController* device = owned.get();
    device->CommandMap() = {"Play", "Stop", "NoSuchCommand"};
    std::unique_ptr<LInpDevDevice> held = std::move(owned);
    const std::function<void(LWindow*, CountingPage&)> body = [&](LWindow* sheet, CountingPage& page) {
        EXPECT_EQ(Column(&page, 0), (std::vector<std::string>{device->GetButtonName(0), device->GetButtonName(1),
                                                              device->GetButtonName(2)}));
        // Play latches with tap lock, Stop does not; an unknown key is no action.
        EXPECT_EQ(Column(&page, Page::kColumnCommand), (std::vector<std::string>{"Play *", "Stop", "No action"}));
        EXPECT_EQ(Column(&page, Page::kColumnKey), (std::vector<std::string>{"Play", "Stop", ""}));
        EXPECT_EQ(device->opens, 1);
        for (std::uint64_t mask : {0b101u, 0b010u, 0u}) {
            device->Hold(mask);
            const int before = page.readings;
            const std::vector<std::string> expected = {mask & 1 ? "Yes" : "", mask & 2 ? "Yes" : "",
                                                       mask & 4 ? "Yes" : ""};
            ASSERT_TRUE(QTest::qWaitFor([&] { return Column(&page, Page::kColumnPressed) == expected; }, 10000))
                << "the press of " << mask << " to show";
            // The device hands the change over within 10 ms, so the page's
            // next reading, or the one after, shows it.
            ASSERT_LE(page.readings - before, 2) << mask;
            if (mask == 0b101u) KeepPicture(sheet->NativeWindow()->grab().toImage(), "controller_command_map");
        }
        Click(sheet, kCommandOK);
    };
    const bool ok = RunPageInSheet<CountingPage>("Controller Command Map / Test", body, &held, false);
    EXPECT_TRUE(ok);
    EXPECT_EQ(device->closes, 1);
    // The unknown key had no row command, so OK cleared it.
    EXPECT_EQ(device->CommandMap(), (std::vector<std::string>{"Play", "Stop", ""}));
}

TEST_F(ControllerCommandMapTest, change_command_assigns_stop_and_reset_without_defaults_empties_every_row) {
    std::unique_ptr<LInpDevDevice> held = std::make_unique<ScriptedController>("VPedalVP4MKIIUSB");
    held->CommandMap() = {"Rew", "Play", "FF"};
    RunPage(held, [&](LWindow* sheet, Page& page) {
        LListViewSelectRow(&page, Page::kList, 1);
        WhenDialogShows([&](LWindow* w) {
            EXPECT_EQ(w->NativeWindow()->windowTitle().toStdString(), "Change Command");
            EXPECT_EQ(Selected(w, Change::kButtonList), held->GetButtonName(1));
            EXPECT_EQ(Selected(w, Change::kCommandList), "Play *");
            const std::vector<std::string> items = Items(w, Change::kCommandList);
            ASSERT_EQ(items.size(), 20u);
            EXPECT_EQ(items[0], "No action");
            EXPECT_EQ(items[1], "Create new dictation");
            EXPECT_EQ(items[3], "Record (Using current mode) *");
            // Another button shows its own command.
            Choose(w, Change::kButtonList, held->GetButtonName(2).c_str());
            EXPECT_EQ(Selected(w, Change::kCommandList), "Fast forward *");
            Choose(w, Change::kCommandList, "Stop");
            KeepPicture(w->NativeWindow()->grab().toImage(), "controller_change_command");
            Click(w, kCommandOK);
        });
        Click(&page, Page::kChange);
        EXPECT_EQ(Column(&page, Page::kColumnCommand), (std::vector<std::string>{"Rewind *", "Play *", "Stop"}));
        EXPECT_EQ(held->CommandMap()[2], "Stop");
        Click(&page, Page::kReset);
        EXPECT_EQ(Column(&page, Page::kColumnCommand),
                  (std::vector<std::string>{"No action", "No action", "No action"}));
        Click(sheet, kCommandOK);
    });
    EXPECT_EQ(held->CommandMap(), (std::vector<std::string>{"", "", ""}));
}

TEST_F(ControllerCommandMapTest, cancel_of_change_command_keeps_the_assignment) {
    std::unique_ptr<LInpDevDevice> held = std::make_unique<ScriptedController>("PhilipsFootControl2320");
    held->CommandMap() = {"Rec", "Play", "Rew"};
    RunPage(held, [&](LWindow* sheet, Page& page) {
        WhenDialogShows([&](LWindow* w) {
            // Without a selection the first button is offered.
            EXPECT_EQ(Selected(w, Change::kButtonList), held->GetButtonName(0));
            Choose(w, Change::kCommandList, "No action");
            w->Cancel();
        });
        Click(&page, Page::kChange);
        EXPECT_EQ(Cell(&page, 0, Page::kColumnCommand), "Record (Using current mode) *");
        Click(sheet, kCommandOK);
    });
    EXPECT_EQ(held->CommandMap(), (std::vector<std::string>{"Rec", "Play", "Rew"}));
}

TEST_F(ControllerCommandMapTest, help_opens_the_wizard_article_in_wizard_mode_and_the_page_topic_otherwise) {
    static std::vector<std::string> opened;
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { opened.push_back(topic); });
    for (bool wizardMode : {false, true}) {
        std::unique_ptr<LInpDevDevice> held = std::make_unique<ScriptedController>("PhilipsFootControl2320");
        const auto help = [](LWindow* sheet, LPropertyPage&) {
            Click(sheet, kCommandHelp);
            sheet->Cancel();
        };
        RunPageInSheet<Page>("Controller Command Map / Test", help, &held, wizardMode);
        RunPageInSheet<LControllerPropertiesPage>("Controller Properties", help, &held, wizardMode);
    }
    LInstallHelpTopicOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"options-controller", "options-controller", "10225", "10225"}));
}

}  // namespace
