/*
 * Turns the program's Mac key codes into characters through an xkbcommon keymap, and finds the key
 * that types a character. Load compiles a pc105 keymap, looks up the Shift, Caps Lock and Mod5
 * masks, then fills a table of what every key types on four levels by calling Translate; Find only
 * scans that table. A single process-wide Current record holds the active layout, a tried flag and
 * a generation counter. CurrentKeyboardLayout loads lazily from the X server's names or
 * xkbcommon's default, while SetCurrentKeyboardLayout and ReloadKeyboardLayout replace or drop the
 * layout and bump the generation.
 */
#include "platform/windowing/keyboard_layout.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <utility>

namespace vd::windowing {
namespace {

// Linux input key codes (xkb key code - 8) of the Mac virtual key codes
// 0x00-0x7F; 0 where the Mac code has no key here.
constexpr std::uint16_t kEvdevOfMacKey[0x80] = {
    30, 31,  32, 33, 35, 34, 44, 45, 46, 47, 86, 48, 16, 17, 18, 19,  // 0x00 A S D F H G Z X C V § B Q W E R
    21, 20,  2,  3,  4,  5,  7,  6,  13, 10, 8,  12, 9,  11, 27, 24,  // 0x10 Y T 1 2 3 4 6 5 = 9 7 - 8 0 ] O
    22, 26,  23, 25, 28, 38, 36, 40, 37, 39, 43, 51, 53, 49, 50, 52,  // 0x20 U [ I P ⏎ L J ' K ; \ , / N M .
    15, 57,  41, 14, 0,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x30 ⇥ space ` ⌫ - esc
    0,  83,  0,  55, 0,  78, 0,  69, 0,  0,  0,  98, 96, 0,  74, 0,   // 0x40 keypad . * + clear / enter -
    0,  117, 82, 79, 80, 81, 75, 76, 77, 71, 0,  72, 73, 0,  0,  0,   // 0x50 keypad = 0-7 8 9
    0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x60 function keys: no character
    0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Added to the table's entries to give the key codes xkbcommon expects.
constexpr xkb_keycode_t kXkbEvdevOffset = 8;

}  // namespace

struct KeyboardLayout::Impl {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_mod_mask_t shiftMask = 0;
    xkb_mod_mask_t lockMask = 0;
    xkb_mod_mask_t altGrMask = 0;
    // What every key types on each level (no Caps Lock), for the searches.
    char32_t levels[4][0x80] = {};

    ~Impl() {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

std::unique_ptr<KeyboardLayout> KeyboardLayout::Load(const char* name, const char* variant) {
    auto impl = std::make_unique<Impl>();
    impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!impl->context) return nullptr;
    xkb_rule_names names{};
    names.model = "pc105";
    names.layout = (name && *name) ? name : nullptr;
    // A variant is passed only together with a layout name.
    names.variant = (names.layout && variant && *variant) ? variant : nullptr;
    impl->keymap = xkb_keymap_new_from_names(impl->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!impl->keymap) return nullptr;
    auto mask = [&](const char* modName) -> xkb_mod_mask_t {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(impl->keymap, modName);
        // A modifier the keymap lacks gives an empty mask, so asking for it changes nothing.
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
    };
    impl->shiftMask = mask(XKB_MOD_NAME_SHIFT);
    impl->lockMask = mask(XKB_MOD_NAME_CAPS);
    impl->altGrMask = mask("Mod5");  // the third level of the pc layouts
    std::string layoutName = (name && *name) ? name : "";
    auto layout = std::unique_ptr<KeyboardLayout>(new KeyboardLayout(std::move(impl), std::move(layoutName)));
    // Bit 0 of the level index is Shift and bit 1 is AltGr, matching the KeyLevel order that Find
    // casts to an index: 3 means Shift and AltGr. Caps Lock is always off in the table.
    for (int level = 0; level < 4; ++level)
        for (std::uint16_t code = 0; code < 0x80; ++code)
            layout->m_impl->levels[level][code] = layout->Translate(code, level & 1, false, level & 2);
    return layout;
}

KeyboardLayout::KeyboardLayout(std::unique_ptr<Impl> impl, std::string name)
    : m_impl(std::move(impl)),
      m_name(std::move(name)) {}

KeyboardLayout::~KeyboardLayout() = default;

char32_t KeyboardLayout::Translate(std::uint16_t keyCode, bool shift, bool capsLock, bool altGr) const {
    if (keyCode >= 0x80 || kEvdevOfMacKey[keyCode] == 0) return 0;
    // A fresh state per call, so no modifier setting carries over from an earlier call.
    xkb_state* state = xkb_state_new(m_impl->keymap);
    if (!state) return 0;
    xkb_mod_mask_t depressed = (shift ? m_impl->shiftMask : 0) | (altGr ? m_impl->altGrMask : 0);
    // Shift and AltGr are set as held-down modifiers, and Caps Lock as a locked one.
    xkb_state_update_mask(state, depressed, 0, capsLock ? m_impl->lockMask : 0, 0, 0, 0);
    // xkbcommon answers 0 when the key yields no character.
    std::uint32_t ch = xkb_state_key_get_utf32(state, kEvdevOfMacKey[keyCode] + kXkbEvdevOffset);
    xkb_state_unref(state);
    return static_cast<char32_t>(ch);
}

bool KeyboardLayout::Find(char32_t character, KeyForCharacter& found) const {
    // In the table, 0 marks keys that type nothing, so 0 is never searched for.
    if (character == 0) return false;
    constexpr KeyLevel kLevels[] = {KeyLevel::kPlain, KeyLevel::kShift, KeyLevel::kAltGr, KeyLevel::kShiftAltGr};
    for (KeyLevel level : kLevels) {
        const char32_t* typed = m_impl->levels[static_cast<int>(level)];
        for (std::uint16_t code = 0; code < 0x80; ++code) {
            if (typed[code] == character) {
                found = {code, level};
                return true;
            }
        }
    }
    return false;
}

namespace {

struct Current {
    std::unique_ptr<KeyboardLayout> layout;
    bool tried = false;
    std::uint32_t generation = 1;
};

Current& TheCurrent() {
    // Allocated once and never freed, so it stays usable even during static destruction at exit.
    static auto* current = new Current;
    return *current;
}

}  // namespace

bool SystemKeyboardLayoutName(std::string& layout, std::string& variant) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    Display* display = XOpenDisplay(name);
    if (!display) return false;
    // rules, model, layout, variant, options: NUL-separated strings.
    Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    std::string names;
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most 1024 32-bit units (4096 bytes) as 8-bit string data; any other type or
        // format leaves names empty.
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            if (type == XA_STRING && format == 8) names.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
    }
    XCloseDisplay(display);
    std::string fields[5];
    std::size_t start = 0;
    // Splits on NUL into the five fields. A last field without a NUL takes the rest, and start
    // then moves past the end so any later fields stay empty. For example, rules, model, "de,us",
    // "nodeadkeys," give layout de and variant nodeadkeys.
    for (std::string& field : fields) {
        if (start > names.size()) break;
        std::size_t end = names.find('\0', start);
        field = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? names.size() + 1 : end + 1;
    }
    // Only the first of a list of layouts ("de,us") is the active one at start.
    layout = fields[2].substr(0, fields[2].find(','));
    variant = fields[3].substr(0, fields[3].find(','));
    return !layout.empty();
}

const KeyboardLayout* CurrentKeyboardLayout() {
    Current& current = TheCurrent();
    // The tried flag makes a failed load final until ReloadKeyboardLayout clears it, so a missing
    // layout is not recompiled on every call.
    if (!current.layout && !current.tried) {
        current.tried = true;
        std::string layout, variant;
        if (SystemKeyboardLayoutName(layout, variant))
            current.layout = KeyboardLayout::Load(layout.c_str(), variant.c_str());
        // Falls back to xkbcommon's default when the X server names no layout or its layout does
        // not compile.
        if (!current.layout) current.layout = KeyboardLayout::Load(nullptr);
    }
    return current.layout.get();
}

bool SetCurrentKeyboardLayout(const char* name) {
    std::unique_ptr<KeyboardLayout> layout = KeyboardLayout::Load(name);
    if (!layout) return false;
    Current& current = TheCurrent();
    // This destroys the layout held before; the generation bump is how holders of the old pointer
    // learn to ask again.
    current.layout = std::move(layout);
    current.tried = true;
    ++current.generation;
    return true;
}

void ReloadKeyboardLayout() {
    Current& current = TheCurrent();
    // The next CurrentKeyboardLayout call loads afresh from the X server.
    current.layout.reset();
    current.tried = false;
    ++current.generation;
}

std::uint32_t KeyboardLayoutGeneration() {
    return TheCurrent().generation;
}

}  // namespace vd::windowing
