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

#include "foundation/growable_string.h"

class LCommandLineParser {
public:
    // The text must outlive the parser.
    explicit LCommandLineParser(const char* text) noexcept : cursor_(text ? text : "") {}

    // True when one more argument was found; Current() holds it.
    bool Next();

    const char* Current() const noexcept { return current_.c_str(); }
    const LStringLongTemplate<char>& CurrentString() const noexcept { return current_; }

private:
    const char* cursor_;
    LStringLongTemplate<char> current_;
};

// The number of arguments after the first (the program).
std::size_t LCountCommandLineArgs(const char* text);

// Appends text as one word for /bin/sh: wrapped in single quotes, with every
// single quote inside written as '\''. Values the program substitutes into a
// user's command line go through this, so a name can never become syntax.
void LShellQuoteAppend(LStringLongTemplate<char>& out, const char* text);
