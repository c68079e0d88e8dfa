/*
 * Implements the owned-block string and string list. The string keeps m_length bytes used out of
 * m_capacity allocated, and all growth ends in Reserve. Appends whose source may lie inside the
 * string's own block go through ReserveKeeping, so the pointer is rebased after the old block is
 * freed. The list owns an array of separately allocated C strings and holds back one slot for the
 * null that ends it. Moves hand over the pointers and leave the source with no storage.
 */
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

LStringLongTemplate<char>::~LStringLongTemplate() {
    Release();
}

void LStringLongTemplate<char>::Release() noexcept {
    delete[] m_data;
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const LStringLongTemplate& source) {
    if (this != &source) CopyConstruct(source);
    return *this;
}

LStringLongTemplate<char>::LStringLongTemplate(LStringLongTemplate&& source) noexcept
    : m_data(std::exchange(source.m_data, nullptr)),
      m_length(std::exchange(source.m_length, 0)),
      m_capacity(std::exchange(source.m_capacity, 0)) {}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(LStringLongTemplate&& source) noexcept {
    if (this != &source) {
        Release();
        m_data = std::exchange(source.m_data, nullptr);
        m_length = std::exchange(source.m_length, 0);
        m_capacity = std::exchange(source.m_capacity, 0);
    }
    return *this;
}

void LStringLongTemplate<char>::Reserve(std::uint64_t n) {
    if (m_capacity >= n) return;
    char* block = new char[n];
    // Only the first m_length bytes move; anything written past the length is lost.
    if (m_data && m_length > 0) std::memcpy(block, m_data, m_length);
    // length < n holds: every caller reserves beyond the current length.
    block[std::min<std::uint64_t>(m_length, n - 1)] = 0;
    delete[] m_data;
    m_data = block;
    m_capacity = n;
}

// Reserve() frees the old block, so a source inside it is found again by its offset.
void LStringLongTemplate<char>::ReserveKeeping(std::uint64_t n, const char*& source) {
    // This makes s.Append(s.View()) work: without the rebase, memmove would read the freed block.
    if (m_data && source >= m_data && source < m_data + m_capacity) {
        const std::uint64_t offset = static_cast<std::uint64_t>(source - m_data);
        Reserve(n);
        source = m_data + offset;
    } else {
        Reserve(n);
    }
}

void LStringLongTemplate<char>::Append(std::string_view text) {
    const std::uint64_t n = text.size();
    const char* src = text.data();
    // With capacity 260 and length 250, appending 20 bytes reserves 250 + 20 + 1 + 260 = 531. An
    // empty append to a string without storage still allocates 260, so the terminator has room.
    if (m_length + n + 1 > m_capacity) ReserveKeeping(std::max(m_length + n + 1 + m_capacity, kMinimumBlock), src);
    if (n > 0) std::memmove(m_data + m_length, src, n);
    m_length += n;
    m_data[m_length] = 0;
}

void LStringLongTemplate<char>::Append(const char* text) {
    Append(text ? std::string_view(text) : std::string_view());
}

void LStringLongTemplate<char>::AppendString(const LStringLongTemplate& other) {
    if (other.m_length == 0) return;
    Append(other.View());
}

void LStringLongTemplate<char>::AppendBytes(const void* bytes, std::uint64_t n) {
    if (n == 0) return;
    const char* src = static_cast<const char*>(bytes);
    // The >= test leaves at least one byte free for a later Terminate. For capacity 260, length
    // 200 and n 2000, grown goes 1040, 2080, 4160, the first value above 2200.
    if (m_length + n >= m_capacity) {
        std::uint64_t grown = m_capacity ? m_capacity * 4 : kMinimumBlock;
        while (grown <= m_length + n)
            grown *= 2;
        ReserveKeeping(grown, src);
    }
    std::memmove(m_data + m_length, src, n);
    m_length += n;
}

void LStringLongTemplate<char>::AppendChar(char c) {
    // The second check keeps one slot free after every byte: with capacity 260, the 260th byte
    // grows the block to 1040.
    if (m_length >= m_capacity) Reserve(m_capacity ? m_capacity * 4 : kMinimumBlock);
    m_data[m_length++] = c;
    if (m_length >= m_capacity) Reserve(m_capacity * 4);
}

