// Plain text (notes, messages) to HTML: entities for & < > ' " and tags for
// line breaks. One line break (CR, LF, CR LF or LF CR) becomes "<br>", an empty
// line between paragraphs "<p>", each further empty line one more "<br>" before
// the "<p>"; breaks at the end of the text still give their tag.
//
// Used by the formatter's "%H" conversion and by the main window. Pure
// functions; any thread.
#pragma once

#include "foundation/growable_string.h"

struct LBoundedText;

// Appends the HTML form of text to out without a terminator (the caller
// terminates, as after AppendChar). A null text appends nothing.
void LHtmlEscapeAppend(LStringLongTemplate<char>& out, const char* text);

// The same into a bounded output; what does not fit is dropped.
void LHtmlEscapeBounded(LBoundedText& out, const char* text);
