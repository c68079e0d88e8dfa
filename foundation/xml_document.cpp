/*
 * Parses a lenient XML text into a tree of LXmlElement nodes and writes such trees back out.
 * LXmlReader hands out one character at a time, folds every line break to LF, tracks line and
 * column, and keeps the first error. ParseContent gathers text and children for one element and
 * calls ParseElement for each opening tag; ParseElement reads the attributes and recurses into
 * ParseContent, with a depth counter checked against kLXmlMaxDepth. A node with a name is an
 * element, a node without one holds text, and every name and text is a new[] copy owned by its
 * node.
 */
#include "foundation/xml_document.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/formatter.h"
#include "foundation/memory_figures.h"
#include "foundation/result.h"
#include "foundation/standard_folders.h"
#include "foundation/task_context.h"
#include "foundation/text_file.h"
#include "foundation/unicode.h"

namespace {

// A null input stays null, so a missing name or text stays absent instead of becoming empty.
char* DuplicateText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

bool IsNameEnd(char c) {
    // CR is not in the list because GetChar has already turned it into LF.
    return c == ' ' || c == '\t' || c == '\n' || c == '/' || c == '=' || c == '>';
}

// An empty text counts as blank.
bool IsBlankText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p != '\t' && *p != '\n' && *p != '\r' && *p != ' ') return false;
    }
    return true;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Code points that cannot stand in the text (NUL would cut it short, lone
// surrogates are not characters) become U+FFFD.
void AppendCodePoint(std::string& out, unsigned long cp) {
    // &#0; and &#xD800; both become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    const char32_t text[2] = {static_cast<char32_t>(cp), 0};
    char bytes[8];
    // A code point takes at most 4 bytes plus the terminator, so 8 bytes are enough.
    LUtf32ToUtf8(bytes, text, sizeof bytes);
    out += bytes;
}

// Characters that are not hex digits are skipped, so "1g2" reads as 0x12.
unsigned long ParseHexDigits(const char* text) {
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            continue;
        value = value * 16 + static_cast<unsigned long>(digit);
        // Growth stops once the value passes the Unicode range, so a long digit run cannot
        // overflow, and 0x110000 then becomes U+FFFD.
        if (value > 0x10FFFF) return 0x110000;
    }
    return value;
}

// After an '&': the decoded entity is appended to out.
void ParseEntity(LXmlReader& reader, std::string& out) {
    static const char kMessage[] =
        "Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' with '&amp;' "
        "or add a ';' at the end of the control string.";
    // Names of up to 23 characters fit; if a 24th character comes before ';', that is an error.
    char name[24];
    size_t n = 0;
    for (;;) {
        const char c = reader.PeekChar();
        if (c == ';') {
            reader.GetChar();
            break;
        }
        // The character that breaks the entity stays in the text.
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || n == 23) {
            // Nothing is appended, so the '&' and the name characters already read drop out of the
            // text.
            reader.SetError(kMessage);
            return;
        }
        name[n++] = reader.GetChar();
    }
    name[n] = 0;

    // Names are case-sensitive. An unknown name such as &foo; leaves only '&', and its name and
    // ';' are dropped.
    if (std::strcmp(name, "amp") == 0)
        out += '&';
    else if (std::strcmp(name, "gt") == 0)
        out += '>';
    else if (std::strcmp(name, "lt") == 0)
        out += '<';
    else if (std::strcmp(name, "quot") == 0)
        out += '"';
    else if (std::strcmp(name, "apos") == 0)
        out += '\'';
    else if (name[0] == '#' && name[1] == 'x')
        AppendCodePoint(out, ParseHexDigits(name + 2));
    else if (name[0] == '#') {
        // strtol stops at the first non-digit; "&#;" gives 0, and 0 and negative values both
        // become U+FFFD.
        const long value = std::strtol(name + 1, nullptr, 10);
        AppendCodePoint(out, value < 0 ? 0x110000ul : static_cast<unsigned long>(value));
    } else
        out += '&';
}

