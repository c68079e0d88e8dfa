// The pull-down list as a user meets it: items are numbered over the real
// items only, whatever separators lie between them; a pick in the open list
// (a click or keys) shows the item's text and sends the selection command,
// while the program's own changes send nothing; inserting and deleting
// renumber the items and keep a selection whose title matches it; an open
// list keeps Return and Escape from the window's default and Cancel buttons.
#include "ui/controls/choices/pull_down.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/buttons/control_api_buttons.h"
#include "ui/controls/choices/control_api_choices.h"
#include "ui/controls/text/control_api_inputs.h"
#include "ui/window/shortcuts.h"
#include "ui/window/view_commands.h"
#include "ui/window/window_geometry.h"

namespace {

using vd::test::CountingWindow;

constexpr std::int64_t kListId = 5500;
constexpr std::int64_t kFieldId = 5501;
constexpr std::uint32_t kMenuOpenCommand = 5510;
constexpr std::uint32_t kMenuCloseCommand = 5511;
constexpr std::uint32_t kLoseFocusCommand = 5512;
constexpr std::uint32_t kDefaultButtonId = 5520;
constexpr std::uint32_t kCancelButtonId = 5521;

class PullDown : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(420, 260);
        ASSERT_TRUE(m_window);
        m_list = LCreatePullDownListDefaultRect(m_window.get(), kListId);
        ASSERT_TRUE(m_list);
        const double scale = LGetBackingScaleFactor(m_list);
        LMoveControl(m_window.get(), kListId, int(20 * scale), int(20 * scale), int(200 * scale), int(26 * scale));
        m_window->NativeWindow()->activateWindow();
        VD_WAIT_UNTIL(m_window->NativeWindow()->isActiveWindow());
        vd::test::SettleAndSweep();
        m_window->commands.clear();  // the window's own ready command
    }
    void TearDown() override {
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    // "A" .. "E" with data 100 .. 104 and separators after B and D.
    void FillFive() {
        const char* texts[] = {"A", "B", "C", "D", "E"};
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(m_list->addItem(texts[i], std::int64_t(100 + i)), i);
            if (i == 1 || i == 3) m_list->addItemSeparator();
        }
        m_window->commands.clear();
    }
    // Every item as "text:data", in order.
    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        for (int i = 0; i < m_list->getItemCount(); ++i)
            items.push_back(m_list->getItemTitleAtIndex(i).toStdString() + ":" +
                            std::to_string(m_list->getItemDataAtIndex(i)));
        return items;
    }
    // Opens the list with a click on the button, as the mouse would.
    QAbstractItemView* OpenByClick() {
        QTest::mouseClick(m_list, Qt::LeftButton, Qt::NoModifier, m_list->rect().center());
        QAbstractItemView* view = m_list->view();
        if (!QTest::qWaitFor([&] { return view->isVisible(); }, VD_WAIT_DEFAULT_MS)) {
            ADD_FAILURE() << "waited " << VD_WAIT_DEFAULT_MS << " ms for the list to open on a click";
            return nullptr;
        }
        QTest::qWait(50);  // Qt ignores a release that follows the opening press at once
        return view;
    }
    // Moves the pointer onto that point of the open list, which follows it.
    // The pointer is moved off the point first: a pointer already there (a
    // run before left it there) would make no move, and the list would not
    // follow it.
    static void PointAt(QAbstractItemView* view, const QPoint& at) {
        QTest::mouseMove(view->viewport(), at + QPoint(0, at.y() > 2 ? -2 : 2));
        QTest::mouseMove(view->viewport(), at);
    }
    // Opens the list and clicks the item with that index in it.
    void PickByClick(int index) {
        QAbstractItemView* view = OpenByClick();
        ASSERT_TRUE(view);
        const QRect rect = view->visualRect(m_list->model()->index(LLogicalToRow(m_list, index), 0));
        ASSERT_TRUE(rect.isValid());
        // The list follows the pointer, then takes the release.
        PointAt(view, rect.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        VD_WAIT_UNTIL(!view->isVisible());
    }
    QString Shown() {
        vd::test::SettleAndSweep();
        return m_list->title();
    }

    std::unique_ptr<CountingWindow> m_window;
    LCocoaPullDownListImpl* m_list = nullptr;
};

