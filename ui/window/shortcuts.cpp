/*
 * Translates between the program's 32-bit key words, the characters of the current keyboard
 * layout, Qt key sequences and a shortcut's display text. A key word packs modifier flags with a
 * key code or a character. Codes listed by IsNamedKey are handled by position, and all others
 * through the character their key types. LKeyWordFromEvent and LKeyWordFromKeySequence build words
 * from Qt input, while LKeyCharacter and LShiftChangesKey resolve a word's character through the
 * layout. LGetShortcutText and LKeyToKeySequence turn words back into Qt form, and without a
 * layout, lookups fall back to the stored character or give 0.
 */
#include "ui/window/shortcuts.h"

#include <QKeyEvent>
#include <QWidget>

#include <cstring>

#include "foundation/unicode.h"
#include "platform/windowing/keyboard_layout.h"
#include "platform/windowing/mac_keys.h"

namespace ws = vd::windowing;

namespace {

// Keys named by their position: they carry a key code, not a character.
bool IsNamedKey(std::uint16_t code) {
    // LKeyWordFromEvent and LKeyWordFromKeySequence turn these codes into words through
    // LKeyWordForCode, and the text and sequence builders map them straight to Qt keys.
    switch (code) {
    case 36:
    case 48:
    case 51:
    case 53:
    case 64:
    case 71:
    case 72:
    case 73:
    case 74:
    case 76:
    case 79:
    case 80:
    case 90:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
    case 103:
    case 105:
    case 106:
    case 107:
    case 109:
    case 110:
    case 111:
    case 113:
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 122:
    case 123:
    case 124:
    case 125:
    case 126: return true;
    default: return false;
    }
}

bool IsModifierKey(std::uint16_t code) {
    // A key code in this range is a modifier on its own, so LKeyWordFromEvent answers with just
    // the modifier flags.
    return code >= 55 && code <= 63;
}

// Keypad keys that the key-word form names by position.
bool IsKeypadCode(std::uint16_t code) {
    // These two codes are passed to QtKeyForMacVirtualKey with its keypad flag set.
    return code == 71 || code == 76;
}

char32_t Upper(char32_t ch) {
    // Case mapping covers only the 16-bit range a QChar holds, so characters above 0xFFFF come
    // back unchanged.
    if (ch > 0xFFFF) return ch;
    return QChar(static_cast<char16_t>(ch)).toUpper().unicode();
}

char32_t Lower(char32_t ch) {
    if (ch > 0xFFFF) return ch;
    return QChar(static_cast<char16_t>(ch)).toLower().unicode();
}

bool IsPrintable(char32_t ch) {
    // Space, control characters, DEL and characters above 0xFFFF count as not printable;
    // LGetShortcutText handles space separately.
    return ch > 0x20 && ch != 0x7F && ch <= 0xFFFF && QChar(static_cast<char16_t>(ch)).isPrint();
}

std::uint16_t VirtualKeyOf(std::uint32_t code) {
    // A result of zero means the word carries a character instead of a key code.
    return static_cast<std::uint16_t>((code & kKeyCodeMask) >> kKeyCodeShift);
}

// The key that types a character key's character on its plain level.
bool PlainKeyOf(char32_t ch, std::uint16_t& key) {
    const ws::KeyboardLayout* layout = LGetKeyboardLayoutData();
    ws::KeyForCharacter found{};
    // Fails without a layout, when no key types the lowercase character, or when that key needs a
    // modifier level; the lowercase lookup lets 'A' find the key that types 'a'.
    if (!layout || !layout->Find(Lower(ch), found) || found.level != ws::KeyLevel::kPlain) return false;
    key = found.keyCode;
    return true;
}

Qt::KeyboardModifiers QtModifiers(std::uint32_t code) {
    Qt::KeyboardModifiers modifiers;
    // Command maps to Qt's Control modifier and Control to Meta; LKeyModifiersFromQt is the exact
    // inverse, so a round trip keeps the flags.
    if (code & kKeyCommand) modifiers |= Qt::ControlModifier;
    if (code & kKeyControl) modifiers |= Qt::MetaModifier;
    if (code & kKeyOption) modifiers |= Qt::AltModifier;
    if (code & kKeyShift) modifiers |= Qt::ShiftModifier;
    return modifiers;
}

int QtKeyForCharacter(char32_t ch) {
    // Qt's key values for letters are their uppercase code points, which is why the character is
    // uppercased.
    return static_cast<int>(Upper(ch));
}

void CopyText(const QString& text, char* out) {
    // 260 is the bound passed to LUtf8CopyBounded, so out is written up to that size.
    LUtf8CopyBounded(out, text.toUtf8().constData(), 260);
}

}  // namespace

