/*
 * Implements one printf-style formatter that walks a format string, copies plain bytes, and for
 * each conversion checks the argument's kind before passing it to snprintf or to URL or HTML
 * encoding. For snprintf it uses a C format rebuilt from the parsed spec. Two sink types, one over
 * the growable string and one over the bounded buffer, give RunFormat the same Put, Url and Html
 * calls, so each conversion is written once for both. Numeric results go to a stack buffer first
 * and to a heap buffer only when longer. The remaining functions are standalone text helpers:
 * encoding, case, number conversion and parsing, trimming, bounded copying and middle ellipsizing.
 */
#include "foundation/formatter.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "foundation/html_escape.h"

namespace lformat_detail {

// Only reached when a format is checked while compiling and fails; never runs.
void FormatDoesNotMatchArguments(CheckResult) {}

}  // namespace lformat_detail

namespace {

using lformat_detail::LengthLetter;
using lformat_detail::Spec;

// Widths and precisions beyond this are taken as this: no caller needs more,
// and it bounds what one conversion can write.
constexpr std::uint32_t kMaxField = 4096;

// The scratch buffer of one numeric conversion; longer results (only very
// large widths, precisions or values) get a heap buffer of their own.
constexpr std::size_t kScratchSize = 272;

// The two outputs of the formatter.
struct StringOut {
    // Put goes through AppendChar, which writes no terminator, so AppendFormatV terminates once at
    // the end.
    LStringLongTemplate<char>& s;
    void Put(char c) { s.AppendChar(c); }
    void Url(const char* text) { LUrlEncodeAppend(s, text); }
    void Html(const char* text) { LHtmlEscapeAppend(s, text); }
};

struct BoundedOut {
    LBoundedText& b;
    void Put(char c) { b.Put(c); }
    void Url(const char* text) { LUrlEncodeBounded(b, text); }
    void Html(const char* text) { LHtmlEscapeBounded(b, text); }
};

constexpr char kUpperHex[] = "0123456789ABCDEF";

// The unreserved set kept as is; every other byte is escaped, including space and each byte of a
// UTF-8 character.
bool StaysInUrl(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Bytes are read as unsigned so values 128 to 255 split into two valid hex indexes: ' ' gives
// "%20" and byte 0xC3 gives "%C3". A null text writes nothing.
template <class Put> void UrlEncode(const char* text, Put&& put) {
    if (text == nullptr) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (StaysInUrl(*p)) {
            put(static_cast<char>(*p));
        } else {
            put('%');
            put(kUpperHex[*p >> 4]);
            put(kUpperHex[*p & 15]);
        }
    }
}

// Builds "%[0][width][.precision][length]conv" for snprintf from a checked spec.
void BuildCFormat(char (&fmt)[32], const Spec& spec, const char* length, char conv) {
    // Clamping to 4096 keeps each number to four digits, so the longest format ('%', '0', 4
    // digits, '.', 4 digits, "ll", conv, terminator) is 15 bytes and fits the 32-byte array.
    const std::uint32_t width = spec.width > kMaxField ? kMaxField : spec.width;
    const std::uint32_t precision = spec.precision > kMaxField ? kMaxField : spec.precision;
    char* p = fmt;
    *p++ = '%';
    if (spec.zeroPad) *p++ = '0';
    // A width of 0 is left out because, written as a digit, it would read as the '0' flag.
    if (spec.hasWidth && width > 0) p += std::snprintf(p, 8, "%u", static_cast<unsigned>(width));
    if (spec.hasPrecision) {
        *p++ = '.';
        p += std::snprintf(p, 8, "%u", static_cast<unsigned>(precision));
    }
    for (const char* l = length; *l; ++l)
        *p++ = *l;
    *p++ = conv;
    *p = 0;
}

// Runs snprintf with our own checked C format and appends its result.
template <class Out, class T> void PutPrintf(Out& out, const char* cformat, T value) {
    // snprintf returns the full length even when it cuts. For example, "%0300d" gives n = 300,
    // which is too long for the 272-byte scratch, so the value is formatted again into a 301-byte
    // heap buffer.
    char scratch[kScratchSize];
    const int n = std::snprintf(scratch, sizeof scratch, cformat, value);
    // A negative result is an encoding error, and nothing is written.
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof scratch) {
        for (int i = 0; i < n; ++i)
            out.Put(scratch[i]);
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    const int m = std::snprintf(big.data(), big.size(), cformat, value);
    for (int i = 0; i < m && static_cast<std::size_t>(i) < big.size() - 1; ++i)
        out.Put(big[static_cast<std::size_t>(i)]);
}

template <class Out> void PutFloating(Out& out, const Spec& spec, char conv, const LFormatArg& arg) {
    char cformat[32];
    // With the 'L' length a double argument is widened to long double. Without it, a long double
    // argument is narrowed to double. Any other kind writes nothing.
    if (spec.length == LengthLetter::kLongDouble) {
        long double v;
        if (arg.kind == LFormatArg::Kind::kLongDouble)
            v = *arg.longReal;
        else if (arg.kind == LFormatArg::Kind::kDouble)
            v = arg.real;
        else
            return;
        BuildCFormat(cformat, spec, "L", conv);
        PutPrintf(out, cformat, v);
    } else {
        double v;
        if (arg.kind == LFormatArg::Kind::kDouble)
            v = arg.real;
        else if (arg.kind == LFormatArg::Kind::kLongDouble)
            v = static_cast<double>(*arg.longReal);
        else
            return;
        BuildCFormat(cformat, spec, "", conv);
        PutPrintf(out, cformat, v);
    }
}

template <class Out> void PutInteger(Out& out, const Spec& spec, char conv, const LFormatArg& arg) {
    // A text or floating argument under an integer conversion writes nothing.
    if (arg.kind != LFormatArg::Kind::kInteger) return;
    const std::int64_t v = arg.integer;
    const bool isSigned = conv == 'd' || conv == 'i';
    char cformat[32];
    // C leaves the '0' flag and a precision undefined for %c, so only the width is passed on, and
    // the value goes as the int %c expects.
    if (conv == 'c') {
        BuildCFormat(cformat, Spec{.hasWidth = spec.hasWidth, .width = spec.width}, "", 'c');
        PutPrintf(out, cformat, static_cast<int>(v));
        return;
    }
    switch (spec.length) {
    // With no length the value is cut to its low 32 bits, so -1 under "%u" prints 4294967295 and
    // 0x100000005 under "%d" prints 5.
    case LengthLetter::kNone:
        BuildCFormat(cformat, spec, "", conv);
        if (isSigned)
            PutPrintf(out, cformat, static_cast<int>(static_cast<std::int32_t>(v)));
        else
            PutPrintf(out, cformat, static_cast<unsigned>(static_cast<std::uint32_t>(v)));
        break;
    case LengthLetter::kLong:
        BuildCFormat(cformat, spec, "l", conv);
        if (isSigned)
            PutPrintf(out, cformat, static_cast<long>(v));
        else
            PutPrintf(out, cformat, static_cast<unsigned long>(v));
        break;
    case LengthLetter::kSize:
        BuildCFormat(cformat, spec, "z", conv);
        if (isSigned)
            PutPrintf(out, cformat, static_cast<ssize_t>(v));
        else
            PutPrintf(out, cformat, static_cast<std::size_t>(v));
        break;
    case LengthLetter::kLongLong:
    case LengthLetter::kLongDouble:  // C reads "%Ld" as long long as well
        BuildCFormat(cformat, spec, "ll", conv);
        if (isSigned)
            PutPrintf(out, cformat, static_cast<long long>(v));
        else
            PutPrintf(out, cformat, static_cast<unsigned long long>(v));
        break;
    case LengthLetter::kMalformed: break;
    }
}

// A text argument prints its address and an integer is read as one; as with %c, only the width is
// kept.
template <class Out> void PutPointer(Out& out, const Spec& spec, const LFormatArg& arg) {
    const void* p;
    if (arg.kind == LFormatArg::Kind::kPointer)
        p = arg.pointer;
    else if (arg.kind == LFormatArg::Kind::kText)
        p = arg.text;
    else if (arg.kind == LFormatArg::Kind::kInteger)
        p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(arg.integer));
    else
        return;
    char cformat[32];
    BuildCFormat(cformat, Spec{.hasWidth = spec.hasWidth, .width = spec.width}, "", 'p');
    PutPrintf(out, cformat, p);
}

