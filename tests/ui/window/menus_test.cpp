// Menus built from tables and item by item, driven with real clicks and keys.
#include "ui/window/menus.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <string>
#include <vector>

#include "platform/windowing/keyboard_layout.h"
#include "tests/ui/window/window_test_support.h"
#include "ui/window/view_base.h"

namespace {

using vd::test::CountingWindow;

// What a test reads back of one menu action: its text as Qt holds it (mnemonic marks and "&&"
// included), the command tag LMenuItemTag finds on it, and whether it is a separator.
struct Shown {
    QString text;
    std::uint32_t tag;
    bool separator;
};

// One entry per action in the menu's own order, separators included, so a test's indexes match
// positions in the menu; the table's File menu gives four: New, Open..., the separator, Recent.
std::vector<Shown> Items(QWidget* menu) {
    std::vector<Shown> items;
    for (QAction* action : menu->actions())
        items.push_back({action->text(), LMenuItemTag(action), action->isSeparator()});
    return items;
}

// A title as shown, without its mnemonic mark ("&&" is a literal '&').
QString Plain(QString text) {
    // "&&" is parked as \x01 first so remove('&') drops only mnemonic marks; "Send && Archive"
    // becomes "Send & Archive" and "&File" becomes "File".
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace(QChar(1), '&');
}

// Compares plain titles, so "File" is found both before and after LAssignMenuMnemonics turns it
// into "&File"; nullptr when no top-level title matches.
QAction* TopLevel(QMenuBar* bar, const QString& text) {
    for (QAction* action : bar->actions())
        if (Plain(action->text()) == text) return action;
    return nullptr;
}

class Menus : public ::testing::Test {
protected:
    // Runs once for the suite: the application comes first, then the keyboard layout is fixed to
    // "us", so the key clicks and mnemonic letters below are read against one layout.
    static void SetUpTestSuite() {
        vd::test::GuiApp();
        vd::windowing::SetCurrentKeyboardLayout("us");
    }

    // ASSERT_TRUE in SetUp ends the test there when the window cannot be made. The bar is
    // installed as the main menu before the old menus are attached, so the table build later finds
    // "Dictations" and "Edit" on it.
    void SetUp() override {
        ASSERT_TRUE(m_window.CreateNativeWindowResizable(480, 320, nullptr));
        m_bar = new QMenuBar;
        LSetMainMenu(&m_window, m_bar);
        // What the program had before the table: a "Dictations" menu to be
        // replaced and an "Edit" menu that stays.
        LPopupMenu main;
        main.Attach(m_bar, &m_window);
        LPopupMenu old;
        old.Create(&m_window, "Dictations");
        old.AddItem(900, "Old item");
        main.AddSubmenu(old, "Dictations");
        LPopupMenu edit;
        edit.Create(&m_window, "Edit");
        edit.AddItem(950, "Undo");
        main.AddSubmenu(edit, "Edit");
        // The window is finished only after its menus exist. It must be exposed and active before
        // any QTest click or key can reach it.
        m_window.FinishCreate(kPlacementCenterOnScreen, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.NativeWindow()));
        QApplication::setActiveWindow(m_window.NativeWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.NativeWindow()));
    }

    // Clears the main menu so the next test starts with no bar; m_bar is a QPointer, so it reads
    // null once the bar is deleted.
    void TearDown() override { LSetMainMenu(nullptr, nullptr); }

    void BuildFromTable() {
        // A -1 entry with a title opens a submenu and -1 with no title closes it; 0 with no title
        // is a separator; a negative command like -201 still gives its item tag 201. The table
        // yields File {New, Open..., separator, Recent {One}} and Dictations {Send && Archive,
        // Play, separator, Speed 1 to 3, Edit {Cut here}}, seven items.
        static const LMenuTableEntry table[] = {
            {-1, "&File", 0},       {100, "&New\tCtrl+N", 0},
            {101, "Open...", 0},    {0, nullptr, 0},
            {-1, "Recent", 0},      {110, "One", 0},
            {-1, nullptr, 0},       {-1, nullptr, 0},
            {-1, "&Dictations", 0}, {200, "Send && Archive", 0},
            {-201, "&Play", 7},     {0, nullptr, 0},
            {210, "Speed 1", 0},    {211, "Speed 2", 0},
            {212, "Speed 3", 0},    {-1, "Edit", 0},  // deeper in the table: no top-level menu is replaced
            {220, "Cut here", 0},   {-1, nullptr, 0},
            {-1, nullptr, 0},
        };
        // The second pair names command 300, which no item in the table has.
        static const LKeyToCommandMap keys[] = {{{0x1004E, 0}, 100}, {{0x3004E, 0}, 300}};
        LBuildMainMenuFromTable(table, std::size(table), keys, std::size(keys));
    }

    CountingWindow m_window;
    QPointer<QMenuBar> m_bar;
};

