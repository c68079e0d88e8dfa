// E-mail address checks and the comma-separated recipient list reader, used
// by the SMTP client, the mail deliveries and the e-mail settings page.
// Pure functions; any thread.
#pragma once

#include <cstddef>

// local@domain as the program accepts it: at most 320 bytes; local part 1..64
// of letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~ with inner
// single dots; domain 1..255 of letters, digits, '-' and '.', holding a dot,
// no "..", starting and ending with a letter or digit.
bool LIsValidEmailAddress(const char* text);
// One address, or several separated by commas (blanks allowed around them),
// each valid.
bool LIsValidEmailList(const char* text);

// Walks a recipient list: addresses are separated by commas; an address ends
// at a blank, a tab, a comma or any control character; anything else after
// an address ends the list ("a@b c@d" gives only a@b).
struct LEmailListState {
    const char* position = nullptr;
    char address[260] = {};
};
// False when the list holds no address.
bool LEmailListFirst(LEmailListState& state, const char* list);
bool LEmailListNext(LEmailListState& state);

// True when the text could stand in an SMTP command or a header as an
// address: not empty, no control characters, blanks, '<' or '>'.
bool LIsSafeEnvelopeAddress(const char* text);
