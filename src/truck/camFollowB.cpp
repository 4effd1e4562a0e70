/*
 * Eases the camera toward a point held in the target's axes, and toward a nearer one when the
 * backward ray meets an obstacle. The step first settles the wanted point, then moves, then aims
 * from the place it has reached. Without a target, neither creation nor a step does anything.
 */
#include "truck/camFollowB.h"

#include "engine/core/Engine.h"
#include "engine/core/Layers.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"

TR_REGISTER(camFollowB) {
    t.field("target", &camFollowB::target);
    t.field("distance", &camFollowB::distance);
    t.field("height", &camFollowB::height);
    t.field("damping", &camFollowB::damping);
    t.field("smoothRotation", &camFollowB::smoothRotation);
    t.field("rotationDamping", &camFollowB::rotationDamping);
    t.field("targetLookAtOffset", &camFollowB::targetLookAtOffset);
    t.field("bumperDistanceCheck", &camFollowB::bumperDistanceCheck);
    t.field("bumperCameraHeight", &camFollowB::bumperCameraHeight);
    t.field("bumperRayOffset", &camFollowB::bumperRayOffset);
}

namespace {
// The target itself: its own object or one of its parts (a truck's colliders
// sit on child objects).
bool isPartOf(const tr::Object* o, const tr::Object* target) {
    for (; o; o = o->parent())
        if (o == target) return true;
    return false;
}
} // namespace

void camFollowB::onCreate() {
    // Parenting happens just here, so a target assigned later is followed without becoming the
    // parent.
    if (target) object()->setParent(target.get(), true);
}

void camFollowB::onPhysicsStep() {
    tr::Object* t = target.get();
    if (!t) return;
    tr::Object* self = object();
    float dt = engine().deltaTime();
    tr::Vec3 wanted = t->toWorldPoint({0, height, -distance});
    tr::Vec3 rayFrom = t->toWorldPoint(bumperRayOffset);
    tr::RayHit hit;
    tr::PhysicsWorld* world = tr::PhysicsWorld::current();
    // The cast must succeed before hit is read. A hit on the target's own parts counts as no
    // obstacle; a hit without a collider counts as one.
    if (world &&
        world->rayCast(rayFrom, -t->forward(), bumperDistanceCheck,
                       tr::LayerMask{tr::kDefaultRayLayers}, hit) &&
        !(hit.collider && isPartOf(hit.collider->object(), t))) {
        wanted.x = hit.point.x;
        wanted.z = hit.point.z;
        // The blend starts at the bumper height: with hit y 0, bumperCameraHeight 1, wanted y 3
        // and dt * damping 0.1 it gives 1.2.
        wanted.y = tr::lerp(hit.point.y + bumperCameraHeight, wanted.y, dt * damping);
    }
    self->setPosition(tr::lerp(self->position(), wanted, dt * damping));
    tr::Vec3 look = t->toWorldPoint(targetLookAtOffset);
    tr::Quat want = tr::lookRotation(look - self->position(), t->up());
    self->setRotation(smoothRotation ? tr::slerp(self->rotation(), want, dt * rotationDamping)
                                     : want);
}
