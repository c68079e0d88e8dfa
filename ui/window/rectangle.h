// LRectangle: a rectangle in pixels, as the window layer's geometry
// (window_geometry.h), a window's frame (LWindow::GetRect) and the sizing
// events of a live resize (window_manager.h) hand it over: right is left
// plus the width, bottom is top plus the height.
#pragma once

#include <cstdint>

struct LRectangle {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const LRectangle&) const = default;
};
