#pragma once
// Bumper follow camera: made a child of its target on creation, it eases each
// physics step toward a point `distance` behind and `height` above the target
// (in the target's own axes). A bumper ray cast backward from the target pulls
// it in front of anything behind the target and keeps it `bumperCameraHeight`
// above the hit. It turns toward a look point in the target's space, smoothly
// or at once. Configured in the scene; nothing else refers to it.
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

class camFollowB : public tr::Component {
    TR_COMPONENT(camFollowB)
  public:
    tr::ObjectRef target;
    float distance = 3;
    float height = 1;
    float damping = 5;
    bool smoothRotation = true;
    float rotationDamping = 10;
    tr::Vec3 targetLookAtOffset{0};
    float bumperDistanceCheck = 2.5f;
    float bumperCameraHeight = 1;
    tr::Vec3 bumperRayOffset{0};

    void onCreate() override;
    void onPhysicsStep() override;
};
