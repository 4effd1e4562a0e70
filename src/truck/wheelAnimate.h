#pragma once
// Wheel visual: each frame spins its mesh by the wheel's rpm, steers it by the
// wheel's steer angle and seats it on the ground under the wheel (or hangs it
// at full spring extension when nothing is under it).
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/physics/TruckWheel.h"

class wheelAnimate : public tr::Component {
    TR_COMPONENT(wheelAnimate)
  public:
    tr::Ref<tr::TruckWheel> CCollider;

    void onFrame() override;

    // Spin angle after dt seconds at `rpm`, kept within -360..360.
    static float spin(float rotate, float rpm, float dt);

  private:
    float Rotate = 0;
    tr::RayProbe ground_; // the same ray each frame, a little further on
};
