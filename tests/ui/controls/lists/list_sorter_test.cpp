// The natural text order and the list sorter. The order is checked on a
// table of tricky names and, over 10,000 random names with long digit runs,
// for being a total order (antisymmetric, and every pair agreeing with one
// sorted ranking, which makes it transitive). The sorter is attached to a
// real list view, whose header the user clicks.
#include "ui/controls/lists/list_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/controls/outline_test_support.h"
#include "ui/controls/lists/control_api_lists.h"

namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// ---- the order -----------------------------------------------------------------------------

struct OrderCase {
    const char* a;
    const char* b;
    int order;  // sign of LNaturalCompare(a, b)
};

TEST(NaturalCompare, tricky_names_order_as_intended) {
    const std::string big(40, '9');
    const std::string bigger = "1" + std::string(40, '0');
    const OrderCase cases[] = {
        {"file2", "file10", -1},
        {"File2", "file2", 0},
        {"a2", "a10", -1},
        {"a01", "a1", 1},                    // equal runs that end both texts: more zeros is greater
        {"a001", "a01", 1},                  //
        {"01x", "1x", 0},                    // zeros count only at the end
        {"a01", "a1b", -1},                  // a ended first
        {"", "", 0},                         //
        {"", "a", -1},                       //
        {"", "\x80", -1},                    //
        {"a", "ab", -1},                     //
        {"\xC3\xA9t\xC3\xA9", "a", -1},      // bytes above 0x7F before ASCII
        {"\xFF", " ", -1},                   //
        {"\xFF", "0", -1},                   //
        {"\x80", "\xFF", -1},                // among themselves by value
        {"[", "a", 1},                       // letters fold to upper case, '[' is above 'Z'
        {"_", "B", 1},                       //
        {"a-1", "a1", -1},                   // '-' is below the digits
        {"a:1", "a1", 1},                    // ':' is above them
        {"x4294967296", "x0", 1},            // a difference of 2^32 is not equality
        {"x2147483648", "x0", 1},            // nor does 2^31 turn negative
        {"x18446744073709551616", "x1", 1},  // beyond 64 bits
        {"v1.10.2", "v1.9.30", 1},           //
        {"track 007 end", "track 7 end", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(LNaturalCompare(c.a, c.b)), c.order) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(Sign(LNaturalCompare(c.b, c.a)), -c.order) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
    EXPECT_LT(LNaturalCompare(("n" + big).c_str(), ("n" + bigger).c_str()), 0);
    EXPECT_EQ(LNaturalCompare(("n" + big).c_str(), ("n000" + big + "").c_str()), -1);
    EXPECT_EQ(LNaturalCompare(nullptr, ""), 0);
    EXPECT_LT(LNaturalCompare(nullptr, "a"), 0);
}

TEST(NaturalCompare, sorts_a_listing_as_a_person_reads_it) {
    std::vector<std::string> names = {"file10.wav", "File1.wav", "file2.wav", "file02.wav", "\xC3\x89t\xC3\xA9.wav",
                                      "file1.wav",  "file100",   "file",      "file 3.wav"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LNaturalCompare(a.c_str(), b.c_str()) < 0;
    });
    const std::vector<std::string> expected = {"\xC3\x89t\xC3\xA9.wav",
                                               "file",
                                               "file 3.wav",
                                               "File1.wav",
                                               "file1.wav",
                                               "file2.wav",
                                               "file02.wav",
                                               "file10.wav",
                                               "file100"};
    EXPECT_EQ(names, expected);
}

// Names of letters, separators, high bytes and digit runs of 1 to 40 digits,
// many with leading zeros, from a small alphabet so that equal names, equal
// values and shared prefixes are frequent.
std::vector<std::string> RandomNames(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* pieces[] = {"a", "A", "b", "B", "z", "-", ".", " ", "_", "\xC3\xA9", "\xFF"};
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        const int parts = pick(5);
        for (int p = 0; p < parts; ++p) {
            if (pick(2)) {
                name += pieces[pick(std::size(pieces))];
            } else {
                name.append(static_cast<std::size_t>(pick(3)), '0');
                const int digits = pick(4) == 0 ? 20 + pick(21) : 1 + pick(3);
                for (int d = 0; d < digits; ++d)
                    name += static_cast<char>('0' + pick(d == 0 && digits > 3 ? 2 : 10));
            }
        }
        names.push_back(name);
    }
    return names;
}

TEST(NaturalCompare, is_a_total_order_over_random_names_with_long_digit_runs) {
    const std::vector<std::string> names = RandomNames(10000, 20261213);
    auto compare = [](const std::string& a, const std::string& b) { return LNaturalCompare(a.c_str(), b.c_str()); };

    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
    // Ranks of the sorted names: neighbours that compare equal share one.
    std::vector<std::pair<std::string, int>> rank;
    rank.reserve(sorted.size());
    rank.emplace_back(sorted.front(), 0);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const int order = compare(sorted[i - 1], sorted[i]);
        ASSERT_LE(order, 0) << "not sorted: \"" << sorted[i - 1] << "\" then \"" << sorted[i] << '"';
        rank.emplace_back(sorted[i], rank.back().second + (order < 0 ? 1 : 0));
    }
    // A strict ranking exists with every compared pair agreeing with it: the
    // order is antisymmetric and transitive on these names.
    std::mt19937 random(7);
    int failures = 0;
    for (int trial = 0; trial < 1000000 && failures < 10; ++trial) {
        const auto& [a, ra] = rank[random() % rank.size()];
        const auto& [b, rb] = rank[random() % rank.size()];
        const int ab = Sign(compare(a, b)), ba = Sign(compare(b, a));
        if (ab != -ba || ab != Sign(ra - rb)) {
            ++failures;
            ADD_FAILURE() << '"' << a << "\" vs \"" << b << "\": " << ab << ", back " << ba << ", ranks " << ra << ", "
                          << rb;
        }
    }
    // Not a trivial ranking: many distinct places and some ties.
    EXPECT_GT(rank.back().second, 5000);
    EXPECT_LT(rank.back().second, 9999);
}

