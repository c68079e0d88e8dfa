/*
 * Builds fill brushes for a paint context and evaluates gradient colours. All stops pass through
 * LMakeGradientRecords, which scales colours to 0 .. 1, clamps positions and sorts them stably;
 * the colour evaluators read these records, and QtStops turns them into Qt gradient stops. The
 * Make…Brush functions wrap those stops in Qt gradients padded at both ends, or turn a tile into a
 * black mask rotated into the pattern's space.
 */
#include "ui/controls/painting/gui_brush.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// Differences of positions below this count as none (single-precision epsilon).
constexpr double kPositionEpsilon = 1.1920929e-07;

double Clamp01(double value) {
    // Every comparison with NaN is false, so NaN and negative values both give 0.
    if (!(value > 0)) return 0;  // NaN too
    return value > 1 ? 1 : value;
}

// Sorted stops as Qt gradient stops. Qt keeps one colour per position, so a
// stop at the position of the one before it moves just past it: the hard
// edge stays.
QGradientStops QtStops(const LGradientStops& stops) {
    // Holds at most 20 records on the stack, the stop limit.
    LGradientStopRecord records[kLMaxGradientStops];
    std::size_t count = LMakeGradientRecords(stops, records);
    QGradientStops out;
    double last = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const LGradientStopRecord& r = records[i];
        // Each position sits at least 1e-6 past the one before: stops at 0.5, 0.5 and 0.8 become
        // 0.5, 0.500001 and 0.8.
        double position = std::max<double>(r.position, last + 1e-6);
        // With stops at 0.9, 1 and 1, the second 1 would move to 1.000001, so the loop stops there
        // and the first stop at 1 is the last one kept.
        if (position > 1) break;  // a pile of stops at 1: the first of them shows
        last = position;
        out.append({position, QColor::fromRgbF(r.red, r.green, r.blue, r.alpha)});
    }
    return out;
}

}  // namespace

bool LGradientStops::Add(float position, const LGuiColorAlpha& colour) {
    // A 21st stop is refused and count stays at 20.
    if (count >= kLMaxGradientStops) return false;
    positions[count] = position;
    colours[count] = colour;
    ++count;
    return true;
}

LGuiBrush LGuiBrush::Solid(const LGuiColorAlpha& colour) {
    LGuiBrush brush;
    brush.kind = kLBrushSolid;
    brush.colour = colour;
    return brush;
}

LGuiBrush LGuiBrush::Linear(float x0, float y0, float x1, float y1) {
    LGuiBrush brush;
    brush.kind = kLBrushLinearGradient;
    brush.x0 = x0;
    brush.y0 = y0;
    brush.x1 = x1;
    brush.y1 = y1;
    return brush;
}

LGuiBrush LGuiBrush::Radial(float cx, float cy, float rx, float ry) {
    LGuiBrush brush;
    brush.kind = kLBrushRadialGradient;
    brush.cx = cx;
    brush.cy = cy;
    brush.rx = rx;
    brush.ry = ry;
    return brush;
}

LGuiBrush LGuiBrush::Pattern(const LGuiImage& tile, float angle) {
    LGuiBrush brush;
    brush.kind = kLBrushPattern;
    brush.patternImage = tile;
    brush.patternAngle = angle;
    return brush;
}

std::size_t LMakeGradientRecords(const LGradientStops& stops, LGradientStopRecord out[kLMaxGradientStops]) {
    // A count above 20 is cut to 20, and the extra stops are ignored.
    std::size_t count = std::min<std::uint64_t>(stops.count, kLMaxGradientStops);
    constexpr float kByte = 1.0f / 255.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const LGuiColorAlpha& c = stops.colours[i];
        // Colour channels keep their top byte and are scaled by 1/255: 0x8000 gives 128 and then
        // about 0.502. Alpha is scaled without the shift.
        out[i] = {static_cast<float>(c.red >> 8) * kByte, static_cast<float>(c.green >> 8) * kByte,
                  static_cast<float>(c.blue >> 8) * kByte, static_cast<float>(c.alpha) * kByte,
                  static_cast<float>(Clamp01(stops.positions[i]))};
    }
    // Stable sorting keeps stops with equal positions in the order they were added, which keeps
    // hard edges.
    std::stable_sort(out, out + count, [](const LGradientStopRecord& a, const LGradientStopRecord& b) {
        return a.position < b.position;
    });
    return count;
}

