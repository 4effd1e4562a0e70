/*
 * Poses a wheel's visual from its physics wheel, which it only reads: the accumulated spin and the
 * steer angle give the rotation, then a ray along the suspension gives the position.
 */
#include "truck/wheelAnimate.h"

#include "engine/core/Engine.h"
#include "engine/core/Layers.h"
#include "engine/core/Object.h"
#include "engine/physics/PhysicsWorld.h"

TR_REGISTER(wheelAnimate) {
    t.field("CCollider", &wheelAnimate::CCollider);
    t.state("Rotate", &wheelAnimate::Rotate);
}

float wheelAnimate::spin(float rotate, float rpm, float dt) {
    rotate += rpm * 6 * dt; // 6 degrees per second per rpm
    // Dropping a full turn leaves the pose unchanged: 355 at 100 rpm for 0.02 s becomes 367, then
    // 7.
    if (rotate > 360)
        rotate -= 360;
    else if (rotate < -360)
        rotate += 360;
    return rotate;
}

void wheelAnimate::onFrame() {
    tr::TruckWheel* w = CCollider.get();
    if (!w) return;
    Rotate = spin(Rotate, w->rpm(), engine().deltaTime());
    tr::Object* wheel = w->object();
    tr::Object* self = object();
    // Spin about the axle first, then the steer turn about the wheel's vertical.
    self->setRotation(wheel->rotation() * tr::angleAxis(w->steerAngle(), tr::kUp) *
                      tr::angleAxis(Rotate, tr::kRight));
    tr::Vec3 up = wheel->up();
    tr::Vec3 from = wheel->position();
    float radius = w->tireRadius();
    tr::RayHit hit;
    // The ray reaches the tyre's bottom at full extension, so both branches meet there without a
    // jump. With spring 0.3 and radius 0.4, ground 0.5 down puts the centre 0.1 below the wheel
    // object.
    if (ground_.cast(from, -up, w->springLength() + radius, tr::LayerMask{tr::kDefaultRayLayers},
                     hit))
        self->setPosition(hit.point + up * radius);
    else
        self->setPosition(from - up * w->springLength());
}
