// Keyboard layouts through xkbcommon: which character a key (by its Mac
// virtual key code, the program's key code) types in a layout, and which key
// types a character.
//
// A layout is compiled from the system's XKB data (the xkb-data package) by
// name ("us", "de", ...; model pc105). The current layout is the one named
// by SetCurrentKeyboardLayout, else the X server's (its _XKB_RULES_NAMES
// root-window property, which setxkbmap and the desktops set), else
// xkbcommon's own default (the XKB_DEFAULT_LAYOUT environment variable, else
// "us"); each change bumps a generation number so callers holding a layout
// know to look again.
//
// Main thread for the current layout; a KeyboardLayout object itself is
// immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vd::windowing {

// The shift levels a character search walks, in this order.
enum class KeyLevel { kPlain, kShift, kAltGr, kShiftAltGr };

struct KeyForCharacter {
    std::uint16_t keyCode;  // Mac virtual key code
    KeyLevel level;
};

class KeyboardLayout {
public:
    // Null when xkbcommon cannot compile the layout.
    static std::unique_ptr<KeyboardLayout> Load(const char* name, const char* variant = nullptr);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    const std::string& Name() const { return m_name; }
    // The character the key types with Shift, Caps Lock and AltGr (Option)
    // as given; 0 for a key the layout gives no character or a code the
    // program does not know.
    char32_t Translate(std::uint16_t keyCode, bool shift, bool capsLock, bool altGr = false) const;
    // The first key that types the character: every key in code order
    // without modifiers, then with Shift, AltGr, Shift and AltGr. false when
    // none does.
    bool Find(char32_t character, KeyForCharacter& found) const;

private:
    struct Impl;
    explicit KeyboardLayout(std::unique_ptr<Impl> impl, std::string name);
    std::unique_ptr<Impl> m_impl;
    std::string m_name;
};

// The X server's first layout and its variant ("de", "nodeadkeys"); false
// without an X display or when the server names none.
bool SystemKeyboardLayoutName(std::string& layout, std::string& variant);

// The current layout (loaded on first use), null when none can be loaded.
const KeyboardLayout* CurrentKeyboardLayout();
// Switches the current layout (null or empty: xkbcommon's default) and bumps
// the generation. false when the layout cannot be loaded (the old one stays).
bool SetCurrentKeyboardLayout(const char* name);
std::uint32_t KeyboardLayoutGeneration();
// The system's layout changed: the next use loads the current one again
// (from the X server) and the generation moves on.
void ReloadKeyboardLayout();

}  // namespace vd::windowing
