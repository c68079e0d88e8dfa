// The combo box driven as a user does, with QTest keys and clicks on a shown
// window: typed texts become its history, choosing from the list selects by
// item index whatever separators stand above, a cleared and refilled box
// counts what it shows, and the prompt shows only while the text is empty.
#include "ui/controls/choices/combo_box.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/wait_support.h"
#include "tests/ui/controls/paint_test_support.h"
#include "ui/controls/choices/control_api_combos.h"
#include "ui/controls/text/text_input.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/gui_image.h"
#include "ui/window/view_commands.h"

namespace {

using vd::test::CountingWindow;

// Two boxes: the second exists only to take the focus, so that editing in one box can be ended by
// the focus moving to the other.
constexpr std::int64_t kBoxId = 6300;
constexpr std::int64_t kOtherId = 6301;
// Command ids the counting window records, one entry per command. As the tests below show, kTyped
// comes once per keystroke (five for "Smith"), kEnded when editing ends, kOpened when the list
// drops down and kChosen when an item is chosen.
constexpr std::uint32_t kTyped = 7100;
constexpr std::uint32_t kEnded = 7101;
constexpr std::uint32_t kChosen = 7102;
constexpr std::uint32_t kOpened = 7103;

// Each test gets a fresh shown 400 by 300 window with both boxes, 220 wide, one at y 20 and one at
// y 60.
class ComboBox : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any SetUp makes a window.
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        m_window = vd::test::ShowCountingWindow(400, 300);
        ASSERT_TRUE(m_window);
        m_box = LCreateComboBox(m_window.get(), kBoxId, 20, 20, 220);
        ASSERT_TRUE(m_box);
        ASSERT_TRUE(LCreateComboBox(m_window.get(), kOtherId, 20, 60, 220));
        // Focus() waits on hasFocus, which Qt reports only for a widget whose window is active.
        m_window->NativeWindow()->activateWindow();
        // Whatever creating and activating produced is dropped, so each test counts only the
        // commands it causes itself.
        m_window->commands.clear();
    }
    void TearDown() override {
        // The window goes first, so SettleAndSweep runs after it is destroyed.
        m_window.reset();
        vd::test::SettleAndSweep();
    }
    LCocoaComboBoxManager& Manager() { return *m_box->manager(); }
    // Keys go where the application sends them.
    QWidget* Focused() {
        // The focus widget can be the box's line edit rather than the box itself. Keys sent here
        // reach what a real keystroke would reach.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus);
        return focus;
    }
    void Focus(QWidget* widget) {
        widget->setFocus();
        // Focus may move only once events are processed, so this waits for it rather than assuming
        // it.
        VD_WAIT_UNTIL(widget->hasFocus());
    }
    // The four commands are bound by three different routes: view command ids for keystrokes and
    // ended edits, the window and box id for choices, and the manager for the drop-down.
    void SetCommands() {
        LSetViewCommandId(m_box, kTyped, LCommandKey::kControl);
        LSetViewCommandId(m_box, kEnded, LCommandKey::kEditEnded);
        LSetComboCommand(m_window.get(), kBoxId, kChosen);
        Manager().setDropdownCommand(kOpened);
    }
    // The texts of the rows, separators as "-".
    std::vector<std::string> Rows() {
        // With false, getItemText takes a raw row, separators included; with true it counts items
        // only. In the refill test below, item 2 is "Oldest" while row 1 is the separator.
        std::vector<std::string> rows;
        char text[kLComboTextSize];
        for (int row = 0; row < m_box->count(); ++row) {
            Manager().getItemText(text, row, false);
            rows.push_back(std::string(text) == kLComboSeparatorText ? "-" : text);
        }
        return rows;
    }
    // Opens the list with a click on the arrow and clicks the row in it.
    void ChooseRowFromList(int row) {
        // Clicks 6 pixels in from the right edge, halfway down, where the arrow is.
        QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(m_box->width() - 6, m_box->height() / 2));
        QAbstractItemView* list = m_box->view();
        VD_WAIT_UNTIL(list->isVisible());
        // The list takes no release that comes as quickly as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        // Here row is a popup row, separators included, not an item index.
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // Waiting for the popup to close means the choice has been handled before the caller
        // checks anything.
        VD_WAIT_UNTIL(!list->isVisible());
    }

    std::unique_ptr<CountingWindow> m_window;
    LCocoaComboBoxImpl* m_box = nullptr;
};

