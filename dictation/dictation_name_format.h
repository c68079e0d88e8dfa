// Names of new dictations from the user's name format (the setting
// "Settings"/"DictationNameFormat"): literal text with tokens between two
// percent signs, such as "%YYYY%-%MM%-%DD% %HH%-%MIN%-%SS%".
//
// Tokens: userid, username, usercompany, filenumber, filename, filepriority
// ("Low" below 35, "High" above 80, else "Normal"), fileprioritypercent,
// YYYY, MM, DD, HH, MIN, SS (the created time in local time); any other name
// is looked up as a top-level element of the notes read as XML, "[unknown]"
// when there is none.
//
// Pure apart from settings reads; any thread.
#pragma once

#include <cstddef>

class LDictation;

// Expands format for the dictation into out (size bytes); the result is cut
// at size - 1 bytes.
void LDictationExpandNameFormat(char* out, size_t size, const char* format, const LDictation& dictation);
