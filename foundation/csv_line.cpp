#include "foundation/csv_line.h"

void LCsvLine::AddField(const char* field) {
    if (!text_.IsEmpty()) text_.AppendChar(',');
    text_.AppendChar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(field ? field : ""); *p; ++p) {
        if (*p <= 32) {
            text_.AppendChar(' ');
        } else if (*p == '"') {
            text_.AppendChar('"');
            text_.AppendChar('"');
        } else {
            text_.AppendChar(static_cast<char>(*p));
        }
    }
    text_.AppendChar('"');
    text_.Terminate();
}
