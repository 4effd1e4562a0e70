/*
 * Eases a camera's height and distance between two presets as colliders enter and leave a trigger.
 * The trigger handlers only set targets; onPhysicsStep moves the camera's values towards them.
 */
#include "course/CameraSensor.h"

#include "course/CameraSwingman.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"

TR_REGISTER(CameraSensor) {
    t.field("camScript", &CameraSensor::camScript);
    t.state("targetHeight", &CameraSensor::targetHeight);
    t.state("targetDistance", &CameraSensor::targetDistance);
}

namespace {
constexpr float kStep = 0.01f;

void toward(float& v, float target) {
    if (v < target)
        v += kStep;
    else if (v > target)
        v -= kStep;
}
} // namespace

bool CameraSensor::counts(const std::string& tag) {
    return tag != "resetPoint" && tag != "finish" && tag != "FAIL";
}

void CameraSensor::onSceneStart() {
    targetHeight = 0.3f;
    targetDistance = 1;
}

void CameraSensor::onTriggerEnter(tr::Collider* other) {
    if (!other || !counts(other->object()->tag())) return;
    targetHeight = 1.2f;
    targetDistance = 0.05f;
}

void CameraSensor::onTriggerLeave(tr::Collider* other) {
    if (!other || !counts(other->object()->tag())) return;
    targetHeight = 0.3f;
    targetDistance = 1;
}

void CameraSensor::onPhysicsStep() {
    CameraSwingman* cam = camScript.get();
    // Without a camera the targets are still kept, but nothing moves.
    if (!cam) return;
    toward(cam->height, targetHeight);
    toward(cam->distance, targetDistance);
}
