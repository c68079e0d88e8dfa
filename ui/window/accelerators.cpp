/*
 * Maps a key-down code to a window command: the window's table is searched first, so its entries
 * override the fixed shortcuts listed here, and the help key, the Delete pair and Escape are tried
 * after them in that order.
 */
#include "ui/window/accelerators.h"

#include <QWidget>

#include "ui/window/shortcuts.h"
#include "ui/window/window.h"

namespace {

// Commands of the fixed shortcuts.
constexpr std::uint32_t kCommandHide = LFourCharCode("hide");
constexpr std::uint32_t kCommandMinimize = LFourCharCode("mini");
constexpr std::uint32_t kCommandHideOthers = LFourCharCode("hido");
constexpr std::uint32_t kCommandMinimizeAll = LFourCharCode("mina");
constexpr std::uint32_t kCommandRecoverySheet = 9400;

struct FixedShortcut {
    std::uint32_t code;
    std::uint32_t command;
};
constexpr FixedShortcut kFixedShortcuts[] = {
    {0x1002C, kCommandPreferences}, {0x10048, kCommandHide},           {0x1004D, kCommandMinimize},
    {0x10051, kCommandQuit},        {0x10057, kCommandCancel},         {0x90048, kCommandHideOthers},
    {0x9004D, kCommandMinimizeAll}, {0x190052, kCommandRecoverySheet},
};
constexpr std::uint32_t kKeyHelp = 0x3002F;  // Command-Shift-"/"

// A linear search that returns the first entry with the code; a null table finds nothing.
const LKeyToCommandMap* FindEntry(std::uint32_t code, const LKeyToCommandMap* table, std::size_t count) {
    for (std::size_t i = 0; table && i < count; ++i)
        if (table[i].key.code == code) return &table[i];
    return nullptr;
}

// Either the window layer's own modal state or a modal native widget counts as modal.
bool WindowIsModal(LWindow* window) {
    if (window->IsModal()) return true;
    QWidget* native = window->NativeWindow();
    return native && native->isModal();
}

}  // namespace

bool LTranslateAccelerator(LWindow* window, std::uint32_t code, const LKeyToCommandMap* table, std::size_t count) {
    // A null or closed window takes no keys, so they go on to other handlers.
    if (!window || !window->IsOpen()) return false;
    if (const LKeyToCommandMap* entry = FindEntry(code, table, count)) {
        window->SendCommand(static_cast<std::uint32_t>(entry->command));
        return true;
    }
    for (const FixedShortcut& fixed : kFixedShortcuts) {
        if (fixed.code == code) {
            window->SendCommand(fixed.command);
            return true;
        }
    }
    if (code == kKeyHelp) {
        window->OnHelp();
        return true;
    }
    if (code == kKeyDelete || code == kKeyCommandDelete) {
        // Delete and Command-Delete stand in for each other.
        const LKeyToCommandMap* other = FindEntry(code == kKeyDelete ? kKeyCommandDelete : kKeyDelete, table, count);
        if (!other) return false;
        window->SendCommand(static_cast<std::uint32_t>(other->command));
        return true;
    }
    // Escape sends Cancel only for a modal window; elsewhere it is left unhandled.
    if (code == kKeyEscape && WindowIsModal(window)) {
        window->SendCommand(kCommandCancel);
        return true;
    }
    return false;
}
