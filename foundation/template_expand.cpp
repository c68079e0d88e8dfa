/*
 * Expands "%name%" variables in a template into a fixed buffer. LTemplateScanner copies literal
 * text and stops at each variable name, and LTemplateExpandWith looks each name up in a table
 * ended by an empty name. It then has a substitute callback append the value. Output that would
 * not fit is not written; the scanner sets a flag instead, and the whole result is emptied at the
 * end. A variable whose text was too long when it was set also empties the result.
 */
#include "foundation/template_expand.h"

#include <cstring>

bool LTemplateVarSet(LTemplateVar& pair, const char* name, const char* value) {
    // Both copies always run. This means the name and the value are each stored, even when the
    // other one is too long.
    const bool nameFits = LCopyToBuffer260(pair.name, name) < kLTextBufferSize;
    const bool valueFits = LCopyToBuffer260(pair.value, value) < kLTextBufferSize;
    pair.tooLong = !(nameFits && valueFits);
    return !pair.tooLong;
}

LTemplateScanner::LTemplateScanner(char* output, std::uint64_t capacity, const char* templ) noexcept
    : m_out{output, 0, capacity},
      m_cursor(templ ? templ : "") {}

void LTemplateScanner::Put(char c) noexcept {
    // Bytes past the capacity are dropped and the overflow is recorded. The expansion then gets
    // refused as a whole.
    if (m_out.length < m_out.capacity)
        m_out.Put(c);
    else
        m_overflowed = true;
}

void LTemplateScanner::AppendValue(const char* value) {
    for (const char* p = value ? value : ""; *p; ++p)
        Put(*p);
}

bool LTemplateScanner::Next() {
    while (*m_cursor != 0) {
        if (*m_cursor != '%') {
            Put(*m_cursor++);
            continue;
        }
        // The search for the closing '%' starts after the opening one. For "a%x%b", 'a' is copied,
        // and close lands on the second '%', so n is 1 and the name is "x".
        const char* close = std::strchr(m_cursor + 1, '%');
        if (close == nullptr) {
            // No closing '%': a literal percent sign.
            Put(*m_cursor++);
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(close - (m_cursor + 1));
        // The cursor moves past the closing '%' before returning. The next call therefore goes on
        // with the literal text after the variable.
        m_cursor = close + 1;
        if (n == 0) continue;  // "%%" writes nothing
        // An over-long name is stored cut to 259 bytes and flagged, so that LTemplateExpandWith
        // can skip it instead of matching it by its cut prefix.
        m_nameTooLong = n >= kLTextBufferSize;
        const std::size_t kept = m_nameTooLong ? kLTextBufferSize - 1 : n;
        std::memcpy(m_name, close - n, kept);
        m_name[kept] = 0;
        return true;
    }
    // The terminator is written only at the end of the template. The substitution in between just
    // appends bytes.
    m_out.Terminate();
    return false;
}

bool LTemplateExpand(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                     LTemplateStatus* status) {
    const auto value = [](LTemplateScanner& scanner, const LTemplateVar& variable) {
        scanner.AppendValue(variable.value);
    };
    return LTemplateExpandWith(out, templ, table, value, status);
}

bool LTemplateExpandWith(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                         const LTemplateSubstitute& substitute, LTemplateStatus* status) {
    std::size_t count = 0;
    while (table != nullptr && table[count].name[0] != 0)
        ++count;

    // The capacity is one less than the buffer so that Terminate always has room for the NUL.
    LTemplateScanner scanner(out, kLTextBufferSize - 1, templ);
    bool refused = false;
    while (scanner.Next()) {
        if (scanner.NameTooLong()) continue;
        // Every pair with the matching name is appended, so a name listed twice puts in both
        // values. A name not in the table writes nothing.
        for (std::size_t i = 0; i < count; ++i) {
            if (std::strcmp(table[i].name, scanner.Name()) != 0) continue;
            // The value is still appended, but the whole output is cleared afterwards.
            if (table[i].tooLong) refused = true;
            substitute(scanner, table[i]);
        }
    }
    if (refused || scanner.Overflowed()) {
        out[0] = 0;
        if (status) *status = LTemplateStatus::kTooLong;
        return false;
    }
    if (status) *status = LTemplateStatus::kDone;
    // An expansion that is correctly empty answers false while status is kDone. Callers need
    // status to tell this apart from a refusal.
    return out[0] != 0;
}