// Reads a run of characters up to an unquoted blank, tab, LF, '/', '=' or
// '>' (returned) or the end of the text (NUL returned). A double or single
// quote opens a run in which those are ordinary, and the same quote closes
// it; quotes are not kept. Entities are decoded. keep(text, quoted) takes
// each kept piece and answers true to stop at once; the last character read
// is then returned.
template <class Keep> char ReadRun(LXmlReader& reader, Keep keep) {
    char quote = 0;
    for (;;) {
        const char c = reader.GetChar();
        // The end of the text ends the run even inside an open quote.
        if (c == 0) return c;
        if (quote) {
            if (c == quote) {
                quote = 0;
                continue;
            }
        } else {
            // '?' is not a name end, so in "<?xml" it stays part of the name.
            if (IsNameEnd(c)) return c;
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
        }
        // Each character is a piece of its own, unless '&' starts an entity, whose decoded text
        // replaces it.
        std::string piece(1, c);
        if (c == '&') {
            piece.clear();
            ParseEntity(reader, piece);
        }
        if (keep(piece, quote != 0)) return c;
    }
}

// Reads a tag or attribute name (at most 259 bytes kept) and returns the
// character that ended it. Reading stops early after "!--", "!DOCTYPE" and
// "![CDATA[", whose contents follow without a blank.
char ReadTagName(LXmlReader& reader, char (&buffer)[260]) {
    size_t n = 0;
    // Bytes past 259 are dropped, but reading goes on to the real end of the name, so the
    // character returned is the true one.
    const char c = ReadRun(reader, [&](const std::string& piece, bool) {
        for (size_t i = 0; i < piece.size() && n < 259; ++i)
            buffer[n++] = piece[i];
        // In "<!--note-->" the name stops after "!--", leaving "note-->" for ParseElement to read
        // as content.
        return (n == 3 && std::memcmp(buffer, "!--", 3) == 0) ||
               (n == 8 && (std::memcmp(buffer, "!DOCTYPE", 8) == 0 || std::memcmp(buffer, "![CDATA[", 8) == 0));
    });
    buffer[n] = 0;
    return c;
}

// After '=': one leading blank is skipped; returns the character that ended
// the value. endsUnquoted tells whether the last character kept stood outside
// quotes (the '?' of a declaration's "?>" does, a '?' inside a value does not).
char ReadAttributeValue(LXmlReader& reader, std::string& value, bool& endsUnquoted) {
    if (reader.PeekChar() == ' ') reader.GetChar();
    endsUnquoted = false;
    return ReadRun(reader, [&](const std::string& piece, bool quoted) {
        value += piece;
        // Only the last piece counts. In <?xml version="1.0"?> the value reads as 1.0? and its
        // final '?' stood outside quotes.
        endsUnquoted = !quoted;
        return false;
    });
}

// Strips bytes 1 to 31 from both ends, which covers tab and LF but not the space; a text made only
// of such bytes becomes empty.
void TrimControl(std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && text[begin] >= 1 && text[begin] <= 31)
        ++begin;
    size_t end = text.size();
    while (end > begin && text[end - 1] >= 1 && text[end - 1] <= 31)
        --end;
    text = text.substr(begin, end - begin);
}

// Each unescaped stretch is copied in one Append. Only &, <, > and the double quote are escaped,
// so a single quote passes unchanged.
void AppendXmlEscaped(LStringLongTemplate<char>& out, const char* text, size_t n) {
    size_t plain = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: continue;
        }
        out.Append(std::string_view(text + plain, i - plain));
        out.Append(entity);
        plain = i + 1;
    }
    out.Append(std::string_view(text + plain, n - plain));
}

void AppendTabs(LStringLongTemplate<char>& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out.Append("\t");
}