TEST_F(PullDown, the_first_item_shows_at_once_and_separators_take_no_index) {
    EXPECT_EQ(m_list->getItemCount(), 0);
    EXPECT_EQ(m_list->addItem("A"), 0);
    EXPECT_EQ(Shown(), "A");
    EXPECT_EQ(m_list->getItemCount(), 1);
    // Shown, but not selected: appending never selects.
    EXPECT_EQ(m_list->getSelectedItem(), -1);
    EXPECT_TRUE(m_list->getSelectedItemTitle().isNull());
    m_list->addItemSeparator();
    EXPECT_EQ(m_list->addItem("B"), 1);
    m_list->selectAtIndex(1);
    EXPECT_EQ(m_list->addItem("C"), 2);
    m_list->insertItemSeparatorAtIndex(2);  // after C
    m_list->insertItemSeparatorAtIndex(7);  // no such item: nothing
    EXPECT_EQ(m_list->addItem("D"), 3);
    EXPECT_EQ(m_list->getSelectedItem(), 1);
    EXPECT_EQ(Shown(), "B");
    EXPECT_EQ(m_list->getItemCount(), 4);
    EXPECT_EQ(m_list->count(), 6);
    // Rows A | B C | D against indexes.
    const int rowOf[] = {0, 2, 3, 5};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(LLogicalToRow(m_list, index), rowOf[index]);
        EXPECT_EQ(LRowToLogical(m_list, rowOf[index]), index);
    }
    for (int row : {1, 4, 6, -1})
        EXPECT_EQ(LRowToLogical(m_list, row), -1) << row;
    EXPECT_EQ(LLogicalToRow(m_list, 4), -1);
    EXPECT_EQ(LLogicalCount(m_list), 4);
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{});
}

// Five items with two separators; "C" picked; "X" inserted at 2; then the
// selected first item and the selected last item are deleted.
TEST_F(PullDown, insert_then_delete_the_selected_first_and_last_items) {
    FillFive();
    PickByClick(2);
    ASSERT_EQ(m_list->getSelectedItem(), 2);

    EXPECT_EQ(m_list->insertItem("X", 2), 2);
    EXPECT_EQ(Items(), (std::vector<std::string>{"A:100", "B:101", "X:-1", "C:102", "D:103", "E:104"}));
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    EXPECT_EQ(Shown(), "C");

    // The first item picked with keys: Down opens the list, Home and Return pick.
    QTest::keyClick(m_list, Qt::Key_Down);
    VD_WAIT_UNTIL(m_list->view()->isVisible());
    QTest::keyClick(m_list->view(), Qt::Key_Home);
    QTest::keyClick(m_list->view(), Qt::Key_Return);
    VD_WAIT_UNTIL(!m_list->view()->isVisible());
    ASSERT_EQ(m_list->getSelectedItem(), 0);
    EXPECT_EQ(Shown(), "A");

    m_list->deleteItemAtIndex(0);
    EXPECT_EQ(Items(), (std::vector<std::string>{"B:101", "X:-1", "C:102", "D:103", "E:104"}));
    EXPECT_EQ(m_list->getSelectedItem(), 0);
    EXPECT_EQ(m_list->getSelectedItemTitle(), "B");
    EXPECT_EQ(Shown(), "B");

    PickByClick(4);
    ASSERT_EQ(m_list->getSelectedItem(), 4);
    EXPECT_EQ(Shown(), "E");
    m_list->deleteItemAtIndex(4);
    EXPECT_EQ(Items(), (std::vector<std::string>{"B:101", "X:-1", "C:102", "D:103"}));
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    EXPECT_EQ(Shown(), "D");
    EXPECT_EQ(m_list->findItemWithData(103), 3);
    EXPECT_EQ(m_list->findItem("C"), 2);

    // The button looks like Qt's own combo box showing "D".
    m_list->clearFocus();
    QComboBox reference(m_window->RootView());
    reference.addItem("D");
    reference.setGeometry(m_list->geometry().translated(0, 60));
    reference.show();
    const QImage picture = m_list->grab().toImage();
    vd::test::KeepPicture(picture, "pull_down_after_deletes");
    EXPECT_LE(vd::test::LargestDifference(picture, reference.grab().toImage()), 8);
    QAbstractItemView* view = OpenByClick();
    ASSERT_TRUE(view);
    vd::test::KeepPicture(view->window()->grab().toImage(), "pull_down_open");
    QTest::keyClick(view, Qt::Key_Escape);
    VD_WAIT_UNTIL(!view->isVisible());
    // Three picks by the user, three commands; the program's changes sent none.
    std::vector<std::uint32_t> picks;
    for (std::uint32_t command : m_window->commands)
        if (command == std::uint32_t(kListId)) picks.push_back(command);
    EXPECT_EQ(picks.size(), 3u);
}

