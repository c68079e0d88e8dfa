// The row tree and the text order rows sort by: case-insensitive, with runs
// of digits compared by their value.
#include "ui/controls/lists/row_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Maps any value to -1, 0 or 1, e.g. -7 gives 0 - 1 = -1, so only the sign of the comparison is
// checked.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(RowModel, texts_order_case_insensitively_with_numbers_by_value) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"item2", "item10", -1},
        {"Item2", "item1", 1},
        {"item1", "ITEM1", 0},
        {"b", "item1", -1},
        {"file007", "file7", 0},
        {"file007", "file8", -1},
        {"a", "a1", -1},
        {"x99999999999999999999", "x100000000000000000000", -1},
        {"\xc3\x89t\xc3\xa9 2", "\xc3\xa9t\xc3\xa9 10", -1},  // "Été 2" before "été 10"
        {"", "", 0},
        {"", "a", -1},
    };
    // Each case is checked both ways: swapping the texts must flip the sign.
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(LCompareTextNumeric(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(LCompareTextNumeric(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(RowModel, a_descriptor_sorts_a_tree_at_every_level_and_keeps_equal_rows_in_order) {
    auto row = [](const char* text) {
        // A row with one column, holding its text in column "c".
        auto model = std::make_unique<LCocoaListViewRowModel>(1);
        model->setText(text, "c");
        return std::make_unique<LOutlineTreeNode>(std::move(model));
    };
    LOutlineTreeNode root(nullptr);
    LOutlineTreeNode* b = root.insertChild(row("b"), -1);
    root.insertChild(row("A"), -1);
    LOutlineTreeNode* a2 = root.insertChild(row("a"), -1);
    b->insertChild(row("x10"), -1);
    b->insertChild(row("x9"), 0);
    // Index 5 is past the end of B's two children, yet the row is still inserted, as the
    // three-child result shows.
    b->insertChild(row("x100"), 5);
    // This descriptor sorts descending, as the results below show.
    LOutlineSortDescriptor descriptor{"c", false, nullptr};
    root.sortChildren([&](LOutlineTreeNode* x,
                          LOutlineTreeNode* y) { return descriptor.Compare(*x->rowModel(), *y->rowModel()) < 0; },
                      true);
    auto texts = [](const LOutlineTreeNode& node) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < node.childCount(); ++i)
            out.push_back(node.child(i)->rowModel()->getColumnText("c"));
        return out;
    };
    // "A" and "a" compare equal, so they keep their insertion order after "b".
    EXPECT_EQ(texts(root), (std::vector<std::string>{"b", "A", "a"}));
    // Descending by value: 100 > 10 > 9.
    EXPECT_EQ(texts(*b), (std::vector<std::string>{"x100", "x10", "x9"}));
    EXPECT_EQ(a2->indexInParent(), 2);
    // The row model points back to the node that holds it.
    EXPECT_EQ(a2->rowModel()->treeNode(), a2);
    EXPECT_TRUE(root.contains(b->child(1)));
    EXPECT_FALSE(b->contains(a2));
    std::unique_ptr<LOutlineTreeNode> taken = root.takeChild(a2);
    // A taken child no longer has a parent.
    EXPECT_EQ(taken->parent(), nullptr);
    // a2 is no longer root's child, so a second take returns null.
    EXPECT_EQ(root.takeChild(a2), nullptr);
}

TEST(RowModel, a_list_row_makes_cells_on_first_write_and_only_the_first_shows_images) {
    // Cells are created only when a column is first written; reading an unwritten column gives
    // null or "".
    LCocoaListViewRowModel row(3);
    EXPECT_EQ(row.getColumnItem("one"), nullptr);
    EXPECT_EQ(row.getColumnText("one"), "");
    // "two" is written first, so it gets the first cell and is the only one that shows images.
    row.setData(9, "two");
    row.setText("first", "one");
    EXPECT_TRUE(row.getColumnItem("two")->canShowImage);
    EXPECT_FALSE(row.getColumnItem("one")->canShowImage);
    EXPECT_EQ(row.dataForColumn("two"), 9u);
    EXPECT_EQ(row.getColumnText("one"), "first");
    EXPECT_EQ(row.itemCount(), 2u);
}

}  // namespace
