#include "foundation/growable_string.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The floor for every growth rule: a string without storage gets this much
// first, whichever append reaches it.
constexpr std::uint64_t kMinimumBlock = 260;

}  // namespace

// ---- LStringLongTemplate<char> ----

LStringLongTemplate<char>::~LStringLongTemplate() { Release(); }

void LStringLongTemplate<char>::Release() noexcept {
    delete[] data_;
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const LStringLongTemplate& source) {
    if (this != &source) CopyConstruct(source);
    return *this;
}

LStringLongTemplate<char>::LStringLongTemplate(LStringLongTemplate&& source) noexcept
    : data_(std::exchange(source.data_, nullptr)),
      length_(std::exchange(source.length_, 0)),
      capacity_(std::exchange(source.capacity_, 0)) {}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(LStringLongTemplate&& source) noexcept {
    if (this != &source) {
        Release();
        data_ = std::exchange(source.data_, nullptr);
        length_ = std::exchange(source.length_, 0);
        capacity_ = std::exchange(source.capacity_, 0);
    }
    return *this;
}

void LStringLongTemplate<char>::Reserve(std::uint64_t n) {
    if (capacity_ >= n) return;
    char* block = new char[n];
    if (data_ && length_ > 0) std::memcpy(block, data_, length_);
    // length < n holds: every caller reserves beyond the current length.
    block[std::min<std::uint64_t>(length_, n - 1)] = 0;
    delete[] data_;
    data_ = block;
    capacity_ = n;
}

// Reserve() frees the old block, so a source inside it is found again by its offset.
void LStringLongTemplate<char>::ReserveKeeping(std::uint64_t n, const char*& source) {
    if (data_ && source >= data_ && source < data_ + capacity_) {
        const std::uint64_t offset = static_cast<std::uint64_t>(source - data_);
        Reserve(n);
        source = data_ + offset;
    } else {
        Reserve(n);
    }
}

void LStringLongTemplate<char>::Append(std::string_view text) {
    const std::uint64_t n = text.size();
    const char* src = text.data();
    if (length_ + n + 1 > capacity_) ReserveKeeping(std::max(length_ + n + 1 + capacity_, kMinimumBlock), src);
    if (n > 0) std::memmove(data_ + length_, src, n);
    length_ += n;
    data_[length_] = 0;
}

void LStringLongTemplate<char>::Append(const char* text) {
    Append(text ? std::string_view(text) : std::string_view());
}

void LStringLongTemplate<char>::AppendString(const LStringLongTemplate& other) {
    if (other.length_ == 0) return;
    Append(other.View());
}

void LStringLongTemplate<char>::AppendBytes(const void* bytes, std::uint64_t n) {
    if (n == 0) return;
    const char* src = static_cast<const char*>(bytes);
    if (length_ + n >= capacity_) {
        std::uint64_t grown = capacity_ ? capacity_ * 4 : kMinimumBlock;
        while (grown <= length_ + n) grown *= 2;
        ReserveKeeping(grown, src);
    }
    std::memmove(data_ + length_, src, n);
    length_ += n;
}

void LStringLongTemplate<char>::AppendChar(char c) {
    if (length_ >= capacity_) Reserve(capacity_ ? capacity_ * 4 : kMinimumBlock);
    data_[length_++] = c;
    if (length_ >= capacity_) Reserve(capacity_ * 4);
}