TEST_F(PullDown, a_deletion_keeps_a_selection_whose_title_matches) {
    struct Case {
        int selected;  // -1: none
        int deleted;
        int expected;
        const char* title;
    };
    const Case cases[] = {
        {3, 1, 2, "D"},   // a deletion before the selection
        {1, 3, 1, "B"},   // after it
        {-1, 4, 3, "D"},  // nothing selected: the item before the deleted one
        {4, 4, 3, "D"},   // the selected last item
        {0, 0, 0, "B"},   // the selected first item: the new first one
        {2, 2, 1, "B"},   // the selected middle item
        {2, 9, 2, "C"},   // no such item
    };
    for (const Case& c : cases) {
        m_list->deleteAllItems();
        FillFive();
        m_list->selectAtIndex(c.selected);
        m_list->deleteItemAtIndex(c.deleted);
        EXPECT_EQ(m_list->getSelectedItem(), c.expected) << c.selected << " " << c.deleted;
        EXPECT_EQ(Shown().toStdString(), c.title) << c.selected << " " << c.deleted;
        EXPECT_EQ(m_list->getSelectedItemTitle().toStdString(), c.title);
    }
    EXPECT_TRUE(m_window->commands.empty());

    // The only item: nothing is left to select or show.
    m_list->deleteAllItems();
    m_list->addItem("Only");
    m_list->selectAtIndex(0);
    m_list->deleteItemAtIndex(0);
    EXPECT_EQ(m_list->getItemCount(), 0);
    EXPECT_EQ(m_list->getSelectedItem(), -1);
    EXPECT_EQ(Shown(), "");
    // The next item starts the list again.
    EXPECT_EQ(m_list->addItem("Again"), 0);
    EXPECT_EQ(Shown(), "Again");
}

TEST_F(PullDown, inserting_keeps_the_selected_item_and_appends_past_the_end) {
    FillFive();
    m_list->selectAtIndex(2);
    EXPECT_EQ(m_list->insertItem("X", 2), 2);
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    EXPECT_EQ(Shown(), "C");
    EXPECT_EQ(m_list->insertItem("Y", 0), 0);
    EXPECT_EQ(m_list->getSelectedItem(), 4);
    EXPECT_EQ(m_list->insertItem("Z", 40), 7);  // no such index: appended
    EXPECT_EQ(Items(), (std::vector<std::string>{"Y:-1", "A:100", "B:101", "X:-1", "C:102", "D:103", "E:104", "Z:-1"}));
    EXPECT_EQ(Shown(), "C");
}

