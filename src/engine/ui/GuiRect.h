#pragma once
// A rectangle in screen pixels (x, y = top-left corner, y grows downward) or in
// canvas units, as the user of it says. Shared by the immediate-mode GUI, the
// retained controls and text layout.
#include "engine/core/Math.h"

namespace tr {

struct GuiRect {
    float x = 0, y = 0, w = 0, h = 0;

    bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    Vec2 pos() const { return {x, y}; }
    Vec2 size() const { return {w, h}; }
    Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
    bool operator==(const GuiRect&) const = default;
};

} // namespace tr
