// LTimeDisplay: the player's position and length read-out, a painted control
// with a vertical white-to-grey gradient, a grey frame and the position in a
// bold font at 1.5 times the system size, centred on its own; a length, when
// set, follows it as " / length" without moving it.
//
// The owning window writes the texts (UTF-8, cut at 259 bytes between
// characters); each change repaints. Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_color.h"

class LTimeDisplay : public LPaintControl {
public:
    LTimeDisplay();

    // Makes (or takes) the paint control with the id in the window and binds
    // to it. false without a root view.
    bool Create(LWindow* window, std::int64_t id);

    void SetPositionText(const char* text);
    void SetLengthText(const char* text);
    const char* PositionText() const { return m_position; }
    const char* LengthText() const { return m_length; }

    // Top and bottom colours of the ground, and the frame's.
    LRGBColor firstColour = LRGBColor::FromBytes(255, 255, 255);
    LRGBColor secondColour = LRGBColor::FromBytes(210, 210, 210);
    LGuiColorAlpha frameColour = LGuiColorAlpha::FromRGB(LRGBColor::FromBytes(150, 150, 150), 255);

    void Paint(LPaintContext& context) override;

private:
    char m_position[260] = "0:00:00.000";
    char m_length[260] = {};
};
