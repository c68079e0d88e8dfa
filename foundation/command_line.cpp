/*
 * Splits a command-line text into arguments, counts them, and writes template values into a
 * /bin/sh command line. LShellTemplateExpand drives LTemplateExpandWith with a callback. Before
 * each variable, the callback feeds the literal output so far into a ShellQuoteTracker, which
 * keeps a stack of quoting frames. It then writes an environment-variable reference quoted for the
 * top frame and records the value in the environment list. The display form skips the tracker and
 * single-quotes each value where it stands.
 */
#include "foundation/command_line.h"

#include <cstring>

bool LCommandLineParser::Next() {
    m_current.Clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_cursor);
    // Bytes 1 to 32 are skipped before an argument starts, but inside an unquoted argument only a
    // space ends it.
    while (*p != 0 && *p < 33)
        ++p;
    if (*p == 0) {
        m_cursor = reinterpret_cast<const char*>(p);
        return false;
    }
    bool quoted = false;
    while (*p != 0) {
        const char c = static_cast<char>(*p);
        if (c == ' ' && !quoted) break;
        if (c == '\\' && p[1] == ' ') {
            m_current.AppendCharMin260(' ');
            p += 2;
            continue;
        }
        // A quote may open mid-argument: ab"c d" gives abc d. The closing quote is consumed before
        // the break, so the next call starts right after it.
        if (c == '"') {
            ++p;
            if (quoted) break;
            quoted = true;
            continue;
        }
        m_current.AppendCharMin260(c);
        ++p;
    }
    m_cursor = reinterpret_cast<const char*>(p);
    // A pair of empty quotes yields an empty argument and so false, which stops a caller's loop
    // even when text follows.
    return !m_current.IsEmpty();
}

std::size_t LCountCommandLineArgs(const char* text) {
    LCommandLineParser parser(text);
    std::size_t count = 0;
    while (parser.Next())
        ++count;
    // The first argument is the program: "prog a b" finds 3 and returns 2, and an empty text
    // returns 0 instead of wrapping below zero.
    return count > 0 ? count - 1 : 0;
}

// Example: it's becomes 'it'\''s'. The inner quote closes the single-quoted part, an escaped quote
// follows, then a new single-quoted part opens. A null text gives ''.
void LShellQuoteAppend(LStringLongTemplate<char>& out, const char* text) {
    out.Append("'");
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'')
            out.Append("'\\''");
        else
            out.AppendCharMin260(*p);
    }
    out.Append("'");
}

// ---- Values in the user's own shell command line ---------------------------

namespace {

// kCommand is a $(...) body; kComment runs from a word-starting '#' to the end of its line.
enum class ShellQuoting : unsigned char { kBare, kDouble, kSingle, kBackquote, kCommand, kComment };

// Follows a command line for /bin/sh byte by byte, far enough to tell which
// quoting each place stands in: '...', "...", `...`, $(...) (and $((...))),
// a backslash escape, and a comment from a '#' that begins a word.
class ShellQuoteTracker {
public:
    void Feed(char c);
    ShellQuoting Current() const { return m_stack.back().kind; }
    // A backslash waits for the byte it escapes.
    bool EscapePending() const { return m_escape; }

private:
    struct Frame {
        ShellQuoting kind;
        int parens;  // open '(' inside $(...)
    };
    void Push(ShellQuoting kind) { m_stack.push_back({kind, 0}); }
    // The guard keeps the bottom kBare frame, so Current() always has a frame to read.
    void Pop() {
        if (m_stack.size() > 1) m_stack.pop_back();
    }

