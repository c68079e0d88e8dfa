// LStringTree: a red-black tree from key texts (ordered by strcmp) to owned
// value strings. It holds the attributes of XML elements (written back in
// name order), the parameters of server requests and settings read from XML.
//
// Keys compare bytewise with strcmp. Set replaces the value of an existing
// key; InsertNode adds a node without looking for the key, so a tree may hold
// one key more than once: such duplicates are kept in insertion order (like
// std::multimap), and Find, Get, Contains and Set act on the first (oldest)
// of them. A node may have no value (InsertNode with a null value); Get then
// answers its default and Contains false.
//
// No lock: a tree belongs to one owner (one thread) at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers.h"
#include "foundation/growable_string.h"

class LStringTree {
public:
    struct Node {
        LStringLongTemplate<char> key;          // exact copy of the key text
        LPtr<LStringLongTemplate<char>> value;  // owned; null for a node without value
        std::uint8_t colour = 1;                // 1 red, 0 black
        Node* left = nullptr;                   // keys ordered before this one
        Node* right = nullptr;                  // keys ordered after or equal
        Node* parent = nullptr;                 // null at the root
    };

    LStringTree() = default;
    ~LStringTree() { Clear(); }
    LStringTree(const LStringTree&) = delete;
    LStringTree& operator=(const LStringTree&) = delete;
    LStringTree(LStringTree&& other) noexcept;
    LStringTree& operator=(LStringTree&& other) noexcept;

    // The first node whose key equals the key, or null. A null key reads as "".
    Node* Find(const char* key) const;
    // The key's value text: "" when its value string has no storage; the
    // fallback when the key is missing or its node has no value.
    const char* Get(const char* key, const char* fallback) const;
    // True when a node with the key exists and has a value.
    bool Contains(const char* key) const;
    // Gives the key this value (a copy of the text; null is taken as ""):
    // the existing node's value is replaced (or made when it had none),
    // otherwise a new node is added.
    void Set(const char* key, const char* value);
    // Adds a new node with a copy of the key and the given value (taken over;
    // may be null), with no check for an existing key; returns the node.
    Node* InsertNode(const char* key, LPtr<LStringLongTemplate<char>> value);
    // Removes every node.
    void Clear();

    bool IsEmpty() const { return m_root == nullptr; }
    std::size_t GetCount() const;
    const Node* Root() const { return m_root; }

    // In-order walk from the smallest key:
    //   for (LStringTree::Iterator it(tree); it.Current(); it.Next()) ...
    class Iterator {
    public:
        explicit Iterator(const LStringTree& tree);
        Iterator() = default;  // no tree: Current() is null, Next() false

        Node* Current() const { return m_current; }
        // Moves to the in-order successor; false (and Current() null) at the
        // end or when the iterator has no tree.
        bool Next();

        const char* Key() const { return m_current ? m_current->key.c_str() : ""; }
        // The value text; "" for a node without value.
        const char* Value() const { return m_current && m_current->value ? m_current->value->c_str() : ""; }
        bool HasValue() const { return m_current && m_current->value; }

    private:
        Node* m_current = nullptr;
        const LStringTree* m_tree = nullptr;
    };

private:
    void Rotate(Node* x, bool rightChildUp);
    void FixAfterInsert(Node* z);
    static void DestroySubtree(Node* node);

    Node* m_root = nullptr;
};