TEST_F(ComboBox, typed_texts_become_the_history_once_each_when_editing_ends) {
    SetCommands();
    Focus(m_box);
    QTest::keyClicks(Focused(), "Smith");
    // Five characters give five kTyped.
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>(5, kTyped));
    m_window->commands.clear();
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kEnded});
    // Return ended the editing, and the text became the first history row.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Smith"}));

    // A second text, ended by the focus leaving; then the first one again.
    m_box->lineEdit()->clear();
    QTest::keyClicks(Focused(), "Jones");
    // Moving the focus away ends the editing of "Jones", which is then added to the history.
    Focus(LGetControl(m_window->RootView(), kOtherId));
    Focus(m_box);
    m_box->lineEdit()->selectAll();
    QTest::keyClicks(Focused(), "Smith");
    QTest::keyClick(Focused(), Qt::Key_Return);
    // "Smith" typed again is not added a second time, and the rows keep the order in which they
    // were first added.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Smith", "Jones"}));
    // Typed text is not a selection, even when it equals an item.
    EXPECT_EQ(Manager().getSelecteditem(), -1);
    char text[kLComboTextSize];
    EXPECT_STREQ(Manager().getCurrentText(text), "Smith");
}

TEST_F(ComboBox, completion_keeps_the_case_as_typed_and_the_arrow_keys_choose) {
    SetCommands();
    // The text array ends with a nullptr.
    LComboBoxAddItems(m_window.get(), kBoxId, std::vector<const char*>{"Alpha", "Beta", nullptr}.data());
    Focus(m_box);
    // Typed in lower case, so "Alpha" does not count as the same text and "alp" becomes a third
    // row.
    QTest::keyClicks(Focused(), "alp");
    QTest::keyClick(Focused(), Qt::Key_Return);
    char text[kLComboTextSize];
    EXPECT_STREQ(Manager().getCurrentText(text), "alp");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "Beta", "alp"}));
    // A completion accepted with Return is typed text too.
    m_box->lineEdit()->clear();
    QTest::keyClicks(Focused(), "Be");
    // The completion is shown in the edit before Return is pressed.
    EXPECT_EQ(m_box->currentText(), QString("Beta"));
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_STREQ(Manager().getCurrentText(text), "Beta");
    EXPECT_EQ(Manager().getSelecteditem(), -1);
    // "Beta" already exists, so accepting it adds no row.
    EXPECT_EQ(Manager().getItemCount(), 3);

    // Down moves the selection from item 0 to item 1 and sends a single kChosen.
    Manager().selectItemAtIndex(0);
    m_window->commands.clear();
    QTest::keyClick(Focused(), Qt::Key_Down);
    EXPECT_EQ(Manager().getSelecteditem(), 1);
    EXPECT_STREQ(Manager().getCurrentText(text), "Beta");
    EXPECT_EQ(m_window->commands, std::vector<std::uint32_t>{kChosen});
}

TEST_F(ComboBox, choosing_from_the_list_selects_by_item_index_below_a_separator) {
    SetCommands();
    LComboBoxAddItems(m_window.get(), kBoxId, std::vector<const char*>{"Match Source", nullptr}.data());
    Manager().addSeparator();
    LComboBoxAddItems(m_window.get(), kBoxId,
                      std::vector<const char*>{"8000 Hz", "16000 Hz", "44100 Hz", nullptr}.data());
    // Five rows hold four items; the separator is row 1.
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Match Source", "-", "8000 Hz", "16000 Hz", "44100 Hz"}));
    // Text being typed in the other box: opening this list ends its editing.
    auto* other = static_cast<LCocoaComboBoxImpl*>(LGetControl(m_window->RootView(), kOtherId));
    Focus(other);
    QTest::keyClicks(Focused(), "typed");
    m_window->commands.clear();

    // Row 3 holds "16000 Hz", which is item 2 because the separator above it is not counted.
    ChooseRowFromList(3);
    EXPECT_EQ(m_window->commands, (std::vector<std::uint32_t>{kOpened, kChosen}));
    // Opening this list ended the editing in the other box, so "typed" became that box's item 0.
    EXPECT_EQ(other->manager()->getItemWithText("typed"), 0);
    EXPECT_EQ(Manager().getSelecteditem(), 2);
    EXPECT_EQ(LComboBoxGetSelectedIndex(m_window.get(), kBoxId), 2);
    char text[kLComboTextSize];
    EXPECT_STREQ(LComboBoxGetText(m_window.get(), kBoxId, text), "16000 Hz");
    // The item was added without data, so it reads 0.
    EXPECT_EQ(Manager().getItemDataAtIndex(2), 0u);

    // The separator cannot be chosen: the selection stays (Qt takes a click
    // on it for the current row).
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(m_box->width() - 6, m_box->height() / 2));
    QAbstractItemView* list = m_box->view();
    VD_WAIT_UNTIL(list->isVisible());
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    // Escape is needed only if the click left the popup open.
    if (list->isVisible()) QTest::keyClick(list, Qt::Key_Escape);
    VD_WAIT_UNTIL(!list->isVisible());
    EXPECT_EQ(Manager().getSelecteditem(), 2);
    EXPECT_STREQ(LComboBoxGetText(m_window.get(), kBoxId, text), "16000 Hz");
}

