// The string tree against std::multimap, and its red-black shape.
#include "foundation/string_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Node = LStringTree::Node;

// Result of CheckTree. ok stays true until any check fails, and why keeps the last fault recorded.
// blackHeight counts the null leaf, and maxDepth is the depth of the deepest null child, counted
// in real nodes.
struct Shape {
    bool ok = true;
    std::string why;
    int blackHeight = 0;
    int maxDepth = 0;
};

// Walks the subtree checking parent links, key order and colours; returns
// the black height (-1 after a fault).
int CheckNode(const Node* n, const Node* parent, int depth, Shape& s) {
    // A null child counts as one black leaf. Its depth is the number of real nodes above it.
    if (!n) {
        s.maxDepth = std::max(s.maxDepth, depth);
        return 1;
    }
    if (n->parent != parent) {
        s.ok = false;
        s.why = "parent link";
    }
    // Colour 0 is black and colour 1 is red, as the root check in CheckTree and the black-height
    // sum below show.
    if (n->colour == 1 && ((n->left && n->left->colour == 1) || (n->right && n->right->colour == 1))) {
        s.ok = false;
        s.why = "red node with a red child";
    }
    // Keys compare with strcmp. An equal key is accepted on either side, because duplicates may
    // rotate to either side of each other.
    if (n->left && std::strcmp(n->left->key.c_str(), n->key.c_str()) > 0) {
        s.ok = false;
        s.why = "left key above its parent";
    }
    if (n->right && std::strcmp(n->right->key.c_str(), n->key.c_str()) < 0) {
        s.ok = false;
        s.why = "right key below its parent";
    }
    const int l = CheckNode(n->left, n, depth + 1, s);
    const int r = CheckNode(n->right, n, depth + 1, s);
    // On a mismatch the left height is still returned, so checking continues and why holds the
    // last fault found.
    if (l != r) {
        s.ok = false;
        s.why = "black heights differ";
    }
    // Only black nodes add height; for example, a black node with two null children gives 1 + 1 =
    // 2.
    return l + (n->colour == 0 ? 1 : 0);
}

Shape CheckTree(const LStringTree& tree) {
    Shape s;
    if (tree.Root() && tree.Root()->colour != 0) {
        s.ok = false;
        s.why = "red root";
    }
    s.blackHeight = CheckNode(tree.Root(), nullptr, 0, s);
    return s;
}

using Model = std::multimap<std::string, std::optional<std::string>>;

// Nodes without a value become nullopt, so they compare unequal to a node whose value is an empty
// string.
std::vector<std::pair<std::string, std::optional<std::string>>> Contents(const LStringTree& tree) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (LStringTree::Iterator it(tree); it.Current(); it.Next()) {
        std::optional<std::string> v;
        if (it.HasValue()) v = it.Value();
        out.emplace_back(it.Key(), v);
    }
    return out;
}

// A multimap iterates keys in ascending order and keeps equal keys in insertion order, which is
// the order the tree's iterator must match.
std::vector<std::pair<std::string, std::optional<std::string>>> Contents(const Model& model) {
    return {model.begin(), model.end()};
}

