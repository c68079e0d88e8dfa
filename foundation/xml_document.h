// A small XML document model with a forgiving parser and a writer.
//
// It holds the shared settings file, replies of the hosted dictation server
// and the other XML the program reads or writes. One node type serves
// elements and texts: an element has a name, a text node has none and carries
// its text. A document is an element without a name whose children are the
// top-level nodes; the "?xml" declaration, comments ("!--"), CDATA sections
// ("![CDATA[") and the document type ("!DOCTYPE") are nodes of those names
// with one text child holding their raw contents.
//
// Parsing never stops at the first error: it records the first error ("Ln %d,
// Col %d: ...") and builds what it can, so a caller can use a damaged file as
// far as it was read. Text between elements loses its leading and trailing
// control characters (blanks stay) unless an "xml:space" attribute asks to
// keep them. Attributes are written back in ascending strcmp order of their
// names. Elements nest at most kLXmlMaxDepth deep; deeper input is an error,
// so hostile files cannot exhaust the stack.
//
// A document belongs to one thread; the reader's task context is its only
// link to another thread (the cancel request).
#pragma once

#include <cstdint>

#include "foundation/growable_string.h"
#include "foundation/result.h"
#include "foundation/string_tree.h"

class LTaskContext;
class LXmlElement;

inline constexpr int kLXmlMaxDepth = 512;

// The parse cursor over a NUL-terminated text.
struct LXmlReader {
    const char* text = "";
    char error[260] = {};  // the first error, empty while there is none
    uint64_t position = 0;
    uint32_t line = 1;
    uint32_t column = 1;
    LTaskContext* task = nullptr;  // asked every 512 characters; may be null
    bool stopped = false;          // cancelled, or nested too deep
    int depth = 0;
    uint64_t lastCheck = 0;

    // The next character; NUL is returned without moving. CR, LF, CR LF and
    // LF CR each give one LF and start a new line.
    char GetChar();
    char PeekChar() const { return text[position]; }
    // Keeps the first error only, behind its line and column.
    void SetError(const char* message);
};

class LXmlElement {
public:
    LXmlElement() = default;
    ~LXmlElement();  // frees name, text, attributes and children (not the siblings)
    LXmlElement(const LXmlElement&) = delete;
    LXmlElement& operator=(const LXmlElement&) = delete;

    LXmlElement* next = nullptr;      // next sibling, in document order
    uint8_t preserveSpace = 0;        // text here keeps its control characters
    LStringTree attributes;           // names to values
    LXmlElement* children = nullptr;  // first child
    char* name = nullptr;             // owned; null for a text node
    char* text = nullptr;             // owned; text nodes only

    const char* Name() const { return name; }
    bool IsText() const { return name == nullptr; }
    // The node's own text, else its first child's text, else "".
    const char* GetText() const;
    void SetName(const char* newName);
    void SetText(const char* newText);

    const char* GetAttribute(const char* attributeName, const char* fallback) const;
    void SetAttribute(const char* attributeName, const char* value);

    // New last child: an element of that name, or a text node.
    LXmlElement* AppendElement(const char* elementName);
    LXmlElement* AppendTextNode(const char* content);
    // Frees the children.
    void FreeChildren();

    // First child whose name equals the name by strcmp (a text node's missing
    // name compares as ""), or null.
    LXmlElement* FindChildElement(const char* childName) const;

    // Parses the content up to this element's end tag, or up to the end of
    // the text for a document (an element without a name).
    void ParseContent(LXmlReader& reader);
    // Parses a start tag whose name was read (ending: the character that
    // ended the name) and then its content.
    void ParseElement(const char* tagName, char ending, LXmlReader& reader, uint8_t inheritedPreserveSpace);

    // Appends the node's XML; depth -1 writes without indentation.
    void Write(LStringLongTemplate<char>& out, int depth) const;

    // Deep copy: attributes, preserveSpace, children, name and text.
    void CopyFrom(const LXmlElement& source);
};

// Frees a sibling list: each node with its name, text, attributes and
// children.
void LXmlFreeNodeList(LXmlElement* list);
// Replaces dest's children by a deep copy of source's.
void LXmlCopyChildren(LXmlElement& dest, const LXmlElement& source);
// Appends text with '&', '<', '>' and '"' escaped.
void LXmlEscapeAppend(LStringLongTemplate<char>& out, const char* text);

// Walks the children of an element that carry one name:
//   for (LXmlElementIter it(parent, "Item"); it.current; it.Next()) ...
class LXmlElementIter {
public:
    LXmlElementIter(const LXmlElement& element, const char* childName);
    // Moves to the next sibling with the name; false (current null) at the
    // end or when there was no current node.
    bool Next();

    LXmlElement* current = nullptr;
    const char* name = "";
};

// Loading, parsing and writing whole documents. The root is an element
// without a name; its old children are replaced.
class LXmlDocument {
public:
    // 0 parsed (error holds the first parse error, or is empty), 1 cancelled,
    // 2 failed with the message in error (260 bytes): "File does not exist: %s",
    // "Not enough memory available to load %s", "Cannot open xml file: %s".
    static LResult LoadFile(LXmlElement& root, LTaskContext* task, const char* path, char* error);

    // Parses a text held in memory; true when it had no error. error (260
    // bytes, may be null) receives the first error.
    static bool Parse(const char* text, LXmlElement& root, char* error = nullptr, LTaskContext* task = nullptr);

    // Every top-level node of the root at depth 0, as a file holds them.
    static void Write(const LXmlElement& root, LStringLongTemplate<char>& out);
};
