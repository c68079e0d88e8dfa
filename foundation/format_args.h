// The type-checked front end of the program's printf-style formatter.
//
// Every formatting call (LFormatToBuffer, LStringLongTemplate<char>::Format, ...)
// takes its format as an LFormatString<Args...>. A string literal converts to it
// only when its conversions fit the argument types, checked while compiling, so
// "%s" with an integer or "%d" with a pointer does not build. The arguments are
// then erased into LFormatArg values for the one formatter in formatter.cpp.
//
// The grammar: '%', then any of the digits, '.', 'l', 'z', 'L' (the spec), then
// the conversion character:
//   s U H     a text (const char*, char*, nullptr, or anything with c_str());
//             width and precision are ignored; U percent-encodes, H escapes HTML
//   d i u x X o   an integer; without a length letter it must fit 32 bits
//             ('l', "ll", 'z' take any integer up to 64 bits)
//   c         a small integer (char, int)
//   e f g     a double (or float); with 'L' a long double
//   p         any pointer
//   %         a '%', no argument
// No flags other than a leading '0', no '*', no 'h', 'j', 'E', 'G', 'F', 'a', 'n'.
//
// A format that is only known at run time (rare; say a text from a settings
// file) goes through LRuntimeFormat(text): it is not checked while compiling,
// and at run time a conversion whose argument is missing or of the wrong kind
// writes nothing.
//
// Pure functions; usable on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// One argument, erased. Integers are widened into one 64-bit slot (sign-extended
// for signed types), as the conversion takes the width it needs from the slot.
struct LFormatArg {
    enum class Kind : std::uint8_t { kNone, kInteger, kDouble, kLongDouble, kText, kPointer };
    Kind kind = Kind::kNone;
    union {
        std::int64_t integer;
        double real;
        const long double* longReal;  // the caller's value, alive for the call
        const char* text;
        const void* pointer;
    };
    constexpr LFormatArg() noexcept
        : integer(0) {}
};

using LFormatArgs = std::span<const LFormatArg>;

// A format text whose checking is left to run time.
struct LRuntimeFormat {
    const char* text;
    explicit constexpr LRuntimeFormat(const char* format) noexcept
        : text(format) {}
};

namespace lformat_detail {

template <class T>
concept TextLike = requires(const T& t) {
    { t.c_str() } -> std::convertible_to<const char*>;
};

enum class ArgClass : std::uint8_t { kNarrowInt, kWideInt, kDouble, kLongDouble, kText, kPointer, kUnusable };

template <class T> constexpr ArgClass ClassOf() {
    using U = std::remove_cvref_t<T>;
    using D = std::decay_t<U>;
    if constexpr (std::is_integral_v<U>) {
        if constexpr (sizeof(U) <= 4)
            return ArgClass::kNarrowInt;
        else if constexpr (sizeof(U) <= 8)
            return ArgClass::kWideInt;
        else
            return ArgClass::kUnusable;
    } else if constexpr (std::is_enum_v<U>) {
        if constexpr (std::is_convertible_v<U, std::underlying_type_t<U>>)
            return ClassOf<std::underlying_type_t<U>>();
        else
            return ArgClass::kUnusable;  // scoped enums are cast explicitly
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        return ArgClass::kDouble;
    } else if constexpr (std::is_same_v<U, long double>) {
        return ArgClass::kLongDouble;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                         std::is_same_v<D, std::nullptr_t>) {
        return ArgClass::kText;
    } else if constexpr (std::is_pointer_v<D>) {
        return ArgClass::kPointer;
    } else if constexpr (TextLike<U>) {
        return ArgClass::kText;
    } else {
        return ArgClass::kUnusable;
    }
}

constexpr bool IsSpecChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'l' || c == 'z' || c == 'L';
}

// The length letters of a spec: none, 'l', "ll", 'z' or 'L'.
enum class LengthLetter : std::uint8_t { kNone, kLong, kLongLong, kSize, kLongDouble, kMalformed };

