// The Hot-Keys page in a sheet, driven as a user does: the list shows the
// bindings of the settings, the buttons follow the switch and the selection,
// "Add..." goes through the editor and its key capture, "Delete..." asks
// first, and OK writes the switch. The page looks at the desktop for a
// service for hot keys: a private Xvfb, or a Wayland desktop without the
// portal, where the page says why nothing can be set.
#include "app/dialogs/preferences/hot_key_options_page.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QKeySequence>

#include <string>
#include <vector>

#include "app/dialogs/preferences/hot_key_editor.h"
#include "devices/hot_keys.h"
#include "foundation/settings_store.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/dialogs/page_sheet_support.h"
#include "tests/app/dialogs/hot_key_test_support.h"
#include "tests/app/dialogs/message_box_answers.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/controls/lists/control_api_lists.h"
#include "ui/window/shortcuts.h"
// Xlib last: its macros must not reach the headers above.
#include "tests/platform/hotkeys/x_test_server.h"

namespace {

using namespace vd::test;
using Page = LHotKeyOptionsPage;

std::string Text(int key, Qt::KeyboardModifiers modifiers) {
    return QKeySequence(key | modifiers).toString().toStdString();
}

// (key text, command) of every row in the order shown.
std::vector<std::pair<std::string, std::string>> Rows(LWindow* page) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < LListViewGetRowCount(page, Page::kList); ++row) {
        char key[260];
        char command[260];
        LListViewGetItemText(page, Page::kList, row, 0, key);
        LListViewGetItemText(page, Page::kList, row, 1, command);
        rows.emplace_back(key, command);
    }
    return rows;
}

QAbstractItemView* ListView(LWindow* page) {
    QWidget* control = Control(page, Page::kList);
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) return view;
    return control ? control->findChild<QAbstractItemView*>() : nullptr;
}

void ClickRow(LWindow* page, int row, Qt::KeyboardModifiers modifiers = {}) {
    QAbstractItemView* view = ListView(page);
    ASSERT_NE(view, nullptr);
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid()) << row;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// Runs the sheet with the page and body inside it; true for OK.
bool RunPage(const std::function<void(LWindow* sheet, LHotKeyOptionsPage& page)>& body) {
    return RunPageInSheet<LHotKeyOptionsPage>("Preferences", body);
}

class HotKeyOptionsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        VD_REQUIRE_TOOLS("Xvfb");
        GuiApp();
        LInstallBubbleTips();
        LSettingsDeleteTree(kLSettingsCurrentUser, kLHotKeySection);
        m_server = std::make_unique<XTestServer>();
        ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start";
        UseTestXServerForHotKeys(*m_server);
    }

    std::unique_ptr<XTestServer> m_server;
};

TEST_F(HotKeyOptionsPageTest, the_list_shows_the_bindings_and_the_buttons_follow_switch_and_selection) {
    WriteHotKeyEntry(0, 3, HotKeyWord(Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier));
    WriteHotKeyEntry(2, 4, HotKeyWord(Qt::Key_F5, {}));
    WriteHotKeyEntry(3, 99, HotKeyWord(Qt::Key_K, Qt::AltModifier));  // a command the list does not have
    LHotKeysSetEnabled(false);
    const bool ok = RunPage([](LWindow* sheet, LHotKeyOptionsPage& page) {
        const auto rows = Rows(&page);
        ASSERT_EQ(rows.size(), 3u);
        std::vector<std::pair<std::string, std::string>> expected = {
            {Text(Qt::Key_K, Qt::AltModifier), ""},
            {Text(Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier), "Record"},
            {Text(Qt::Key_F5, {}), "Play"},
        };
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return LNaturalCompare(a.first.c_str(), b.first.c_str()) < 0; });
        EXPECT_EQ(rows, expected);
        // Hot keys can be set here: no word about it.
        EXPECT_FALSE(Control(&page, Page::kUnavailable)->isVisible());
        // Off: nothing but the switch works.
        EXPECT_FALSE(LIsButtonChecked(&page, Page::kEnabled));
        for (std::int64_t id : {Page::kList, Page::kAdd, Page::kChange, Page::kDelete})
            EXPECT_FALSE(Control(&page, id)->isEnabled()) << id;
        Click(&page, Page::kEnabled);
        EXPECT_TRUE(Control(&page, Page::kAdd)->isEnabled());
        EXPECT_FALSE(Control(&page, Page::kChange)->isEnabled());
        EXPECT_FALSE(Control(&page, Page::kDelete)->isEnabled());
        ClickRow(&page, 0);
        EXPECT_TRUE(Control(&page, Page::kChange)->isEnabled());
        EXPECT_TRUE(Control(&page, Page::kDelete)->isEnabled());
        ClickRow(&page, 1, Qt::ControlModifier);
        EXPECT_EQ(LListViewGetSelectedCount(&page, Page::kList), 2);
        EXPECT_FALSE(Control(&page, Page::kChange)->isEnabled());
        EXPECT_TRUE(Control(&page, Page::kDelete)->isEnabled());
        KeepPicture(sheet->NativeWindow()->grab().toImage(), "hot_key_page");
        Click(sheet, kCommandOK);
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(LHotKeysEnabled());
    char enabled[kLSettingsTextSize] = {};
    LSettingsRead(kLHotKeySection, "Enabled", "", enabled);
    EXPECT_STREQ(enabled, "1");
}

