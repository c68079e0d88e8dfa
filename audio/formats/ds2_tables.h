// The coding tables of the DS2 dictation decoder (ds2_decoder.h).
//
// The mode-0 pitch gain, pulse scale and pulse amplitude tables and the
// mode-6 pulse amplitude table are built in. The reflection-coefficient
// tables of both modes and the mode-6 pitch gain and pulse scale tables are
// data of the recording format that the program does not ship: they are read
// from the text file "ds2_tables.txt" in the program's resources folder.
// Without that file, DS2 files do not open (with a message saying so) rather
// than decode to wrong audio.
//
// The table file is UTF-8/ASCII text. '#' starts a comment that runs to the
// end of the line. The rest is words separated by blanks and line breaks: a
// word beginning with a letter names a table, and the numbers after it (in
// C-locale decimal notation, e.g. -0.9965 or 4970.295721) are its entries, row
// after row. Each of the four tables must appear exactly once with exactly
// its number of entries:
//     mode0_reflection   14 rows x 32 entries  (448 numbers; -1 < k < 1)
//     mode6_reflection   16 rows x 256 entries (4096 numbers; -1 < k < 1)
//     mode6_pitch_gain   64 numbers
//     mode6_pulse_scale  64 numbers
//
// Pure data and a loader; any thread.
#pragma once

#include <string>

inline constexpr char kDssTableFileName[] = "ds2_tables.txt";

extern const double kDssMode0PitchGain[32];
extern const double kDssMode0PulseScale[64];
extern const double kDssMode0PulseAmplitude[8];
extern const double kDssMode6PulseAmplitude[8];

struct LDssTables {
    double mode0Reflection[14][32];
    double mode6Reflection[16][256];
    double mode6PitchGain[64];
    double mode6PulseScale[64];
};

// The table file's place: the resources folder joined with kDssTableFileName.
std::string LDssDefaultTablePath();

// Reads the table file. False with a message naming the file (and the line
// where it went wrong) when it is missing or malformed.
bool LDssLoadTables(const char* path, LDssTables& tables, std::string& error);

// Parses the text of a table file; error names the line. Used by the loader
// and the fuzz target.
bool LDssParseTables(const char* text, size_t length, LDssTables& tables, std::string& error);
