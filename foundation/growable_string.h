// Growable strings and string lists: the program's own text containers.
//
// LStringLongTemplate<char> holds UTF-8 bytes in a block it owns; every count is
// in bytes. A default-made string has no storage and reads as "". Growth rules
// are fixed (callers and tests rely on the exact capacities): Append reserves at
// least 260 and at least doubles, AppendBytes and AppendChar grow by x4 and
// doubling, so building a text byte by byte stays linear. AppendBytes and
// AppendChar write no terminator (the code that uses them calls Terminate() when
// done); every other writing operation leaves data[length] == 0 and
// length < capacity. Appending to a string without storage first gives it 260
// bytes.
//
// LStringListTemplate<char> is a list of owned C strings kept null-terminated
// like an argument vector (Argv()).
//
// Neither type is thread-safe; each value belongs to one thread at a time.
// Nothing throws except the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/format_args.h"

template <typename C> class LStringLongTemplate;

template <typename C> class LStringListTemplate;

template <> class LStringLongTemplate<char> {
public:
    LStringLongTemplate() noexcept = default;
    explicit LStringLongTemplate(const char* text) { Assign(text); }
    ~LStringLongTemplate();

    // Copies hold their own block: a source without storage gives the empty
    // string, otherwise capacity = length + 1.
    LStringLongTemplate(const LStringLongTemplate& source) { CopyConstruct(source); }
    LStringLongTemplate& operator=(const LStringLongTemplate& source);
    LStringLongTemplate(LStringLongTemplate&& source) noexcept;
    LStringLongTemplate& operator=(LStringLongTemplate&& source) noexcept;

    // Grows the block to exactly n bytes when it is smaller; never shrinks.
    void Reserve(std::uint64_t n);

    // Adds the bytes of a C string (null adds nothing) and a terminator.
    void Append(const char* text);
    void Append(std::string_view text);
    // Adds the other string's text; nothing happens when it is empty.
    void AppendString(const LStringLongTemplate& other);
    // Adds n bytes without a terminator.
    void AppendBytes(const void* bytes, std::uint64_t n);
    // Adds one byte without a terminator; one byte always stays free for it.
    void AppendChar(char c);
    // Adds one byte and a terminator (reserving at least 260).
    void AppendCharMin260(char c);

    // Replaces the text with a copy of a C string in a block of exactly
    // strlen + 1 bytes; a null text is taken as "". The text may point into
    // this string.
    LStringLongTemplate& Assign(const char* text);
    // Replaces this string's storage with a copy of the source's.
    void CopyConstruct(const LStringLongTemplate& source);

    // Removes leading blanks (' ' only).
    void TrimLeadingSpaces();

    // Reserves 260, empties the string and formats into it; returns the length.
    template <class... A> std::uint64_t Format(LFormatStringFor<A...> format, const A&... args);
    // Reserves 260 and formats at the end of the text; returns the length.
    template <class... A> std::uint64_t FormatAppend(LFormatStringFor<A...> format, const A&... args);

    // Empties the text and keeps the block.
    void Clear() noexcept;
    // Writes the terminator after bytes added by AppendBytes or AppendChar.
    void Terminate();
    // For code that wrote text into Data() after Reserve(): sets the length
    // (clamped to capacity - 1) and writes the terminator.
    void SetLength(std::uint64_t n) noexcept;

    const char* c_str() const noexcept { return m_data ? m_data : ""; }
    char* Data() noexcept { return m_data; }
    const char* Data() const noexcept { return m_data; }
    std::uint64_t Length() const noexcept { return m_length; }
    std::uint64_t Capacity() const noexcept { return m_capacity; }
    bool IsEmpty() const noexcept { return m_length == 0; }
    std::string_view View() const noexcept { return m_data ? std::string_view(m_data, m_length) : std::string_view(); }

private:
    void Release() noexcept;
    void ReserveKeeping(std::uint64_t n, const char*& source);

    char* m_data = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_capacity = 0;
};

using LStringLong = LStringLongTemplate<char>;

// The formatter behind Format and FormatAppend (formatter.h has the rest):
// appends to the string byte by byte, terminates it and returns its length.
// A null format appends nothing and returns 0.
std::uint64_t AppendFormatV(LStringLongTemplate<char>& out, const char* format, LFormatArgs args);

template <class... A> std::uint64_t LStringLongTemplate<char>::Format(LFormatStringFor<A...> format, const A&... args) {
    Reserve(260);
    m_length = 0;
    m_data[0] = 0;
    return LWithFormatArgs([&](LFormatArgs list) { return AppendFormatV(*this, format.Text(), list); }, args...);
}

template <class... A>
std::uint64_t LStringLongTemplate<char>::FormatAppend(LFormatStringFor<A...> format, const A&... args) {
    Reserve(260);
    return LWithFormatArgs([&](LFormatArgs list) { return AppendFormatV(*this, format.Text(), list); }, args...);
}

template <> class LStringListTemplate<char> {
public:
    LStringListTemplate() noexcept = default;
    ~LStringListTemplate();
    LStringListTemplate(const LStringListTemplate& source);
    LStringListTemplate& operator=(const LStringListTemplate& source);
    LStringListTemplate(LStringListTemplate&& source) noexcept;
    LStringListTemplate& operator=(LStringListTemplate&& source) noexcept;

    // Appends a new string block of n bytes (at least 1) whose first byte is
    // 0 and returns it. The array grows to 8 x (count + 1) entries when full.
    char* AddNew(std::uint64_t n);
    // Appends a copy of the text (null is taken as "") and returns it.
    char* Add(const char* text);
    char* Add(std::string_view text);
    // Frees every string; keeps the array.
    void Clear() noexcept;

    std::uint64_t Count() const noexcept { return m_count; }
    std::uint64_t Capacity() const noexcept { return m_capacity; }
    const char* operator[](std::uint64_t i) const noexcept { return m_items[i]; }
    char* At(std::uint64_t i) noexcept { return m_items[i]; }

    // The strings followed by a null pointer, as an argument vector; never
    // null itself (an empty list gives an array holding only the null end).
    char* const* Argv() const noexcept;

    const char* const* begin() const noexcept { return m_items; }
    const char* const* end() const noexcept { return m_items + m_count; }

private:
    void Release() noexcept;

    char** m_items = nullptr;
    std::uint64_t m_count = 0;
    std::uint64_t m_capacity = 0;
};

using LStringList = LStringListTemplate<char>;
