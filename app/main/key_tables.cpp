/*
 * Builds the play dialog's and the FTP explorer's shortcut tables by copying local row lists into
 * file-scope arrays, which the two accessors hand out as pointers; LInitKeyTables must run before
 * those pointers are read.
 */
#include "app/main/key_tables.h"

namespace {

// Virtual key codes of the keys named by position.
constexpr std::uint16_t kLeftArrow = 0x7B;
constexpr std::uint16_t kRightArrow = 0x7C;
constexpr std::uint16_t kHome = 0x73;
constexpr std::uint16_t kEnd = 0x77;
constexpr std::uint16_t kF2 = 0x78;

// The play table holds one extra slot for the all-zero row that ends it; the FTP table has no such
// row.
LKeyToCommandMap g_playDialogKeys[kLPlayDialogKeyCount + 1];
LKeyToCommandMap g_ftpExplorerKeys[kLFtpExplorerKeyCount];

// Character('W', kKeyCommand) gives kKeyCommand | 0x57.
constexpr std::uint32_t Character(char c, std::uint32_t modifiers = 0) {
    return modifiers | static_cast<std::uint32_t>(c);
}

}  // namespace

void LInitKeyTables() {
    const LKeyToCommandMap play[] = {
        {{Character(' ')}, 124},
        {{kKeyEscape}, 122},
        {{LKeyWordForCode(kVirtualKeyReturn)}, 122},
        {{Character('W', kKeyCommand)}, 122},
        {{LKeyWordForCode(kLeftArrow)}, 112},
        {{LKeyWordForCode(kRightArrow)}, 113},
        {{LKeyWordForCode(kHome)}, 111},
        {{LKeyWordForCode(kEnd)}, 114},
        {{0}, 0},
    };
    // Adding or removing a row without changing kLPlayDialogKeyCount stops the build here.
    static_assert(sizeof play / sizeof play[0] == kLPlayDialogKeyCount + 1);
    for (std::size_t i = 0; i < kLPlayDialogKeyCount + 1; ++i)
        g_playDialogKeys[i] = play[i];

    const LKeyToCommandMap ftp[] = {
        {{Character('N', kKeyCommand)}, 1003}, {{Character('U', kKeyCommand)}, 106},  {{LKeyWordForCode(kF2)}, 1004},
        {{kKeyCommandDelete}, 1005},           {{Character('R', kKeyCommand)}, 1009},
    };
    // The FTP list must match kLFtpExplorerKeyCount exactly.
    static_assert(sizeof ftp / sizeof ftp[0] == kLFtpExplorerKeyCount);
    for (std::size_t i = 0; i < kLFtpExplorerKeyCount; ++i)
        g_ftpExplorerKeys[i] = ftp[i];
}

const LKeyToCommandMap* LPlayDialogKeys() {
    return g_playDialogKeys;
}

const LKeyToCommandMap* LFtpExplorerKeys() {
    return g_ftpExplorerKeys;
}
