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
template <class T>
using LPtr = std::unique_ptr<T>;

// ---------------------------------------------------------------------------
// LList<T>: intrusive singly linked list reached through its head pointer.
// T carries its own link as a public member `T* next`. The list owns its
// elements: they are deleted (through T's virtual destructor when it has one)
// by DeleteAll, Clear and the list's destructor.
template <class T>
class LList {
public:
    LList() = default;
    ~LList() { DeleteAll(); }

    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;
    LList(LList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    LList& operator=(LList&& other) noexcept {
        if (this != &other) {
            DeleteAll();
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }

    T* Head() const { return head_; }
    bool IsEmpty() const { return head_ == nullptr; }

    std::size_t GetCount() const {
        std::size_t n = 0;
        for (T* p = head_; p; p = p->next) ++n;
        return n;
    }

    // The element at position i counted from the head, or null past the end.
    T* GetAt(std::size_t i) const {
        T* p = head_;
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
        p->next = head_;
        head_ = p;
        return p;
    }

    // Takes ownership; the new element becomes the last one.
    T* Append(LPtr<T> item) {
        T* p = item.release();
        if (!p) return nullptr;
        p->next = nullptr;
        T** link = &head_;
        while (*link) link = &(*link)->next;
        *link = p;
        return p;
    }

    // Unlinks the head and hands it to the caller (null when empty).
    LPtr<T> PopFront() {
        T* p = head_;
        if (!p) return nullptr;
        head_ = p->next;
        p->next = nullptr;
        return LPtr<T>(p);
    }

    // Unlinks one element and hands it to the caller; null when it is not in
    // this list.
    LPtr<T> Unlink(T* item) {
        for (T** link = &head_; *link; link = &(*link)->next) {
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
        while (T* p = head_) {
            head_ = p->next;
            delete p;
        }
    }
    // The same as DeleteAll (one `delete` serves both in C++).
    void FreeAll() { DeleteAll(); }
    void Clear() { DeleteAll(); }

    class Iterator {
    public:
        explicit Iterator(T* p) : p_(p) {}
        T& operator*() const { return *p_; }
        T* operator->() const { return p_; }
        Iterator& operator++() {
            p_ = p_->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return p_ == o.p_; }
        bool operator!=(const Iterator& o) const { return p_ != o.p_; }

    private:
        T* p_;
    };
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(nullptr); }

private:
    T* head_ = nullptr;
};

// ---------------------------------------------------------------------------
// LVector<T>: growable array (elements, count, capacity) over std::vector.
template <class T>
class LVector {
public:
    LVector() = default;

    std::size_t GetCount() const { return items_.size(); }
    std::size_t GetCapacity() const { return items_.capacity(); }
    bool IsEmpty() const { return items_.empty(); }

    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    // Bounds-checked access: null past the end.
    T* GetAt(std::size_t i) { return i < items_.size() ? &items_[i] : nullptr; }
    const T* GetAt(std::size_t i) const { return i < items_.size() ? &items_[i] : nullptr; }
    T& Last() { return items_.back(); }
    const T& Last() const { return items_.back(); }

    T* Data() { return items_.data(); }
    const T* Data() const { return items_.data(); }

    T& Add(const T& v) { return items_.emplace_back(v); }
    T& Add(T&& v) { return items_.emplace_back(std::move(v)); }
    // Inserts before position i (i == count appends); false when i is past the end.
    bool InsertAt(std::size_t i, T v) {
        if (i > items_.size()) return false;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
        return true;
    }
    // Removes the element at i; false when i is past the end.
    bool RemoveAt(std::size_t i) {
        if (i >= items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    // Index of the first element equal to v, or -1.
    std::ptrdiff_t Find(const T& v) const {
        auto it = std::find(items_.begin(), items_.end(), v);
        return it == items_.end() ? -1 : it - items_.begin();
    }
    void Reserve(std::size_t n) { items_.reserve(n); }
    void Resize(std::size_t n) { items_.resize(n); }
    void Clear() { items_.clear(); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    std::vector<T>& Std() { return items_; }
    const std::vector<T>& Std() const { return items_; }

private:
    std::vector<T> items_;
};

// ---------------------------------------------------------------------------
// LArray<T>: bare owning array. Allocate frees the old block and takes a new
// one of n value-initialised (zeroed) elements; contents are not kept. It
// never throws: when the memory is not there, or n elements would not fit in
// the address space, the array is left empty and null is returned.
template <class T>
class LArray {
public:
    LArray() = default;
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;
    LArray(LArray&& other) noexcept
        : data_(std::move(other.data_)), count_(std::exchange(other.count_, 0)) {}
    LArray& operator=(LArray&& other) noexcept {
        data_ = std::move(other.data_);
        count_ = std::exchange(other.count_, 0);
        return *this;
    }

    T* Allocate(std::size_t n) {
        Free();
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
        T* p = new (std::nothrow) T[n]();
        if (!p) return nullptr;
        data_.reset(p);
        count_ = n;
        return p;
    }
    // Kept under its own name for callers that say so; Allocate never throws.
    T* AllocateNoThrow(std::size_t n) { return Allocate(n); }

    void Free() {
        data_.reset();
        count_ = 0;
    }

    T* Data() { return data_.get(); }
    const T* Data() const { return data_.get(); }
    std::size_t GetCount() const { return count_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// LMap<K,V>: small map of key/value nodes searched linearly; new nodes go at
// the head, so iteration visits the newest first. Pointers returned by Find
// stay valid until that entry is removed.
template <class K, class V>
class LMap {
public:
    struct Node {
        K key;
        V value;
    };

    V* Find(const K& key) {
        for (Node& n : nodes_)
            if (n.key == key) return &n.value;
        return nullptr;
    }
    const V* Find(const K& key) const {
        for (const Node& n : nodes_)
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
        nodes_.push_front(Node{key, std::move(value)});
        return nodes_.front().value;
    }
    // Removes the key's node; false when the key is missing.
    bool Remove(const K& key) {
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
            if (it->key == key) {
                nodes_.erase(it);
                return true;
            }
        }
        return false;
    }
    std::size_t GetCount() const { return nodes_.size(); }
    bool IsEmpty() const { return nodes_.empty(); }
    void Clear() { nodes_.clear(); }

    auto begin() { return nodes_.begin(); }
    auto end() { return nodes_.end(); }
    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

private:
    std::list<Node> nodes_;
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
        block_.reset(p);
        size_ = n;
        return p;
    }
    // Deletes the owned block; the holder is empty afterwards.
    void Free() {
        block_.reset();
        size_ = 0;
    }
    std::uint8_t* Data() { return block_.get(); }
    const std::uint8_t* Data() const { return block_.get(); }
    std::size_t GetSize() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// LSortListingEntries: sorts a listing (entries with `Entry* next`, a flag
// `isFolder` and a C-string `name`): folders first, then names ascending by
// strcmp; entries with equal names keep their order. Returns true when it
// sorted; a list of fewer than two entries is left as it is and gives false.
template <class Entry>
bool LSortListingEntries(LList<Entry>& list) {
    if (!list.Head() || !list.Head()->next) return false;
    std::vector<LPtr<Entry>> entries;
    while (LPtr<Entry> e = list.PopFront()) entries.push_back(std::move(e));
    std::stable_sort(entries.begin(), entries.end(), [](const LPtr<Entry>& a, const LPtr<Entry>& b) {
        const bool af = a->isFolder != 0, bf = b->isFolder != 0;
        if (af != bf) return af;
        return std::strcmp(a->name, b->name) < 0;
    });
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) list.PushFront(std::move(*it));
    return true;
}