TEST_F(Menus, a_table_builds_the_titles_tags_and_shortcuts_it_describes) {
    BuildFromTable();
    // The replaced menu keeps its place; the new one is added at the end.
    std::vector<QString> top;
    for (QAction* action : m_bar->actions())
        top.push_back(Plain(action->text()));
    EXPECT_EQ(top, (std::vector<QString>{"Dictations", "Edit", "File"}));

    QMenu* file = TopLevel(m_bar, "File")->menu();
    ASSERT_TRUE(file);
    std::vector<Shown> items = Items(file);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "&New");  // its mnemonic kept
    EXPECT_EQ(items[0].tag, 100u);
    EXPECT_EQ(file->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(items[1].text, "Open...");
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].text, "Recent");
    // An item that only opens a submenu carries kNoCommand, not a command of its own.
    EXPECT_EQ(items[3].tag, kNoCommand);
    ASSERT_TRUE(file->actions()[3]->menu());
    EXPECT_EQ(Items(file->actions()[3]->menu())[0].tag, 110u);

    QMenu* dictations = TopLevel(m_bar, "Dictations")->menu();
    ASSERT_TRUE(dictations);
    items = Items(dictations);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].text, "Send && Archive");  // one literal '&', escaped for Qt
    char title[260];
    ASSERT_TRUE(LCocoaMenuImpl::getItemTitle(m_bar, 200, title));
    EXPECT_STREQ(title, "Send & Archive");
    EXPECT_EQ(items[1].text, "&Play");
    EXPECT_EQ(items[1].tag, 201u);
    EXPECT_EQ(items[6].text, "Edit");
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(m_bar, 900));  // the old menu is gone
    EXPECT_TRUE(LCocoaMenuImpl::findFirstItem(m_bar, 950));   // the top-level Edit stays
    EXPECT_TRUE(LCocoaMenuImpl::findFirstItem(m_bar, 220));

    // The chosen item is checked and the rest of the range unchecked. The second call names 200,
    // outside 210..212, so all three speeds end unchecked while 200 is checked.
    LCheckMainMenuRadioRange(210, 212, 211);
    EXPECT_FALSE(LCocoaMenuImpl::isItemChecked(m_bar, 210));
    EXPECT_TRUE(LCocoaMenuImpl::isItemChecked(m_bar, 211));
    EXPECT_FALSE(LCocoaMenuImpl::isItemChecked(m_bar, 212));
    LCheckMainMenuRadioRange(210, 212, 200);
    EXPECT_FALSE(LCocoaMenuImpl::isItemChecked(m_bar, 211));
    EXPECT_TRUE(LCocoaMenuImpl::isItemChecked(m_bar, 200));

    // The picture is only saved beside the test binary for a person to look at; nothing is
    // asserted on it.
    QPixmap picture = m_window.NativeWindow()->grab();
    picture.save(QString::fromUtf8(VD_TEST_BINARY_DIR "/menus_window.png"));
}

// An item added with an empty title gets kNoCommand as its tag, so neither 500 nor kNoCommand can
// be found, and removing an absent command reports false.
TEST_F(Menus, an_empty_title_or_negative_command_never_matches) {
    LPopupMenu menu;
    menu.Create(&m_window, "Context");
    menu.AddItem(500, "");
    EXPECT_EQ(Items(menu.Menu())[0].tag, kNoCommand);
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(menu.Menu(), 500));
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(menu.Menu(), kNoCommand));
    EXPECT_FALSE(LCocoaMenuImpl::removeItem(menu.Menu(), 501));
}

