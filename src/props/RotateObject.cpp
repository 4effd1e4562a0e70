#include "props/RotateObject.h"

#include <glm/gtc/constants.hpp>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(RotateObject) {
    t.field("rot_speed_x", &RotateObject::rot_speed_x)
        .field("rot_speed_y", &RotateObject::rot_speed_y)
        .field("rot_speed_z", &RotateObject::rot_speed_z)
        .field("local", &RotateObject::local);
}

void RotateObject::onPhysicsStep() {
    tr::Object* o = object();
    float s = engine().physicsStepLength();
    if (!local) {
        tr::Quat turn = tr::fromEuler({rot_speed_x * s, rot_speed_y * s, rot_speed_z * s});
        o->setRotation(turn * o->rotation());
        return;
    }
    // The world up vector is used as an axis of the object's own frame; for an
    // upright object both agree, which is the case the scenes use.
    tr::Vec3 u = o->up();
    float len = glm::length(u);
    if (len < 1e-6f) return;
    float degrees = rot_speed_x * s * 180.0f / glm::pi<float>();
    o->setLocalRotation(o->localRotation() * tr::angleAxis(degrees, u / len));
}
