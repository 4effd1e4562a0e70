/*
 * Copies the collider's world pose to this object; without a wheel the object stays where it is.
 */
#include "course/CarWheelVisual.h"

#include "engine/core/Object.h"

TR_REGISTER(CarWheelVisual) { t.field("wheel", &CarWheelVisual::wheel); }

void CarWheelVisual::onFrame() {
    tr::CarWheel* w = wheel.get();
    if (!w) return;
    tr::Vec3 p;
    tr::Quat r;
    w->worldPose(p, r);
    object()->setPosition(p);
    object()->setRotation(r);
}