// Null for every non-text kind, so %s writes nothing for it and %U and %H receive a null text.
const char* TextOf(const LFormatArg& arg) {
    return arg.kind == LFormatArg::Kind::kText ? arg.text : nullptr;
}

// The one formatter. Conversions whose argument is missing or of the wrong
// kind, and conversion characters outside the grammar, write nothing (each
// still takes its argument slot, so later conversions stay in step).
template <class Out> void RunFormat(Out& out, const char* format, LFormatArgs args) {
    std::size_t next = 0;
    const LFormatArg missing;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        const char* specStart = p + 1;
        const char* q = specStart;
        // If the format ends before a conversion character, as in "50%", the partial spec is
        // dropped and formatting stops.
        while (lformat_detail::IsSpecChar(*q))
            ++q;
        const char conv = *q;
        if (conv == 0) break;
        p = q;
        // %% takes no argument slot, and any spec characters between the two signs are ignored.
        if (conv == '%') {
            out.Put('%');
            continue;
        }
        // Slots past the end of the list read the default-made missing argument, which goes
        // through the same kind checks as any other argument.
        const LFormatArg& arg = next < args.size() ? args[next] : missing;
        ++next;
        const Spec spec = lformat_detail::ParseSpec(specStart, static_cast<std::size_t>(q - specStart));
        switch (conv) {
        case 's':
            if (const char* text = TextOf(arg)) {
                while (*text)
                    out.Put(*text++);
            }
            break;
        case 'U': out.Url(TextOf(arg)); break;
        case 'H': out.Html(TextOf(arg)); break;
        case 'e':
        case 'f':
        case 'g':
            // A malformed spec writes nothing but has already used its slot, so later arguments
            // still line up.
            if (!spec.malformed) PutFloating(out, spec, conv, arg);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            if (!spec.malformed) PutInteger(out, spec, conv, arg);
            break;
        case 'p':
            if (!spec.malformed) PutPointer(out, spec, arg);
            break;
        default: break;
        }
    }
}

}  // namespace

