/*
 * Copies a label without its mnemonic markers: "Sa&ve" becomes "Save" and "&&Save" becomes
 * "&Save".
 */
#include "foundation/mnemonic_text.h"

#include <cstddef>

void LStripMnemonicAmpersands(char* dest, const char* source) {
    constexpr size_t kLimit = 259;
    size_t n = 0;
    for (const char* p = source ? source : ""; *p && n < kLimit; ++p) {
        if (*p == '&') {
            if (p[1] != '&') continue;
            ++p;
        }
        dest[n++] = *p;
    }
    dest[n] = 0;
}
