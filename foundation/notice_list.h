// The notices the About box shows: acknowledgements of the components of
// other projects the program can use. Each notice is two texts the list does
// not own (string literals); the newest notice comes first.
//
// Registered at start-up on the main thread; read by the About box.
#pragma once

#include "foundation/growable_string.h"

void LRegisterNotice(const char* first, const char* second);
// Every non-empty first text into first and every non-empty second text into
// second, newest first, separated by a line of "=" between blank lines.
void LGetRegisteredNotices(LStringLongTemplate<char>& first, LStringLongTemplate<char>& second);
// Forgets every notice (tests).
void LClearRegisteredNoticesForTesting();