// Returns the length of the whole string, not the count appended.
std::uint64_t AppendFormatV(LStringLongTemplate<char>& out, const char* format, LFormatArgs args) {
    if (format == nullptr) return 0;
    StringOut sink{out};
    RunFormat(sink, format, args);
    out.Terminate();
    return out.Length();
}

std::uint64_t LFormatV(LBoundedText& out, const char* format, LFormatArgs args) {
    if (format == nullptr) return 0;
    BoundedOut sink{out};
    RunFormat(sink, format, args);
    return out.length;
}

void LUrlEncodeAppend(LStringLongTemplate<char>& out, const char* text) {
    UrlEncode(text, [&](char c) { out.AppendChar(c); });
}

void LUrlEncodeBounded(LBoundedText& out, const char* text) {
    UrlEncode(text, [&](char c) { out.Put(c); });
}

std::string LUrlEncoded(const char* text) {
    std::string out;
    UrlEncode(text, [&](char c) { out += c; });
    return out;
}

// A '%' at cut-1 or cut-2 starts a group whose digits would be lost. For "a%2Fb" with limit 3,
// out[1] is '%', so "a" is returned, while limit 4 keeps "a%2F". The back <= cut test keeps
// indexes valid for limits 0 and 1.
std::string LUrlEncodedCut(const char* text, std::size_t limit) {
    std::string out = LUrlEncoded(text);
    if (out.size() <= limit) return out;
    std::size_t cut = limit;
    // A '%' among the last two kept bytes starts a group that would be cut.
    for (std::size_t back = 1; back <= 2 && back <= cut; ++back)
        if (out[cut - back] == '%') {
            cut -= back;
            break;
        }
    out.resize(cut);
    return out;
}