// ---- the sorter on a list view ----------------------------------------------------------------

constexpr std::int64_t kListId = 70;

// Counts its preparations.
class CountingSorter : public LListViewSorter {
public:
    void Prepare() override { ++prepared; }
    int prepared = 0;
};

class ListSorter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vd::test::GuiApp(); }
    void SetUp() override {
        ASSERT_TRUE(vd::test::OpenActiveWindow(m_window));
        ASSERT_TRUE(LCreateListView(&m_window, kListId, LListStyle{}, 10, 10, 300, 260));
        const LVColDynamicGlobal columns[] = {{"Name", 20, 0, true}, {"Size", 10, 1, false}, {}};
        LListViewAttachManager(&m_window, kListId, columns, nullptr);
        m_manager = LGetListViewManager(&m_window, kListId);
        ASSERT_TRUE(m_manager);
        for (const char* name : {"file10", "file2", "File1", "file02"})
            LListViewAddRow(&m_window, kListId, name, -1, 0);
        vd::test::Settle();
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        char buffer[260];
        for (int row = 0; row < LListViewGetRowCount(&m_window, kListId); ++row)
            rows.push_back(LListViewGetRowText(&m_window, kListId, row, buffer));
        return rows;
    }
    void ClickHeader(int column) {
        QHeaderView* header = LGetListViewImpl(&m_window, kListId)->header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        vd::test::Settle();
    }

    vd::test::CommandWindow m_window;
    LCocoaListViewManager* m_manager = nullptr;
};

const std::vector<std::string> kNatural = {"File1", "file2", "file02", "file10"};
const std::vector<std::string> kAsAdded = {"file10", "file2", "File1", "file02"};

TEST_F(ListSorter, attach_and_sort_orders_the_rows_naturally) {
    CountingSorter sorter;
    sorter.AttachAndSort(&m_window, kListId);
    EXPECT_EQ(m_manager->lvSorter(), &sorter);
    EXPECT_EQ(sorter.prepared, 1);
    EXPECT_EQ(Rows(), kNatural);
    EXPECT_EQ(sorter.GetSortColumn(), 0);
    EXPECT_TRUE(sorter.IsAscending());
}

TEST_F(ListSorter, a_sorter_with_column_minus_1_attaches_without_sorting) {
    CountingSorter sorter;
    sorter.SetInitialSortColumn(-1);
    sorter.AttachAndSort(&m_window, kListId);
    EXPECT_EQ(m_manager->lvSorter(), &sorter);
    EXPECT_EQ(Rows(), kAsAdded);
}

TEST_F(ListSorter, header_clicks_sort_both_ways_through_the_sorter) {
    CountingSorter sorter;
    sorter.Attach(&m_window, kListId);
    EXPECT_EQ(Rows(), kAsAdded);
    ClickHeader(0);
    const bool firstAscending = sorter.IsAscending();
    EXPECT_EQ(Rows(), firstAscending ? kNatural : std::vector<std::string>(kNatural.rbegin(), kNatural.rend()));
    ClickHeader(0);
    EXPECT_NE(sorter.IsAscending(), firstAscending);
    EXPECT_EQ(Rows(), firstAscending ? std::vector<std::string>(kNatural.rbegin(), kNatural.rend()) : kNatural);
    // Descending: Compare answers in the order the rows show.
    EXPECT_EQ(Sign(sorter.Compare("file2", "file10")), sorter.IsAscending() ? -1 : 1);
    const int before = sorter.prepared;
    sorter.Sort();
    EXPECT_EQ(sorter.prepared, before + 1);
    vd::test::KeepShot(m_window.NativeWindow()->grab().toImage(), "list-sorter-descending.png");
}

TEST_F(ListSorter, a_destroyed_sorter_leaves_the_list_view) {
    {
        LListViewSorter sorter;
        sorter.Attach(&m_window, kListId);
        EXPECT_EQ(m_manager->lvSorter(), &sorter);
    }
    EXPECT_EQ(m_manager->lvSorter(), nullptr);
    ClickHeader(0);  // sorts without a sorter, nothing dangling
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(ListSorter, a_missing_list_is_left_alone) {
    LListViewSorter sorter;
    sorter.AttachAndSort(&m_window, 999);
    sorter.Sort();
    EXPECT_EQ(sorter.GetSortColumn(), -1);
    EXPECT_TRUE(sorter.IsAscending());
    sorter.Attach(nullptr, kListId);
    EXPECT_EQ(m_manager->lvSorter(), nullptr);
    EXPECT_EQ(Rows(), kAsAdded);
}

// Records what the user typed into a label.
class EditRecorder : public LListViewLabelEditHandler {
public:
    void OnLabelEditEnded(std::int64_t controlId, std::uint64_t, const char* text) override {
        edits.emplace_back(controlId, text ? text : "");
    }
    std::vector<std::pair<std::int64_t, std::string>> edits;
};

TEST_F(ListSorter, the_label_edit_handler_is_installed_on_the_manager) {
    EditRecorder recorder;
    LListViewSetLabelEditHandler(&recorder, &m_window, kListId);
    EXPECT_EQ(m_manager->editHandler(), &recorder);
    LListViewSetLabelEditHandler(nullptr, &m_window, kListId);
    EXPECT_EQ(m_manager->editHandler(), nullptr);
    LListViewSetLabelEditHandler(&recorder, &m_window, 999);  // no list: nothing
}

}  // namespace