TEST_F(ComboBox, cleared_and_refilled_ten_times_it_counts_what_it_shows) {
    for (int round = 0; round < 10; ++round) {
        // Ten rounds check that clearing leaves no separator or count behind for the next fill.
        Manager().deleteAllItems();
        EXPECT_EQ(Manager().getItemCount(), 0);
        Manager().addItem("Recent");
        Manager().addSeparator();
        Manager().addItem("Older");
        Manager().addSeparator();  // a second separator is neither added nor counted
        Manager().addItem("Oldest");
        const std::vector<std::string> shown = Rows();
        ASSERT_EQ(shown, (std::vector<std::string>{"Recent", "-", "Older", "Oldest"})) << "round " << round;
        EXPECT_EQ(Manager().getItemCount(), 3);
        // The second addSeparator call, which followed "Older", left no row.
        EXPECT_EQ(Manager().separatorCount(), 1);
    }
    // Logical indexes skip the separator, for every index call.
    Manager().selectItemAtIndex(1);
    char text[kLComboTextSize];
    EXPECT_STREQ(Manager().getCurrentText(text), "Older");
    EXPECT_EQ(Manager().getSelecteditem(), 1);
    // The data comes first and the item index second. The value has its top bit set, so the whole
    // 64 bits must come back.
    Manager().setItemData(0xFEEDFACECAFEBEEFull, 2);
    EXPECT_EQ(Manager().getItemDataAtIndex(2), 0xFEEDFACECAFEBEEFull);
    EXPECT_STREQ(Manager().getItemText(text, 2, true), "Oldest");
    EXPECT_STREQ(Manager().getItemText(text, 1, false), kLComboSeparatorText);
    EXPECT_EQ(Manager().getItemWithText("Oldest"), 2);
    // Index 1 is an item index: "Between" goes in before "Older", at row 2, below the separator.
    EXPECT_EQ(Manager().insertItem("Between", 1), 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Recent", "-", "Between", "Older", "Oldest"}));
    // The selected item moved down with its row.
    EXPECT_EQ(Manager().getSelecteditem(), 2);

    // The shown list agrees: the popup has one row a line, the separator
    // among them, and nothing else.
    QTest::mouseClick(m_box, Qt::LeftButton, {}, QPoint(m_box->width() - 6, m_box->height() / 2));
    VD_WAIT_UNTIL(m_box->view()->isVisible());
    // Four items plus one separator make five popup rows.
    EXPECT_EQ(m_box->view()->model()->rowCount(), Manager().getItemCount() + Manager().separatorCount());
    vd::test::KeepPicture(m_box->view()->window()->grab().toImage(), "combo_box_list");
    QTest::keyClick(m_box->view(), Qt::Key_Escape);
    VD_WAIT_UNTIL(!m_box->view()->isVisible());
}

struct ListCase {
    const char* name;
    std::vector<const char*> fill;  // "-" adds a separator
    // An item index, separators not counted.
    int deleteIndex;
    std::vector<std::string> rows;
};

class ComboBoxDelete : public ComboBox, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ComboBoxDelete, deletes_by_item_index) {
    const ListCase& c = GetParam();
    for (const char* text : c.fill)
        std::string(text) == "-" ? Manager().addSeparator() : static_cast<void>(Manager().addItem(text));
    // In {"A","-","B"} index 1 is "B" and index 0 is "A". Index 2 is past the two items and index
    // -1 is negative; neither removes anything.
    Manager().deleteItemAtIndex(c.deleteIndex);
    EXPECT_EQ(Rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComboBoxDelete,
                         ::testing::Values(ListCase{"after_separator", {"A", "-", "B"}, 1, {"A", "-"}},
                                           ListCase{"before_separator", {"A", "-", "B"}, 0, {"-", "B"}},
                                           ListCase{"out_of_range", {"A", "-", "B"}, 2, {"A", "-", "B"}},
                                           ListCase{"negative", {"A", "B"}, -1, {"A", "B"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComboBox, adding_answers_existing_indexes_and_refuses_images_to_a_plain_box) {
    EXPECT_EQ(Manager().addItem("A", 11), 0);
    Manager().addSeparator();
    EXPECT_EQ(Manager().addItem("B", 22), 1);
    // Adding an existing text returns that text's index, and the first data, 11, stays.
    EXPECT_EQ(Manager().addItem("A", 99), 0);  // existing: nothing added, data kept
    EXPECT_EQ(Manager().getItemDataAtIndex(0), 11u);
    // This four-argument form, which the extended test uses with images, returns -1 on a box that
    // was not set extended.
    EXPECT_EQ(Manager().addItem("C", 0, 1, 0), -1);
    EXPECT_EQ(Manager().insertItem("D", -1), -1);
    // Inserting an existing text returns that text's item index, 1, and adds no row.
    EXPECT_EQ(Manager().insertItem("B", 0), 1);
    // An index far past the end appends the text, as item 2.
    EXPECT_EQ(Manager().insertItem("E", 40), 2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "-", "B", "E"}));
    // The shown text is the program's: adding and deleting leave it alone.
    Manager().setCurrentText("typed");
    Manager().deleteAllItems();
    char text[kLComboTextSize];
    EXPECT_STREQ(Manager().getCurrentText(text), "typed");
    EXPECT_EQ(Manager().addItem("F"), 0);
    EXPECT_STREQ(Manager().getCurrentText(text), "typed");
    EXPECT_EQ(Manager().getSelecteditem(), -1);
}

TEST_F(ComboBox, extended_items_take_their_images_from_the_list_by_index) {
    // Each image is 8 by 8 and a single colour, so the pixel at (4,4) tells which image an icon
    // shows.
    auto filled = [](QColor colour) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        LGuiImage gui;
        gui.SetImage(image);
        return gui;
    };
    const std::vector<LGuiImage> images = {filled(Qt::red), filled(Qt::blue), filled(Qt::green)};
    auto colourOf = [&](int row, QIcon::Mode mode) {
        return m_box->itemIcon(row).pixmap(QSize(8, 8), mode).toImage().pixelColor(4, 4);
    };
    m_box->setExtended(true);
    // With no image list set yet, the item is still added, but it gets no icon.
    EXPECT_EQ(Manager().addItem("No list", 1, 0, 1), 0);
    EXPECT_TRUE(m_box->itemIcon(0).isNull());
    // The list is passed by address; images is a local that lasts for the whole test.
    Manager().setImageList(&images);
    // The arguments are text, data, normal image index and selected image index: red for the
    // Normal mode, blue for Selected.
    EXPECT_EQ(Manager().addItem("Red", 5, 0, 1), 1);
    EXPECT_EQ(Manager().getItemDataAtIndex(1), 5u);
    EXPECT_EQ(colourOf(1, QIcon::Normal), QColor(Qt::red));
    EXPECT_EQ(colourOf(1, QIcon::Selected), QColor(Qt::blue));
    // A negative index sets nothing; one past the list neither.
    Manager().setImageForItem(1, -1, 2);
    EXPECT_EQ(colourOf(1, QIcon::Normal), QColor(Qt::red));
    EXPECT_EQ(colourOf(1, QIcon::Selected), QColor(Qt::green));
    // Index 3 is one past the three images, so red stays.
    Manager().setImageForItem(1, 3, -1);
    EXPECT_EQ(colourOf(1, QIcon::Normal), QColor(Qt::red));
}

TEST_F(ComboBox, text_selection_and_paste_work_in_characters) {
    Manager().setCurrentText("dictation");
    // Both ends are included: characters 2 to 4 of "dictation" are "cta".
    m_box->selectTextFromIndex(2, 4);
    EXPECT_EQ(m_box->lineEdit()->selectionStart(), 2);
    EXPECT_EQ(m_box->lineEdit()->selectedText(), QString("cta"));
    m_box->pasteTextOverSelection("\xc3\xa9t\xc3\xa9");  // "été"
    // "cta" is three characters and its replacement is five UTF-8 bytes, so the result shows that
    // positions are counted in characters, not bytes. The pasted text stays selected.
    EXPECT_EQ(m_box->currentText(), QString::fromUtf8("di\xc3\xa9t\xc3\xa9tion"));
    EXPECT_EQ(m_box->lineEdit()->selectedText(), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

TEST_F(ComboBox, a_numeric_box_takes_digits_only) {
    m_box->setNumeric(true);
    Focus(m_box);
    QTest::keyClicks(Focused(), "4a4-1");
    // The letter and the minus sign are dropped.
    EXPECT_EQ(m_box->currentText(), QString("441"));
}

TEST_F(ComboBox, the_prompt_is_drawn_only_while_the_text_is_empty) {
    auto picture = [&] { return m_box->grab().toImage(); };
    const QImage emptyPlain = picture();
    m_box->setPrompt("Case number");
    const QImage emptyPrompted = picture();
    vd::test::KeepPicture(emptyPrompted, "combo_box_prompt");
    // With the text empty, the prompt must visibly change the picture.
    EXPECT_GT(vd::test::LargestDifference(emptyPlain, emptyPrompted), 40);
    Manager().setCurrentText("4711");
    const QImage textPrompted = picture();
    m_box->setPrompt("");
    // Once the box has text, removing the prompt changes no pixel, so the prompt was not drawn.
    EXPECT_EQ(vd::test::LargestDifference(textPrompted, picture()), 0);
}

}  // namespace
