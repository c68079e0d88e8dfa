// The recording and playback level meter: a painted control that shows the
// current level of each channel as a horizontal bar, cut from a gradient
// (dark green through yellow to orange, one black column at the warning
// level, red above it) on a black ground; -48 dB and below draws no bar,
// +12 dB and above the whole length.
//
// The window that records or plays copies the engine's level record
// (audio/engine/sound_levels.h) into the meter with SetLevels, which repaints
// only when a level changed; painting itself never asks for another paint.
// A size change rebuilds the tables and the bar image at the next paint.
// Hovering shows "Current level: <n>dB" (the louder of the first two
// channels; "--dB" for silence) in a plain tip at the pointer.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/engine/sound_levels.h"
#include "ui/controls/prompts/bubble_tip.h"
#include "ui/controls/painting/paint_control.h"
#include "ui/window/gui_color.h"
#include "ui/window/gui_image.h"

using LMeterLevels = LDBMultiChannel<LdB<signed char>>;

// A level record with one channel at -127 dB (silence).
LMeterLevels LSilentMeterLevels(int channels = 1);

// The scale and colours of a meter, and the tables built from them for a bar
// of n pixels. Plain values: any thread.
struct LMeterScale {
    signed char minimumDb = -48;
    signed char maximumDb = 12;
    signed char warningDb = -6;
    // The two colour ramps (8-bit components): lower from (7, 103, 0) to
    // (234, 255, 0), upper from there to (240, 120, 0).
    std::uint8_t lowerStart[3] = {7, 103, 0};
    std::uint8_t lowerEnd[3] = {234, 255, 0};
    std::uint8_t upperStart[3] = {234, 255, 0};
    std::uint8_t upperEnd[3] = {240, 120, 0};

    int Span() const { return maximumDb - minimumDb; }
    // The pixel length of the bar at each whole dB from minimum to maximum
    // (the last entry n - 1); empty for n < 1.
    std::vector<std::int32_t> PositionTable(int n) const;
    // The colour of each pixel column 0..n-1 (16-bit components, value x 256).
    std::vector<LRGBColor> ColourTable(int n) const;
    // The column of the warning level.
    int WarningColumn(int n) const;
};

// The shown text of a level: "<n>dB", "--dB" for silence or no value.
void LFormatMeterLevel(signed char level, char* out, std::size_t size);

// The abstract meter: levels, scale, tables and the bar image.
class LDBDisplay : public LPaintControl {
public:
    LDBDisplay();
    ~LDBDisplay() override;

    // Copies the record (at most 256 channels); repaints when a level or
    // the channel count changed.
    void SetLevels(const LMeterLevels& levels);
    // Every channel to -127 dB (silence), and a repaint.
    void ResetLevels();
    const LMeterLevels& Levels() const { return m_levels; }

    // Margins of the bar inside the control (pixels); set before painting.
    void SetMargins(int left, int right, int top);
    const LMeterScale& Scale() const { return m_scale; }
    // The tables of the last rebuild.
    const std::vector<std::int32_t>& PositionTable() const { return m_positions; }
    const std::vector<LRGBColor>& ColourTable() const { return m_colours; }
    bool IsDirty() const { return m_dirty; }
    // The text of the tip (empty while none is shown).
    QString ToolTipText() const;
    LToolTip& ToolTip() { return m_toolTip; }

    void OnSizeChanged() override { m_dirty = true; }
    void OnMouseMove(int x, int y) override { OnPointer(x, y); }
    void OnMouseLeave() override { m_toolTip.Hide(); }
    // The pointer at (x, y) in the control's pixels.
    void OnPointer(int x, int y);

protected:
    // Builds the tables and the bar image for the control's size when dirty.
    void Rebuild();

    LMeterLevels m_levels;
    LMeterScale m_scale;
    std::vector<std::int32_t> m_positions;
    std::vector<LRGBColor> m_colours;
    bool m_dirty = true;
    LGuiImage m_barImage;
    LGuiImage m_secondImage;  // unused by the horizontal meter
    int m_leftMargin = 0;
    int m_rightMargin = 0;
    int m_topOffset = 0;
    LToolTip m_toolTip;
};

// The horizontal meter of the main and play windows.
class LDBDisplayHorizontal : public LDBDisplay {
public:
    LDBDisplayHorizontal() = default;
    void Paint(LPaintContext& context) override;
};
