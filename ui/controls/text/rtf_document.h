// The small RTF the edit view reads and writes: paragraphs (alignment,
// first-line indent, space before and after) of runs of text with bold,
// italic, underline, strike-through, size, font family, text colour and
// background colour. Qt has no RTF of its own; the edit view turns a
// document into its text storage and back (edit_view.cpp).
//
// The reader takes RTF 1.x as word processors write it: the font and colour
// tables, \'hh in the Windows-1252 code page, \uN with its \ucN fallback
// count, and ignores control words it does not know and destinations marked
// \*. Content it cannot show faithfully (tables, pictures, embedded objects)
// is refused as a whole with a message rather than shown mangled, so the
// caller keeps what it had. Nesting and size are bounded; nothing throws.
//
// No Qt: text is UTF-8, so the reader can be fuzzed without a display.
// Any thread (plain values).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

struct LRtfColor {
    bool set = false;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const LRtfColor&) const = default;
};

struct LRtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 24;  // \fs: font size in half points
    std::string family;   // "" for the reader's default font
    LRtfColor color;      // unset: the default text colour
    LRtfColor background;
    bool operator==(const LRtfCharFormat&) const = default;
};

struct LRtfRun {
    std::string text;  // UTF-8; a line break inside a paragraph is U+2028, a tab '\t'
    LRtfCharFormat format;
};

struct LRtfParagraph {
    int alignment = 0;  // 0 left, 1 centre, 2 right, 3 justified
    int firstIndentTwips = 0;
    int spaceBeforeTwips = 0;
    int spaceAfterTwips = 0;
    std::vector<LRtfRun> runs;
};

// The paragraphs of a document in order; its text is their texts joined by
// line breaks (a document that ends with \par ends with an empty paragraph).
struct LRtfDocument {
    std::vector<LRtfParagraph> paragraphs;
};

// The largest RTF accepted (bytes) and the deepest group nesting.
inline constexpr std::size_t kLRtfMaximumSize = 64u * 1024 * 1024;
inline constexpr int kLRtfMaximumDepth = 200;

// Reads bytes into document (replaced). kLFailed with a message naming the
// byte offset for text that is not RTF, unbalanced groups, too deep
// nesting, or content this reader refuses (tables, pictures, objects);
// document is then left empty.
LResult LRtfRead(std::string_view bytes, LRtfDocument& document);

// The document as RTF (ASCII; other characters as \uN).
std::string LRtfWrite(const LRtfDocument& document);
