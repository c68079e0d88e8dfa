// LGuiBrush: how a paint context fills a rectangle (a solid colour, a linear
// or elliptical radial gradient, a tiled image pattern), and the colour
// evaluation of the gradients.
//
// A painter builds a brush on the stack and hands it to
// LPaintContext::FillRect (paint_context.h). Stops are kept as given; every
// fill sorts them by position first (equal positions keep their order), so
// callers may add them in any order. A gradient shows its first stop's colour
// before the first position and its last stop's beyond the last position.
// Values: any thread may build and evaluate them; filling is main-thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QBrush>
#include <QImage>

#include "ui/window/gui_color.h"
#include "ui/window/gui_image.h"

enum LGuiBrushKind : int {
    kLBrushSolid = 0,
    kLBrushLinearGradient = 1,
    kLBrushRadialGradient = 2,
    kLBrushPattern = 3,
};

// The most stops a gradient holds.
inline constexpr std::size_t kLMaxGradientStops = 20;

struct LGradientStops {
    LGuiColorAlpha colours[kLMaxGradientStops];
    float positions[kLMaxGradientStops] = {};  // 0.0 .. 1.0
    std::uint64_t count = 0;                   // 2 .. 20 (more are ignored)

    // Appends a stop; false when all 20 are taken.
    bool Add(float position, const LGuiColorAlpha& colour);
};

// One evaluated stop: components and position, each 0.0 .. 1.0.
struct LGradientStopRecord {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
    float position = 0;
};

class LGuiBrush {
public:
    int kind = kLBrushSolid;  // any other value fills nothing
    LGuiColorAlpha colour;    // solid
    // Linear gradient: the axis from (x0, y0) to (x1, y1).
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    LGradientStops linearStops;
    // Radial gradient: the ellipse around (cx, cy) with radii rx and ry.
    float cx = 0, cy = 0, rx = 0, ry = 0;
    LGradientStops radialStops;
    // Pattern: the tile and its rotation in radians.
    LGuiImage patternImage;
    float patternAngle = 0;

    static LGuiBrush Solid(const LGuiColorAlpha& colour);
    static LGuiBrush Linear(float x0, float y0, float x1, float y1);
    static LGuiBrush Radial(float cx, float cy, float rx, float ry);
    static LGuiBrush Pattern(const LGuiImage& tile, float angle);
};

// The stops as records sorted by position (stable), at most 20; positions
// are clamped to 0 .. 1 (NaN counts as 0).
std::size_t LMakeGradientRecords(const LGradientStops& stops, LGradientStopRecord out[kLMaxGradientStops]);

// The colour at t of sorted stop records: the two stops that bracket t are
// mixed linearly; two stops at one position give the earlier one's colour.
// Before the first and after the last stop the colour is that stop's. One
// stop: its colour; none: transparent black.
void LEvaluateGradientStops(const LGradientStopRecord* records, std::size_t count, double t, double out[4]);

// start x (1 - t) + end x t for each of four components (red, green, blue,
// alpha): eight values, start then end.
void LEvaluateTwoColourGradient(const float startAndEnd[8], double t, double out[4]);

// Draws the tile at (0, 0) in its own pixel size.
void LDrawPatternCell(QPainter& cell, const QImage& tile);

// The Qt brushes of a gradient or pattern in the painter's user space; a
// brush with Qt::NoBrush when there is nothing to fill (no stops, an empty
// tile). The pattern's tile is painted opaque black through the tile's
// alpha; patternSpace maps the pattern's space to user space.
QBrush LMakeLinearGradientBrush(const LGuiBrush& brush);
QBrush LMakeRadialGradientBrush(const LGuiBrush& brush);
QBrush LMakePatternBrush(const LGuiBrush& brush, const QTransform& patternSpace);
