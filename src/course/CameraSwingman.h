#pragma once
// The obstacle courses' low chase camera, on "Main Camera": each frame, after
// all per-frame work, it turns toward the target's heading (plus the
// class-wide `angleAdjust`, 180 while the car reverses) and eases toward the
// target's height plus `height`, stands `distance` behind and looks at the
// target. Each physics step it climbs while the course is failed (a crash)
// and while `tempRise` is set. CameraSensor moves `height` and `distance`.
//
// When the scene starts it stands at its chase place at once: the course
// waits at time scale 0, where no easing moves it, and the start board should
// show the car.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class CameraSwingman : public tr::Component {
    TR_COMPONENT(CameraSwingman)
  public:
    tr::ObjectRef target;
    float distance = 1;
    float height = 0.3f;
    float heightDamping = 3;
    float rotationDamping = 10;
    bool tempRise = false;
    static float angleAdjust;

    void onSceneStart() override;
    void onPhysicsStep() override;
    void onAfterFrame() override;

  private:
    void follow(float dt);
};