// Text line by line, each line escaped, each line break (CR, LF, CR LF or
// LF CR) as one LF.
void WriteTextLines(LStringLongTemplate<char>& out, const char* text) {
    const char* p = text;
    for (;;) {
        const char* e = p;
        while (*e && *e != '\r' && *e != '\n')
            ++e;
        AppendXmlEscaped(out, p, static_cast<size_t>(e - p));
        if (!*e) return;
        out.Append("\n");
        e += ((e[0] == '\r' && e[1] == '\n') || (e[0] == '\n' && e[1] == '\r')) ? 2 : 1;
        p = e;
    }
}

void CopyAttributes(LStringTree& dest, const LStringTree& source) {
    for (LStringTree::Iterator it(source); it.Current(); it.Next()) {
        // Keys without a value are not copied.
        if (it.HasValue()) dest.Set(it.Key(), it.Value());
    }
}

LXmlElement* NewElementNode(const char* elementName) {
    auto* node = new LXmlElement;
    node->name = DuplicateText(elementName ? elementName : "");
    return node;
}

LXmlElement* NewTextNode(const char* content, uint8_t preserveSpace) {
    auto* node = new LXmlElement;
    node->text = DuplicateText(content ? content : "");
    node->preserveSpace = preserveSpace;
    return node;
}

// The null link at the end of a sibling list.
LXmlElement** EndLink(LXmlElement** link) {
    while (*link)
        link = &(*link)->next;
    return link;
}

// Links a node at the end of a list whose end link the caller keeps, so a
// run of appends costs one step each instead of a walk of the list.
LXmlElement* LinkAtEnd(LXmlElement**& end, LXmlElement* node) {
    *end = node;
    end = &node->next;
    return node;
}

// Siblings are copied in a loop and children by recursion, so the recursion goes as deep as the
// nesting, not as long as a list.
LXmlElement* CopyNodeList(const LXmlElement* source) {
    LXmlElement* head = nullptr;
    LXmlElement** link = &head;
    for (const LXmlElement* s = source; s; s = s->next) {
        auto* copy = new LXmlElement;
        copy->preserveSpace = s->preserveSpace;
        CopyAttributes(copy->attributes, s->attributes);
        copy->name = DuplicateText(s->name);
        copy->text = DuplicateText(s->text);
        copy->children = CopyNodeList(s->children);
        *link = copy;
        link = &copy->next;
    }
    return head;
}

}  // namespace

// ---- Reader ------------------------------------------------------------------

char LXmlReader::GetChar() {
    // At the terminator the position does not move, so every later call also returns 0.
    const char c = text[position];
    if (c == 0) return 0;
    ++position;
    if (c == '\r' || c == '\n') {
        const char other = c == '\r' ? '\n' : '\r';
        // CR LF and LF CR each count as one break, CR CR as two.
        if (text[position] == other) ++position;
        ++line;
        column = 1;
        return '\n';
    }
    ++column;
    return c;
}

void LXmlReader::SetError(const char* message) {
    // Only the first error is kept, with the line and column where the reader stood when it was
    // set.
    if (error[0]) return;
    LFormatToBuffer(error, "Ln %d, Col %d: %s", line, column, message);
}

// ---- Element -----------------------------------------------------------------

LXmlElement::~LXmlElement() {
    // The children are freed as a list, and each child's destructor frees its own children, so the
    // recursion goes only as deep as the nesting.
    LXmlFreeNodeList(children);
    delete[] name;
    delete[] text;
}

void LXmlFreeNodeList(LXmlElement* list) {
    while (list) {
        // next is read before the node is deleted.
        LXmlElement* following = list->next;
        delete list;
        list = following;
    }
}

const char* LXmlElement::GetText() const {
    if (text) return text;
    // An element whose first child is a text node reads as that text: <a>hi</a> gives "hi".
    if (children && children->text) return children->text;
    return "";
}