void LStringLongTemplate<char>::AppendCharMin260(char c) {
    if (m_length + 2 > m_capacity) Reserve(std::max(m_length + 2 + m_capacity, kMinimumBlock));
    m_data[m_length++] = c;
    m_data[m_length] = 0;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::Assign(const char* text) {
    const std::uint64_t n = text ? std::strlen(text) : 0;
    char* block = new char[n + 1];
    if (n > 0) std::memcpy(block, text, n);
    block[n] = 0;
    delete[] m_data;  // afterwards: text may point into the old block
    m_data = block;
    m_length = n;
    m_capacity = n + 1;
    return *this;
}

// This also runs as the copy constructor's body, where the member initializers have already set
// m_data to null, so delete[] receives null.
void LStringLongTemplate<char>::CopyConstruct(const LStringLongTemplate& source) {
    if (source.m_data == nullptr) {
        Release();
        return;
    }
    char* block = new char[source.m_length + 1];
    if (source.m_length > 0) std::memcpy(block, source.m_data, source.m_length);
    block[source.m_length] = 0;
    delete[] m_data;
    m_data = block;
    m_length = source.m_length;
    m_capacity = source.m_length + 1;
}

void LStringLongTemplate<char>::TrimLeadingSpaces() {
    if (m_data == nullptr) return;
    std::uint64_t skip = 0;
    while (skip < m_length && m_data[skip] == ' ')
        ++skip;
    if (skip == 0) return;
    std::memmove(m_data, m_data + skip, m_length - skip);
    m_length -= skip;
    m_data[m_length] = 0;
}

void LStringLongTemplate<char>::Clear() noexcept {
    m_length = 0;
    if (m_data) m_data[0] = 0;
}

void LStringLongTemplate<char>::Terminate() {
    // A full block grows to the larger of four times its capacity and length + 1.
    if (m_length >= m_capacity) Reserve(m_capacity ? std::max(m_capacity * 4, m_length + 1) : kMinimumBlock);
    m_data[m_length] = 0;
}

void LStringLongTemplate<char>::SetLength(std::uint64_t n) noexcept {
    if (m_data == nullptr) return;
    // Non-null data always comes with a capacity of at least 1, so capacity - 1 does not wrap.
    m_length = std::min(n, m_capacity - 1);
    m_data[m_length] = 0;
}

// ---- LStringListTemplate<char> ----

LStringListTemplate<char>::~LStringListTemplate() {
    Release();
}

void LStringListTemplate<char>::Release() noexcept {
    for (std::uint64_t i = 0; i < m_count; ++i)
        delete[] m_items[i];
    delete[] m_items;
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

LStringListTemplate<char>::LStringListTemplate(const LStringListTemplate& source) {
    for (const char* s : source)
        Add(s);
}

LStringListTemplate<char>& LStringListTemplate<char>::operator=(const LStringListTemplate& source) {
    if (this != &source) {
        // The copy is made before anything is released, so a failed allocation leaves *this
        // unchanged.
        LStringListTemplate copy(source);
        *this = std::move(copy);
    }
    return *this;
}

LStringListTemplate<char>::LStringListTemplate(LStringListTemplate&& source) noexcept
    : m_items(std::exchange(source.m_items, nullptr)),
      m_count(std::exchange(source.m_count, 0)),
      m_capacity(std::exchange(source.m_capacity, 0)) {}

LStringListTemplate<char>& LStringListTemplate<char>::operator=(LStringListTemplate&& source) noexcept {
    if (this != &source) {
        Release();
        m_items = std::exchange(source.m_items, nullptr);
        m_count = std::exchange(source.m_count, 0);
        m_capacity = std::exchange(source.m_capacity, 0);
    }
    return *this;
}

char* LStringListTemplate<char>::AddNew(std::uint64_t n) {
    if (m_count == m_capacity) {
        // The first growth gives 8 entries (capacity 7), and the next, at 7 strings, gives 64
        // (capacity 63). The held-back entry keeps m_items[m_count] in range below.
        const std::uint64_t entries = 8 * (m_count + 1);
        char** grown = new char*[entries];
        for (std::uint64_t i = 0; i < m_count; ++i)
            grown[i] = m_items[i];
        delete[] m_items;
        m_items = grown;
        m_capacity = entries - 1;
    }
    // Allocating at least one byte keeps block[0] in range when n is 0.
    char* block = new char[std::max<std::uint64_t>(n, 1)];
    block[0] = 0;
    m_items[m_count++] = block;
    m_items[m_count] = nullptr;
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
    for (std::uint64_t i = 0; i < m_count; ++i)
        delete[] m_items[i];
    m_count = 0;
    // Keeps the reused array ending with null right after zero strings.
    if (m_items) m_items[0] = nullptr;
}

char* const* LStringListTemplate<char>::Argv() const noexcept {
    static char* const kEmpty[1] = {nullptr};
    return m_items ? m_items : kEmpty;
}
