/*
 * Checks e-mail addresses and recipient lists against the program's own simple grammar, and walks
 * a comma-separated list by copying each address into the caller's LEmailListState buffer.
 */
#include "net/email_address.h"

#include <cstring>

namespace {

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The c != 0 test is needed because strchr also finds the string's terminating zero.
bool IsAtomChar(char c) {
    return IsLetterOrDigit(c) || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// The test c <= 32 also takes the terminating zero, so an address always ends at the end of the
// text.
bool EndsAddress(char c) {
    return c == ',' || static_cast<unsigned char>(c) <= 32 || c == 127;
}

// Copies at most 259 bytes into the 260-byte buffer but always moves position past the whole
// address, so a longer address is cut short rather than split in two.
void CopyAddress(LEmailListState& state) {
    std::size_t n = 0;
    while (!EndsAddress(*state.position)) {
        if (n < sizeof state.address - 1) state.address[n++] = *state.position;
        ++state.position;
    }
    state.address[n] = 0;
}

void SkipBlanks(LEmailListState& state) {
    while (*state.position == ' ' || *state.position == '\t')
        ++state.position;
}

}  // namespace

bool LIsValidEmailAddress(const char* text) {
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 320) return false;
    // Only the first '@' divides the parts; a second one lands in the domain, whose character test
    // rejects it.
    const char* at = std::strchr(text, '@');
    if (at == nullptr) return false;
    const std::size_t localLength = static_cast<std::size_t>(at - text);
    if (localLength < 1 || localLength > 64) return false;
    if (text[0] == '.' || at[-1] == '.' || !IsAtomChar(text[0])) return false;
    for (const char* p = text + 1; p < at; ++p) {
        if (*p == '.' && p[-1] == '.') return false;
        if (*p != '.' && !IsAtomChar(*p)) return false;
    }
    const char* domain = at + 1;
    const std::size_t domainLength = std::strlen(domain);
    if (domainLength < 1 || domainLength > 255) return false;
    if (!IsLetterOrDigit(domain[0]) || !IsLetterOrDigit(domain[domainLength - 1])) return false;
    if (std::strchr(domain, '.') == nullptr || std::strstr(domain, "..") != nullptr) return false;
    for (const char* p = domain; *p; ++p)
        if (!IsLetterOrDigit(*p) && *p != '-' && *p != '.') return false;
    return true;
}

bool LIsValidEmailList(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ',')
            ++p;
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
            --end;
        const std::size_t n = static_cast<std::size_t>(end - start);
        if (n == 0 || n > 320) return false;
        char address[321];
        std::memcpy(address, start, n);
        address[n] = 0;
        if (!LIsValidEmailAddress(address)) return false;
        if (*p == 0) return true;
        ++p;
    }
}

bool LEmailListFirst(LEmailListState& state, const char* list) {
    state.position = list ? list : "";
    SkipBlanks(state);
    CopyAddress(state);
    SkipBlanks(state);
    return state.address[0] != 0;
}

bool LEmailListNext(LEmailListState& state) {
    // Position rests where CopyAddress and SkipBlanks stopped; anything there but a comma,
    // including a control character such as CR, ends the walk.
    if (state.position == nullptr || *state.position != ',') {
        state.address[0] = 0;
        return false;
    }
    ++state.position;
    SkipBlanks(state);
    CopyAddress(state);
    SkipBlanks(state);
    return state.address[0] != 0;
}

bool LIsSafeEnvelopeAddress(const char* text) {
    if (text == nullptr || text[0] == 0) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p <= 32 || *p == 127 || *p == '<' || *p == '>') return false;
    return true;
}
