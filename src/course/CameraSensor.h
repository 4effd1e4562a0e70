#pragma once
// The trigger volume "camCheck" of a course: while something other than a
// reset point, finish or crash zone overlaps it, the camera aims high and
// close above the car (1.2 up, 0.05 back); when one leaves, it aims low again
// (0.3, 1). Each physics step the camera's height and distance move 0.01
// toward the aim. It keeps no count: one leaving returns the low chase even
// while another still overlaps.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

class CameraSwingman;

class CameraSensor : public tr::Component {
    TR_COMPONENT(CameraSensor)
  public:
    tr::Ref<CameraSwingman> camScript;
    float targetHeight = 0.3f;
    float targetDistance = 1;

    void onSceneStart() override;
    void onTriggerEnter(tr::Collider* other) override;
    void onTriggerLeave(tr::Collider* other) override;
    void onPhysicsStep() override;

    // Whether a collider with this tag moves the camera.
    static bool counts(const std::string& tag);
};
