/*
 * Turns the program's key values into xkbcommon keysyms and portal trigger text. A key value with
 * a Mac virtual key code in its top byte is looked up in the keypad table first. Otherwise, the Qt
 * key for that code decides: function keys, the special-key table, or a Latin-1 character. A value
 * without a code has its low 16 bits converted as a character by xkbcommon. TriggerOfKeyValue
 * lower-cases the keysym, takes its name and puts the modifier names in front.
 */
#include "platform/hotkeys/key_syms.h"

#include <Qt>

#include <xkbcommon/xkbcommon.h>

#include "platform/windowing/mac_keys.h"

namespace vd::hotkeys {
namespace {

struct QtKeySym {
    int qtKey;
    std::uint32_t sym;
};

// Keys without a character, by the Qt key their Mac code stands for.
constexpr QtKeySym kSpecialKeys[] = {
    {Qt::Key_Return, XKB_KEY_Return},
    {Qt::Key_Enter, XKB_KEY_KP_Enter},
    {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backtab, XKB_KEY_Tab},
    {Qt::Key_Space, XKB_KEY_space},
    {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Escape, XKB_KEY_Escape},
    {Qt::Key_Delete, XKB_KEY_Delete},
    // The Mac Help key sits where PC keyboards have Insert.
    {Qt::Key_Help, XKB_KEY_Insert},
    {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_PageUp, XKB_KEY_Prior},
    {Qt::Key_End, XKB_KEY_End},
    {Qt::Key_PageDown, XKB_KEY_Next},
    {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},
    {Qt::Key_Up, XKB_KEY_Up},
    {Qt::Key_VolumeUp, XKB_KEY_XF86AudioRaiseVolume},
    {Qt::Key_VolumeDown, XKB_KEY_XF86AudioLowerVolume},
    {Qt::Key_VolumeMute, XKB_KEY_XF86AudioMute},
};

struct MacKeySym {
    std::uint8_t code;
    std::uint32_t sym;
};

// The numeric keypad: its Mac codes type digits and signs of their own.
constexpr MacKeySym kKeypadKeys[] = {
    {0x41, XKB_KEY_KP_Decimal}, {0x43, XKB_KEY_KP_Multiply}, {0x45, XKB_KEY_KP_Add},      {0x47, XKB_KEY_Num_Lock},
    {0x4B, XKB_KEY_KP_Divide},  {0x4C, XKB_KEY_KP_Enter},    {0x4E, XKB_KEY_KP_Subtract}, {0x51, XKB_KEY_KP_Equal},
    {0x52, XKB_KEY_KP_0},       {0x53, XKB_KEY_KP_1},        {0x54, XKB_KEY_KP_2},        {0x55, XKB_KEY_KP_3},
    {0x56, XKB_KEY_KP_4},       {0x57, XKB_KEY_KP_5},        {0x58, XKB_KEY_KP_6},        {0x59, XKB_KEY_KP_7},
    {0x5B, XKB_KEY_KP_8},       {0x5C, XKB_KEY_KP_9},
};

// The first match wins, in this order: keypad table, F-key range, special keys, Latin-1 range.
// Anything else gives NoSymbol.
std::uint32_t KeySymOfMacCode(std::uint8_t code) {
    for (const MacKeySym& entry : kKeypadKeys)
        if (entry.code == code) return entry.sym;
    const int qtKey = windowing::QtKeyForMacVirtualKey(code);
    // F keys are contiguous in both numberings, so the offset carries over: Qt::Key_F5 gives
    // XKB_KEY_F1 + 4, which is F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return XKB_KEY_F1 + static_cast<std::uint32_t>(qtKey - Qt::Key_F1);
    for (const QtKeySym& entry : kSpecialKeys)
        if (entry.qtKey == qtKey) return entry.sym;
    // Printable keys: Qt's Latin-1 key values are the keysyms.
    if (qtKey >= 0x20 && qtKey < 0x100) return static_cast<std::uint32_t>(qtKey);
    return XKB_KEY_NoSymbol;
}

}  // namespace

std::uint32_t KeySymOfKeyValue(std::uint32_t keyValue) {
    // A nonzero top byte means a key without a character, and the modifier bits are ignored either
    // way. Example: 0x20052 (Shift+R) has top byte 0 and character 0x52, which maps to the keysym
    // for R.
    const std::uint8_t code = static_cast<std::uint8_t>(keyValue >> 24);
    if (code != 0) return KeySymOfMacCode(code);
    const std::uint32_t character = keyValue & 0xFFFF;
    if (character == 0) return XKB_KEY_NoSymbol;
    return xkb_utf32_to_keysym(character);
}

std::string TriggerOfKeyValue(std::uint32_t keyValue) {
    // Lower-casing makes letter triggers lower case, so R becomes r, while Shift stays a modifier
    // of its own.
    const xkb_keysym_t sym = xkb_keysym_to_lower(KeySymOfKeyValue(keyValue));
    if (sym == XKB_KEY_NoSymbol) return {};
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0) return {};
    std::string trigger;
    // Modifiers are appended in a fixed order, so 0x30052 (Command+Shift+R) gives "CTRL+SHIFT+r".
    if (keyValue & kKeyCommandBit) trigger += "CTRL+";
    if (keyValue & kKeyOptionBit) trigger += "ALT+";
    if (keyValue & kKeyShiftBit) trigger += "SHIFT+";
    if (keyValue & kKeyControlBit) trigger += "LOGO+";
    return trigger + name;
}

}  // namespace vd::hotkeys