TEST_F(HotKeyOptionsPageTest, add_change_and_delete_rewrite_the_entries_and_the_list) {
    WriteHotKeyEntry(0, 3, HotKeyWord(Qt::Key_R, Qt::MetaModifier));
    WriteHotKeyEntry(1, 4, HotKeyWord(Qt::Key_P, Qt::MetaModifier));
    MessageBoxAnswers answers({"Cancel", "Delete"});
    RunPage([&](LWindow* sheet, LHotKeyOptionsPage& page) {
        // Add: the editor, its capture, then the list read again.
        WhenHotKeyEditorShows(Qt::Key_F7, "Stop");
        Click(&page, Page::kAdd);
        EXPECT_EQ(Rows(&page).size(), 3u);
        EXPECT_EQ(HotKeyEntry(2).path, std::string("Hotkey/Details/2/"));
        // Delete the Record row: Cancel keeps it, Delete removes it.
        const int row = LListViewFindRowByText(&page, Page::kList, 1, "Record", 0);
        ASSERT_GE(row, 0);
        ClickRow(&page, row);
        Click(&page, Page::kDelete);
        EXPECT_EQ(Rows(&page).size(), 3u);
        Click(&page, Page::kDelete);
        EXPECT_EQ(Rows(&page).size(), 2u);
        EXPECT_EQ(LListViewFindRowByText(&page, Page::kList, 1, "Record", 0), -1);
        Click(sheet, kCommandOK);
    });
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Delete Hot-Key(s)");
    EXPECT_EQ(answers.seen[0].text, "Delete the selected hot-key(s)?");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(LHotKeyGetCommand(0), 4);  // Play is the first entry left
    char key[kLSettingsTextSize] = {};
    HotKeyEntry(2).GetValueNoDefault("Key", key);
    EXPECT_EQ(std::string(key), std::to_string(HotKeyWord(Qt::Key_F7, {})));
    EXPECT_FALSE(HotKeyEntry(0).GetValueNoDefault("Key", key));
}

TEST_F(HotKeyOptionsPageTest, on_wayland_without_the_portal_the_page_says_why_and_nothing_can_be_set) {
    WriteHotKeyEntry(0, 3, HotKeyWord(Qt::Key_F7, {}));
    LHotKeysSetEnabled(true);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // A double click on the row would open the editor.
    WhenShown<LHotKeyEditor> editor([](LHotKeyEditor* shown) { Click(shown, kCommandCancel); });
    const bool ok = RunPage([&](LWindow* sheet, LHotKeyOptionsPage& page) {
        QWidget* reason = Control(&page, Page::kUnavailable);
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->isVisible());
        char text[260];
        LGetControlText(&page, Page::kUnavailable, text);
        EXPECT_STREQ(text, "Hot-keys cannot be set: this Wayland desktop has no global shortcuts portal.");
        // The bindings are still listed, but nothing can be changed.
        EXPECT_EQ(Rows(&page).size(), 1u);
        EXPECT_TRUE(LIsButtonChecked(&page, Page::kEnabled));
        ClickRow(&page, 0);
        for (std::int64_t id : {Page::kEnabled, Page::kList, Page::kAdd, Page::kChange, Page::kDelete})
            EXPECT_FALSE(Control(&page, id)->isEnabled()) << id;
        QAbstractItemView* view = ListView(&page);
        ASSERT_NE(view, nullptr);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QTest::qWait(100);
        KeepPicture(sheet->NativeWindow()->grab().toImage(), "hot_key_page_unavailable");
        Click(sheet, kCommandOK);
    });
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(editor.seen);
    EXPECT_TRUE(LHotKeysEnabled());
}

TEST_F(HotKeyOptionsPageTest, help_opens_the_hot_keys_knowledge_base_article) {
    static std::string opened;
    LInstallHelpTopicOpener([](QWidget*, const char* topic) { opened = topic; });
    RunPage([](LWindow* sheet, LHotKeyOptionsPage&) {
        Click(sheet, kCommandHelp);
        sheet->Cancel();
    });
    LInstallHelpTopicOpener(nullptr);
    EXPECT_EQ(opened, "10224");
}

}  // namespace
