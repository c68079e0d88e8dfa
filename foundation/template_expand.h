// Expanding variables (a name between two percent signs) in a text the user
// wrote, such as the command line of the run-a-command send method, where
// "%filepath%" stands for the quoted path of the file to send.
//
// Rules: "%name%" is replaced by the value of every table pair with that name
// (strcmp), or by nothing when no pair has it; "%%" writes nothing; a '%'
// without a closing '%' stays a literal '%'. The result lives in a 260-byte
// buffer; a result that would not fit is refused, never cut, since a cut
// command line or file name would name something else: the caller reports
// the text as too long.
//
// Pure code; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/formatter.h"

// One variable. A table is an array of pairs ended by a pair with an empty name.
struct LTemplateVar {
    char name[kLTextBufferSize] = {};
    char value[kLTextBufferSize] = {};
    // Set when name or value did not fit: expanding this variable is refused.
    bool tooLong = false;
};

// Fills a pair (each text at most 259 bytes; null is ""). False when a text
// did not fit; the pair then makes every expansion that uses it fail as too long.
bool LTemplateVarSet(LTemplateVar& pair, const char* name, const char* value);

// Walks a template, copying its literal text to a bounded output and stopping
// at each variable.
class LTemplateScanner {
public:
    // output must hold capacity + 1 bytes.
    LTemplateScanner(char* output, std::uint64_t capacity, const char* templ) noexcept;

    // Copies literal text up to the next complete variable and answers true
    // with its name in Name(); at the end terminates the output and answers false.
    bool Next();
    const char* Name() const noexcept { return m_name; }
    // True when the name just read was longer than 259 bytes (it matches nothing).
    bool NameTooLong() const noexcept { return m_nameTooLong; }

    // Appends a variable's value at the current place.
    void AppendValue(const char* value);

    std::uint64_t Length() const noexcept { return m_out.length; }
    // True when some byte of output did not fit.
    bool Overflowed() const noexcept { return m_overflowed; }

private:
    void Put(char c) noexcept;

    LBoundedText m_out;
    const char* m_cursor;
    char m_name[kLTextBufferSize] = {};
    bool m_nameTooLong = false;
    bool m_overflowed = false;
};

enum class LTemplateStatus : std::uint8_t {
    kDone,     // the output holds the expansion (maybe empty)
    kTooLong,  // the expansion, or a value it needed, did not fit; the output is empty
};

// Expands templ with the variables of table (null: none) into a 260-byte
// buffer. True when the output holds a non-empty expansion; an expansion that
// would not fit leaves the output empty, answers false and sets *status to
// kTooLong.
bool LTemplateExpand(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                     LTemplateStatus* status = nullptr);

// LTemplateExpand where the caller puts in what stands for each variable:
// substitute appends it at the scanner's place (AppendValue), having the
// literal text before it in the output already.
using LTemplateSubstitute = std::function<void(LTemplateScanner& scanner, const LTemplateVar& variable)>;
bool LTemplateExpandWith(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                         const LTemplateSubstitute& substitute, LTemplateStatus* status = nullptr);
