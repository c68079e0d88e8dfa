/*
 * Holds the one panel maker the controls layer installs and builds tips through it, and composes a
 * command's tooltip text with its shortcut taken from a window's key table.
 */
#include "ui/window/tip_panel.h"

#include <string>

#include "foundation/unicode.h"
#include "ui/window/shortcuts.h"

namespace {

// Null until LInstallTipPanelMaker runs; a later install replaces the earlier maker.
LTipPanelMaker g_maker = nullptr;

}  // namespace

void LInstallTipPanelMaker(LTipPanelMaker maker) {
    g_maker = maker;
}

std::unique_ptr<LTipPanel> LMakeTipPanel(bool bubbleShape) {
    if (!g_maker) return nullptr;
    return g_maker(bubbleShape);
}

// ---- the controls' own tooltips -------------------------------------------------------

bool LComposeToolTipWithShortcut(const char* text, std::int64_t command, const LKeyToCommandMap* table,
                                 std::size_t count, std::string& tooltip) {
    for (std::size_t i = 0; table && i < count; ++i) {
        if (table[i].command != command) continue;
        char shortcut[260] = {};
        LGetShortcutText(table[i].key, shortcut);
        // Only the first entry for the command is used, so an entry without shortcut text ends the
        // search with false.
        if (!shortcut[0]) return false;
        std::string whole = std::string(text ? text : "") + " (" + shortcut + ")";
        char cut[260];
        LUtf8CopyBounded(cut, whole.c_str(), sizeof cut);
        tooltip = cut;
        return true;
    }
    return false;
}