const ws::KeyboardLayout* LGetKeyboardLayoutData() {
    return ws::CurrentKeyboardLayout();
}

char32_t LKeyCodeToChar(std::uint16_t virtualKey, std::uint32_t modifierState) {
    const ws::KeyboardLayout* layout = LGetKeyboardLayoutData();
    // Without a current layout no character can be derived, so 0 is answered.
    if (!layout) return 0;
    return layout->Translate(virtualKey, modifierState & kCharShift, modifierState & kCharCapsLock,
                             modifierState & kCharOption);
}

std::uint16_t LCharToKeyCode(char32_t character, const ws::KeyboardLayout* layout) {
    ws::KeyForCharacter found{};
    if (!layout) return ws::kMacKeyUnknown;
    char32_t lower = Lower(character);
    // The lowercase form is tried first so that an uppercase letter maps to the key that types it
    // unshifted; otherwise the character itself is looked up.
    if (lower != character && layout->Find(lower, found)) return found.keyCode;
    return layout->Find(character, found) ? found.keyCode : ws::kMacKeyUnknown;
}

std::uint16_t LCharToKeyCodeForCurrentLayout(char32_t character) {
    return LCharToKeyCode(character, LGetKeyboardLayoutData());
}

char32_t LKeyCharacter(const LKey& key) {
    std::uint16_t virtualKey = VirtualKeyOf(key.code);
    // Only the word's Shift flag and the separate caps-lock flag feed the translation, so Option,
    // Command and Control never change the character.
    std::uint32_t state = ((key.code & kKeyShift) ? kCharShift : 0) | (key.capsLock ? kCharCapsLock : 0);
    if (virtualKey == 0) {
        auto ch = static_cast<char32_t>(key.code & kKeyCharacterMask);
        // A character that its key types only with other modifiers (AltGr,
        // or Shift for "@") stands for itself.
        if (!PlainKeyOf(ch, virtualKey)) return ch;
    }
    // For a character word whose key is found, the character is retyped from that key with the
    // word's Shift state, so a word for '1' with Shift yields whatever that key types shifted in
    // the layout.
    return LKeyCodeToChar(virtualKey, state);
}

char32_t LNormalizeShortcutKey(const LKey& key) {
    return Upper(LKeyCharacter(key));
}

bool LShiftChangesKey(const LKey& key) {
    std::uint16_t virtualKey = VirtualKeyOf(key.code);
    if (virtualKey == 0) {
        auto ch = static_cast<char32_t>(key.code & kKeyCharacterMask);
        if (!IsPrintable(ch) || !PlainKeyOf(ch, virtualKey)) return false;
    }
    // Letters count as unchanged: 'a' and its shifted 'A' are equal after Upper, giving false,
    // while a key whose shifted character is a different symbol gives true.
    char32_t plain = LKeyCodeToChar(virtualKey, 0);
    if (!IsPrintable(plain)) return false;
    return Upper(plain) != Upper(LKeyCodeToChar(virtualKey, kCharShift));
}

void LGetShortcutText(const LKey& key, char* text) {
    text[0] = 0;
    if (key.code == 0) return;
    std::uint32_t modifiers = key.code & kKeyModifierMask;
    // A word without a key part shows only the names of its modifiers.
    bool onlyModifiers = (key.code & ~kKeyModifierMask) == 0;
    char32_t ch = onlyModifiers ? 0 : LNormalizeShortcutKey(key);
    // ch comes from LNormalizeShortcutKey with Shift already applied. So when Shift changes the
    // key, the shifted character stands in for Shift and the flag is dropped.
    bool shiftShown = !(modifiers & kKeyShift) || ch == U' ' || !LShiftChangesKey(key);
    if (!shiftShown) modifiers &= ~kKeyShift;
    int qtKey = Qt::Key_unknown;
    std::uint16_t virtualKey = VirtualKeyOf(key.code);
    if (onlyModifiers) {
        // Qt's modifier names, as it writes them before a key.
        QString sequence =
            QKeySequence(QKeyCombination(QtModifiers(modifiers), Qt::Key_A)).toString(QKeySequence::NativeText);
        // Drops the placeholder key and the character before it, so where Qt writes "Ctrl+A" only
        // "Ctrl" is left.
        CopyText(sequence.left(sequence.size() - 2), text);
        return;
    }
    // The choices are tried in order: space, then a printable character not on a named key, then
    // the word's own key code, and last a character that the current layout types with a named
    // key.
    if (ch == U' ')
        qtKey = Qt::Key_Space;
    else if (IsPrintable(ch) && !(virtualKey && IsNamedKey(virtualKey)))
        qtKey = QtKeyForCharacter(ch);
    else if (virtualKey)
        qtKey = ws::QtKeyForMacVirtualKey(virtualKey, IsKeypadCode(virtualKey));
    else if (std::uint16_t found = LCharToKeyCodeForCurrentLayout(key.code & kKeyCharacterMask);
             found != ws::kMacKeyUnknown && IsNamedKey(found))
        qtKey = ws::QtKeyForMacVirtualKey(found);
    if (qtKey == Qt::Key_unknown) {
        CopyText(QStringLiteral("Unknown"), text);
        return;
    }
    QKeyCombination combination(QtModifiers(modifiers), static_cast<Qt::Key>(qtKey));
    CopyText(QKeySequence(combination).toString(QKeySequence::NativeText), text);
}

