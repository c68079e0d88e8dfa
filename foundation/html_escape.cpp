#include "foundation/html_escape.h"

#include <cstdint>

#include "foundation/bounded_text.h"

namespace {

// Walks the text once, handing each piece of output to put(bytes, n).
template <class Put> void EscapeHtml(const char* text, Put&& put) {
    if (text == nullptr) return;
    bool breakPending = false;
    bool paragraphPending = false;
    char runChar = 0;  // the CR or LF that started the current run of breaks
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            if (!breakPending) {
                breakPending = true;
                paragraphPending = false;
                runChar = c;
            } else if (c == runChar) {
                if (!paragraphPending)
                    paragraphPending = true;
                else
                    put("<br>", 4);
            }
            // The other break character while one is pending is the second
            // half of CR LF or LF CR.
            continue;
        }
        if (paragraphPending) {
            put("<p>", 3);
            paragraphPending = false;
            breakPending = false;
        } else if (breakPending) {
            put("<br>", 4);
            breakPending = false;
        }
        switch (c) {
        case 0: return;
        case '&': put("&amp;", 5); break;
        case '<': put("&lt;", 4); break;
        case '>': put("&gt;", 4); break;
        case '\'': put("&#39;", 5); break;
        case '"': put("&quot;", 6); break;
        default: put(p, 1); break;
        }
    }
}

}  // namespace

void LHtmlEscapeAppend(LStringLongTemplate<char>& out, const char* text) {
    EscapeHtml(text, [&](const char* bytes, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            out.AppendChar(bytes[i]);
    });
}

void LHtmlEscapeBounded(LBoundedText& out, const char* text) {
    EscapeHtml(text, [&](const char* bytes, std::uint64_t n) { out.Put(bytes, n); });
}
