/*
 * Turns a parent rectangle and an offset into the control's own rectangle, and offers that placing
 * to the UI module while the component is switched on.
 */
#include "engine/ui/UiRect.h"

namespace tr {

TR_REGISTER(UiRect) {
    t.field("anchorMin", &UiRect::anchorMin)
        .field("anchorMax", &UiRect::anchorMax)
        .field("pivot", &UiRect::pivot)
        .field("size", &UiRect::size);
}

GuiRect UiRect::place(const GuiRect& p, Vec2 offset) const {
    float ax0 = p.x + anchorMin.x * p.w, ax1 = p.x + anchorMax.x * p.w;
    float ay0 = p.y + anchorMin.y * p.h, ay1 = p.y + anchorMax.y * p.h;
    // With the defaults in a 400 by 300 parent at 0, 0 the anchors meet at 200, 150; w and h are
    // 100, so the corner is 150, 100.
    float w = (ax1 - ax0) + size.x, h = (ay1 - ay0) + size.y;
    float px = ax0 + (ax1 - ax0) * pivot.x + offset.x;
    float py = ay0 + (ay1 - ay0) * pivot.y + offset.y;
    return {px - pivot.x * w, py - pivot.y * h, w, h};
}

void UiRect::onSwitchOn() { uiShowPart<UiPlacePart>(*this, this, true); }
void UiRect::onSwitchOff() { uiShowPart<UiPlacePart>(*this, this, false); }
void UiRect::onDestroy() { uiShowPart<UiPlacePart>(*this, this, false); }

} // namespace tr
