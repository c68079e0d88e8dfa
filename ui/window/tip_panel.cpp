#include "ui/window/tip_panel.h"

#include <string>

#include "foundation/unicode.h"
#include "ui/window/cocoa_string.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/shortcuts.h"
#include "ui/window/window.h"

namespace {

LTipPanelMaker g_maker = nullptr;

}  // namespace

void LInstallTipPanelMaker(LTipPanelMaker maker) {
    g_maker = maker;
}

std::unique_ptr<LTipPanel> LMakeTipPanel(bool bubbleShape) {
    if (!g_maker) return nullptr;
    return g_maker(bubbleShape);
}

// ---- the window's bubble ------------------------------------------------------

void LWindow::ShowBubbleTip(BubbleTip& tip, std::int64_t controlId, const char* text, int /*kind*/,
                            const char* /*title*/) {
    if (!IsOpen()) return;
    HideBubbleTip(tip);
    tip.control = LGetControl(RootView(), controlId);
    if (!tip.control) return;
    SetBubbleTipText(tip, text);
    PlaceBubbleTip(tip);
}

void LWindow::SetBubbleTipText(BubbleTip& tip, const char* text) {
    if (!IsOpen()) return;
    if (!tip.tip) tip.tip = LMakeTipPanel(true);
    if (!tip.tip) return;
    tip.tip->SetParentWindow(NativeWindow() ? NativeWindow() : RootView()->window());
    tip.tip->SetText(text);
}

void LWindow::PlaceBubbleTip(BubbleTip& tip) {
    if (!IsOpen() || !tip.tip || !tip.control) return;
    tip.tip->SetParentWindow(NativeWindow() ? NativeWindow() : RootView()->window());
    if (IsVisible()) {
        tip.tip->MoveToControl(tip.control);
        tip.tip->Show();
    } else {
        HideBubbleTip(tip);
    }
}

void LWindow::HideBubbleTip(BubbleTip& tip) {
    if (!IsOpen() || !tip.tip) return;
    tip.control = nullptr;
    tip.tip->Hide();
}

// ---- the controls' own tooltips -------------------------------------------------------

bool LComposeToolTipWithShortcut(const char* text, std::int64_t command, const LKeyToCommandMap* table,
                                 std::size_t count, std::string& tooltip) {
    for (std::size_t i = 0; table && i < count; ++i) {
        if (table[i].command != command) continue;
        char shortcut[260] = {};
        LGetShortcutText(table[i].key, shortcut);
        if (!shortcut[0]) return false;
        std::string whole = std::string(text ? text : "") + " (" + shortcut + ")";
        char cut[260];
        LUtf8CopyBounded(cut, whole.c_str(), sizeof cut);
        tooltip = cut;
        return true;
    }
    return false;
}

void LWindow::SetControlToolTipWithShortcut(std::int64_t controlId, const char* text, const LKeyToCommandMap* table,
                                            std::size_t count) {
    std::string tip;
    if (!LComposeToolTipWithShortcut(text, controlId, table, count, tip)) {
        char cut[260];
        LUtf8CopyBounded(cut, text ? text : "", sizeof cut);
        tip = cut;
    }
    if (QWidget* control = LGetControl(RootView(), controlId)) control->setToolTip(LCStringToNSString(tip.c_str()));
}

void LWindow::SetControlToolTips(const LControlToolTip* records, std::size_t recordCount, const LKeyToCommandMap* table,
                                 std::size_t count) {
    for (std::size_t i = 0; records && i < recordCount; ++i)
        SetControlToolTipWithShortcut(records[i].id, records[i].text, table, count);
}
