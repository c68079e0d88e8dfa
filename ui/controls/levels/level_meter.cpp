/*
 * Builds two tables from the meter's scale: a bar length for each whole dB, and a colour for each
 * pixel column. The colours are drawn once into a bar image, and each channel is painted as a left
 * part of that image whose length comes from the length table. Size and margin changes only mark
 * the meter dirty, and the next Paint rebuilds the tables and the image. SetLevels compares the
 * new levels with the old ones before asking for a redraw. Pointer moves show a tip with the
 * louder of the first two channels.
 */
#include "ui/controls/levels/level_meter.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "ui/controls/painting/gui_brush.h"
#include "ui/window/pixel_buffer.h"

namespace {

// The ramp's component at column i of a ramp of `length` columns: the start
// plus i / length of the difference, multiplied before it is divided so whole
// steps stay whole; truncated like every component.
int RampComponent(int start, int end, int i, int length) {
    if (length < 1) return start;
    // Worked case: start 7, end 234, column 10 of 100 gives 7 + 2270 / 100 = 29.7, stored as 29.
    const double value = start + static_cast<double>(i) * (end - start) / length;
    return static_cast<int>(value);
}

}  // namespace

LMeterLevels LSilentMeterLevels(int channels) {
    LMeterLevels levels;
    // Counts outside 0..255 are clamped, and every slot of the level array is set to silence, not
    // only the counted ones.
    levels.channelCount = static_cast<std::uint8_t>(std::clamp(channels, 0, 255));
    for (auto& level : levels.level)
        level = -127;
    return levels;
}

// ---- scale and tables -------------------------------------------------------------

std::vector<std::int32_t> LMeterScale::PositionTable(int n) const {
    std::vector<std::int32_t> table;
    if (n < 1 || Span() < 1) return table;
    table.reserve(static_cast<std::size_t>(Span()) + 1);
    for (int d = minimumDb; d <= maximumDb; ++d) {
        // Worked case for -48..12 (span 60) and n = 300: -6 dB is 42 above the minimum, so 42 *
        // 300 / 60 = 210 pixels. The product is taken in 64 bits.
        const std::int64_t above = std::clamp(d - minimumDb, 0, Span());
        table.push_back(static_cast<std::int32_t>(above * n / Span()));
    }
    // The maximum would come out as n, so its entry is lowered to n - 1.
    table.back() = n - 1;
    return table;
}

int LMeterScale::WarningColumn(int n) const {
    if (Span() < 1) return 0;
    const std::int64_t above = std::clamp(warningDb - minimumDb, 0, Span());
    return static_cast<int>(above * n / Span());
}

std::vector<LRGBColor> LMeterScale::ColourTable(int n) const {
    std::vector<LRGBColor> table;
    if (n < 1) return table;
    table.reserve(static_cast<std::size_t>(n));
    const int w = WarningColumn(n);
    // Columns 0..h take the lower ramp and h + 1..w - 1 the upper one; the warning column w is
    // black and later columns are red. For w = 210, h = 105. When h is 0, the ramp gives its start
    // colour.
    const int h = w / 2;
    for (int i = 0; i < n; ++i) {
        int c[3] = {};
        if (i > w) {
            c[0] = 255, c[1] = 20, c[2] = 37;
        } else if (i == w) {
            // black
        } else if (i <= h) {
            for (int k = 0; k < 3; ++k)
                c[k] = RampComponent(lowerStart[k], lowerEnd[k], i, h);
        } else {
            for (int k = 0; k < 3; ++k)
                c[k] = RampComponent(upperStart[k], upperEnd[k], i - h, h);
        }
        table.push_back(LRGBColor::FromBytes(c[0], c[1], c[2]));
    }
    return table;
}

void LFormatMeterLevel(signed char level, char* out, std::size_t size) {
    if (!out || size == 0) return;
    // -127 is silence and -128 no value: neither is a level to read.
    if (level <= -127)
        std::snprintf(out, size, "--dB");
    else
        std::snprintf(out, size, "%ddB", static_cast<int>(level));
}

// ---- the meter ------------------------------------------------------------------------

LDBDisplay::LDBDisplay()
    : m_levels(LSilentMeterLevels(1)) {}

LDBDisplay::~LDBDisplay() {
    m_barImage.Release();
    m_secondImage.Release();
}

void LDBDisplay::SetLevels(const LMeterLevels& levels) {
    // The channel count is compared first, then only the counted channels; slots past the count
    // never trigger a repaint.
    bool changed = levels.channelCount != m_levels.channelCount;
    for (int c = 0; c < levels.channelCount && !changed; ++c)
        changed = levels.level[c] != m_levels.level[c];
    if (!changed) return;
    m_levels = levels;
    Redraw();
}

void LDBDisplay::ResetLevels() {
    // Only the counted channels are reset, and the redraw happens even when they were already
    // silent.
    for (int c = 0; c < m_levels.channelCount; ++c)
        m_levels.level[c] = -127;
    Redraw();
}

