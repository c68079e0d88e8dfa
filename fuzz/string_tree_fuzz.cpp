// Drives the string tree with operations read from the input and checks it
// against std::multimap and the red-black rules after every batch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "foundation/string_tree.h"

namespace {

// Checks parent links and that no colour-1 node has a colour-1 child. Both subtrees must give the
// same count, where a null child counts 1 and each colour-0 node adds 1. A lone colour-0 root
// returns 2.
int BlackHeight(const LStringTree::Node* n, const LStringTree::Node* parent) {
    if (!n) return 1;
    if (n->parent != parent) std::abort();
    if (n->colour == 1 && ((n->left && n->left->colour == 1) || (n->right && n->right->colour == 1))) std::abort();
    const int l = BlackHeight(n->left, n);
    if (l != BlackHeight(n->right, n)) std::abort();
    return l + (n->colour == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LStringTree tree;
    std::multimap<std::string, std::optional<std::string>> model;
    std::size_t i = 0;
    int step = 0;
    while (i + 2 <= size) {
        const std::uint8_t op = data[i++];
        // Keys are 0 to 4 bytes long, cut short at the end of the input.
        std::size_t len = data[i++] % 5;
        if (len > size - i) len = size - i;
        std::string key(reinterpret_cast<const char*>(data + i), len);
        i += len;
        // Cut at the first NUL because the tree takes C texts; the model must hold the same key.
        key = key.substr(0, std::strlen(key.c_str()));  // keys are C texts
        const std::string value = std::to_string(step++);
        // With duplicate keys, lower_bound gives the earliest one. Set must therefore change that
        // node, and Get and Contains must read it.
        auto first = model.lower_bound(key);
        const bool found = first != model.end() && first->first == key;
        switch (op % 4) {
        case 0:
            tree.Set(key.c_str(), value.c_str());
            if (found) {
                first->second = value;
            } else {
                model.emplace(key, value);
            }
            break;
        case 1:
            // InsertNode always adds a node, even beside an equal key. Bit 0x10 adds one with no
            // value.
            tree.InsertNode(key.c_str(),
                            (op & 0x10) ? nullptr : std::make_unique<LStringLongTemplate<char>>(value.c_str()));
            model.emplace(key, (op & 0x10) ? std::nullopt : std::optional<std::string>(value));
            break;
        default: {
            // When the earliest equal node has no value, the default is expected even if a later
            // duplicate has one.
            const std::string expected = found && first->second ? *first->second : "<default>";
            if (expected != tree.Get(key.c_str(), "<default>")) std::abort();
            if (tree.Contains(key.c_str()) != (found && first->second.has_value())) std::abort();
            break;
        }
        }
    }
    if (tree.Root() && tree.Root()->colour != 0) std::abort();
    BlackHeight(tree.Root(), nullptr);
    auto it = model.begin();
    // The multimap keeps equal keys in insertion order, so in-order iteration must keep them in
    // that order too.
    for (LStringTree::Iterator t(tree); t.Current(); t.Next(), ++it) {
        if (it == model.end() || it->first != t.Key()) std::abort();
        if (it->second.has_value() != t.HasValue()) std::abort();
        if (it->second && *it->second != t.Value()) std::abort();
    }
    // The tree must hold exactly as many nodes as the model.
    if (it != model.end()) std::abort();
    return 0;
}
