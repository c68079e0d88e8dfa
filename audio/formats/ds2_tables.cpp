/*
 * Holds the built-in DS2 coding tables and reads the rest from the text table file. LDssLoadTables
 * reads the whole file into memory and hands the text to LDssParseTables. The parser makes one
 * pass: it splits the text into words, switches to a table at each name, and appends the numbers
 * that follow until that table is full. Parser errors name the line, and the loader adds the file
 * path. Values are stored as they are parsed, so after a failure the destination tables may hold
 * part of the data.
 */
#include "audio/formats/ds2_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/file_ops.h"
#include "foundation/standard_folders.h"

namespace {

// Entries are stored as multiples of 1/4096, so G(4096) is 1.0 and G(8192) is 2.0.
constexpr double G(int n) {
    return n / 4096.0;
}

}  // namespace

// 32 pitch gains, rising from G(204) to G(8192).
const double kDssMode0PitchGain[32] = {G(204),  G(462),  G(720),  G(976),  G(1234), G(1492), G(1750), G(2008),
                                       G(2266), G(2522), G(2780), G(3038), G(3296), G(3554), G(3810), G(4068),
                                       G(4326), G(4584), G(4842), G(5100), G(5356), G(5614), G(5872), G(6130),
                                       G(6388), G(6646), G(6902), G(7160), G(7418), G(7676), G(7934), G(8192)};

const double kDssMode0PulseScale[64] = {0,    4,    8,    13,   17,   22,   26,   31,   35,   40,   44,   48,   53,
                                        58,   63,   69,   76,   83,   91,   99,   109,  119,  130,  142,  155,  170,
                                        185,  203,  222,  242,  265,  290,  317,  346,  378,  414,  452,  494,  540,
                                        591,  646,  706,  771,  843,  922,  1007, 1101, 1204, 1316, 1438, 1572, 1719,
                                        1879, 2053, 2244, 2453, 2682, 2931, 3204, 3502, 3828, 4184, 4574, 5000};

const double kDssMode0PulseAmplitude[8] = {-0.95159912109375, -0.679718017578125, -0.4078369140625,  -0.135955810546875,
                                           0.135955810546875, 0.4078369140625,    0.679718017578125, 0.95159912109375};

const double kDssMode6PulseAmplitude[8] = {-0.9217053339, -0.6289977848, -0.3973150756, -0.1408861994,
                                           0.2069586439,  0.4336779178,  0.6529266077,  0.9312494591};

// The resources folder is read into a 260-byte buffer, and kDssTableFileName is appended after a
// slash.
std::string LDssDefaultTablePath() {
    char folder[260] = {};
    LGetResourcesFolder(folder, sizeof folder);
    return std::string(folder) + "/" + kDssTableFileName;
}

bool LDssParseTables(const char* text, size_t length, LDssTables& tables, std::string& error) {
    // One row per table the file must supply: where its values go, how many are needed, whether
    // each must lie strictly between -1 and 1, and how far filling has got.
    struct Table {
        const char* name;
        double* values;
        size_t count;
        bool reflection;
        size_t filled = 0;
        bool seen = false;
    } list[] = {
        {"mode0_reflection", &tables.mode0Reflection[0][0], 14 * 32, true},
        {"mode6_reflection", &tables.mode6Reflection[0][0], 16 * 256, true},
        {"mode6_pitch_gain", tables.mode6PitchGain, 64, false},
        {"mode6_pulse_scale", tables.mode6PulseScale, 64, false},
    };
    // The table that numbers are appended to; null until the first name.
    Table* current = nullptr;
    // Counted from 1 and raised at each line break, including those after comments, since the
    // comment loop stops before the '\n'.
    int line = 1;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    auto incomplete = [](const Table& t) {
        return std::string(t.name) + " has " + std::to_string(t.filled) + " of its " + std::to_string(t.count) +
               " entries";
    };
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char c = *p;
        if (c == '\n') {
            ++line;
            ++p;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
            continue;
        }
        if (c == '#') {
            while (p < end && *p != '\n')
                ++p;
            continue;
        }
        // A word ends at a blank, a line break or '#', so "0.5#x" is read as the number 0.5
        // followed by a comment.
        const char* word = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '#')
            ++p;
        const std::string token(word, static_cast<size_t>(p - word));
        // The first character decides the path: a letter starts a table name, and anything else
        // must be a number. So "-inf" goes to the number path, while "inf" would be an unknown
        // table.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            Table* next = nullptr;
            for (Table& t : list)
                if (token == t.name) next = &t;
            if (!next) return fail("unknown table \"" + token.substr(0, 40) + "\"");
            // Switching tables needs the previous one to be complete. The name is checked before
            // this, so an unknown name reports itself first.
            if (current && current->filled != current->count) return fail(incomplete(*current));
            current = next;
            if (current->seen) return fail(std::string(current->name) + " appears twice");
            current->seen = true;
            continue;
        }
        if (!current) return fail("a number before the first table name");
        double value = 0;
        const char* first = token.c_str();
        // std::from_chars takes no leading '+', so one is skipped. A lone "+" leaves nothing to
        // parse and fails.
        if (*first == '+') ++first;
        // from_chars parses in the C locale whatever the process locale is. The whole token must
        // be consumed and the value must be finite, so "1.5x" and "-inf" are refused.
        const auto [last, ec] = std::from_chars(first, token.c_str() + token.size(), value);
        if (ec != std::errc() || last != token.c_str() + token.size() || !std::isfinite(value))
            return fail("\"" + token.substr(0, 40) + "\" is not a number");
        if (current->filled == current->count)
            return fail(std::string(current->name) + " has more than " + std::to_string(current->count) + " entries");
        // The test is written as !(k > -1 && k < 1) so that the bounds themselves are refused.
        if (current->reflection && !(value > -1.0 && value < 1.0))
            return fail("reflection coefficient " + token.substr(0, 40) + " is not between -1 and 1");
        current->values[current->filled++] = value;
    }
    // The last table's count is checked here, since no later name triggers the check. Then every
    // table must have appeared.
    if (current && current->filled != current->count) return fail(incomplete(*current));
    for (const Table& t : list)
        if (!t.seen) return fail(std::string("the table ") + t.name + " is missing");
    return true;
}

bool LDssLoadTables(const char* path, LDssTables& tables, std::string& error) {
    const int fd = LOpenRegularFileForReading(path);
    if (fd < 0) {
        error = std::string("The DS2 decoding tables \"") + path + "\" cannot be read (" + std::strerror(errno) +
                "). DS2 recordings need this data file, which is not part of this installation.";
        return false;
    }
    std::string text;
    // The whole file is read into memory, up to 4 << 20 bytes (4 MiB). The message covers both a
    // read error and a larger file.
    const bool read = LReadAll(fd, text, 4u << 20);
    ::close(fd);
    if (!read) {
        error = std::string("The DS2 decoding tables \"") + path + "\" cannot be read or are too large.";
        return false;
    }
    std::string why;
    if (!LDssParseTables(text.data(), text.size(), tables, why)) {
        error = std::string("The DS2 decoding tables \"") + path + "\" are damaged: " + why + ".";
        return false;
    }
    return true;
}
