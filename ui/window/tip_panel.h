// LTipPanel: the floating panel behind a window's bubble tip (BubbleTip, a
// member of every LWindow) and behind the plain tips that painted controls
// show at a point. The window layer holds panels only through this
// interface; the controls layer builds them (ui/controls/prompts/bubble_tip.h) and
// installs its maker at start-up with LInstallTipPanelMaker. Until a maker is
// installed no panel exists and the window's bubble operations do nothing.
//
// Points are Qt's global coordinates (points, origin at the top left of the
// desktop, y growing downwards). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <QPointF>
#include <QPointer>
#include <QWidget>

class LTipPanel {
public:
    virtual ~LTipPanel() = default;
    // The window whose loss of activation hides the panel; a panel with a
    // parent window shows only while that window is active. Null: none.
    virtual void SetParentWindow(QWidget* window) = 0;
    // UTF-8 text; null or "" leaves the panel without text, and a panel
    // without text is neither placed nor painted.
    virtual void SetText(const char* text) = 0;
    // Beside the control, on the first side where it fits on the control's
    // screen (below, above, left, right), else around the control's centre.
    virtual void MoveToControl(QWidget* control) = 0;
    // At a point: where it lies now when that still fits on the screen,
    // else at the first place around the point that fits.
    virtual void MoveToPoint(const QPointF& point) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsShown() const = 0;
};

// Makes a panel: the bubble shape (rounded, with an arrow) or the plain one.
using LTipPanelMaker = std::unique_ptr<LTipPanel> (*)(bool bubbleShape);
void LInstallTipPanelMaker(LTipPanelMaker maker);
// A panel of the installed maker; null when none is installed.
std::unique_ptr<LTipPanel> LMakeTipPanel(bool bubbleShape);

struct LKeyToCommandMap;

// A command's tooltip with its shortcut: "text (shortcut)" from the first
// entry of the key table for the command, cut to 259 bytes on a character
// boundary. false (tooltip untouched) when the table has no entry for the
// command or the entry's shortcut text is empty.
bool LComposeToolTipWithShortcut(const char* text, std::int64_t command, const LKeyToCommandMap* table,
                                 std::size_t count, std::string& tooltip);

// The bubble of a window and the control it points at (null while hidden).
struct BubbleTip {
    std::unique_ptr<LTipPanel> tip;  // made when the window first shows one
    QPointer<QWidget> control;
};