void LXmlElement::SetName(const char* newName) {
    // The copy is made before the old name is freed, so an element's own name can be passed in.
    char* copy = DuplicateText(newName);
    delete[] name;
    name = copy;
}

void LXmlElement::SetText(const char* newText) {
    char* copy = DuplicateText(newText);
    delete[] text;
    text = copy;
}

const char* LXmlElement::GetAttribute(const char* attributeName, const char* fallback) const {
    return attributes.Get(attributeName, fallback);
}

void LXmlElement::SetAttribute(const char* attributeName, const char* value) {
    attributes.Set(attributeName, value);
}

LXmlElement* LXmlElement::AppendElement(const char* elementName) {
    // Walks the whole child list each time; ParseContent keeps its own end link instead.
    LXmlElement** end = EndLink(&children);
    return LinkAtEnd(end, NewElementNode(elementName));
}

LXmlElement* LXmlElement::AppendTextNode(const char* content) {
    LXmlElement** end = EndLink(&children);
    // The new text node takes this element's preserveSpace.
    return LinkAtEnd(end, NewTextNode(content, preserveSpace));
}

void LXmlElement::FreeChildren() {
    LXmlFreeNodeList(children);
    children = nullptr;
}

LXmlElement* LXmlElement::FindChildElement(const char* childName) const {
    const char* wanted = childName ? childName : "";
    for (LXmlElement* child = children; child; child = child->next) {
        // A text node's null name compares as "", so an empty or null childName finds the first
        // text node.
        if (std::strcmp(child->name ? child->name : "", wanted) == 0) return child;
    }
    return nullptr;
}

void LXmlElement::ParseContent(LXmlReader& reader) {
    // Any children already present are dropped, so parsing replaces them instead of adding to
    // them.
    FreeChildren();
    // The parser keeps the end of the child list itself: walking the list
    // for every sibling would make a long list cost its length squared.
    LXmlElement** end = &children;
    std::string pending;
    // Turns the text gathered since the last tag into one text node. Outside xml:space, control
    // bytes at its ends are trimmed, and a text that trims away to nothing adds no node.
    auto closeText = [&] {
        if (!preserveSpace) TrimControl(pending);
        if (!pending.empty()) LinkAtEnd(end, NewTextNode(pending.c_str(), preserveSpace));
        pending.clear();
    };

    while (!reader.stopped) {
        // Checks for cancellation about every 512 characters read, counted across all nesting
        // levels because lastCheck lives in the reader.
        if (reader.position - reader.lastCheck >= 512) {
            reader.lastCheck = reader.position;
            if (reader.task && reader.task->IsCancelled()) {
                // stopped makes every enclosing ParseContent end as well.
                reader.stopped = true;
                break;
            }
        }
        const char c = reader.GetChar();
        if (c == '&') {
            ParseEntity(reader, pending);
            continue;
        }
        if (c == 0) {
            // For the root, which has no name, the end of the text is the normal end; inside a
            // named element it means the end tag is missing.
            if (name) {
                char message[260];
                LFormatToBuffer(message,
                                "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
                                "element properly.",
                                name, name);
                reader.SetError(message);
            }
            break;
        }
        if (c != '<') {
            pending += c;
            continue;
        }

        char tag[260];
        const char ending = ReadTagName(reader, tag);
        // A name after '<' opens a child; an empty name means "</" or a '<' with no name.
        if (tag[0]) {
            closeText();
            if (reader.depth >= kLXmlMaxDepth) {
                reader.SetError("Elements are nested more than 512 levels deep.");
                reader.stopped = true;
                break;
            }
            // "<?name?>": the '?' before '>' closes the instruction.
            const size_t n = std::strlen(tag);
            // "<?pi?>" reads as the tag "?pi?" ending at '>', and becomes the element "?pi".
            if (tag[0] == '?' && ending == '>' && n > 1 && tag[n - 1] == '?') tag[n - 1] = 0;
            LXmlElement* child = LinkAtEnd(end, NewElementNode(tag));
            // The child reads its attributes, its content and its end tag before this loop goes
            // on.
            child->ParseElement(tag, ending, reader, preserveSpace);
            continue;
        }
        if (ending == '/') {
            char endName[260];
            // Anything between the end tag's name and '>' is skipped by the loop below.
            char e = ReadTagName(reader, endName);
            char message[260];
            if (!name) {
                LFormatToBuffer(message, "Misplaced </%s> which does not match a <%s>.", endName, endName);
                reader.SetError(message);
            } else if (std::strcmp(endName, name) != 0) {
                LFormatToBuffer(message,
                                "Element <%s> should be terminated with </%s>, was with %s. Check you have "
                                "terminated your element properly.",
                                name, name, endName);
                reader.SetError(message);
            }
            while (e != '>' && e != 0)
                e = reader.GetChar();
            break;
        }
        // Reached when '<' is followed directly by a blank, '=', '>' or the end of the text.
        reader.SetError("Misplaced < without name. Use &lt; instead of < if appropriate.");
        break;
    }
    // Text after the last tag is kept too.
    closeText();
}

