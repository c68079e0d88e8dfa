// The tree view: items added after siblings, siblings walked, images told
// apart from none, deletes shown at once, labels edited through the handler.
#include "ui/controls/lists/tree_view.h"

#include <QLineEdit>

#include "tests/ui/controls/outline_test_support.h"
#include "ui/window/view_commands.h"

namespace {

using namespace vd::test;

struct LabelEdits : LTreeViewLabelEditHandler {
    std::vector<std::tuple<std::int64_t, LOutlineTreeNode*, std::string>> edits;
    // Keeps the control id, node and text of each edit.
    void OnLabelEditEnded(std::int64_t controlId, LOutlineTreeNode* node, const char* text) override {
        edits.emplace_back(controlId, node, text);
    }
};

// Each test gets a fresh window and tree view with label editing, one red icon at image index 0,
// and Top with children A, B and C.
class Tree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(OpenActiveWindow(m_window));
        m_view = LCocoaTreeViewImpl::Create(&m_window, kOutlineId, QRect(10, 10, 300, 260));
        ASSERT_TRUE(m_view);
        m_view->setDefaultSettingsAndFlags(kTreeFlagEditLabels);
        m_tree = m_view->treeManager();
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The first icon set gets index 0.
        ASSERT_EQ(m_tree->setIcon(&red), 0);
        // Arguments after the parent are the image index and the data value: Top gets image 0, its
        // children none (-1), and data runs 1 to 4.
        m_top = m_tree->addItemLast("Top", nullptr, 0, 1);
        m_a = m_tree->addItemLast("A", m_top, -1, 2);
        m_c = m_tree->addItemLast("C", m_top, -1, 4);
        // B goes right after its sibling A, so the order is A, B, C.
        m_b = m_tree->addItem("B", m_top, m_a, -1, 3);
        Settle();
        // Cleared so each test sees only its own commands.
        m_window.commands.clear();
    }
    std::string Text(LOutlineTreeNode* node) {
        char buffer[260];
        // Copies into a 260-byte buffer, so at most 259 text bytes come back.
        m_tree->getText(buffer, sizeof buffer, node);
        return buffer;
    }

    CommandWindow m_window;
    LCocoaTreeViewImpl* m_view = nullptr;
    LCocoaTreeViewManager* m_tree = nullptr;
    LOutlineTreeNode *m_top = nullptr, *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;
};

TEST_F(Tree, items_go_after_their_sibling_and_siblings_walk_both_ways) {
    EXPECT_EQ(m_tree->firstChildOfItem(m_top), m_a);
    EXPECT_EQ(m_tree->nextSiblingOfItem(m_a), m_b);
    EXPECT_EQ(m_tree->nextSiblingOfItem(m_b), m_c);
    EXPECT_EQ(m_tree->previousSiblingOfItem(m_b), m_a);
    EXPECT_EQ(m_tree->nextSiblingOfItem(m_c), nullptr);
    EXPECT_EQ(m_tree->previousSiblingOfItem(m_a), nullptr);
    EXPECT_EQ(m_tree->getRoot(), m_top);
    // A null parent gives the first top-level item.
    EXPECT_EQ(m_tree->firstChildOfItem(nullptr), m_top);

    // A sibling of another parent: the item is appended to the given parent.
    LOutlineTreeNode* other = m_tree->addItemLast("Other", nullptr, -1, 0);
    // D's sibling is not under Top, so D is appended to Top after C.
    LOutlineTreeNode* d = m_tree->addItem("D", m_top, other, -1, 5);
    EXPECT_EQ(m_tree->previousSiblingOfItem(d), m_c);
    LOutlineTreeNode* first = m_tree->addItemFirst("First", m_top, -1, 6);
    EXPECT_EQ(m_tree->firstChildOfItem(m_top), first);
    EXPECT_EQ(m_tree->dataForItem(d), 5u);
    // A null item has data 0.
    EXPECT_EQ(m_tree->dataForItem(nullptr), 0u);
}

