#include "foundation/command_line.h"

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
