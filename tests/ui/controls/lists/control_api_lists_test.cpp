// The control API of the list views: a missing list answers the empty
// values, selection by row (also while drawing is suspended), images and
// published icons, right clicks on the list and on its header, moving,
// the header and detaching the manager.
#include "ui/controls/lists/control_api_lists.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/controls/list_view_test_support.h"

namespace {

using vd::test::kListId;
using vd::test::ListFixture;
using vd::test::Settle;

// ListApi adds nothing to ListFixture; it only gives these tests their own suite name, sharing the
// fixture's window, list view kListId, manager and helpers such as AddRows, CellPoint, CountOf and
// Settle.
class ListApi : public ListFixture {};

// Every call here names a list that does not exist (id 999), a null window, or a list without a
// manager; queries must answer their empty value and the other calls must return without effect.
TEST_F(ListApi, a_missing_list_answers_empty_values_and_ignores_the_rest) {
    const std::int64_t none = 999;
    EXPECT_EQ(LGetListViewImpl(&m_window, none), nullptr);
    EXPECT_EQ(LGetListViewImpl(nullptr, kListId), nullptr);
    EXPECT_EQ(LListViewAddRow(&m_window, none, "x", -1, 0), -1);
    // The buffer starts as "junk" so the check below proves GetRowText empties it instead of
    // leaving it untouched.
    char text[260] = "junk";
    EXPECT_EQ(LListViewGetRowText(&m_window, none, 0, text), nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LListViewGetRowCount(&m_window, none), 0);
    EXPECT_EQ(LListViewGetRowData(&m_window, none, 0), 0u);
    EXPECT_EQ(LListViewGetFirstSelectedRow(&m_window, none), -1);
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, none), 0);
    EXPECT_EQ(LListViewFindRowByText(&m_window, none, 0, "x", 0), -1);
    EXPECT_FALSE(LListViewIsRowSelected(&m_window, none, 0));
    // These four return nothing; passing means only that they return on the missing list.
    LListViewSelectAll(&m_window, none);
    LListViewShowColumn(&m_window, none, 0, false);
    LListViewEditSelectedLabel(&m_window, none);
    LListViewDetachManager(&m_window, none);
    // A list without a manager is as good as missing.
    ASSERT_TRUE(LCreateListViewDefaultStyle(&m_window, 61));
    // Id 61 is created with the default style but has no manager attached, so adding a row fails
    // with -1 and the count stays 0.
    EXPECT_EQ(LListViewAddRow(&m_window, 61, "x", -1, 0), -1);
    EXPECT_EQ(LListViewGetRowCount(&m_window, 61), 0);
}

TEST_F(ListApi, selecting_a_row_replaces_the_selection_and_minus_one_clears_it) {
    AddRows({"a", "b", "c", "d", "e"});
    // SelectRow replaces the whole selection, unlike SetRowSelected below, which adds or removes a
    // single row.
    LListViewSelectRow(&m_window, kListId, 3);
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 1);
    EXPECT_TRUE(LListViewIsRowSelected(&m_window, kListId, 3));
    LListViewSetRowSelected(&m_window, kListId, 1, true);
    // Row 1 joins row 3, so the selection is {1, 3} and the first selected row is the lower index,
    // 1.
    EXPECT_EQ(LListViewGetFirstSelectedRow(&m_window, kListId), 1);
    LListViewSetRowSelected(&m_window, kListId, 1, false);
    EXPECT_EQ(LListViewGetFirstSelectedRowEntry(&m_window, kListId), 3);
    LListViewSelectAll(&m_window, kListId);
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 5);
    // -1 names no row, so it clears the selection.
    LListViewSelectRow(&m_window, kListId, -1);
    EXPECT_EQ(LListViewGetSelectedCount(&m_window, kListId), 0);
    EXPECT_EQ(LListViewGetFirstSelectedRow(&m_window, kListId), -1);

    // While drawing is suspended the selection still changes, and rows
    // deleted meanwhile keep the others selected.
    LListViewBeginUpdates(&m_window, kListId);
    // Trace: selecting 4 and then adding 2 gives {2, 4}; deleting row 0 shifts both down by one to
    // {1, 3}, and row 1 now holds "c".
    LListViewSelectRow(&m_window, kListId, 4);
    LListViewSetRowSelected(&m_window, kListId, 2, true);
    LListViewDeleteRow(&m_window, kListId, 0);
    LListViewEndUpdates(&m_window, kListId);
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{1, 3}));
    char text[260];
    EXPECT_STREQ(LListViewGetRowText(&m_window, kListId, 1, text), "c");
    LListViewDeleteAllRows(&m_window, kListId);
    EXPECT_EQ(LListViewGetRowCount(&m_window, kListId), 0);
}