char* LStringToLower(char* text) {
    if (text == nullptr) return nullptr;
    // ASCII only, as tolower in the "C" locale: UTF-8 bytes stay whole.
    for (char* p = text; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return text;
}

char* LNumberToText(std::int64_t value, char* buffer, int base) {
    // 12 bytes hold the longest results, "-2147483648" and octal "37777777777", each 11 characters
    // plus the terminator.
    const std::uint32_t low = static_cast<std::uint32_t>(value);
    if (base == 8)
        std::snprintf(buffer, 12, "%o", static_cast<unsigned>(low));
    else if (base == 16)
        std::snprintf(buffer, 12, "%x", static_cast<unsigned>(low));
    else
        std::snprintf(buffer, 12, "%d", static_cast<int>(static_cast<std::int32_t>(low)));
    return buffer;
}

std::int64_t LParseInt64(const char* text) {
    if (text == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Bytes 1 to 32 cover space, tab, newline and the other control characters.
    while (*p >= 1 && *p <= 32)
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    constexpr std::int64_t kMax = 9223372036854775807;
    constexpr std::int64_t kTenth = kMax / 10;  // 922337203685477580
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The check runs before multiplying so value never overflows. At 922337203685477580 only
        // digits 0 to 7 may follow, so "9223372036854775808" saturates on its final '8'.
        if (value > kTenth || (value == kTenth && *p > '7')) return negative ? -kMax : kMax;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

char* LStringTrimSpaces(char* text) {
    if (text == nullptr) return nullptr;
    std::size_t skip = 0;
    while (text[skip] == ' ')
        ++skip;
    // For "  ab  ": skip is 2 and rest is 4, so "ab  " and its terminator move to the front, then
    // end walks back from 4 to 2.
    const std::size_t rest = std::strlen(text + skip);
    if (skip > 0) std::memmove(text, text + skip, rest + 1);
    std::size_t end = rest;
    while (end > 0 && text[end - 1] == ' ')
        --end;
    text[end] = 0;
    return text;
}

std::size_t LCopyToBufferN(char* dest, std::size_t size, const char* text) {
    const std::size_t n = text ? std::strlen(text) : 0;
    if (dest == nullptr || size == 0) return n;
    // Size 1 writes only the terminator. memmove lets text and dest overlap.
    const std::size_t kept = n < size ? n : size - 1;
    if (kept > 0) std::memmove(dest, text, kept);
    dest[kept] = 0;
    return n;
}

std::size_t LCopyToBuffer260(char (&dest)[kLTextBufferSize], const char* text) {
    return LCopyToBufferN(dest, kLTextBufferSize, text);
}

void LEllipsizeMiddle(char* destination, const char* text, std::size_t n) {
    if (n == 0) return;
    const std::size_t length = std::strlen(text);
    if (length < n) {
        std::memcpy(destination, text, length + 1);
        return;
    }
    // For n below 5 only dots fit: n = 3 gives ".." and n = 1 gives an empty string.
    if (n < 5) {
        const std::size_t cut = std::min<std::size_t>(3, n - 1);
        std::memcpy(destination, "...", cut);
        destination[cut] = 0;
        return;
    }
    // The cuts fall between characters: a head ending inside a character
    // gives it up, a tail starting inside one starts after it.
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // The head takes the odd byte, so head, "..." and tail total at most n - 1 bytes. For n = 10
    // and a 20-byte text: head is 3, the tail starts at 17, and the result is 9 bytes plus the
    // terminator.
    std::size_t head = (n - 4) / 2 + n % 2;
    while (head > 0 && continuation(text[head]))
        --head;
    std::size_t tailStart = length - (n - 4) / 2;
    while (tailStart < length && continuation(text[tailStart]))
        ++tailStart;
    const std::size_t tail = length - tailStart;
    std::memcpy(destination, text, head);
    std::memcpy(destination + head, "...", 3);
    std::memcpy(destination + head + 3, text + tailStart, tail);
    destination[head + 3 + tail] = 0;
}
