#include "ui/controls/levels/control_api_trackbars.h"

#include "ui/controls/levels/track_bar.h"
#include "ui/window/cocoa_window.h"
#include "ui/window/view_commands.h"
#include "ui/window/window.h"

namespace {

const QRect kUnplacedTrackBar(0, -300, 500, 20);

LCocoaTrackBarImpl* FindTrackBar(LWindow* window, std::int64_t id) {
    if (!window || !window->RootView()) return nullptr;
    return dynamic_cast<LCocoaTrackBarImpl*>(LGetControl(window->RootView(), id));
}

// The stored value of a position: vertical bars count from the top.
int Mirror(const LCocoaTrackBarImpl* bar, int value) {
    if (bar->orientation() == Qt::Horizontal) return value;
    return bar->minimum() + bar->maximum() - value;
}

}  // namespace

LCocoaTrackBarImpl* LCreateTrackBarDefaultRect(LWindow* window, std::int64_t id) {
    return LCreateTrackBarStyled(window, id, LTrackBarStyle{});
}

LCocoaTrackBarImpl* LCreateTrackBarStyled(LWindow* window, std::int64_t id, const LTrackBarStyle& style,
                                          bool vertical) {
    QWidget* root = window ? window->RootView() : nullptr;
    if (!root) return nullptr;
    // Creation rectangles are points, which are Qt's own units.
    QRect rect = vertical ? QRect(0, -300, 20, 500) : kUnplacedTrackBar;
    auto* bar = new LCocoaTrackBarImpl(window, root, rect, vertical ? Qt::Vertical : Qt::Horizontal);
    // The bar's own value runs from the top down (its mirror is the API's
    // value), so the drawing and the Up and Down keys are turned over with it.
    if (vertical) {
        bar->setInvertedAppearance(true);
        bar->setInvertedControls(true);
    }
    bar->SetID(id);
    bar->SetShowToolTip(style.showToolTip);
    bar->show();
    return bar;
}

void LSetTrackBarRange(LWindow* window, std::int64_t id, int minimum, int maximum) {
    if (LCocoaTrackBarImpl* bar = FindTrackBar(window, id)) {
        // A value clamped into the new range is the program's doing: no command.
        bar->blockSignals(true);
        bar->setRange(minimum, maximum);
        bar->blockSignals(false);
    }
}

void LSetTrackBarPos(LWindow* window, std::int64_t id, int value) {
    if (LCocoaTrackBarImpl* bar = FindTrackBar(window, id)) bar->SetValueQuietly(Mirror(bar, value));
}

int LGetTrackBarPos(LWindow* window, std::int64_t id) {
    LCocoaTrackBarImpl* bar = FindTrackBar(window, id);
    return bar ? Mirror(bar, bar->value()) : 0;
}

void LSetTrackBarCommand(LWindow* window, std::int64_t id, std::uint32_t command) {
    if (LCocoaTrackBarImpl* bar = FindTrackBar(window, id)) LSetViewCommandId(bar, command, LCommandKey::kTrackBar);
}