TEST_F(PullDown, titles_and_data_words_answer_for_real_items_only) {
    FillFive();
    m_list->selectWithTitle("D");
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    EXPECT_EQ(Shown(), "D");
    m_list->selectWithTitle("no such item");
    EXPECT_EQ(m_list->getSelectedItem(), 0);
    EXPECT_EQ(Shown(), "A");
    EXPECT_EQ(m_list->findItem(""), -1);  // never the hidden title item
    EXPECT_EQ(m_list->findItem("E"), 4);
    EXPECT_EQ(m_list->getItemTitleAtIndex(7), "");
    EXPECT_FALSE(m_list->getItemTitleAtIndex(7).isNull());

    EXPECT_EQ(m_list->getItemDataAtIndex(9), 0);
    m_list->setItemData(7, 9);  // nothing
    m_list->setItemData(-1, 1);
    // New items and the title item carry all ones: a search for it finds nothing.
    EXPECT_EQ(m_list->findItemWithData(-1), -1);
    m_list->setItemData(0x123456789ALL, 4);
    EXPECT_EQ(m_list->getItemDataAtIndex(4), 0x123456789ALL);
    EXPECT_EQ(m_list->findItemWithData(0x123456789ALL), 4);
    EXPECT_EQ(m_list->findItemWithData(77), -1);

    // Clearing the selection leaves the title; an unknown index does the same.
    m_list->selectAtIndex(-1);
    EXPECT_EQ(m_list->getSelectedItem(), -1);
    EXPECT_EQ(Shown(), "A");
    m_list->selectAtIndex(2);
    m_list->selectAtIndex(12);
    EXPECT_EQ(m_list->getSelectedItem(), -1);
    EXPECT_EQ(Shown(), "C");
    EXPECT_TRUE(m_window->commands.empty());
}

TEST_F(PullDown, opening_and_closing_and_losing_the_focus_send_their_commands) {
    FillFive();
    LSetViewCommandId(m_list, kMenuOpenCommand, LPullDownCommandKey::kMenuOpen);
    LSetViewCommandId(m_list, kMenuCloseCommand, LPullDownCommandKey::kMenuClose);
    LSetViewCommandId(m_list, kLoseFocusCommand, LPullDownCommandKey::kLoseFocus);
    PickByClick(1);
    EXPECT_EQ(m_window->commands,
              (std::vector<std::uint32_t>{kMenuOpenCommand, kMenuCloseCommand, std::uint32_t(kListId)}));
    EXPECT_FALSE(m_list->menuDelegate()->isMenuOpen());

    // Without stored commands the window only refreshes its controls.
    LSetViewCommandId(m_list, kNoCommand, LPullDownCommandKey::kMenuOpen);
    LSetViewCommandId(m_list, kNoCommand, LPullDownCommandKey::kMenuClose);
    m_window->commands.clear();
    const int updates = m_window->updates;
    QAbstractItemView* view = OpenByClick();
    ASSERT_TRUE(view);
    EXPECT_TRUE(m_list->menuDelegate()->isMenuOpen());
    EXPECT_EQ(m_list->menuDelegate()->selectedItemAtOpen(), 1);
    QTest::keyClick(view, Qt::Key_Escape);
    VD_WAIT_UNTIL(!view->isVisible());
    EXPECT_TRUE(m_window->commands.empty());  // Escape picks nothing
    EXPECT_GE(m_window->updates, updates + 2);
    EXPECT_EQ(m_list->getSelectedItem(), 1);

    auto* field = qobject_cast<QLineEdit*>(LCreateTextInput(m_window.get(), kFieldId, nullptr, 20, 80, 160));
    ASSERT_TRUE(field);
    field->show();
    m_list->setFocus();
    VD_WAIT_UNTIL(m_list->hasFocus());
    m_window->commands.clear();
    field->setFocus();
    VD_WAIT_UNTIL(field->hasFocus());
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kLoseFocusCommand});

    // A press on the list first ends the field's editing.
    QTest::mouseClick(m_list, Qt::LeftButton, Qt::NoModifier, m_list->rect().center());
    EXPECT_FALSE(field->hasFocus());
    VD_WAIT_UNTIL(m_list->view()->isVisible());
    QTest::keyClick(m_list->view(), Qt::Key_Escape);
}

