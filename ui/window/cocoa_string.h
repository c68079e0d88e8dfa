// Text going into Qt: the program's C strings become QStrings here.
//
// UTF-8 is tried first. Text that is not valid UTF-8 keeps every character
// before its first bad byte; when not one character comes before it, the
// text is read as Mac OS Roman (the older encoding of the program's files),
// which any byte sequence is. A null text gives an empty string. Never fails.
// Any thread (QString is a value).
#pragma once

#include <QString>

QString LCStringToNSString(const char* text);

// The Mac OS Roman reading of bytes (0x80..0xFF by Apple's table).
QString LMacRomanToString(const char* bytes, int length);
