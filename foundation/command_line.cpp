#include "foundation/command_line.h"

#include <cstring>

bool LCommandLineParser::Next() {
    current_.Clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor_);
    while (*p != 0 && *p < 33) ++p;
    if (*p == 0) {
        cursor_ = reinterpret_cast<const char*>(p);
        return false;
    }
    bool quoted = false;
    while (*p != 0) {
        const char c = static_cast<char>(*p);
        if (c == ' ' && !quoted) break;
        if (c == '\\' && p[1] == ' ') {
            current_.AppendCharMin260(' ');
            p += 2;
            continue;
        }
        if (c == '"') {
            ++p;
            if (quoted) break;
            quoted = true;
            continue;
        }
        current_.AppendCharMin260(c);
        ++p;
    }
    cursor_ = reinterpret_cast<const char*>(p);
    return !current_.IsEmpty();
}

std::size_t LCountCommandLineArgs(const char* text) {
    LCommandLineParser parser(text);
    std::size_t count = 0;
    while (parser.Next()) ++count;
    return count > 0 ? count - 1 : 0;
}

void LShellQuoteAppend(LStringLongTemplate<char>& out, const char* text) {
    out.Append("'");
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'') out.Append("'\\''");
        else out.AppendCharMin260(*p);
    }
    out.Append("'");
}

// ---- Values in the user's own shell command line ---------------------------

namespace {

enum class ShellQuoting : unsigned char { kBare, kDouble, kSingle, kBackquote, kCommand, kComment };

// Follows a command line for /bin/sh byte by byte, far enough to tell which
// quoting each place stands in: '...', "...", `...`, $(...) (and $((...))),
// a backslash escape, and a comment from a '#' that begins a word.
class ShellQuoteTracker {
public:
    void Feed(char c);
    ShellQuoting Current() const { return stack_.back().kind; }
    // A backslash waits for the byte it escapes.
    bool EscapePending() const { return escape_; }

private:
    struct Frame {
        ShellQuoting kind;
        int parens;  // open '(' inside $(...)
    };
    void Push(ShellQuoting kind) { stack_.push_back({kind, 0}); }
    void Pop()
    {
        if (stack_.size() > 1) stack_.pop_back();
    }

    std::vector<Frame> stack_{{ShellQuoting::kBare, 0}};
    bool escape_ = false;
    bool dollar_ = false;     // the last byte was an unescaped '$'
    bool wordStart_ = true;   // the next byte begins a word
};

void ShellQuoteTracker::Feed(char c) {
    const bool afterDollar = dollar_;
    const bool atWordStart = wordStart_;
    dollar_ = false;
    wordStart_ = false;
    if (escape_) {
        escape_ = false;
        return;
    }
    const ShellQuoting kind = stack_.back().kind;
    switch (kind) {
    case ShellQuoting::kSingle:
        if (c == '\'') Pop();
        return;
    case ShellQuoting::kComment:
        if (c == '\n') {
            Pop();
            wordStart_ = true;
        }
        return;
    case ShellQuoting::kDouble:
        if (c == '\\') escape_ = true;
        else if (c == '"') Pop();
        else if (c == '`') Push(ShellQuoting::kBackquote);
        else if (c == '$') dollar_ = true;
        else if (c == '(' && afterDollar) Push(ShellQuoting::kCommand);
        return;
    default:  // bare, and the commands inside $(...) and `...`
        break;
    }
    switch (c) {
    case '\\': escape_ = true; return;
    case '\'': Push(ShellQuoting::kSingle); return;
    case '"': Push(ShellQuoting::kDouble); return;
    case '$': dollar_ = true; return;
    case '`':
        if (kind == ShellQuoting::kBackquote) Pop();
        else Push(ShellQuoting::kBackquote);
        wordStart_ = true;
        return;
    case '(':
        if (afterDollar) Push(ShellQuoting::kCommand);
        else if (kind == ShellQuoting::kCommand) ++stack_.back().parens;
        wordStart_ = true;
        return;
    case ')':
        if (kind == ShellQuoting::kCommand) {
            if (stack_.back().parens > 0) --stack_.back().parens;
            else Pop();
        }
        wordStart_ = true;
        return;
    case '#':
        if (atWordStart) Push(ShellQuoting::kComment);
        return;
    case ' ': case '\t': case '\n': case ';': case '&': case '|': case '<': case '>':
        wordStart_ = true;
        return;
    default: return;
    }
}

// "filepath" -> "VD_FILEPATH".
std::string EnvironmentName(const char* name) {
    std::string variable = "VD_";
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c >= 'a' && c <= 'z') variable += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) variable += c;
        else variable += '_';
    }
    return variable;
}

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
    const auto substitute = [&](LTemplateScanner& scanner, const LTemplateVar& value) {
        // The literal text since the last variable decides the quoting here.
        for (; fed < scanner.Length(); ++fed) quoting.Feed(out[fed]);
        const std::string variable = EnvironmentName(value.name);
        if (quoting.EscapePending()) {
            scanner.AppendValue("\n");
            quoting.Feed('\n');
        }
        scanner.AppendValue(QuotedReference(quoting.Current(), variable).c_str());
        fed = scanner.Length();
        if (environment == nullptr) return;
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
