#pragma once
// An image control: a sprite (texture path under the assets folder, such as
// "ui/button.png"; "" draws a plain rectangle of `color`) stretched over the
// control's rectangle and tinted by `color`. Turned about the screen's z axis by
// the object's local rotation (Object::setLocalRotation(angleAxis(deg, kForward)));
// positive turns counter-clockwise on screen, about the UiRect pivot.
//
// With `pointerTarget` (the default) the image catches the pointer: it receives
// pointer down/up itself, or hands them to the nearest button or slider on its
// object or above it, and nothing beneath it is touched. Set it false for
// decoration (needles, icons over other controls).
//
// A button on the same object chooses the look while pressed or disabled.
//
//   {"type": "UiImage", "sprite": "ui/board.png", "color": [1, 1, 1, 0.9], "pointerTarget": true}
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/ui/UiSystem.h"

namespace tr {

class UiImage : public Component, public UiFacePart {
    TR_COMPONENT(UiImage)
  public:
    Vec4 color{1, 1, 1, 1};
    bool pointerTarget = true;

    const std::string& sprite() const { return sprite_; }
    void setSprite(std::string s) { sprite_ = std::move(s); }
    // Degrees counter-clockwise on screen, from the object's local rotation.
    float rotation() const;

    const std::string& faceSprite() const override { return sprite_; }
    Vec4 faceColor() const override { return color; }
    float faceRotation() const override { return rotation(); }
    bool catchesPointer() const override { return pointerTarget; }
    void onSwitchOn() override;
    void onSwitchOff() override;
    void onDestroy() override;

  private:
    std::string sprite_;
};

} // namespace tr