TEST_F(PullDown, an_open_list_keeps_return_and_escape_from_the_windows_default_and_cancel_buttons) {
    FillFive();
    m_list->selectAtIndex(0);
    const double scale = LGetBackingScaleFactor(m_list);
    ASSERT_TRUE(LCreatePushButton(m_window.get(), kDefaultButtonId, "OK", nullptr, int(240 * scale), int(200 * scale),
                                  int(80 * scale), int(26 * scale)));
    ASSERT_TRUE(LCreatePushButton(m_window.get(), kCancelButtonId, "Cancel", nullptr, int(330 * scale),
                                  int(200 * scale), int(80 * scale), int(26 * scale)));
    LSetDefaultButton(m_window.get(), kDefaultButtonId);
    LSetCancelButton(m_window.get(), kCancelButtonId);
    m_window->commands.clear();

    // Escape closes the open list and picks nothing.
    QAbstractItemView* view = OpenByClick();
    ASSERT_TRUE(view);
    QTest::keyClick(view, Qt::Key_Escape);
    VD_WAIT_UNTIL(!view->isVisible());
    EXPECT_EQ(m_list->getSelectedItem(), 0);
    // Return picks the item under the keyboard.
    view = OpenByClick();
    ASSERT_TRUE(view);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    VD_WAIT_UNTIL(!view->isVisible());
    EXPECT_EQ(m_list->getSelectedItem(), 1);
    EXPECT_EQ(Shown(), "B");
    // Neither key went on to the window's buttons.
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{std::uint32_t(kListId)});

    // With the list closed they are the window's again.
    m_window->commands.clear();
    QTest::keyClick(m_list, Qt::Key_Escape);
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kCancelButtonId});
}

TEST_F(PullDown, an_item_key_picks_its_item_and_follows_it) {
    FillFive();
    m_list->setItemKey(LKey{kKeyControl | 'R'}, 2);
    m_list->setItemKey(LKey{kKeyCommand | kKeyShift | 'T'}, 3);
    // Control is Meta here and Command is Ctrl.
    EXPECT_EQ(m_list->itemKey(2), QKeySequence(Qt::META | Qt::Key_R));
    EXPECT_EQ(m_list->itemKey(3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    m_list->insertItem("X", 0);
    EXPECT_EQ(m_list->itemKey(3), QKeySequence(Qt::META | Qt::Key_R));
    EXPECT_TRUE(m_list->itemKey(2).isEmpty());

    QTest::keyClick(m_window->NativeWindow(), Qt::Key_R, Qt::MetaModifier);
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    EXPECT_EQ(Shown(), "C");
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{std::uint32_t(kListId)});

    // A disabled item is not picked; a deleted item takes its key along.
    m_list->enableItemAtIndex(4, false);
    QTest::keyClick(m_window->NativeWindow(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_list->getSelectedItem(), 3);
    m_list->deleteItemAtIndex(3);
    for (int i = 0; i < m_list->getItemCount(); ++i)
        EXPECT_NE(m_list->itemKey(i), QKeySequence(Qt::META | Qt::Key_R)) << i;
    EXPECT_EQ(m_list->itemKey(3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    m_list->setItemKey(LKey{0}, 3);  // code 0 removes the key
    EXPECT_TRUE(m_list->itemKey(3).isEmpty());
}

TEST_F(PullDown, a_disabled_item_cannot_be_picked_in_the_open_list) {
    FillFive();
    m_list->selectAtIndex(0);
    m_list->enableItemAtIndex(2, false);
    EXPECT_FALSE(m_list->isItemAtIndexEnabled(2));
    EXPECT_TRUE(m_list->isItemAtIndexEnabled(1));
    EXPECT_FALSE(m_list->isItemAtIndexEnabled(9));
    QAbstractItemView* view = OpenByClick();
    ASSERT_TRUE(view);
    const QRect rect = view->visualRect(m_list->model()->index(LLogicalToRow(m_list, 2), 0));
    PointAt(view, rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::keyClick(view, Qt::Key_Escape);
    VD_WAIT_UNTIL(!view->isVisible());
    EXPECT_EQ(m_list->getSelectedItem(), 0);

    m_list->enableAllItems(false);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(m_list->isItemAtIndexEnabled(i));
    m_list->enableAllItems(true);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(m_list->isItemAtIndexEnabled(i));
    // Separators stay what they are.
    EXPECT_TRUE(LIsSeparatorRow(m_list, 2));
    EXPECT_FALSE(m_list->model()->flags(m_list->model()->index(2, 0)) & Qt::ItemIsSelectable);
}

TEST_F(PullDown, the_wheel_does_not_change_the_selection) {
    FillFive();
    m_list->selectAtIndex(2);
    QWheelEvent wheel(QPointF(10, 10), m_list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_list, &wheel);
    EXPECT_EQ(m_list->getSelectedItem(), 2);
    EXPECT_TRUE(m_window->commands.empty());
}

}  // namespace
