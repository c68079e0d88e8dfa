// The container templates: ownership, order and the listing sort.
#include "foundation/containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Element type for the LList tests. Given a counter, it raises it on construction and lowers it in
// the destructor, so the counter shows how many counted items are alive.
struct Item {
    explicit Item(int v, int* live = nullptr)
        : value(v),
          m_live(live) {
        if (m_live) ++*m_live;
    }
    virtual ~Item() {
        if (m_live) --*m_live;
    }
    Item* next = nullptr;
    int value;

private:
    int* m_live;
};

// Copies the values in iteration order, front to back.
std::vector<int> Values(const LList<Item>& list) {
    std::vector<int> out;
    for (const Item& i : list)
        out.push_back(i.value);
    return out;
}

TEST(Containers, list_links_at_both_ends_and_owns_its_elements) {
    int live = 0;
    {
        LList<Item> list;
        // The two PushFront calls reverse their order, putting 1 before 2; Append puts 3 last.
        list.PushFront(std::make_unique<Item>(2, &live));
        list.PushFront(std::make_unique<Item>(1, &live));
        list.Append(std::make_unique<Item>(3, &live));
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(list.GetCount(), 3u);
        EXPECT_EQ(list.GetAt(2)->value, 3);
        // GetAt past the last index gives null.
        EXPECT_EQ(list.GetAt(3), nullptr);

        LPtr<Item> middle = list.Unlink(list.GetAt(1));
        ASSERT_TRUE(middle);
        EXPECT_EQ(middle->value, 2);
        EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
        // Built without a counter, so it never touches live. Unlinking an element the list does
        // not hold returns an empty pointer.
        Item stranger(9);
        EXPECT_FALSE(list.Unlink(&stranger));
        // Unlink handed ownership to middle, so only this reset destroys item 2, taking live from
        // 3 to 2.
        middle.reset();
        EXPECT_EQ(live, 2);

        // Moving empties the source and leaves the counted elements in the new list.
        LList<Item> moved(std::move(list));
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(Values(moved), (std::vector<int>{1, 3}));
        moved.DeleteAll();
        EXPECT_EQ(live, 0);
        // Left in the list on purpose: the end of the scope must delete it, taking live from 1
        // back to 0.
        moved.PushFront(std::make_unique<Item>(5, &live));
    }
    EXPECT_EQ(live, 0) << "the list deletes what it still holds";
}

TEST(Containers, vector_adds_inserts_removes_and_finds) {
    LVector<int> v;
    for (int i : {10, 20, 30})
        v.Add(i);
    // InsertAt accepts any index up to the count. Index 4 on the four elements 10, 15, 20, 30
    // appends; index 6 on five elements is refused.
    EXPECT_TRUE(v.InsertAt(1, 15));
    EXPECT_TRUE(v.InsertAt(4, 40));
    EXPECT_FALSE(v.InsertAt(6, 99));
    // RemoveAt(0) drops 10, and then index 4 is past the four left.
    EXPECT_TRUE(v.RemoveAt(0));
    EXPECT_FALSE(v.RemoveAt(4));
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{15, 20, 30, 40}));
    EXPECT_EQ(v.Find(30), 2);
    EXPECT_EQ(v.Find(99), -1);
    EXPECT_EQ(v.GetAt(4), nullptr);
    EXPECT_EQ(*v.GetAt(3), 40);
    EXPECT_EQ(v.Last(), 40);
}

TEST(Containers, array_allocation_zeroes_and_fails_without_throwing) {
    LArray<int> a;
    ASSERT_NE(a.Allocate(1000), nullptr);
    EXPECT_EQ(a.GetCount(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(a[i], 0);
    a[5] = 7;
    // A count whose byte size would overflow fails and leaves the array empty.
    EXPECT_EQ(a.Allocate(std::numeric_limits<std::size_t>::max() / 2), nullptr);
    // The failed call also dropped the 1000 elements allocated before.
    EXPECT_FALSE(a);
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.AllocateNoThrow(std::numeric_limits<std::size_t>::max()), nullptr);

    LArray<char> bytes;
    ASSERT_NE(bytes.Allocate(16), nullptr);
    bytes.Free();
    EXPECT_EQ(bytes.Data(), nullptr);
}

TEST(Containers, map_replaces_existing_keys_and_lists_newest_first) {
    LMap<int, std::string> m;
    m.Set(1, "one");
    m.Set(2, "two");
    std::string* two = m.Find(2);
    m.Set(3, "three");
    // Setting an existing key replaces its value in place, so key 1 keeps the listing position of
    // its first Set.
    m.Set(1, "uno");
    EXPECT_EQ(m.GetCount(), 3u);
    EXPECT_EQ(two, m.Find(2)) << "entries stay where they are";
    EXPECT_EQ(m.Get(1, "?"), "uno");
    EXPECT_EQ(m.Get(4, "?"), "?");
    std::vector<int> keys;
    for (const auto& n : m)
        keys.push_back(n.key);
    // Listing runs newest entry first: 3, then 2, then 1.
    EXPECT_EQ(keys, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(m.Remove(2));
    EXPECT_FALSE(m.Remove(2));
    EXPECT_FALSE(m.Contains(2));
}

TEST(Containers, owned_buffer_frees_its_block) {
    LOwnedBuffer b;
    // A buffer with nothing allocated still counts as valid.
    EXPECT_TRUE(b.IsValid());
    std::uint8_t* p = b.Allocate(18);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.GetSize(), 18u);
    // The block comes back zeroed, checked on its last byte.
    EXPECT_EQ(p[17], 0);
    b.Free();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.GetSize(), 0u);
}

struct Entry {
    Entry(bool folder, const char* n)
        : isFolder(folder) {
        // Copies at most 259 bytes, and the zero-initialized array keeps the terminator.
        std::strncpy(name, n, sizeof name - 1);
    }
    Entry* next = nullptr;
    std::uint8_t isFolder;
    char name[260] = {};
};

std::vector<std::string> Names(const LList<Entry>& list) {
    std::vector<std::string> out;
    for (const Entry& e : list)
        out.push_back(std::string(e.isFolder ? "d:" : "f:") + e.name);
    return out;
}

TEST(Containers, listing_sort_puts_folders_first_then_names_by_byte_order) {
    LList<Entry> list;
    for (auto [folder, name] : std::vector<std::pair<bool, const char*>>{
             {false, "A"}, {true, "b"}, {false, "B"}, {true, "a"}, {false, "\xc3\xa9"}, {false, "Z"}})
        list.Append(std::make_unique<Entry>(folder, name));
    EXPECT_TRUE(LSortListingEntries(list));
    // Folders come first. Within each group names compare as bytes, so capitals precede lower
    // case, and é, whose first byte is above every ASCII letter, follows Z.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"d:a", "d:b", "f:A", "f:B", "f:Z", "f:\xc3\xa9"}));

    LList<Entry> one;
    one.Append(std::make_unique<Entry>(false, "x"));
    // A list of fewer than two entries gives false, where the six-entry list gave true.
    EXPECT_FALSE(LSortListingEntries(one));
    LList<Entry> none;
    EXPECT_FALSE(LSortListingEntries(none));
}

}  // namespace