void LXmlElement::ParseElement(const char* tagName, char ending, LXmlReader& reader, uint8_t inheritedPreserveSpace) {
    preserveSpace = inheritedPreserveSpace;
    // "!--", "![CDATA[" and any other '!' name keep their whole content as one text node with
    // preserveSpace set.
    if (tagName[0] == '!') {
        const bool comment = std::strcmp(tagName, "!--") == 0;
        const bool cdata = std::strcmp(tagName, "![CDATA[") == 0;
        std::string collected;
        int brackets = 0;
        for (;;) {
            const char c = reader.GetChar();
            if (c == 0) {
                char message[260];
                LFormatToBuffer(message,
                                "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your "
                                "element properly.",
                                tagName, tagName);
                reader.SetError(message);
                break;
            }
            if (comment || cdata) {
                // In "<!-- a -- b -->", a '>' ends the comment only right after "--", so " a -- b
                // " is kept.
                if (c == '>' && EndsWith(collected, comment ? "--" : "]]")) {
                    collected.resize(collected.size() - 2);
                    break;
                }
            } else if (c == '[') {
                // Other declarations count square brackets, so a '>' inside the brackets of
                // <!DOCTYPE x [<!ENTITY y 'z'>]> does not end them.
                ++brackets;
            } else if (c == ']' && brackets > 0) {
                --brackets;
            } else if (c == '>' && brackets == 0) {
                break;
            }
            collected += c;
        }
        LXmlElement* content = AppendTextNode(collected.c_str());
        content->preserveSpace = 1;
        return;
    }

    const bool instruction = tagName[0] == '?';
    bool empty = false;
    char c = ending;
    // Starts from the character that ended the tag name: a blank, '/' or '=' leads to the next
    // attribute, and '>' ends the tag.
    while (c != '>') {
        // A '/' anywhere in the tag, as in <a/> or <a / >, marks the element empty.
        if (c == '/') empty = true;
        if (c == 0) {
            char message[260];
            LFormatToBuffer(message, "Tag <%s> does not have a closing '>'", tagName);
            reader.SetError(message);
            return;
        }
        char attributeName[260];
        c = ReadTagName(reader, attributeName);
        // Folds the blank before '=' so "name = value" reads like "name=value"; ReadAttributeValue
        // skips the blank after it.
        if (c == ' ' && reader.PeekChar() == '=') {
            reader.GetChar();
            c = '=';
        }
        std::string value;
        bool endsUnquoted = false;
        if (c == '=') c = ReadAttributeValue(reader, value, endsUnquoted);
        if (strcasecmp(attributeName, "xml:space") == 0) {
            // Any xml:space attribute, whatever its value and case, turns preserveSpace on and is
            // not stored.
            preserveSpace = 1;
        } else if (attributeName[0]) {
            // The "?" of a declaration's "?>" is no attribute.
            if (instruction && c == '>' && std::strcmp(attributeName, "?") == 0) continue;
            // Only a declaration's own "?>" loses its '?'; a value that ends
            // in '?' keeps it.
            if (instruction && c == '>' && endsUnquoted && !value.empty() && value.back() == '?') value.pop_back();
            // A name without '=' is stored with an empty value.
            attributes.Set(attributeName, value.c_str());
        }
    }
    // Empty tags and instructions have no content, so only elements that have content count toward
    // the depth.
    if (empty || instruction) return;
    ++reader.depth;
    ParseContent(reader);
    --reader.depth;
}

