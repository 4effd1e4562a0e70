#pragma once
// Where a control sits inside its parent's rectangle, in canvas units (x right,
// y UP, origin at the parent's bottom-left corner):
//   - anchorMin/anchorMax (0..1 of the parent) mark the anchor box; equal values
//     pin the control to one point, different ones stretch it with the parent;
//   - size is added to the anchor box's size (so with equal anchors it is the
//     control's size);
//   - pivot (0..1 of the control) is the point placed at the anchor point plus
//     the object's local position x, y (the offset), and the point images turn
//     about.
// An object with no UiRect (or a disabled one) covers its parent's rectangle.
// The local position's z, the local scale and rotations other than about z
// play no part in the layout.
//
//   {"type": "UiRect", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
//    "size": [160, 160]}    // and "position": [-20, 20, 0] on the object
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/GuiRect.h"
#include "engine/ui/UiSystem.h"

namespace tr {

class UiRect : public Component, public UiPlacePart {
    TR_COMPONENT(UiRect)
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 size{100, 100};

    // The control's rectangle in canvas units (x, y = bottom-left corner) inside
    // `parent`, with `offset` from the object's local position.
    GuiRect place(const GuiRect& parent, Vec2 offset) const override;
    Vec2 pivotPoint() const override { return pivot; }

    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;
};

} // namespace tr
