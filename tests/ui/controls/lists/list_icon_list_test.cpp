// The icon list of a list view: one index per name whatever its ASCII case,
// -1 for an empty icon, and after every new icon the list view holds
// exactly the list's icons at the list's indexes and shows them in its rows
// (looked at in a grab of the window).
#include "ui/controls/lists/list_icon_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/controls/outline_test_support.h"
#include "ui/controls/lists/control_api_lists.h"

namespace {

// The list view's id in these tests; 999 elsewhere names a list that does not exist.
constexpr std::int64_t kListId = 71;

// Each icon is one solid colour, so counting that colour's pixels in a grab shows which icon a row
// draws.
LGuiIcon Icon(const QColor& colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    LGuiIcon icon;
    icon.SetImage(image);
    return icon;
}

class IconList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    // Each test opens an active window, creates list kListId and attaches a manager with one
    // "Name" column; the empty entry ends the column array.
    void SetUp() override {
        ASSERT_TRUE(vd::test::OpenActiveWindow(m_window));
        ASSERT_TRUE(LCreateListView(&m_window, kListId, LListStyle{}, 10, 10, 300, 200));
        const LVColDynamicGlobal columns[] = {{"Name", 20, 0, true}, {}};
        LListViewAttachManager(&m_window, kListId, columns, nullptr);
        m_manager = LGetListViewManager(&m_window, kListId);
        ASSERT_TRUE(m_manager);
    }
    // How many pixels of the colour the row shows.
    int PixelsInRow(int row, const QColor& colour) {
        LCocoaListViewImpl* view = LGetListViewImpl(&m_window, kListId);
        // Only the row's own rectangle is grabbed, so icons in other rows are not counted.
        const QImage picture = view->viewport()->grab(view->rectOfRow(row)).toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += picture.pixelColor(x, y) == colour;
        return count;
    }

    vd::test::CommandWindow m_window;
    LCocoaListViewManager* m_manager = nullptr;
};

TEST_F(IconList, one_index_per_name_in_any_case) {
    LListViewIconList list(&m_window, kListId);
    // Names fold to lower case: a second Add of a known name returns its existing index, and
    // NameAt gives back the lower-case form.
    EXPECT_EQ(list.Add(Icon(Qt::red), "TXT"), 0);
    EXPECT_EQ(list.Add(Icon(Qt::blue), "txt"), 0);
    EXPECT_EQ(list.Add(Icon(Qt::green), "Wav"), 1);
    EXPECT_EQ(list.Add(Icon(Qt::green), "wAV"), 1);
    EXPECT_EQ(list.Add(Icon(Qt::yellow), ""), 2);  // an empty name is a name
    EXPECT_EQ(list.Count(), 3);
    EXPECT_STREQ(list.NameAt(0), "txt");
    EXPECT_STREQ(list.NameAt(1), "wav");
    // NameAt past the last index answers an empty string.
    EXPECT_STREQ(list.NameAt(3), "");
}

TEST_F(IconList, an_empty_icon_gives_minus_1_and_is_not_kept) {
    LListViewIconList list(&m_window, kListId);
    // An icon without an image is refused with -1 and not counted, even for a name already known.
    EXPECT_EQ(list.Add(LGuiIcon(), "txt"), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add(Icon(Qt::red), "txt"), 0);
    EXPECT_EQ(list.Add(LGuiIcon(), "txt"), -1);
}

TEST_F(IconList, the_list_view_holds_the_icons_at_their_indexes_and_shows_them) {
    LListViewIconList list(&m_window, kListId);
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
    const char* names[] = {"doc", "wav", "mp3"};
    ASSERT_EQ(list.Add(Icon(colours[0]), names[0]), 0);
    // A row takes its image while the list has only its first icon.
    LListViewAddRow(&m_window, kListId, "letter.doc", 0, 0);
    for (int i = 1; i < 3; ++i)
        ASSERT_EQ(list.Add(Icon(colours[i]), names[i]), i);
    list.Add(Icon(Qt::black), "WAV");  // known: nothing republished
    ASSERT_EQ(m_manager->imageCount(), 3);
    // Image i must hold exactly colours[i], which proves the black icon for the known name "WAV"
    // never reached the manager.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_manager->imageAt(i).pixelColor(8, 8), colours[i]) << i;

    LListViewAddRow(&m_window, kListId, "dictation.mp3", 2, 0);
    LListViewAddRow(&m_window, kListId, "dictation.wav", 1, 0);
    vd::test::Settle();
    vd::test::KeepShot(m_window.NativeWindow()->grab().toImage(), "list-icon-list.png");
    // Maps each row, in the order added, to the icon index it was given: letter.doc 0,
    // dictation.mp3 2, dictation.wav 1.
    const int rowIcon[] = {0, 2, 1};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) {
            if (i == rowIcon[row])
                EXPECT_GE(PixelsInRow(row, colours[i]), 100) << "row " << row << " icon " << i;
            else
                EXPECT_EQ(PixelsInRow(row, colours[i]), 0) << "row " << row << " icon " << i;
        }
}

TEST_F(IconList, without_a_list_view_the_icons_are_only_kept) {
    LListViewIconList list;
    EXPECT_EQ(list.Add(Icon(Qt::red), "a"), 0);
    // Id 999 names no list, so the second icon is only stored; once the real list is set, Publish
    // sends both.
    list.SetListView(&m_window, 999);
    EXPECT_EQ(list.Add(Icon(Qt::red), "b"), 1);
    EXPECT_EQ(m_manager->imageCount(), 0);
    list.SetListView(&m_window, kListId);
    list.Publish();
    EXPECT_EQ(m_manager->imageCount(), 2);
}

TEST_F(IconList, at_most_260_icons_reach_the_list_view) {
    LListViewIconList list(&m_window, kListId);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(list.Add(Icon(QColor(i % 256, 0, 0)), std::to_string(i).c_str()), i);
    EXPECT_EQ(list.Count(), 300);
    // All 300 names get indexes and are counted, but the manager receives only kMaxPublished
    // images.
    EXPECT_EQ(m_manager->imageCount(), LListViewIconList::kMaxPublished);
}

}  // namespace
