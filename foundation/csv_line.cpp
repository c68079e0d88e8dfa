/*
 * Appends one quoted field to the row, after a comma when the row already has text.
 */
#include "foundation/csv_line.h"

void LCsvLine::AddField(const char* field) {
    if (!m_text.IsEmpty()) m_text.AppendChar(',');
    m_text.AppendChar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(field ? field : ""); *p; ++p) {
        // Bytes compare unsigned, so UTF-8 bytes above 127 pass through unchanged; a"b becomes
        // "a""b".
        if (*p <= 32) {
            m_text.AppendChar(' ');
        } else if (*p == '"') {
            m_text.AppendChar('"');
            m_text.AppendChar('"');
        } else {
            m_text.AppendChar(static_cast<char>(*p));
        }
    }
    m_text.AppendChar('"');
    m_text.Terminate();
}