TEST(StringTree, behaves_like_a_multimap_after_thousands_of_random_sets_inserts_and_gets) {
    // A fixed seed makes the same sequence, so a failing step can be replayed.
    std::mt19937 rng(4242);
    // A small alphabet with a byte above 127 makes duplicates and checks that
    // keys order as unsigned bytes, as strcmp orders them.
    const char alphabet[] = {'a', 'b', 'z', '\xc3'};
    auto randomKey = [&] {
        std::string k;
        // Lengths 0 to 3 over four letters give 1 + 4 + 16 + 64 = 85 possible keys, including the
        // empty key, so most operations hit keys that already exist.
        const int len = static_cast<int>(rng() % 4);
        for (int i = 0; i < len; ++i)
            k += alphabet[rng() % 4];
        return k;
    };
    LStringTree tree;
    Model model;
    for (int step = 0; step < 20000; ++step) {
        const std::string key = randomKey();
        const std::string value = "v" + std::to_string(step);
        // Values 0 to 3 choose Set (40%), 4 chooses a duplicate insert (10%), and 5 to 9 choose a
        // read-back (50%).
        const unsigned op = rng() % 10;
        if (op < 4) {
            tree.Set(key.c_str(), value.c_str());
            // Set is modelled as changing the oldest node with the key, which is the model's
            // lower_bound among equal keys, or adding one node when the key is absent.
            auto it = model.lower_bound(key);
            if (it != model.end() && it->first == key) {
                it->second = value;
            } else {
                model.emplace(key, value);
            }
        } else if (op < 5) {
            // A duplicate key, sometimes without a value.
            const bool withValue = rng() % 3 != 0;
            tree.InsertNode(key.c_str(),
                            withValue ? std::make_unique<LStringLongTemplate<char>>(value.c_str()) : nullptr);
            model.emplace(key, withValue ? std::optional<std::string>(value) : std::nullopt);
        } else {
            auto it = model.lower_bound(key);
            const bool found = it != model.end() && it->first == key;
            // Get answers from the oldest node with the key. That node having no value gives the
            // default, even if a later duplicate has a value.
            const std::string expected = found && it->second ? *it->second : "DEFAULT";
            ASSERT_EQ(tree.Get(key.c_str(), "DEFAULT"), expected) << "step " << step << " key '" << key << "'";
            // Contains needs a value on the oldest node, while Find only needs a node with the
            // key.
            ASSERT_EQ(tree.Contains(key.c_str()), found && it->second.has_value()) << "step " << step;
            ASSERT_EQ(tree.Find(key.c_str()) != nullptr, found) << "step " << step;
        }
        // Every 1000th step also compares the whole contents and checks the red-black shape.
        if (step % 1000 == 999) {
            ASSERT_EQ(Contents(tree), Contents(model)) << "step " << step;
            const Shape s = CheckTree(tree);
            ASSERT_TRUE(s.ok) << s.why << " at step " << step;
        }
    }
    // The count includes duplicate nodes and nodes without a value.
    EXPECT_EQ(tree.GetCount(), model.size());
}

TEST(StringTree, many_distinct_keys_in_random_order_iterate_sorted) {
    std::mt19937 rng(7);
    LStringTree tree;
    Model model;
    for (int i = 0; i < 5000; ++i) {
        char key[32];
        // Drawing 5000 keys from 3000 numbers gives repeats. Text order puts "k10" before "k9",
        // and the model sorts the same way.
        std::snprintf(key, sizeof key, "k%u", static_cast<unsigned>(rng() % 3000));
        const std::string value = std::to_string(i);
        tree.Set(key, value.c_str());
        auto it = model.find(key);
        if (it != model.end()) {
            it->second = value;
        } else {
            model.emplace(key, value);
        }
    }
    EXPECT_EQ(Contents(tree), Contents(model));
    EXPECT_TRUE(CheckTree(tree).ok);
}

TEST(StringTree, ascending_insertion_keeps_every_path_within_twice_the_black_height) {
    LStringTree tree;
    for (int i = 1; i <= 1000; ++i) {
        char key[16];
        // Zero padding makes text order match numeric order, so every insertion lands at the
        // rightmost end, where an unbalanced tree would become a list.
        std::snprintf(key, sizeof key, "%04d", i);
        tree.Set(key, "x");
    }
    const Shape s = CheckTree(tree);
    ASSERT_TRUE(s.ok) << s.why;
    // Depth counts nodes down to a null child; the black height counts the
    // null leaf too.
    EXPECT_LE(s.maxDepth, 2 * (s.blackHeight - 1));
    EXPECT_EQ(tree.GetCount(), 1000u);
}