QKeySequence LKeyToKeySequence(const LKey& key) {
    std::uint32_t modifiers = key.code & kKeyModifierMask;
    // A word with only modifiers gives an empty sequence, as does a character that resolves to 0
    // or a key Qt does not know.
    if ((key.code & ~kKeyModifierMask) == 0) return {};
    std::uint16_t virtualKey = VirtualKeyOf(key.code);
    int qtKey = Qt::Key_unknown;
    if (virtualKey && IsNamedKey(virtualKey)) {
        qtKey = ws::QtKeyForMacVirtualKey(virtualKey, IsKeypadCode(virtualKey));
    } else {
        char32_t ch = LKeyCharacter(key);
        if (ch == 0) return {};
        bool letter = Upper(ch) != Lower(ch);
        // Letters keep Shift because Qt's key for a letter is the same either way.
        if (!letter && (modifiers & kKeyShift) && LShiftChangesKey(key))
            modifiers &= ~kKeyShift;  // the shifted character stands for Shift
        qtKey = ch == U' ' ? Qt::Key_Space : QtKeyForCharacter(ch);
    }
    if (qtKey == Qt::Key_unknown) return {};
    return QKeySequence(QKeyCombination(QtModifiers(modifiers), static_cast<Qt::Key>(qtKey)));
}

std::uint32_t LKeyWordFromEvent(const QKeyEvent& event) {
    ws::LMacKeyEvent mac = ws::MacKeyEventFromQt(event);
    std::uint32_t modifiers = LKeyModifiersFromQt(event.modifiers());
    std::uint16_t code = mac.keyCode;
    // Named keys and modifier keys are decided by key code before any character is looked at.
    if (code != ws::kMacKeyUnknown && IsNamedKey(code)) return LKeyWordForCode(code, modifiers);
    if (code != ws::kMacKeyUnknown && IsModifierKey(code)) return modifiers;
    char32_t ch = 0;
    // The key's plain-level character is preferred, so the event's modifiers do not change the
    // stored character.
    if (code != ws::kMacKeyUnknown) ch = LKeyCodeToChar(code, 0);
    if (ch == 0) ch = mac.charactersIgnoringModifiers;
    if (ch == 0) {
        QString text = event.text();
        if (!text.isEmpty() && text.at(0).isPrint()) ch = text.at(0).unicode();
    }
    // With no character at all, a known key code below 0x40 still gets a word of its own, and
    // anything else gives 0.
    if (ch == 0) return code != ws::kMacKeyUnknown && code < 0x40 ? LKeyWordForCode(code, modifiers) : 0;
    // The character is stored uppercased, the same form LNormalizeShortcutKey produces.
    return modifiers | (Upper(ch) & kKeyCharacterMask);
}

std::uint32_t LKeyModifiersFromQt(Qt::KeyboardModifiers qt) {
    std::uint32_t modifiers = 0;
    if (qt & Qt::ControlModifier) modifiers |= kKeyCommand;
    if (qt & Qt::ShiftModifier) modifiers |= kKeyShift;
    if (qt & Qt::AltModifier) modifiers |= kKeyOption;
    if (qt & Qt::MetaModifier) modifiers |= kKeyControl;
    return modifiers;
}

std::uint32_t LKeyWordFromKeySequence(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return 0;
    // Only the first key combination of a multi-key sequence is used.
    QKeyCombination combination = sequence[0];
    std::uint32_t modifiers = LKeyModifiersFromQt(combination.keyboardModifiers());
    int key = combination.key();
    // Key_Enter is looked up as a keypad key.
    std::uint16_t code = ws::MacVirtualKeyCode(key, key == Qt::Key_Enter);
    if (code != ws::kMacKeyUnknown && IsNamedKey(code)) return LKeyWordForCode(code, modifiers);
    if (key == Qt::Key_Space) return modifiers | U' ';
    // Other Qt keys in the 16-bit range are code points and are stored as characters; Qt's special
    // keys lie far above 0xFFFF and give 0 unless they map to a named key.
    if (key > 0 && key <= 0xFFFF) return modifiers | static_cast<std::uint32_t>(key);
    return 0;
}