TEST_F(ListApi, published_icons_replace_the_image_list_and_rows_show_them) {
    auto icon = [](QColor color) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        LGuiIcon made;
        made.SetImage(image);
        return made;
    };
    std::vector<LGuiIcon> icons = {icon(Qt::red), icon(Qt::blue)};
    // Publishing through the manager sets its image list directly; row image indexes are positions
    // in it, so red is 0 and blue is 1.
    m_manager->setIcons(icons);
    ASSERT_EQ(m_manager->imageCount(), 2);
    // The row "doc" gets image 1 (blue) and data 5; the return value is the new row's index.
    const int row = LListViewAddRow(&m_window, kListId, "doc", 1, 5);
    LListViewAddRow(&m_window, kListId, "none", 7, 0);  // no such image
    Settle();
    EXPECT_EQ(m_manager->getItemImage(row, 0), 1);
    // Index 7 lies past the two published images, so the row reports -1 instead of 7.
    EXPECT_EQ(m_manager->getItemImage(1, 0), -1);
    // Published again with one more: the same indexes, still shown.
    icons.push_back(icon(Qt::green));
    LListViewSetIcons(&m_window, kListId, nullptr, 0);  // adds nothing
    // Republishing a longer list keeps indexes 0 and 1 meaning the same, so the row still shows
    // image 1.
    m_manager->setIcons(icons);
    EXPECT_EQ(m_manager->imageCount(), 3);
    EXPECT_EQ(m_manager->getItemImage(row, 0), 1);
    LListViewSetRowImage(&m_window, kListId, row, 2);
    EXPECT_EQ(m_manager->getItemImage(row, 0), 2);
    // The viewport is grabbed and saved, then the row's first cell is scanned along its middle
    // line for up to 30 pixels from its left edge, looking for the green of image 2.
    const QImage shown = m_view->viewport()->grab().toImage();
    vd::test::KeepShot(shown, "list_view_icons.png");
    const QRect cell = m_view->visualRect(m_view->model()->index(row, 0));
    bool green = false;
    for (int x = cell.left(); x < cell.left() + 30 && !green; ++x)
        green = shown.pixelColor(x, cell.center().y()) == QColor(Qt::green);
    EXPECT_TRUE(green);
}

TEST_F(ListApi, right_clicks_send_the_commands_of_the_list_and_of_its_header) {
    AddRows({"a"});
    LSetControlRightClickCommand(&m_window, kListId, 71);
    LListViewSetHeaderRightClickCommand(&m_window, kListId, 72);
    // 71 must come from a right click on a row and 72 from one on the header, each exactly once,
    // so neither click also sends the other's command.
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, {}, CellPoint(0, 0));
    QHeaderView* header = m_view->header();
    QTest::mouseClick(header->viewport(), Qt::RightButton, {}, QPoint(10, header->height() / 2));
    Settle();
    EXPECT_EQ(CountOf(71), 1);
    EXPECT_EQ(CountOf(72), 1);
}