void LDBDisplay::SetMargins(int left, int right, int top) {
    m_leftMargin = left;
    m_rightMargin = right;
    m_topOffset = top;
    // Margins take effect at the next paint's rebuild; no repaint is asked for here.
    m_dirty = true;
}

QString LDBDisplay::ToolTipText() const {
    LCocoaTooltipImpl* panel = const_cast<LToolTip&>(m_toolTip).Panel();
    // Gives text only while the tip's panel exists and is shown.
    return panel && panel->IsShown() ? panel->Text() : QString();
}

void LDBDisplay::Rebuild() {
    const int n = PixelWidth() - m_leftMargin - m_rightMargin;
    const int height = PixelHeight();
    m_positions = m_scale.PositionTable(n);
    m_colours = m_scale.ColourTable(n);
    m_barImage.Release();
    // The dirty flag is cleared before the image is made, so a size with no room or a failed
    // buffer stays without a bar until the next size or margin change.
    m_dirty = false;
    if (n < 1 || height < 1) return;
    LPixelBuffer buffer;
    buffer.layout = 0;
    buffer.width = static_cast<std::uint32_t>(n);
    buffer.height = static_cast<std::uint32_t>(height);
    buffer.UpdateStride();
    // Too large for the image code, or no memory: no bar.
    if (buffer.GetByteSize() == 0 || !buffer.Create(0, buffer.width, buffer.height)) return;
    {
        // The bitmap context ends at the closing brace, before the buffer becomes the image.
        LBitmapPaintContext bitmap(&buffer);
        for (int i = 0; i < n; ++i) {
            LGuiBrush column = LGuiBrush::Solid(LGuiColorAlpha::FromRGB(m_colours[static_cast<std::size_t>(i)]));
            bitmap.Context().FillRect(&column, static_cast<float>(i), 0, 1, static_cast<float>(height));
        }
    }
    m_barImage.SetFromPixelBuffer(&buffer, false);
}

void LDBDisplay::OnPointer(int x, int y) {
    LWindow* window = Window();
    if (!window || !View()) return;
    // Only y is checked against the control; a pointer above or below it hides the tip.
    if (y < 0 || y > PixelHeight()) {
        m_toolTip.Hide();
        return;
    }
    signed char shown = -127;
    // With zero channels the shown level stays -127, which formats as "--dB".
    if (m_levels.channelCount == 1) shown = m_levels.level[0];
    if (m_levels.channelCount >= 2) shown = std::max(m_levels.level[0], m_levels.level[1]);
    char level[32];
    LFormatMeterLevel(shown, level, sizeof level);
    char text[260];
    std::snprintf(text, sizeof text, "Current level: %s", level);
    const double scale = ScaleFactor();
    // Pixels become points for Qt's mapping to the screen, and the result is scaled back to
    // pixels.
    const QPointF global = View()->mapToGlobal(QPointF(x / scale, y / scale));
    m_toolTip.ShowAtScreenPoint(window, text, static_cast<int>(global.x() * scale),
                                static_cast<int>(global.y() * scale));
}

void LDBDisplayHorizontal::Paint(LPaintContext& context) {
    QPainter* painter = context.Painter();
    if (!painter) return;
    if (m_dirty) Rebuild();
    const int n = PixelWidth() - m_leftMargin - m_rightMargin;
    const int height = PixelHeight();
    // With no view, the painted area is first cleared to transparent.
    if (!context.View()) {
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
        painter->fillRect(context.area, Qt::transparent);
        painter->restore();
    }
    const bool enabled = IsEnabled();
    const LGuiBrush ground =
        LGuiBrush::Solid(enabled ? LGuiColorAlpha{0, 0, 0, 255} : LGuiColorAlpha{0x8000, 0x8000, 0x8000, 255});
    context.FillRect(&ground, static_cast<float>(m_leftMargin), static_cast<float>(m_topOffset), static_cast<float>(n),
                     static_cast<float>(height));
    if (!enabled || m_positions.empty() || m_barImage.IsEmpty()) return;

    const int count = m_levels.channelCount;
    if (count == 0) return;
    const bool gaps = count < 3;
    // Worked case: height 20 with two channels leaves 20 - 2 - 1 = 17 rows. The first bar gets 17
    // / 2 = 8 rows and the second 9, with one-row gaps. Three or more channels lose only the top
    // and bottom rows and have no gaps.
    int remaining = gaps ? height - count - 1 : height - 2;
    int y = m_topOffset + 1;
    for (int c = 0; c < count; ++c) {
        const int barHeight = remaining / (count - c);
        remaining -= barHeight;
        // Levels above the maximum count as the maximum, and levels below the minimum, silence
        // included, map to index 0, whose length is 0. For example, -6 dB maps to index 42, a
        // length of 210.
        const int level = std::min<int>(m_levels.level[c], m_scale.maximumDb);
        const int index = std::max(level - m_scale.minimumDb, 0);
        const int length = m_positions[static_cast<std::size_t>(index)];
        if (length > 0 && barHeight > 0)
            m_barImage.DrawPart(*painter, m_leftMargin, y, length, barHeight, 0, 0, length, barHeight);
        y += barHeight + (gaps ? 1 : 0);
    }
}