TEST(StringTree, iterates_keys_in_ascending_order) {
    LStringTree tree;
    for (const char* k : {"b", "a", "c"})
        tree.Set(k, k);
    std::vector<std::string> keys;
    for (LStringTree::Iterator it(tree); it.Current(); it.Next())
        keys.push_back(it.Key());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));

    LStringTree empty;
    // An iterator over an empty tree starts with no current node, and Next reports false.
    LStringTree::Iterator none(empty);
    EXPECT_EQ(none.Current(), nullptr);
    EXPECT_FALSE(none.Next());
    // A default-constructed iterator has no tree at all, and Next still returns false.
    LStringTree::Iterator noTree;
    EXPECT_FALSE(noTree.Next());
}

TEST(StringTree, get_answers_default_empty_and_values_as_the_node_holds_them) {
    LStringTree tree;
    EXPECT_STREQ(tree.Get("missing", "def"), "def");
    tree.Set("empty", "");
    EXPECT_STREQ(tree.Get("empty", "def"), "");
    EXPECT_TRUE(tree.Contains("empty"));
    // A value string that has no storage at all reads as "".
    tree.InsertNode("bare", std::make_unique<LStringLongTemplate<char>>());
    EXPECT_STREQ(tree.Get("bare", "def"), "");
    EXPECT_TRUE(tree.Contains("bare"));
    // A node without value answers the default.
    tree.InsertNode("novalue", nullptr);
    EXPECT_STREQ(tree.Get("novalue", "def"), "def");
    EXPECT_FALSE(tree.Contains("novalue"));
    EXPECT_NE(tree.Find("novalue"), nullptr);
    // Setting it gives that node its value instead of hiding a second node.
    tree.Set("novalue", "now");
    EXPECT_STREQ(tree.Get("novalue", "def"), "now");
    // The three nodes are "empty", "bare" and "novalue", because Set reused the valueless node.
    EXPECT_EQ(tree.GetCount(), 3u);
    // Replacing keeps one node and an exact copy of the text.
    tree.Set("empty", "filled");
    EXPECT_STREQ(tree.Get("empty", "def"), "filled");
    // The new value is sized to "filled" plus its terminator, and the key to the 5 bytes of
    // "empty" plus one.
    EXPECT_EQ(tree.Find("empty")->value->Capacity(), 7u);
    EXPECT_EQ(tree.Find("empty")->key.Capacity(), 6u);
    // Null key and value read as "".
    tree.Set(nullptr, nullptr);
    EXPECT_TRUE(tree.Contains(""));
    EXPECT_STREQ(tree.Get("", "def"), "");
}

TEST(StringTree, duplicates_keep_insertion_order_and_the_oldest_answers) {
    LStringTree tree;
    tree.InsertNode("k", std::make_unique<LStringLongTemplate<char>>("first"));
    tree.InsertNode("k", std::make_unique<LStringLongTemplate<char>>("second"));
    // Enough other keys to rotate the duplicates around.
    for (int i = 0; i < 200; ++i)
        tree.Set(("j" + std::to_string(i)).c_str(), "x");
    // After the rotations, Get still answers from the older of the two duplicates.
    EXPECT_STREQ(tree.Get("k", ""), "first");
    tree.Set("k", "changed");
    std::vector<std::string> values;
    for (LStringTree::Iterator it(tree); it.Current(); it.Next())
        if (std::strcmp(it.Key(), "k") == 0) values.push_back(it.Value());
    // Set changed only the first duplicate, and iteration keeps equal keys in insertion order.
    EXPECT_EQ(values, (std::vector<std::string>{"changed", "second"}));
}

TEST(StringTree, clear_and_move_leave_the_source_empty) {
    LStringTree tree;
    tree.Set("a", "1");
    tree.Set("b", "2");
    // Moving takes all nodes and leaves the source tree empty.
    LStringTree moved(std::move(tree));
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_STREQ(moved.Get("b", ""), "2");
    moved.Clear();
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_STREQ(moved.Get("a", "gone"), "gone");
}

}  // namespace