    std::vector<Frame> m_stack{{ShellQuoting::kBare, 0}};
    bool m_escape = false;
    bool m_dollar = false;    // the last byte was an unescaped '$'
    bool m_wordStart = true;  // the next byte begins a word
};

// Both one-byte flags are copied and cleared first, so they hold only for the byte right after the
// one that set them. Example: "$ (" opens no command, because the blank clears the '$'.
void ShellQuoteTracker::Feed(char c) {
    const bool afterDollar = m_dollar;
    const bool atWordStart = m_wordStart;
    m_dollar = false;
    m_wordStart = false;
    // The escaped byte is swallowed whatever it is, so \" or \' never changes the quoting.
    if (m_escape) {
        m_escape = false;
        return;
    }
    const ShellQuoting kind = m_stack.back().kind;
    switch (kind) {
    // Inside '...' a backslash is plain text; only the next single quote closes the frame.
    case ShellQuoting::kSingle:
        if (c == '\'') Pop();
        return;
    case ShellQuoting::kComment:
        if (c == '\n') {
            Pop();
            m_wordStart = true;
        }
        return;
    case ShellQuoting::kDouble:
        // Backquotes and $( inside double quotes push command frames that follow the bare rules
        // below; their close returns to the double-quoted frame.
        if (c == '\\')
            m_escape = true;
        else if (c == '"')
            Pop();
        else if (c == '`')
            Push(ShellQuoting::kBackquote);
        else if (c == '$')
            m_dollar = true;
        else if (c == '(' && afterDollar)
            Push(ShellQuoting::kCommand);
        return;
    default:  // bare, and the commands inside $(...) and `...`
        break;
    }
    switch (c) {
    case '\\': m_escape = true; return;
    case '\'': Push(ShellQuoting::kSingle); return;
    case '"': Push(ShellQuoting::kDouble); return;
    case '$': m_dollar = true; return;
    case '`':
        if (kind == ShellQuoting::kBackquote)
            Pop();
        else
            Push(ShellQuoting::kBackquote);
        m_wordStart = true;
        return;
    // Example "$((1+2))": the first '(' follows '$' and pushes kCommand, and the second raises
    // parens to 1. The first ')' lowers it to 0 and the second pops the frame.
    case '(':
        if (afterDollar)
            Push(ShellQuoting::kCommand);
        else if (kind == ShellQuoting::kCommand)
            ++m_stack.back().parens;
        m_wordStart = true;
        return;
    case ')':
        if (kind == ShellQuoting::kCommand) {
            if (m_stack.back().parens > 0)
                --m_stack.back().parens;
            else
                Pop();
        }
        m_wordStart = true;
        return;
    // Only a '#' that begins a word starts a comment: in a#b it is plain text.
    case '#':
        if (atWordStart) Push(ShellQuoting::kComment);
        return;
    case ' ':
    case '\t':
    case '\n':
    case ';':
    case '&':
    case '|':
    case '<':
    case '>': m_wordStart = true; return;
    default: return;
    }
}

// "filepath" -> "VD_FILEPATH".
std::string EnvironmentName(const char* name) {
    std::string variable = "VD_";
    // Every byte other than an ASCII letter or digit, UTF-8 bytes included, becomes '_':
    // "file-path2" gives VD_FILE_PATH2.
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c >= 'a' && c <= 'z')
            variable += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            variable += c;
        else
            variable += '_';
    }
    return variable;
}

// Inside '...', the reference closes the single quote, stands double-quoted and reopens it: 'x %f%
// y' becomes 'x '"${VD_F}"' y'. Every frame other than these two gets the double-quoted form.
std::string QuotedReference(ShellQuoting quoting, const std::string& variable) {
    switch (quoting) {
    case ShellQuoting::kSingle: return "'\"${" + variable + "}\"'";
    case ShellQuoting::kDouble: return "${" + variable + "}";
    default: return "\"${" + variable + "}\"";
    }
}

}  // namespace

bool LShellTemplateExpand(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                          std::vector<std::string>* environment, LTemplateStatus* status) {
    ShellQuoteTracker quoting;
    std::uint64_t fed = 0;
    // fed counts output bytes already given to the tracker. The references written are skipped, so
    // only literal text moves the quoting state.
    const auto substitute = [&](LTemplateScanner& scanner, const LTemplateVar& value) {
        // The literal text since the last variable decides the quoting here.
        for (; fed < scanner.Length(); ++fed)
            quoting.Feed(out[fed]);
        const std::string variable = EnvironmentName(value.name);
        // Feeding the added newline clears the pending escape before Current() is read.
        if (quoting.EscapePending()) {
            scanner.AppendValue("\n");
            quoting.Feed('\n');
        }
        scanner.AppendValue(QuotedReference(quoting.Current(), variable).c_str());
        fed = scanner.Length();
        if (environment == nullptr) return;
        // Values are recorded once per name. An entry that already starts with NAME= stays as it
        // is, so a variable used twice, or one the caller set first, keeps the first value.
        const std::string prefix = variable + "=";
        for (const std::string& entry : *environment)
            if (entry.rfind(prefix, 0) == 0) return;
        environment->push_back(prefix + value.value);
    };
    return LTemplateExpandWith(out, templ, table, substitute, status);
}

bool LShellTemplateExpandForDisplay(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table) {
    return LTemplateExpandWith(out, templ, table, [](LTemplateScanner& scanner, const LTemplateVar& value) {
        LStringLongTemplate<char> quoted;
        LShellQuoteAppend(quoted, value.value);
        scanner.AppendValue(quoted.c_str());
    });
}