void LStringLongTemplate<char>::AppendCharMin260(char c) {
    if (length_ + 2 > capacity_) Reserve(std::max(length_ + 2 + capacity_, kMinimumBlock));
    data_[length_++] = c;
    data_[length_] = 0;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::Assign(const char* text) {
    const std::uint64_t n = text ? std::strlen(text) : 0;
    char* block = new char[n + 1];
    if (n > 0) std::memcpy(block, text, n);
    block[n] = 0;
    delete[] data_;  // afterwards: text may point into the old block
    data_ = block;
    length_ = n;
    capacity_ = n + 1;
    return *this;
}

void LStringLongTemplate<char>::CopyConstruct(const LStringLongTemplate& source) {
    if (source.data_ == nullptr) {
        Release();
        return;
    }
    char* block = new char[source.length_ + 1];
    if (source.length_ > 0) std::memcpy(block, source.data_, source.length_);
    block[source.length_] = 0;
    delete[] data_;
    data_ = block;
    length_ = source.length_;
    capacity_ = source.length_ + 1;
}

void LStringLongTemplate<char>::TrimLeadingSpaces() {
    if (data_ == nullptr) return;
    std::uint64_t skip = 0;
    while (skip < length_ && data_[skip] == ' ') ++skip;
    if (skip == 0) return;
    std::memmove(data_, data_ + skip, length_ - skip);
    length_ -= skip;
    data_[length_] = 0;
}

void LStringLongTemplate<char>::Clear() noexcept {
    length_ = 0;
    if (data_) data_[0] = 0;
}

void LStringLongTemplate<char>::Terminate() {
    if (length_ >= capacity_) Reserve(capacity_ ? std::max(capacity_ * 4, length_ + 1) : kMinimumBlock);
    data_[length_] = 0;
}

void LStringLongTemplate<char>::SetLength(std::uint64_t n) noexcept {
    if (data_ == nullptr) return;
    length_ = std::min(n, capacity_ - 1);
    data_[length_] = 0;
}

// ---- LStringListTemplate<char> ----

LStringListTemplate<char>::~LStringListTemplate() { Release(); }

void LStringListTemplate<char>::Release() noexcept {
    for (std::uint64_t i = 0; i < count_; ++i) delete[] items_[i];
    delete[] items_;
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

LStringListTemplate<char>::LStringListTemplate(const LStringListTemplate& source) {
    for (const char* s : source) Add(s);
}

LStringListTemplate<char>& LStringListTemplate<char>::operator=(const LStringListTemplate& source) {
    if (this != &source) {
        LStringListTemplate copy(source);
        *this = std::move(copy);
    }
    return *this;
}

LStringListTemplate<char>::LStringListTemplate(LStringListTemplate&& source) noexcept
    : items_(std::exchange(source.items_, nullptr)),
      count_(std::exchange(source.count_, 0)),
      capacity_(std::exchange(source.capacity_, 0)) {}

LStringListTemplate<char>& LStringListTemplate<char>::operator=(LStringListTemplate&& source) noexcept {
    if (this != &source) {
        Release();
        items_ = std::exchange(source.items_, nullptr);
        count_ = std::exchange(source.count_, 0);
        capacity_ = std::exchange(source.capacity_, 0);
    }
    return *this;
}

char* LStringListTemplate<char>::AddNew(std::uint64_t n) {
    if (count_ == capacity_) {
        const std::uint64_t entries = 8 * (count_ + 1);
        char** grown = new char*[entries];
        for (std::uint64_t i = 0; i < count_; ++i) grown[i] = items_[i];
        delete[] items_;
        items_ = grown;
        capacity_ = entries - 1;
    }
    char* block = new char[std::max<std::uint64_t>(n, 1)];
    block[0] = 0;
    items_[count_++] = block;
    items_[count_] = nullptr;
    return block;
}

char* LStringListTemplate<char>::Add(std::string_view text) {
    char* block = AddNew(text.size() + 1);
    if (!text.empty()) std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    return block;
}

char* LStringListTemplate<char>::Add(const char* text) {
    return Add(text ? std::string_view(text) : std::string_view());
}

void LStringListTemplate<char>::Clear() noexcept {
    for (std::uint64_t i = 0; i < count_; ++i) delete[] items_[i];
    count_ = 0;
    if (items_) items_[0] = nullptr;
}

char* const* LStringListTemplate<char>::Argv() const noexcept {
    static char* const kEmpty[1] = {nullptr};
    return items_ ? items_ : kEmpty;
}