void LXmlElement::Write(LStringLongTemplate<char>& out, int depth) const {
    // A text node is written only when it is not blank; indentation is left to the enclosing
    // element.
    if (!name) {
        const char* content = text ? text : (children && children->text ? children->text : nullptr);
        if (content && !IsBlankText(content)) WriteTextLines(out, content);
        return;
    }

    AppendTabs(out, depth);
    out.Append("<");
    out.Append(name);
    const bool declaration = std::strcmp(name, "?xml") == 0;
    // The declaration writes version first, so it comes right after "<?xml" whatever the order of
    // the attributes.
    if (declaration) {
        const char* version = attributes.Get("version", "");
        if (version[0]) {
            out.Append(" version=\"");
            LXmlEscapeAppend(out, version);
            out.Append("\"");
        }
    }
    for (LStringTree::Iterator it(attributes); it.Current(); it.Next()) {
        if (declaration && std::strcmp(it.Key(), "version") == 0) continue;
        out.Append(" ");
        out.Append(it.Key());
        out.Append("=\"");
        LXmlEscapeAppend(out, it.Value());
        out.Append("\"");
    }

    // Comments, CDATA and other '!' nodes write their text unescaped, as it was read.
    if (name[0] == '!') {
        for (const LXmlElement* child = children; child; child = child->next) {
            if (child->text) out.Append(child->text);
        }
    } else if (name[0] != '?') {
        // With only text children, the children are written inline at depth -1 and no tabs or line
        // breaks are added; with any child element, each child goes on its own indented line.
        bool hasElement = false;
        bool hasText = false;
        for (const LXmlElement* child = children; child; child = child->next) {
            if (child->name)
                hasElement = true;
            else if (!IsBlankText(child->GetText()))
                hasText = true;
        }
        if (hasElement || hasText) {
            out.Append(">");
            if (hasElement && depth >= 0) out.Append("\n");
            for (const LXmlElement* child = children; child; child = child->next)
                child->Write(out, !hasElement || depth < 0 ? -1 : depth + 1);
            if (hasElement) AppendTabs(out, depth);
            out.Append("</");
            out.Append(name);
            out.Append(">\n");
            return;
        }
    }

    // Reached by '!' and '?' nodes and by elements with neither child elements nor text that is
    // not blank; an element a holding only blanks writes <a/>.
    if (name[0] == '!') {
        if (std::strcmp(name, "!--") == 0)
            out.Append("-->");
        else if (strcasecmp(name, "![CDATA[") == 0)
            out.Append("]]>");
        else
            out.Append(">");
    } else if (name[0] == '?') {
        out.Append("?>");
    } else {
        out.Append("/>");
    }
    // Inside inline content (depth -1) no line break follows.
    if (depth >= 0) out.Append("\n");
}

void LXmlElement::CopyFrom(const LXmlElement& source) {
    if (&source == this) return;
    // Copy first: the source may lie below this element.
    LXmlElement* newChildren = CopyNodeList(source.children);
    char* newName = DuplicateText(source.name);
    char* newText = DuplicateText(source.text);
    LStringTree newAttributes;
    CopyAttributes(newAttributes, source.attributes);
    const uint8_t newPreserveSpace = source.preserveSpace;

    FreeChildren();
    children = newChildren;
    delete[] name;
    name = newName;
    delete[] text;
    text = newText;
    // The old attributes are replaced only after everything has been copied.
    attributes = std::move(newAttributes);
    preserveSpace = newPreserveSpace;
}

