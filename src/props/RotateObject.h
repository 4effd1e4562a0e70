#pragma once
// Turns its object every physics step.
//   local false: about the world axes, by the Euler angles
//                (rot_speed_x, rot_speed_y, rot_speed_z) x step, in degrees per second.
//   local true:  by rot_speed_x x step radians about the object's own axis whose
//                coordinates are its current world up direction; the other two
//                speeds are unused. For an upright object this spins it about its up axis.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class RotateObject : public tr::Component {
    TR_COMPONENT(RotateObject)
  public:
    float rot_speed_x = 0;
    float rot_speed_y = 0;
    float rot_speed_z = 0;
    bool local = false;

    void onPhysicsStep() override;
};
