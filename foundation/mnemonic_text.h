// Labels from the portable layer mark their keyboard mnemonic with '&'
// ("&Send"); menus and buttons show them without it, and "&&" stands for a
// literal '&'.
//
// Pure; any thread.
#pragma once

// Copies source into dest (260 bytes, cut at 259 and terminated) dropping
// every single '&' and writing "&&" as "&".
void LStripMnemonicAmpersands(char* dest, const char* source);
