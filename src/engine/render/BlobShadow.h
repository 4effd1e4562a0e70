#pragma once
// A soft dark disc on the ground under its object: the cheap shadow of cars
// and props. Each frame the renderer finds the static ground below the
// object's position (plus `offset`, in the object's frame) and lays the disc
// on it, turned with the object's heading, fading as the object rises.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Renderer.h"

namespace tr {

class BlobShadow : public Component, public ShadowPart {
    TR_COMPONENT(BlobShadow)
  public:
    Vec2 size{1.5f, 1.5f}; // width (object's x) and length (object's z) of the disc
    float opacity = 0.55f; // darkness right under the object
    float maxHeight = 6;   // above this height over the ground the disc is gone
    Vec3 offset{0};        // from the object's origin, in its own frame

    void onSwitchOn() override;
    void onSwitchOff() override;

    Component& component() override { return *this; }
    Renderer*& registeredWith() override { return renderer_; }
    ShadowValues shadow() const override { return {size, opacity, maxHeight, offset}; }

  private:
    Renderer* renderer_ = nullptr;
};

} // namespace tr
