// Splitting a command-line text into arguments, and quoting a value for the
// user's own shell command line.
//
// The splitting rules: arguments are separated by blanks; a backslash before
// a blank makes the blank part of the argument (other backslashes stay as
// they are); a double-quoted part keeps its blanks, and its closing quote
// ends the argument. An empty argument ("") ends the walk.
//
// Pure code; a parser belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/growable_string.h"
#include "foundation/template_expand.h"

class LCommandLineParser {
public:
    // The text must outlive the parser.
    explicit LCommandLineParser(const char* text) noexcept
        : m_cursor(text ? text : "") {}

    // True when one more argument was found; Current() holds it.
    bool Next();

    const char* Current() const noexcept { return m_current.c_str(); }
    const LStringLongTemplate<char>& CurrentString() const noexcept { return m_current; }

private:
    const char* m_cursor;
    LStringLongTemplate<char> m_current;
};

// The number of arguments after the first (the program).
std::size_t LCountCommandLineArgs(const char* text);

// Appends text as one word for /bin/sh: wrapped in single quotes, with every
// single quote inside written as '\''. Values the program substitutes into a
// user's command line go through this, so a name can never become syntax.
void LShellQuoteAppend(LStringLongTemplate<char>& out, const char* text);

// ---- Values in the user's own shell command line ---------------------------

// Expands the %name% variables (the template rules of template_expand.h) of a
// command line the user wrote for /bin/sh, so that no value can ever become
// shell syntax, whatever quoting the variable stands in. The values travel in
// the environment: each used name becomes the variable "VD_" + the name in
// capitals (other characters '_'), one "NAME=value" entry of *environment,
// and %name% becomes a quoted reference to it that fits where it stands:
//   bare (also inside $(...) and `...`)   "${VD_FILEPATH}"
//   inside "..."                          ${VD_FILEPATH}
//   inside '...'                          '"${VD_FILEPATH}"'
// The shell expands a reference into one word and never reads the value as
// code. A backslash just before a variable would escape the reference's first
// character, so it is made a line continuation (it then stands for nothing).
// A command that hands a value on to a second shell as code (sh -c "...")
// gives that shell the value as text; there the command names the variable
// itself ('"$VD_FILEPATH"').
// Result and output as LTemplateExpand (the 260-byte buffer holds the
// command with its references; the values do not count against it).
bool LShellTemplateExpand(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table,
                          std::vector<std::string>* environment, LTemplateStatus* status = nullptr);

// The same command with each value single-quoted in place: a form to show the
// user in a message, never to run.
bool LShellTemplateExpandForDisplay(char (&out)[kLTextBufferSize], const char* templ, const LTemplateVar* table);
