#include "foundation/string_tree.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t kRed = 1;
constexpr std::uint8_t kBlack = 0;

bool IsRed(const LStringTree::Node* n) {
    return n && n->colour == kRed;
}

LStringTree::Node*& Child(LStringTree::Node* n, bool right) {
    return right ? n->right : n->left;
}

}  // namespace

LStringTree::LStringTree(LStringTree&& other) noexcept
    : m_root(std::exchange(other.m_root, nullptr)) {}

LStringTree& LStringTree::operator=(LStringTree&& other) noexcept {
    if (this != &other) {
        Clear();
        m_root = std::exchange(other.m_root, nullptr);
    }
    return *this;
}

LStringTree::Node* LStringTree::Find(const char* key) const {
    if (!key) key = "";
    // Lower bound: with duplicate keys the first one in order answers, so a
    // later insertion (and the rotations it causes) never changes which node
    // Get and Set see.
    Node* found = nullptr;
    Node* n = m_root;
    while (n) {
        const int c = std::strcmp(n->key.c_str(), key);
        if (c < 0) {
            n = n->right;
        } else {
            if (c == 0) found = n;
            n = n->left;
        }
    }
    return found;
}

const char* LStringTree::Get(const char* key, const char* fallback) const {
    const Node* n = Find(key);
    if (!n || !n->value) return fallback;
    return n->value->c_str();
}

bool LStringTree::Contains(const char* key) const {
    const Node* n = Find(key);
    return n && n->value;
}

void LStringTree::Set(const char* key, const char* value) {
    if (Node* n = Find(key)) {
        // A node without value gets one here rather than a second node with
        // the same key, which Get would never see.
        if (n->value) {
            n->value->Assign(value);
        } else {
            n->value = std::make_unique<LStringLongTemplate<char>>(value ? value : "");
        }
        return;
    }
    InsertNode(key, std::make_unique<LStringLongTemplate<char>>(value ? value : ""));
}

LStringTree::Node* LStringTree::InsertNode(const char* key, LPtr<LStringLongTemplate<char>> value) {
    auto node = std::make_unique<Node>();
    node->key.Assign(key ? key : "");
    node->value = std::move(value);
    node->colour = kRed;

    Node* parent = nullptr;
    Node** link = &m_root;
    const char* k = node->key.c_str();
    while (*link) {
        parent = *link;
        link = std::strcmp(parent->key.c_str(), k) <= 0 ? &parent->right : &parent->left;
    }
    Node* z = node.release();
    z->parent = parent;
    *link = z;
    FixAfterInsert(z);
    return z;
}

void LStringTree::Rotate(Node* x, bool rightChildUp) {
    // The child on the given side takes x's place; its inner subtree moves
    // over to x.
    Node* y = Child(x, rightChildUp);
    Node* inner = Child(y, !rightChildUp);
    Child(x, rightChildUp) = inner;
    if (inner) inner->parent = x;
    y->parent = x->parent;
    if (!x->parent) {
        m_root = y;
    } else {
        Child(x->parent, x == x->parent->right) = y;
    }
    Child(y, !rightChildUp) = x;
    x->parent = y;
}

void LStringTree::FixAfterInsert(Node* z) {
    while (IsRed(z->parent)) {
        Node* p = z->parent;
        Node* g = p->parent;  // a red node is never the root, so g exists
        const bool parentIsRight = p == g->right;
        Node* uncle = Child(g, !parentIsRight);
        if (IsRed(uncle)) {
            p->colour = kBlack;
            uncle->colour = kBlack;
            g->colour = kRed;
            z = g;
            continue;
        }
        if (z == Child(p, !parentIsRight)) {
            // The inner grandchild is first turned into line with its parent.
            z = p;
            Rotate(z, !parentIsRight);
            p = z->parent;
        }
        p->colour = kBlack;
        g->colour = kRed;
        Rotate(g, parentIsRight);
    }
    m_root->colour = kBlack;
    m_root->parent = nullptr;
}

void LStringTree::DestroySubtree(Node* node) {
    // The depth of a red-black tree stays within twice log2 of its size, so
    // recursion is shallow.
    if (!node) return;
    DestroySubtree(node->left);
    DestroySubtree(node->right);
    delete node;
}

void LStringTree::Clear() {
    DestroySubtree(m_root);
    m_root = nullptr;
}

std::size_t LStringTree::GetCount() const {
    std::size_t n = 0;
    for (Iterator it(*this); it.Current(); it.Next())
        ++n;
    return n;
}

LStringTree::Iterator::Iterator(const LStringTree& tree)
    : m_tree(&tree) {
    Node* n = tree.m_root;
    while (n && n->left)
        n = n->left;
    m_current = n;
}

bool LStringTree::Iterator::Next() {
    if (!m_tree || !m_current) {
        m_current = nullptr;
        return false;
    }
    Node* n = m_current;
    if (n->right) {
        n = n->right;
        while (n->left)
            n = n->left;
        m_current = n;
        return true;
    }
    while (n->parent && n == n->parent->right)
        n = n->parent;
    m_current = n->parent;
    return m_current != nullptr;
}
