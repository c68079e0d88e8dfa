// The hot-key editor: the modal "Change Hot-Key Command" dialog that binds one
// entry of the "Hotkey" settings (devices/hot_keys.h) to a key and a command,
// and the small "Press Key" dialog its "Change..." button opens to capture one
// key combination.
//
// OK checks the binding in a fixed order (LHotKeyCheckBinding) and refuses
// with a bubble at the control concerned; an accepted binding is written at
// once (a new entry takes the first free number). Key values are the code
// words of ui/window/shortcuts.h: Command is Ctrl, Control is Meta, Option is
// Alt. Main thread only.
#pragma once

#include <cstdint>

#include "ui/window/dialog.h"
#include "ui/window/view_base.h"

// Why a binding is refused, in the order the editor tests them.
enum LHotKeyRefusal : int {
    kLHotKeyAccepted = 0,
    kLHotKeyNoKeyChosen = 1,   // no key
    kLHotKeyInUse = 2,         // another entry (or the caller's own list) has the key
    kLHotKeyNoModifier = 3,    // neither a modifier nor a function key
    kLHotKeyReserved = 4,      // a combination the program or the desktop keeps
    kLHotKeyNoCommand = 5,     // no command chosen
    kLHotKeyCommandTaken = 6,  // another entry binds the command already
};

// A key alone that may be bound without a modifier: F1 .. F20.
bool LHotKeyIsFunctionKey(std::uint32_t key);
// Space alone, Escape alone, F2 alone, Command+Delete and the Command,
// Command+Shift and Command+Option combinations of the standard menus.
bool LHotKeyIsReserved(std::uint32_t key);
// The checks of the editor's OK against the current settings. previousKey:
// the entry's key before editing (0 for a new entry); forbidden: further keys
// that may not be used, pairs (key, flag) ended by a 0 key, or null.
LHotKeyRefusal LHotKeyCheckBinding(std::uint32_t key, std::uint32_t previousKey, int command,
                                   const std::uint32_t* forbidden);

// "Press Key": captures one key combination; Escape cancels, Return and
// modifiers alone are ignored.
class LHotKeyCaptureDialog : public LDialog, public LKeyHandler {
public:
    static constexpr std::int64_t kPrompt = 101;
    static constexpr std::int64_t kLine = 102;

    // True with a key; Key() then holds it.
    bool Run(LWindow* parent);
    std::uint32_t Key() const { return m_key; }

    static void Build(LWindow* window, int x, int y, int topLevel);

    bool OnKeyDown(std::uint32_t code, std::uint32_t state = 0, std::uint32_t word = 0) override;
    // The hot keys' knowledge-base article.
    void OnHelp() override;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    std::uint32_t m_key = 0;
};

class LHotKeyEditor : public LDialog {
public:
    static constexpr std::int64_t kKeyGroup = 101;
    static constexpr std::int64_t kKeyText = 103;
    static constexpr std::int64_t kChangeKey = 104;
    static constexpr std::int64_t kCommandGroup = 105;
    static constexpr std::int64_t kCommandList = 106;

    // entry: the entry number to edit, -1 for a new one.
    explicit LHotKeyEditor(int entry, const std::uint32_t* forbidden = nullptr)
        : m_entry(entry),
          m_forbidden(forbidden) {}

    // True when the binding was saved.
    bool Run(LWindow* parent);
    // The entry written by OK.
    int Entry() const { return m_entry; }

    static void Build(LWindow* window, int x, int y, int topLevel);
    // The hot keys' knowledge-base article.
    void OnHelp() override;

protected:
    void OnCreate() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    bool CanOK() override;

private:
    void ShowKey();

    int m_entry;
    const std::uint32_t* m_forbidden;
    std::uint32_t m_key = 0;
    std::uint32_t m_previousKey = 0;
};
