// One row of a CSV file (exported lists), built field by field: every field is
// double-quoted, a double quote inside is doubled and every byte from 1 to 32
// (tabs, line ends) becomes a blank, so a row is always one line. The caller
// ends the row with CR LF. One thread at a time.
#pragma once

#include "foundation/growable_string.h"

class LCsvLine {
public:
    LCsvLine() { m_text.Reserve(260); }

    // Appends one field, after a comma when the row already has text.
    void AddField(const char* field);

    LStringLongTemplate<char>& Text() noexcept { return m_text; }
    const LStringLongTemplate<char>& Text() const noexcept { return m_text; }

private:
    LStringLongTemplate<char> m_text;
};
