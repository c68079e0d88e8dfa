// Small numbers for pasteboard type names: drag and drop, the pasteboard and
// the custom-drawn controls name a type once and then carry its number.
//
// Numbers count from 1 in order of first registration and never change
// while the program runs; 0 names nothing. Any thread.
#pragma once

#include <cstdint>
#include <string>

// The number of the name (exact, case-sensitive match); a new name gets the
// next number.
uint32_t LRegisterPasteboardTypeName(const char* name);
// The name of the number; "" for 0 or a number nobody carries.
std::string LGetPasteboardTypeName(uint32_t id);
// Forgets every name and restarts the numbers at 1 (start-up, tests).
void LResetPasteboardTypeNames();
