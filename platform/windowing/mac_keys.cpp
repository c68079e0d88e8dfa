/*
 * Maps Qt key events to the Mac virtual key codes and modifier flags the program works in, and
 * maps codes back to Qt keys. Two lookup tables pair Qt keys with codes, one for the main keyboard
 * and one for the numeric keypad. MacVirtualKeyCode and QtKeyForMacVirtualKey scan them linearly,
 * trying the keypad table first for keypad events. MacKeyEventFromQt combines the code, the
 * translated modifier flags and, for simple keys, the character the key types without modifiers.
 */
#include "platform/windowing/mac_keys.h"

#include <QKeyEvent>

namespace vd::windowing {
namespace {

// One Qt key and its Mac code; several keys may share a code, and each lookup takes the first
// entry that matches.
struct KeyCode {
    int key;
    std::uint16_t code;
};

// Letters, digits and punctuation by their place on the ANSI keyboard.
constexpr KeyCode kMainKeys[] = {
    {Qt::Key_A, 0x00},
    {Qt::Key_S, 0x01},
    {Qt::Key_D, 0x02},
    {Qt::Key_F, 0x03},
    {Qt::Key_H, 0x04},
    {Qt::Key_G, 0x05},
    {Qt::Key_Z, 0x06},
    {Qt::Key_X, 0x07},
    {Qt::Key_C, 0x08},
    {Qt::Key_V, 0x09},
    {Qt::Key_B, 0x0B},
    {Qt::Key_Q, 0x0C},
    {Qt::Key_W, 0x0D},
    {Qt::Key_E, 0x0E},
    {Qt::Key_R, 0x0F},
    {Qt::Key_Y, 0x10},
    {Qt::Key_T, 0x11},
    {Qt::Key_1, 0x12},
    {Qt::Key_2, 0x13},
    {Qt::Key_3, 0x14},
    {Qt::Key_4, 0x15},
    {Qt::Key_6, 0x16},
    {Qt::Key_5, 0x17},
    {Qt::Key_Equal, 0x18},
    {Qt::Key_9, 0x19},
    {Qt::Key_7, 0x1A},
    {Qt::Key_Minus, 0x1B},
    {Qt::Key_8, 0x1C},
    {Qt::Key_0, 0x1D},
    {Qt::Key_BracketRight, 0x1E},
    {Qt::Key_O, 0x1F},
    {Qt::Key_U, 0x20},
    {Qt::Key_BracketLeft, 0x21},
    {Qt::Key_I, 0x22},
    {Qt::Key_P, 0x23},
    {Qt::Key_Return, 0x24},
    {Qt::Key_L, 0x25},
    {Qt::Key_J, 0x26},
    {Qt::Key_Apostrophe, 0x27},
    {Qt::Key_K, 0x28},
    {Qt::Key_Semicolon, 0x29},
    {Qt::Key_Backslash, 0x2A},
    {Qt::Key_Comma, 0x2B},
    {Qt::Key_Slash, 0x2C},
    {Qt::Key_N, 0x2D},
    {Qt::Key_M, 0x2E},
    {Qt::Key_Period, 0x2F},
    {Qt::Key_Tab, 0x30},
    {Qt::Key_Backtab, 0x30},
    {Qt::Key_Space, 0x31},
    {Qt::Key_QuoteLeft, 0x32},
    {Qt::Key_Backspace, 0x33},
    {Qt::Key_Escape, 0x35},
    // Shifted punctuation keeps the code of its key.
    {Qt::Key_Exclam, 0x12},
    {Qt::Key_At, 0x13},
    {Qt::Key_NumberSign, 0x14},
    {Qt::Key_Dollar, 0x15},
    {Qt::Key_AsciiCircum, 0x16},
    {Qt::Key_Percent, 0x17},
    {Qt::Key_Plus, 0x18},
    {Qt::Key_ParenLeft, 0x19},
    {Qt::Key_Ampersand, 0x1A},
    {Qt::Key_Underscore, 0x1B},
    {Qt::Key_Asterisk, 0x1C},
    {Qt::Key_ParenRight, 0x1D},
    {Qt::Key_BraceRight, 0x1E},
    {Qt::Key_BraceLeft, 0x21},
    {Qt::Key_QuoteDbl, 0x27},
    {Qt::Key_Colon, 0x29},
    {Qt::Key_Bar, 0x2A},
    {Qt::Key_Less, 0x2B},
    {Qt::Key_Question, 0x2C},
    {Qt::Key_Greater, 0x2F},
    {Qt::Key_AsciiTilde, 0x32},
    // Keys without a character.
    {Qt::Key_Enter, 0x4C},
    {Qt::Key_Delete, 0x75},
    {Qt::Key_Help, 0x72},
    {Qt::Key_Home, 0x73},
    {Qt::Key_PageUp, 0x74},
    {Qt::Key_End, 0x77},
    {Qt::Key_PageDown, 0x79},
    {Qt::Key_Left, 0x7B},
    {Qt::Key_Right, 0x7C},
    {Qt::Key_Down, 0x7D},
    {Qt::Key_Up, 0x7E},
    {Qt::Key_Control, 0x37},
    {Qt::Key_Shift, 0x38},
    {Qt::Key_CapsLock, 0x39},
    {Qt::Key_Alt, 0x3A},
    {Qt::Key_Meta, 0x3B},
    {Qt::Key_VolumeUp, 0x48},
    {Qt::Key_VolumeDown, 0x49},
    {Qt::Key_VolumeMute, 0x4A},
    {Qt::Key_F1, 0x7A},
    {Qt::Key_F2, 0x78},
    {Qt::Key_F3, 0x63},
    {Qt::Key_F4, 0x76},
    {Qt::Key_F5, 0x60},
    {Qt::Key_F6, 0x61},
    {Qt::Key_F7, 0x62},
    {Qt::Key_F8, 0x64},
    {Qt::Key_F9, 0x65},
    {Qt::Key_F10, 0x6D},
    {Qt::Key_F11, 0x67},
    {Qt::Key_F12, 0x6F},
    {Qt::Key_F13, 0x69},
    {Qt::Key_F14, 0x6B},
    {Qt::Key_F15, 0x71},
    {Qt::Key_F16, 0x6A},
    {Qt::Key_F17, 0x40},
    {Qt::Key_F18, 0x4F},
    {Qt::Key_F19, 0x50},
    {Qt::Key_F20, 0x5A},
};

// The numeric keypad has codes of its own.
constexpr KeyCode kKeypadKeys[] = {
    {Qt::Key_Period, 0x41}, {Qt::Key_Comma, 0x41}, {Qt::Key_Asterisk, 0x43}, {Qt::Key_Plus, 0x45},
    {Qt::Key_Clear, 0x47},  {Qt::Key_Slash, 0x4B}, {Qt::Key_Enter, 0x4C},    {Qt::Key_Return, 0x4C},
    {Qt::Key_Minus, 0x4E},  {Qt::Key_Equal, 0x51}, {Qt::Key_0, 0x52},        {Qt::Key_1, 0x53},
    {Qt::Key_2, 0x54},      {Qt::Key_3, 0x55},     {Qt::Key_4, 0x56},        {Qt::Key_5, 0x57},
    {Qt::Key_6, 0x58},      {Qt::Key_7, 0x59},     {Qt::Key_8, 0x5B},        {Qt::Key_9, 0x5C},
};

// Linear scan in table order; kMacKeyUnknown when the key is absent.
template <std::size_t N> std::uint16_t Find(const KeyCode (&table)[N], int key) {
    for (const KeyCode& entry : table)
        if (entry.key == key) return entry.code;
    return kMacKeyUnknown;
}

}  // namespace

// A keypad key missing from the keypad table, such as Home, is looked up in the main table
// instead.
std::uint16_t MacVirtualKeyCode(int key, bool keypad) {
    if (keypad) {
        std::uint16_t code = Find(kKeypadKeys, key);
        if (code != kMacKeyUnknown) return code;
    }
    return Find(kMainKeys, key);
}

// Returns the first entry with the code, so a shared code comes back as the earlier key: 0x12
// gives Key_1 rather than Key_Exclam, 0x30 gives Key_Tab, keypad 0x41 gives Key_Period and keypad
// 0x4C gives Key_Enter.
int QtKeyForMacVirtualKey(std::uint16_t code, bool keypad) {
    if (keypad)
        for (const KeyCode& entry : kKeypadKeys)
            if (entry.code == code) return entry.key;
    for (const KeyCode& entry : kMainKeys)
        if (entry.code == code) return entry.key;
    return Qt::Key_unknown;
}

// Qt's Control modifier becomes the Command flag, Meta becomes the Control flag and Alt becomes
// Option.
std::uint32_t MacModifierFlags(unsigned modifiers) {
    std::uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kMacShiftFlag;
    if (modifiers & Qt::ControlModifier) flags |= kMacCommandFlag;
    if (modifiers & Qt::MetaModifier) flags |= kMacControlFlag;
    if (modifiers & Qt::AltModifier) flags |= kMacOptionFlag;
    if (modifiers & Qt::KeypadModifier) flags |= kMacNumericPadFlag;
    return flags;
}

LMacKeyEvent MacKeyEventFromQt(const QKeyEvent& event) {
    LMacKeyEvent out;
    // The keypad modifier both selects the keypad table and, through MacModifierFlags, sets the
    // numeric-pad flag.
    bool keypad = event.modifiers() & Qt::KeypadModifier;
    out.keyCode = MacVirtualKeyCode(event.key(), keypad);
    out.modifierFlags = MacModifierFlags(static_cast<unsigned>(event.modifiers()));
    // Every function key up to F35 gets the function flag, though only F1 to F20 have codes in the
    // table.
    if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F35) out.modifierFlags |= kMacFunctionFlag;
    int key = event.key();
    // Qt names letters by their upper-case code, so case comes from Shift alone: Key_G gives g,
    // and Key_G with Shift gives G.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        out.charactersIgnoringModifiers =
            static_cast<char32_t>(key - Qt::Key_A + ((event.modifiers() & Qt::ShiftModifier) ? 'A' : 'a'));
    else if (key >= 0x20 && key < 0x7F)
        out.charactersIgnoringModifiers = static_cast<char32_t>(key);
    else if (key == Qt::Key_Escape)
        out.charactersIgnoringModifiers = 0x1B;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        out.charactersIgnoringModifiers = '\r';
    else if (key == Qt::Key_Tab)
        out.charactersIgnoringModifiers = '\t';
    return out;
}

}  // namespace vd::windowing
