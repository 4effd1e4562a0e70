#pragma once
// A tipping plank: its object is the pivot, a kinematic body whose plank runs
// along its own Z, top face through the pivot. At rest the near end (-Z) lies
// down, `tilt` degrees; once the car ("CAR") is on the plank past its middle
// the plank tips toward its far end at `tipSpeed` degrees per second, and back
// toward the near end should the car roll back past the middle. With the car
// off, it swings back to rest at `returnSpeed`. It moves each physics step, in
// game time, so it stands still while the course waits or is paused and runs
// the same on every run.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class Seesaw : public tr::Component {
    TR_COMPONENT(Seesaw)
  public:
    float tilt = 12;        // degrees either way
    float tipSpeed = 40;    // degrees per second, with the car on it
    float returnSpeed = 12; // degrees per second, back to rest
    float length = 3;       // the plank's footprint, for telling when the car is on it
    float width = 1;

    void onSceneStart() override;
    void onPhysicsStep() override;

    // Signed lean: -tilt at rest (near end down), +tilt tipped.
    float angle() const { return angle_; }
    // Whether a point in the plank's own frame (x across, y up from its top,
    // z along) is on the plank, and the lean the plank heads for with the car there.
    bool onPlank(tr::Vec3 local) const;
    float targetFor(bool carOn, tr::Vec3 local) const {
        return carOn && local.z > 0 ? tilt : -tilt;
    }

  private:
    tr::ObjectRef car_;
    tr::Quat base_{1, 0, 0, 0}; // the heading, without the lean
    float angle_ = 0;
};
