#pragma once
// Chase follower: each physics step places its object `distance` behind and
// `height` above the target, swinging round it by the target's heading plus
// `adjust`. Only the height and the heading lag (by their damping rates); the
// horizontal distance is kept exactly. Does nothing while it has no target.
// The stage controller sets `target`; the truck's camera check writes
// `height`, `distance` and `adjust`.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class camFollow : public tr::Component {
    TR_COMPONENT(camFollow)
  public:
    tr::ObjectRef target;
    float distance = 10;
    float height = 5;
    float heightDamping = 2;
    float rotationDamping = 3;
    float adjust = 0;

    void onPhysicsStep() override;

    // One follow step from the follower's own placement; returns the new
    // position (the follower then looks at targetPos).
    static tr::Vec3 followStep(tr::Vec3 ownPos, float ownHeading, tr::Vec3 targetPos,
                               float targetHeading, float distance, float height,
                               float heightDamping, float rotationDamping, float adjust, float dt);

  private:
    tr::Vec3 temp{0};
};