// Splits a spec (the bytes between '%' and the conversion) as the formatter
// reads it: [0-9]* ('.' [0-9]*)? then one length letter group.
struct Spec {
    bool malformed = false;
    bool zeroPad = false;
    bool hasWidth = false;
    bool hasPrecision = false;
    std::uint32_t width = 0;      // saturates
    std::uint32_t precision = 0;  // saturates
    LengthLetter length = LengthLetter::kNone;
};

constexpr Spec ParseSpec(const char* spec, std::size_t n) {
    Spec s;
    std::size_t i = 0;
    auto digits = [&](std::uint32_t& value) {
        bool any = false;
        while (i < n && spec[i] >= '0' && spec[i] <= '9') {
            any = true;
            const std::uint32_t d = static_cast<std::uint32_t>(spec[i] - '0');
            value = value > (0xFFFFFFFFu - d) / 10 ? 0xFFFFFFFFu : value * 10 + d;
            ++i;
        }
        return any;
    };
    if (i < n && spec[i] == '0') s.zeroPad = true;
    s.hasWidth = digits(s.width);
    if (i < n && spec[i] == '.') {
        ++i;
        s.hasPrecision = true;
        digits(s.precision);
    }
    if (i < n) {
        if (spec[i] == 'l' && i + 1 < n && spec[i + 1] == 'l') {
            s.length = LengthLetter::kLongLong;
            i += 2;
        } else if (spec[i] == 'l') {
            s.length = LengthLetter::kLong;
            ++i;
        } else if (spec[i] == 'z') {
            s.length = LengthLetter::kSize;
            ++i;
        } else if (spec[i] == 'L') {
            s.length = LengthLetter::kLongDouble;
            ++i;
        }
    }
    if (i != n) s.malformed = true;
    return s;
}

enum class CheckResult : std::uint8_t {
    kOk,
    kTooFewArguments,
    kTooManyArguments,
    kBadSpec,
    kUnknownConversion,
    kWrongArgumentType,
    kTrailingPercent,
};

// Walks the format as the formatter does and checks each conversion against
// the class of the argument it takes.
constexpr CheckResult Check(const char* format, const ArgClass* classes, std::size_t count) {
    std::size_t next = 0;
    for (std::size_t i = 0; format[i] != 0; ++i) {
        if (format[i] != '%') continue;
        const std::size_t specStart = i + 1;
        std::size_t j = specStart;
        while (IsSpecChar(format[j]))
            ++j;
        const char conv = format[j];
        if (conv == 0) return CheckResult::kTrailingPercent;
        const Spec spec = ParseSpec(format + specStart, j - specStart);
        i = j;
        if (conv == '%') continue;
        if (spec.malformed) return CheckResult::kBadSpec;
        if (next >= count) return CheckResult::kTooFewArguments;
        const ArgClass arg = classes[next++];
        const LengthLetter len = spec.length;
        switch (conv) {
        case 's':
        case 'U':
        case 'H':
            if (len != LengthLetter::kNone) return CheckResult::kBadSpec;
            if (arg != ArgClass::kText) return CheckResult::kWrongArgumentType;
            break;
        case 'e':
        case 'f':
        case 'g':
            if (len == LengthLetter::kLongDouble) {
                if (arg != ArgClass::kLongDouble) return CheckResult::kWrongArgumentType;
            } else if (len == LengthLetter::kNone || len == LengthLetter::kLong) {
                if (arg != ArgClass::kDouble) return CheckResult::kWrongArgumentType;
            } else {
                return CheckResult::kBadSpec;
            }
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (len == LengthLetter::kLongDouble) return CheckResult::kBadSpec;
            if (len == LengthLetter::kNone) {
                if (arg != ArgClass::kNarrowInt) return CheckResult::kWrongArgumentType;
            } else if (arg != ArgClass::kNarrowInt && arg != ArgClass::kWideInt) {
                return CheckResult::kWrongArgumentType;
            }
            break;
        case 'c':
            if (len != LengthLetter::kNone || spec.hasPrecision) return CheckResult::kBadSpec;
            if (arg != ArgClass::kNarrowInt) return CheckResult::kWrongArgumentType;
            break;
        case 'p':
            if (len != LengthLetter::kNone || spec.hasPrecision || spec.zeroPad) return CheckResult::kBadSpec;
            if (arg != ArgClass::kPointer && arg != ArgClass::kText) return CheckResult::kWrongArgumentType;
            break;
        default: return CheckResult::kUnknownConversion;
        }
    }
    return next == count ? CheckResult::kOk : CheckResult::kTooManyArguments;
}