TEST_F(Tree, expanding_shows_the_children_and_rows_address_items) {
    // Top starts collapsed, so B has no row and gives -1.
    EXPECT_EQ(m_tree->getItemIndex(m_b), -1);  // not shown while Top is collapsed
    m_tree->expandTreeRoot();
    // Shown rows are Top 0, A 1, B 2 and C 3.
    EXPECT_EQ(m_tree->getItemIndex(m_b), 2);
    EXPECT_EQ(m_tree->getItem(3), m_c);
    EXPECT_EQ(m_tree->getItem(-1), nullptr);
    EXPECT_EQ(m_tree->rowCount(), 4);
    m_tree->selectItem(m_b);
    EXPECT_EQ(m_tree->getSelectedItem(), m_b);
    KeepShot(m_view->grab().toImage(), "tree.png");
}

TEST_F(Tree, no_image_is_told_apart_from_the_first_image) {
    EXPECT_EQ(m_tree->imageForItem(m_top), 0);
    // -1 means no image, which differs from image index 0.
    EXPECT_EQ(m_tree->imageForItem(m_a), -1);
    m_tree->setImage(0, m_a);
    EXPECT_EQ(m_tree->imageForItem(m_a), 0);
    // Only one image exists, so index 7 leaves the item's image unchanged.
    m_tree->setImage(7, m_a);  // out of range: unchanged
    EXPECT_EQ(m_tree->imageForItem(m_a), 0);
}

TEST_F(Tree, deleting_an_item_shows_at_once_and_keeps_the_selection) {
    m_tree->expandTreeRoot();
    m_tree->selectItem(m_c);
    QAbstractItemModel* model = m_view->model();
    QModelIndex top = model->index(0, 0, {});
    ASSERT_EQ(model->rowCount(top), 3);
    m_tree->deleteItem(m_b);
    // The model's child count under Top drops from 3 to 2 right away.
    EXPECT_EQ(model->rowCount(top), 2);
    EXPECT_EQ(model->index(1, 0, top).data().toString(), QString("C"));
    EXPECT_EQ(m_tree->getSelectedItem(), m_c);
    // With B gone, C moves from row 3 to row 2 and stays selected.
    EXPECT_EQ(m_tree->getItemIndex(m_c), 2);
}

TEST_F(Tree, an_edited_label_reaches_the_handler_with_the_control_id_and_node_and_the_item_waits_for_it) {
    LabelEdits edits;
    m_tree->setTreeEditHandler(&edits);
    m_tree->expandTreeRoot();
    // Row 1 is A once Top is expanded.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, RowPoint(*m_view, 1));
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_F2);
    auto* editor = m_view->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Alpha");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    // Cleared before the ASSERTs, since a failing ASSERT returns and destroys edits while the tree
    // could still point to it.
    m_tree->setTreeEditHandler(nullptr);
    ASSERT_EQ(edits.edits.size(), 1u);
    EXPECT_EQ(std::get<0>(edits.edits[0]), kOutlineId);
    EXPECT_EQ(std::get<1>(edits.edits[0]), m_a);
    EXPECT_EQ(std::get<2>(edits.edits[0]), "Alpha");
    // The handler gets the new label, but the item stays "A" until setText changes it.
    EXPECT_EQ(Text(m_a), "A");
    m_tree->setText("Alpha", m_a);
    EXPECT_EQ(m_view->model()->index(0, 0, m_view->model()->index(0, 0, {})).data().toString(), QString("Alpha"));
}

TEST_F(Tree, a_long_text_is_cut_at_a_character_boundary) {
    std::string text(258, 'x');
    // 258 x's plus two 2-byte characters make 262 bytes; 259 bytes fit, and byte 259 is the middle
    // of the first character, so the cut falls back to 258.
    text += "\xc3\xa9\xc3\xa9";  // the cut falls inside the first é
    m_tree->setText(text.c_str(), m_a);
    EXPECT_EQ(Text(m_a), std::string(258, 'x'));
    // A null item gives an empty string.
    EXPECT_EQ(Text(nullptr), "");
}

TEST_F(Tree, a_right_click_sends_its_command_instead_of_the_menu) {
    // Registers command 91 for right clicks; the click then goes to the window as that command.
    LSetViewCommandId(m_view, 91, LCommandKey::kRightClick);
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, RowPoint(*m_view, 0));
    EXPECT_EQ(m_window.commands, (std::vector<std::uint32_t>{91}));
}

}  // namespace
