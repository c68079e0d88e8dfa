// The container templates the whole program shares.
//
// `LList` (intrusive singly linked list owning its elements), `LVector`
// (growable array), `LArray` (bare owning array), `LMap` (small map searched
// linearly, newest entry first), `LPtr` (owning pointer), `LOwnedBuffer` (an
// owned byte block behind a small interface) and `LSortListingEntries`.
//
// They are thin adapters over the standard library under the program's names.
// None of them has a lock: each container belongs to one owner (and so one
// thread) at a time. Nothing here throws except a failed std::vector/std::list
// growth, which the program treats as fatal like any other out-of-memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// LPtr<T>: owning pointer; deletes T when reset or destroyed.
template <class T> using LPtr = std::unique_ptr<T>;

// ---------------------------------------------------------------------------
// LList<T>: intrusive singly linked list reached through its head pointer.
// T carries its own link as a public member `T* next`. The list owns its
// elements: they are deleted (through T's virtual destructor when it has one)
// by DeleteAll, Clear and the list's destructor.
template <class T> class LList {
public:
    LList() = default;
    ~LList() { DeleteAll(); }

    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;
    LList(LList&& other) noexcept
        : m_head(std::exchange(other.m_head, nullptr)) {}
    LList& operator=(LList&& other) noexcept {
        if (this != &other) {
            DeleteAll();
            m_head = std::exchange(other.m_head, nullptr);
        }
        return *this;
    }

    T* Head() const { return m_head; }
    bool IsEmpty() const { return m_head == nullptr; }

    std::size_t GetCount() const {
        std::size_t n = 0;
        for (T* p = m_head; p; p = p->next)
            ++n;
        return n;
    }

    // The element at position i counted from the head, or null past the end.
    T* GetAt(std::size_t i) const {
        T* p = m_head;
        while (p && i > 0) {
            p = p->next;
            --i;
        }
        return p;
    }

    // Takes ownership; the new element becomes the head.
    T* PushFront(LPtr<T> item) {
        T* p = item.release();
        if (!p) return nullptr;
        p->next = m_head;
        m_head = p;
        return p;
    }

    // Takes ownership; the new element becomes the last one.
    T* Append(LPtr<T> item) {
        T* p = item.release();
        if (!p) return nullptr;
        p->next = nullptr;
        T** link = &m_head;
        while (*link)
            link = &(*link)->next;
        *link = p;
        return p;
    }

    // Unlinks the head and hands it to the caller (null when empty).
    LPtr<T> PopFront() {
        T* p = m_head;
        if (!p) return nullptr;
        m_head = p->next;
        p->next = nullptr;
        return LPtr<T>(p);
    }

    // Unlinks one element and hands it to the caller; null when it is not in
    // this list.
    LPtr<T> Unlink(T* item) {
        for (T** link = &m_head; *link; link = &(*link)->next) {
            if (*link == item) {
                *link = item->next;
                item->next = nullptr;
                return LPtr<T>(item);
            }
        }
        return nullptr;
    }

    // Unlinks each element from the head and destroys it.
    void DeleteAll() {
        while (T* p = m_head) {
            m_head = p->next;
            delete p;
        }
    }
    // The same as DeleteAll (one `delete` serves both in C++).
    void FreeAll() { DeleteAll(); }
    void Clear() { DeleteAll(); }

    class Iterator {
    public:
        explicit Iterator(T* p)
            : m_p(p) {}
        T& operator*() const { return *m_p; }
        T* operator->() const { return m_p; }
        Iterator& operator++() {
            m_p = m_p->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_p == o.m_p; }
        bool operator!=(const Iterator& o) const { return m_p != o.m_p; }

    private:
        T* m_p;
    };
    Iterator begin() const { return Iterator(m_head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    T* m_head = nullptr;
};

// ---------------------------------------------------------------------------
// LVector<T>: growable array (elements, count, capacity) over std::vector.
template <class T> class LVector {
public:
    LVector() = default;

    std::size_t GetCount() const { return m_items.size(); }
    std::size_t GetCapacity() const { return m_items.capacity(); }
    bool IsEmpty() const { return m_items.empty(); }

    T& operator[](std::size_t i) { return m_items[i]; }
    const T& operator[](std::size_t i) const { return m_items[i]; }
    // Bounds-checked access: null past the end.
    T* GetAt(std::size_t i) { return i < m_items.size() ? &m_items[i] : nullptr; }
    const T* GetAt(std::size_t i) const { return i < m_items.size() ? &m_items[i] : nullptr; }
    T& Last() { return m_items.back(); }
    const T& Last() const { return m_items.back(); }

    T* Data() { return m_items.data(); }
    const T* Data() const { return m_items.data(); }

    T& Add(const T& v) { return m_items.emplace_back(v); }
    T& Add(T&& v) { return m_items.emplace_back(std::move(v)); }
    // Inserts before position i (i == count appends); false when i is past the end.
    bool InsertAt(std::size_t i, T v) {
        if (i > m_items.size()) return false;
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
        return true;
    }
    // Removes the element at i; false when i is past the end.
    bool RemoveAt(std::size_t i) {
        if (i >= m_items.size()) return false;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    // Index of the first element equal to v, or -1.
    std::ptrdiff_t Find(const T& v) const {
        auto it = std::find(m_items.begin(), m_items.end(), v);
        return it == m_items.end() ? -1 : it - m_items.begin();
    }
    void Reserve(std::size_t n) { m_items.reserve(n); }
    void Resize(std::size_t n) { m_items.resize(n); }
    void Clear() { m_items.clear(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    std::vector<T>& Std() { return m_items; }
    const std::vector<T>& Std() const { return m_items; }

private:
    std::vector<T> m_items;
};

// ---------------------------------------------------------------------------
// LArray<T>: bare owning array. Allocate frees the old block and takes a new
// one of n value-initialised (zeroed) elements; contents are not kept. It
// never throws: when the memory is not there, or n elements would not fit in
// the address space, the array is left empty and null is returned.
template <class T> class LArray {
public:
    LArray() = default;
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;
    LArray(LArray&& other) noexcept
        : m_data(std::move(other.m_data)),
          m_count(std::exchange(other.m_count, 0)) {}
    LArray& operator=(LArray&& other) noexcept {
        m_data = std::move(other.m_data);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }

    T* Allocate(std::size_t n) {
        Free();
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
        T* p = new (std::nothrow) T[n]();
        if (!p) return nullptr;
        m_data.reset(p);
        m_count = n;
        return p;
    }
    // Kept under its own name for callers that say so; Allocate never throws.
    T* AllocateNoThrow(std::size_t n) { return Allocate(n); }

    void Free() {
        m_data.reset();
        m_count = 0;
    }

    T* Data() { return m_data.get(); }
    const T* Data() const { return m_data.get(); }
    std::size_t GetCount() const { return m_count; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    std::unique_ptr<T[]> m_data;
    std::size_t m_count = 0;
};

// ---------------------------------------------------------------------------
// LMap<K,V>: small map of key/value nodes searched linearly; new nodes go at
// the head, so iteration visits the newest first. Pointers returned by Find
// stay valid until that entry is removed.
template <class K, class V> class LMap {
public:
    struct Node {
        K key;
        V value;
    };

    V* Find(const K& key) {
        for (Node& n : m_nodes)
            if (n.key == key) return &n.value;
        return nullptr;
    }
    const V* Find(const K& key) const {
        for (const Node& n : m_nodes)
            if (n.key == key) return &n.value;
        return nullptr;
    }
    bool Contains(const K& key) const { return Find(key) != nullptr; }
    V Get(const K& key, V fallback) const {
        const V* v = Find(key);
        return v ? *v : fallback;
    }
    // Replaces the value of an existing key, else adds a node at the head.
    V& Set(const K& key, V value) {
        if (V* v = Find(key)) {
            *v = std::move(value);
            return *v;
        }
        m_nodes.push_front(Node{key, std::move(value)});
        return m_nodes.front().value;
    }
    // Removes the key's node; false when the key is missing.
    bool Remove(const K& key) {
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
            if (it->key == key) {
                m_nodes.erase(it);
                return true;
            }
        }
        return false;
    }
    std::size_t GetCount() const { return m_nodes.size(); }
    bool IsEmpty() const { return m_nodes.empty(); }
    void Clear() { m_nodes.clear(); }

    auto begin() { return m_nodes.begin(); }
    auto end() { return m_nodes.end(); }
    auto begin() const { return m_nodes.begin(); }
    auto end() const { return m_nodes.end(); }

private:
    std::list<Node> m_nodes;
};

// ---------------------------------------------------------------------------
// LOwnedBuffer: an owned block of bytes (a record read from a file, say)
// behind a small interface, so holders can be passed around as one object.
class LOwnedBuffer {
public:
    LOwnedBuffer() = default;
    virtual ~LOwnedBuffer() = default;
    LOwnedBuffer(const LOwnedBuffer&) = delete;
    LOwnedBuffer& operator=(const LOwnedBuffer&) = delete;

    virtual bool IsValid() const { return true; }

    // Frees the old block and takes n zeroed bytes; null (and no block) when
    // the memory is not there.
    std::uint8_t* Allocate(std::size_t n) {
        Free();
        std::uint8_t* p = new (std::nothrow) std::uint8_t[n]();
        if (!p) return nullptr;
        m_block.reset(p);
        m_size = n;
        return p;
    }
    // Deletes the owned block; the holder is empty afterwards.
    void Free() {
        m_block.reset();
        m_size = 0;
    }
    std::uint8_t* Data() { return m_block.get(); }
    const std::uint8_t* Data() const { return m_block.get(); }
    std::size_t GetSize() const { return m_size; }

private:
    std::unique_ptr<std::uint8_t[]> m_block;
    std::size_t m_size = 0;
};

// ---------------------------------------------------------------------------
// LSortListingEntries: sorts a listing (entries with `Entry* next`, a flag
// `isFolder` and a C-string `name`): folders first, then names ascending by
// strcmp; entries with equal names keep their order. Returns true when it
// sorted; a list of fewer than two entries is left as it is and gives false.
template <class Entry> bool LSortListingEntries(LList<Entry>& list) {
    if (!list.Head() || !list.Head()->next) return false;
    std::vector<LPtr<Entry>> entries;
    while (LPtr<Entry> e = list.PopFront())
        entries.push_back(std::move(e));
    std::stable_sort(entries.begin(), entries.end(), [](const LPtr<Entry>& a, const LPtr<Entry>& b) {
        const bool af = a->isFolder != 0, bf = b->isFolder != 0;
        if (af != bf) return af;
        return std::strcmp(a->name, b->name) < 0;
    });
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        list.PushFront(std::move(*it));
    return true;
}
