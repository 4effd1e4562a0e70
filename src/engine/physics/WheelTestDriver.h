#pragma once
// Developer aid for trying vehicles by hand (and in windowed tests): drives the
// wheels below its object from the input axes "Vertical" (throttle forward and
// back, brakes while released) and "Horizontal" (steers the wheels ahead of the
// centre), hangs each wheel's child named "Mesh" at the wheel's pose, and keeps
// `camera` (optional) behind and above the vehicle.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace tr {

class RayWheel;

class WheelTestDriver : public Component {
    TR_COMPONENT(WheelTestDriver)
  public:
    float torque = 900;    // per wheel, N m at full throttle
    float brake = 1500;    // per wheel while the throttle is released
    float steerAngle = 25; // degrees at full lock
    ObjectRef camera;
    Vec3 cameraOffset{0, 3.5f, -9};

    // Read by tests.
    float throttle = 0, steer = 0;

    void onSceneStart() override;
    void onPhysicsStep() override;
    void onAfterFrame() override;

  private:
    std::vector<Ref<RayWheel>> wheels_;
};

} // namespace tr