TEST_F(Menus, clicking_an_item_sends_its_command_once) {
    BuildFromTable();
    QAction* fileAction = TopLevel(m_bar, "File");
    // The click lands at the centre of the File title, and the menu must be exposed before its
    // item can be clicked.
    QTest::mouseClick(m_bar, Qt::LeftButton, {}, m_bar->actionGeometry(fileAction).center());
    QMenu* file = fileAction->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QPixmap open = file->grab();
    open.save(QString::fromUtf8(VD_TEST_BINARY_DIR "/menus_file_menu.png"));
    QAction* openItem = file->actions()[1];
    // Cleared after the menu opens, so only the item's own command is counted; exactly one 101
    // proves it was sent once.
    m_window.commands.clear();
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(openItem).center());
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{101});
}

// Records every key code it is offered and answers with take: false declines the key, true claims
// it.
struct RootKeys : LKeyHandler {
    bool take = false;
    std::vector<std::uint32_t> seen;
    bool OnKeyDown(std::uint32_t code, std::uint32_t, std::uint32_t) override {
        seen.push_back(code);
        return take;
    }
};

TEST_F(Menus, a_shortcut_goes_to_the_key_handler_first_and_to_the_item_when_declined) {
    BuildFromTable();
    RootKeys keys;
    auto* root = static_cast<LCocoaViewBase*>(m_window.RootView());
    root->setKeyHandler(&keys);

    m_window.commands.clear();
    QTest::keyClick(m_window.NativeWindow(), Qt::Key_N, Qt::ControlModifier);
    // With take false the handler still sees the key first, and the declined Ctrl+N then reaches
    // item 100.
    EXPECT_EQ(keys.seen, std::vector<std::uint32_t>{0x1004E});
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{100});

    keys.take = true;
    keys.seen.clear();
    m_window.commands.clear();
    // Once the handler claims the key, the same shortcut sends no command at all.
    QTest::keyClick(m_window.NativeWindow(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(keys.seen, std::vector<std::uint32_t>{0x1004E});
    EXPECT_TRUE(m_window.commands.empty());
    // The handler is unset before keys, a local, goes out of scope.
    root->setKeyHandler(nullptr);
}

TEST_F(Menus, a_key_typed_into_a_panels_text_field_stays_there) {
    BuildFromTable();
    CountingWindow panel;
    // The panel is a separate window with its own field, while the main window's bar still holds
    // New with Ctrl+N.
    ASSERT_TRUE(panel.CreateNativeWindow(200, 80, kWindowStyleTitled | kWindowStyleClosable, true, nullptr));
    auto* field = new QLineEdit(panel.RootView());
    field->setGeometry(10, 10, 150, 24);
    panel.FinishCreate(kPlacementCenterOnScreen, true);
    QApplication::setActiveWindow(panel.NativeWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.NativeWindow()));
    field->setFocus();
    // Settles pending work before the commands are cleared, so nothing queued by creating the
    // panel is counted.
    vd::test::SettleAndSweep();
    m_window.commands.clear();
    QTest::keyClicks(field, "Dr. Smith");
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
    // Ctrl+A then Ctrl+X select and cut everything typed, so an empty field shows the field
    // handled these keys itself.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(m_window.commands.empty());  // the main window's "New" did not fire
    EXPECT_EQ(field->text(), QString());     // the field cut its own text
}

TEST_F(Menus, a_closed_window_gets_nothing) {
    LPopupMenu menu;
    menu.Create(&m_window, "Context");
    menu.AddItem(300, "Do it");
    QAction* item = menu.Menu()->actions()[0];
    vd::test::SettleAndSweep();  // the window's own 'wrdy' first
    m_window.commands.clear();
    item->trigger();
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{300});
    m_window.commands.clear();
    m_window.Destroy();
    // The same action triggered after Destroy must deliver nothing to the window.
    item->trigger();
    EXPECT_TRUE(m_window.commands.empty());
}