void LXmlCopyChildren(LXmlElement& dest, const LXmlElement& source) {
    if (&dest == &source) return;
    // Copied before dest's children are freed, since source may lie among them.
    LXmlElement* copy = CopyNodeList(source.children);
    dest.FreeChildren();
    dest.children = copy;
}

void LXmlEscapeAppend(LStringLongTemplate<char>& out, const char* text) {
    if (text) AppendXmlEscaped(out, text, std::strlen(text));
}

// ---- Iterator ----------------------------------------------------------------

LXmlElementIter::LXmlElementIter(const LXmlElement& element, const char* childName)
    : current(element.FindChildElement(childName)),
      name(childName ? childName : "") {}

bool LXmlElementIter::Next() {
    // Moves on from the current match to the next sibling with the same name; at the end current
    // is null and later calls return false.
    if (!current) return false;
    for (current = current->next; current; current = current->next) {
        if (std::strcmp(current->name ? current->name : "", name) == 0) return true;
    }
    return false;
}

// ---- Document ----------------------------------------------------------------

LResult LXmlDocument::LoadFile(LXmlElement& root, LTaskContext* task, const char* path, char* error) {
    // error takes 260 bytes and is cleared first, so it stays empty on success.
    error[0] = 0;
    if (!path || !LFileExists(path)) {
        // Saved before the message is formatted, since formatting may change errno.
        const int err = errno;
        LFormatToBufferN(error, 260, "File does not exist: %s", path);
        return path ? LFail("Cannot open the XML file", path, err) : LFailText("No XML file was named.");
    }
    // A document takes many times its file size in memory; refuse one the
    // process could not hold. An unknown figure (-1) is no reason to refuse.
    struct stat info {};
    const uint64_t size = stat(path, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    const int64_t available = LAvailableMemoryBytes();
    // A 100 MB file is refused unless more than 2000 MB are available.
    if (available >= 0 && 20 * size >= static_cast<uint64_t>(available)) {
        LFormatToBufferN(error, 260, "Not enough memory available to load %s", path);
        return LFailF("Not enough memory available to load %s", path);
    }
    if (task && task->IsCancelled()) return kLCancelled;
    LStringLongTemplate<char> content;
    if (!LLoadTextFileUtf8(path, content)) {
        // The reader has recorded the system's reason.
        LFormatToBufferN(error, 260, "Cannot open xml file: %s", path);
        return kLFailed;
    }
    // Checked again after the file is read, so a cancel during the load stops before parsing.
    if (task && task->IsCancelled()) return kLCancelled;
    LXmlReader reader;
    reader.text = content.c_str();
    reader.task = task;
    root.ParseContent(reader);
    // Parse errors reach the caller only through error; for them the result is still kLDone.
    std::memcpy(error, reader.error, sizeof reader.error);
    // kLCancelled only when parsing stopped and the task reports cancellation; a depth error also
    // sets stopped but gives kLDone.
    return reader.stopped && task && task->IsCancelled() ? kLCancelled : kLDone;
}

bool LXmlDocument::Parse(const char* text, LXmlElement& root, char* error, LTaskContext* task) {
    LXmlReader reader;
    reader.text = text ? text : "";
    reader.task = task;
    root.ParseContent(reader);
    if (error) std::memcpy(error, reader.error, sizeof reader.error);
    // Success means no error message was set, so a parse stopped by cancellation with no error
    // returns true.
    return reader.error[0] == 0;
}

void LXmlDocument::Write(const LXmlElement& root, LStringLongTemplate<char>& out) {
    // The root itself is not written, only its children, each at depth 0.
    for (const LXmlElement* node = root.children; node; node = node->next)
        node->Write(out, 0);
}
