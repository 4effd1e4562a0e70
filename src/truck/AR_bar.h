#pragma once
// Anti-roll bar of one axle: while the truck moves faster than 5 units per
// second, each frame it pushes the body down at the wheel whose spring is more
// extended and up at the other, in proportion to their travel difference.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/TruckWheel.h"

class AR_bar : public tr::Component {
    TR_COMPONENT(AR_bar)
  public:
    tr::Ref<tr::TruckWheel> WheelL;
    tr::Ref<tr::TruckWheel> WheelR;
    float AntiRoll = 5000; // replaced by speedCalc in every frame before use

    void onSceneStart() override;
    void onFrame() override;

    // Spring travel of a wheel: 0 compressed to the tyre, 1 fully extended (or airborne).
    static float travel(const tr::TruckWheel& w, bool& grounded);

  private:
    void speedCalc();
    tr::Ref<tr::RigidBody> RB;
};
