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

#include "dictation/dictation_record_file.h"

// A priority (0 to 100) as the person reads it: "Low" below 35, "High"
// above 80, else "Normal".
const char* LDictationPriorityWord(unsigned priority);

// Expands format for a dictation of that header and notes into out (size
// bytes); the result is cut at size - 1 bytes.
void LDictationExpandNameFormat(char* out, size_t size, const char* format, const LDictationHeader& header,
                                const char* notes);

// The same for a dictation (LDictation, dictation_record.h). A template so
// that this file stays below the record, whose new dictations it names.
template <class Dictation>
void LDictationExpandNameFormat(char* out, size_t size, const char* format, const Dictation& dictation) {
    LDictationExpandNameFormat(out, size, format, dictation.header, dictation.notes.c_str());
}