TEST_F(ListApi, the_list_moves_hides_its_header_and_loses_its_manager) {
    AddRows({"a", "b"});
    LListViewMove(&m_window, kListId, 0, 20, 30, 200, 100);
    const double scale = std::max(1.0, m_window.GetScaleFactor());
    // The scroll view's geometry is the moved rectangle divided by the window's scale factor,
    // floored at 1 so a smaller factor never enlarges it; a factor of 2 gives QRect(10, 15, 100,
    // 50).
    EXPECT_EQ(m_view->scrollView()->geometry(),
              QRect(int(20 / scale), int(30 / scale), int(200 / scale), int(100 / scale)));
    EXPECT_EQ(LListViewGetRowCount(&m_window, kListId), 2);
    LListViewShowHeader(&m_window, kListId, false);
    EXPECT_TRUE(m_view->isHeaderHidden());
    LListViewShowHeader(&m_window, kListId, true);
    EXPECT_FALSE(m_view->isHeaderHidden());
    // EnsureVisible on row 1 is only checked to return.
    LListViewEnsureVisible(&m_window, kListId, 1);
    // Once detached, the list answers like one that never had a manager: no manager, 0 rows, and
    // AddRow fails with -1.
    LListViewDetachManager(&m_window, kListId);
    EXPECT_EQ(LGetListViewManager(&m_window, kListId), nullptr);
    EXPECT_EQ(LListViewGetRowCount(&m_window, kListId), 0);
    EXPECT_EQ(LListViewAddRow(&m_window, kListId, "c", -1, 0), -1);
}

class SingleSelectionList : public ListFixture {
protected:
    // Overriding Style makes the fixture create its list with these flags instead of the default
    // ones.
    LListStyle Style() const override {
        LListStyle style;
        style.flags = 0x0101;  // one row at a time, never none
        return style;
    }
};

TEST_F(SingleSelectionList, the_user_cannot_select_two_rows_or_none) {
    AddRows({"a", "b", "c"});
    QWidget* viewport = m_view->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellPoint(0, 0));
    // The Ctrl-click on row 2 replaces row 0 instead of adding to it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, CellPoint(2, 0));
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{2}));
    // A second Ctrl-click on the only selected row must not deselect it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, CellPoint(2, 0));
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{2}));
    // A click on empty space below the rows must not clear the selection either.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));  // below the rows
    EXPECT_EQ(m_manager->selectedRows(), (std::vector<int>{2}));
    // The program still may.
    LListViewSelectRow(&m_window, kListId, -1);
    EXPECT_TRUE(m_manager->selectedRows().empty());
}

TEST_F(ListApi, the_background_picture_sits_faded_in_the_bottom_right_corner) {
    AddRows({"a"});
    QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    m_view->setBackgroundImage(red);
    Settle();
    const QImage shown = m_view->viewport()->grab().toImage();
    vd::test::KeepShot(shown, "list_view_background.png");
    // Sampled 3 pixels in from the bottom right corner, so inside the 24-pixel picture.
    const QColor corner = shown.pixelColor(shown.width() - 3, shown.height() - 3);
    // Red at 60% over the white rows: about (255, 102, 102).
    EXPECT_GT(corner.red(), 240);
    EXPECT_NEAR(corner.green(), 102, 12);
    EXPECT_NEAR(corner.blue(), 102, 12);
    // 30 pixels from the right edge lies outside the picture, so it must match the plain
    // background at the left edge of the same line.
    EXPECT_EQ(shown.pixelColor(shown.width() - 30, shown.height() - 3), shown.pixelColor(5, shown.height() - 3));
    m_view->setBackgroundImage(QImage());
    // An empty image removes the picture's view entirely.
    EXPECT_EQ(m_view->backgroundImageView(), nullptr);
}

TEST(ListStyle, byte_n_of_the_style_record_is_flag_n) {
    LListStyle style;
    // With the default record, only flag1 of these three is set.
    LListFlags flags = LListFlags::FromStyle(style);  // settings 0x100
    EXPECT_FALSE(flags.sortableHeader);
    EXPECT_TRUE(flags.flag1);
    EXPECT_FALSE(flags.editable);
    // Setting all three fields must switch on the flags that the same 0x0101 gives
    // SingleSelectionList, along with sortableHeader, editable and flag6.
    style.settings = 0x01000001;
    style.flags = 0x0101;
    style.moreFlags = 1;
    flags = LListFlags::FromStyle(style);
    EXPECT_TRUE(flags.sortableHeader);
    EXPECT_TRUE(flags.editable);
    EXPECT_TRUE(flags.singleSelection);
    EXPECT_TRUE(flags.noEmptySelection);
    EXPECT_TRUE(flags.flag6);
}

}  // namespace