void LEvaluateGradientStops(const LGradientStopRecord* records, std::size_t count, double t, double out[4]) {
    if (count == 0) {
        std::fill(out, out + 4, 0.0);
        return;
    }
    if (count == 1) {
        const LGradientStopRecord& only = records[0];
        out[0] = only.red, out[1] = only.green, out[2] = only.blue, out[3] = only.alpha;
        return;
    }
    std::size_t i = 1;
    // Finds the first stop from index 1 that is not before t, stopping at the last one. With stops
    // at 0, 0.5 and 1 and t = 0.75, i is 2 and f is 0.5; t below the first stop clamps f to 0, and
    // t beyond the last clamps it to 1.
    while (i < count - 1 && records[i].position < t)
        ++i;
    const LGradientStopRecord& before = records[i - 1];
    const LGradientStopRecord& after = records[i];
    double d = static_cast<double>(after.position) - before.position;
    double f = std::fabs(d) < kPositionEpsilon ? 0 : Clamp01((t - before.position) / d);
    const float from[4] = {before.red, before.green, before.blue, before.alpha};
    const float to[4] = {after.red, after.green, after.blue, after.alpha};
    for (int k = 0; k < 4; ++k)
        out[k] = from[k] + (to[k] - from[k]) * f;
}

void LEvaluateTwoColourGradient(const float startAndEnd[8], double t, double out[4]) {
    for (int k = 0; k < 4; ++k)
        out[k] = startAndEnd[k] * (1 - t) + startAndEnd[4 + k] * t;
}

void LDrawPatternCell(QPainter& cell, const QImage& tile) {
    cell.drawImage(QPointF(0, 0), tile);
}

QBrush LMakeLinearGradientBrush(const LGuiBrush& brush) {
    QGradientStops stops = QtStops(brush.linearStops);
    // Without stops the result is an empty brush.
    if (stops.isEmpty()) return QBrush();
    QLinearGradient gradient(brush.x0, brush.y0, brush.x1, brush.y1);
    // Pad spread extends the end colours beyond the axis.
    gradient.setSpread(QGradient::PadSpread);
    gradient.setStops(stops);
    return QBrush(gradient);
}

QBrush LMakeRadialGradientBrush(const LGuiBrush& brush) {
    QGradientStops stops = QtStops(brush.radialStops);
    if (stops.isEmpty()) return QBrush();
    // An ellipse without width or height has every point beyond its edge:
    // the colour of the last stop, as the gradient's extension shows it.
    if (std::fabs(brush.rx) < kPositionEpsilon || std::fabs(brush.ry) < kPositionEpsilon)
        return QBrush(stops.last().second);
    // A circle of radius rx in a space squeezed vertically by k = ry / rx.
    double k = static_cast<double>(brush.ry) / brush.rx;
    // The centre's y is divided by k here and the brush transform multiplies it back. With rx 10
    // and ry 5, k is 0.5, and a circle of radius 10 centred at (cx, 2·cy) becomes an ellipse of 10
    // by 5 around (cx, cy).
    QRadialGradient gradient(QPointF(brush.cx, brush.cy / k), std::fabs(brush.rx));
    gradient.setSpread(QGradient::PadSpread);
    gradient.setStops(stops);
    QBrush out(gradient);
    out.setTransform(QTransform::fromScale(1, k));
    return out;
}

QBrush LMakePatternBrush(const LGuiBrush& brush, const QTransform& patternSpace) {
    const QImage& tile = brush.patternImage.Image();
    // A null or empty tile gives an empty brush.
    if (tile.isNull() || tile.width() < 1 || tile.height() < 1) return QBrush();
    // The cell holds the tile's shape: black wherever the tile is opaque.
    QImage cell(tile.width(), tile.height(), QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    {
        QPainter painter(&cell);
        QImage plain = tile;
        // A device pixel ratio of 1 makes the tile draw at its pixel size, filling the cell
        // exactly.
        plain.setDevicePixelRatio(1);
        LDrawPatternCell(painter, plain);
        // SourceIn keeps the alpha the tile left and replaces its colour with black.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(cell.rect(), Qt::black);
    }
    QBrush out(cell);
    QTransform rotation;
    rotation.rotateRadians(brush.patternAngle);
    // The rotation is applied first, in the pattern's space, and patternSpace then maps the result
    // to user space.
    out.setTransform(rotation * patternSpace);
    return out;
}
