// Colours of the window layer's drawing: three 16-bit components of which
// drawing uses the high byte, and the same with an 8-bit alpha. Values any
// thread may copy.
#pragma once

#include <cstdint>

#include <QColor>

struct LRGBColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    bool operator==(const LRGBColor&) const = default;

    // From 8-bit components (value x 256).
    static constexpr LRGBColor FromBytes(int r, int g, int b) {
        return {static_cast<std::uint16_t>((r & 0xFF) << 8), static_cast<std::uint16_t>((g & 0xFF) << 8),
                static_cast<std::uint16_t>((b & 0xFF) << 8)};
    }
    // The high bytes, opaque.
    QColor ToQColor() const { return QColor(red >> 8, green >> 8, blue >> 8); }
};

using LGuiColor = LRGBColor;

struct LGuiColorAlpha {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint8_t alpha = 255;

    bool operator==(const LGuiColorAlpha&) const = default;

    static constexpr LGuiColorAlpha FromRGB(const LRGBColor& c, std::uint8_t a = 255) {
        return {c.red, c.green, c.blue, a};
    }
    QColor ToQColor() const { return QColor(red >> 8, green >> 8, blue >> 8, alpha); }
};