TEST_F(Menus, the_modal_depth_disables_only_the_top_level) {
    BuildFromTable();
    LEnableMainMenuItem(101, false);
    // Two levels deep, every top-level title is disabled while items inside keep their own state:
    // 100 stays enabled.
    LEnterModalDepth();
    LEnterModalDepth();
    for (QAction* action : m_bar->actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(LCocoaMenuImpl::isItemEnabled(m_bar, 100));
    LLeaveModalDepth();
    // One level still remains after the first leave, so File stays disabled until depth reaches
    // zero.
    EXPECT_FALSE(TopLevel(m_bar, "File")->isEnabled());
    LLeaveModalDepth();
    EXPECT_TRUE(TopLevel(m_bar, "File")->isEnabled());
    // 101 was disabled before entering, and leaving the modal depth does not re-enable it.
    EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(m_bar, 101));
    LLeaveModalDepth();  // never below 0
    EXPECT_EQ(LModalDepth(), 0u);
}

TEST_F(Menus, window_menu_slots_work_on_its_own_bar) {
    BuildFromTable();
    // The title is read back without its mark or the text after the tab; the shortcut comes from
    // the code argument, as the Ctrl+O check shows.
    m_window.SetMenuCommandTitleAndShortcut(101, "&Open File\tx", 0x1004F);
    char title[260];
    ASSERT_TRUE(LCocoaMenuImpl::getItemTitle(m_bar, 101, title));
    EXPECT_STREQ(title, "Open File");
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(m_bar, 101)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // 102 goes in before 101, so it lands at index 1, right after New.
    m_window.InsertMenuCommand(102, 101, "Import");
    QMenu* file = TopLevel(m_bar, "File")->menu();
    EXPECT_EQ(Items(file)[1].tag, 102u);
    // Both ends of the range are included: 100 and 102 are disabled.
    m_window.EnableMenuCommandRange(100, 102, false);
    EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(m_bar, 100));
    EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(m_bar, 102));
    m_window.RemoveMenuCommand(102);
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(m_bar, 102));
    m_window.CheckMenuRadio(210, 212, 212);
    EXPECT_TRUE(LCocoaMenuImpl::isItemChecked(m_bar, 212));
}

TEST_F(Menus, every_menu_and_item_gets_a_mnemonic_of_its_own_and_alt_with_it_opens_the_menu) {
    BuildFromTable();
    LAssignMenuMnemonics(m_bar);
    // Marked titles keep their letter; the others take a free one, a word's
    // first letter first.
    std::vector<QString> top;
    for (QAction* action : m_bar->actions())
        top.push_back(action->text());
    // No top-level title had a mark; each takes its first letter, D, E and F, all free.
    EXPECT_EQ(top, (std::vector<QString>{"&Dictations", "&Edit", "&File"}));

    QMenu* dictations = TopLevel(m_bar, "Dictations")->menu();
    LAssignMenuMnemonics(dictations);
    std::vector<QString> shown;
    for (QAction* action : dictations->actions())
        if (!action->isSeparator()) shown.push_back(action->text());
    // "&Play" was marked; "Send && Archive" keeps its literal '&'; the
    // speeds share their first word, so each takes its number.
    EXPECT_EQ(shown, (std::vector<QString>{"&Send && Archive", "&Play", "Speed &1", "Speed &2", "Speed &3", "&Edit"}));
    char title[260];
    ASSERT_TRUE(LCocoaMenuImpl::getItemTitle(m_bar, 211, title));
    EXPECT_STREQ(title, "Speed 2") << "titles read back without the mark";

    // Alt+F opens "File"; N then chooses "New" in it.
    m_window.commands.clear();
    QTest::keyClick(m_window.NativeWindow(), Qt::Key_F, Qt::AltModifier);
    QMenu* file = TopLevel(m_bar, "File")->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::keyClick(file, Qt::Key_N);
    // Gives the chosen item time to deliver its command before the check.
    QTest::qWait(50);
    EXPECT_EQ(m_window.commands, std::vector<std::uint32_t>{100});
}

}  // namespace