template <class... Args> constexpr CheckResult CheckFor(const char* format) {
    constexpr ArgClass classes[sizeof...(Args) + 1] = {ClassOf<Args>()..., ArgClass::kUnusable};
    return Check(format, classes, sizeof...(Args));
}

// Not constexpr on purpose: reaching it while compiling a format string makes
// the call ill-formed, and its name shows in the compiler's message.
void FormatDoesNotMatchArguments(CheckResult why);

template <std::size_t N> struct Literal {
    char text[N];
    consteval Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
};

}  // namespace lformat_detail

// A format text checked against Args while compiling.
template <class... Args> class LFormatString {
public:
    template <class S>
    requires std::is_convertible_v<const S&, const char*>
    consteval LFormatString(const S& format)
        : m_text(format) {
        const lformat_detail::CheckResult why = lformat_detail::CheckFor<Args...>(m_text);
        if (why != lformat_detail::CheckResult::kOk) lformat_detail::FormatDoesNotMatchArguments(why);
    }
    constexpr LFormatString(LRuntimeFormat format) noexcept
        : m_text(format.text) {}

    constexpr const char* Text() const noexcept { return m_text; }

private:
    const char* m_text;
};

// What the check of LFormatString does, usable in requires-expressions and
// static_assert: LFormatAccepts<"%d items", int> holds, LFormatAccepts<"%s", int> not.
template <lformat_detail::Literal Format, class... Args>
concept LFormatAccepts = lformat_detail::CheckFor<Args...>(Format.text)
== lformat_detail::CheckResult::kOk;

// Erases one argument (its class was checked by LFormatString, or is checked
// by the formatter at run time for LRuntimeFormat).
template <class T> LFormatArg LMakeFormatArg(const T& value) noexcept {
    using U = std::remove_cvref_t<T>;
    using D = std::decay_t<U>;
    LFormatArg a;
    if constexpr (std::is_integral_v<U> && sizeof(U) <= 8) {
        a.kind = LFormatArg::Kind::kInteger;
        a.integer = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_enum_v<U>) {
        a.kind = LFormatArg::Kind::kInteger;
        a.integer = static_cast<std::int64_t>(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        a.kind = LFormatArg::Kind::kDouble;
        a.real = value;
    } else if constexpr (std::is_same_v<U, long double>) {
        a.kind = LFormatArg::Kind::kLongDouble;
        a.longReal = &value;
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = LFormatArg::Kind::kText;
        a.text = nullptr;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = LFormatArg::Kind::kText;
        a.text = value;
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = LFormatArg::Kind::kPointer;
        a.pointer = static_cast<const void*>(value);
    } else if constexpr (lformat_detail::TextLike<U>) {
        a.kind = LFormatArg::Kind::kText;
        a.text = value.c_str();
    } else {
        static_assert(lformat_detail::ClassOf<T>() != lformat_detail::ArgClass::kUnusable,
                      "this type cannot be formatted");
    }
    return a;
}

// Calls f(LFormatArgs) with the erased arguments; the array lives for the call.
template <class F, class... A> decltype(auto) LWithFormatArgs(F&& f, const A&... args) {
    const LFormatArg list[sizeof...(A) + 1] = {LMakeFormatArg(args)..., LFormatArg{}};
    return f(LFormatArgs(list, sizeof...(A)));
}

template <class... Args> using LFormatStringFor = LFormatString<std::type_identity_t<Args>...>;
