#include "foundation/template_expand.h"

#include <cstring>

bool LTemplateVarSet(LTemplateVar& pair, const char* name, const char* value) {
    const bool nameFits = LCopyToBuffer260(pair.name, name) < kLTextBufferSize;
    const bool valueFits = LCopyToBuffer260(pair.value, value) < kLTextBufferSize;
    pair.tooLong = !(nameFits && valueFits);
    return !pair.tooLong;
}

LTemplateScanner::LTemplateScanner(char* output, std::uint64_t capacity, const char* templ) noexcept
    : out_{output, 0, capacity}, cursor_(templ ? templ : "") {}

void LTemplateScanner::Put(char c) noexcept {
    if (out_.length < out_.capacity) out_.Put(c);
    else overflowed_ = true;
}

void LTemplateScanner::AppendValue(const char* value) {
    for (const char* p = value ? value : ""; *p; ++p) Put(*p);
}

bool LTemplateScanner::Next() {
    while (*cursor_ != 0) {
        if (*cursor_ != '%') {
            Put(*cursor_++);
            continue;
        }
        const char* close = std::strchr(cursor_ + 1, '%');
        if (close == nullptr) {
            // No closing '%': a literal percent sign.
            Put(*cursor_++);
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(close - (cursor_ + 1));
        cursor_ = close + 1;
        if (n == 0) continue;  // "%%" writes nothing
        nameTooLong_ = n >= kLTextBufferSize;
        const std::size_t kept = nameTooLong_ ? kLTextBufferSize - 1 : n;
        std::memcpy(name_, close - n, kept);
        name_[kept] = 0;
        return true;
    }
    out_.Terminate();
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
    while (table != nullptr && table[count].name[0] != 0) ++count;

    LTemplateScanner scanner(out, kLTextBufferSize - 1, templ);
    bool refused = false;
    while (scanner.Next()) {
        if (scanner.NameTooLong()) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (std::strcmp(table[i].name, scanner.Name()) != 0) continue;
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
    return out[0] != 0;
}
