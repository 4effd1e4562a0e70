/*
 * Registers the follower's settings and moves it. onPhysicsStep reads both placements and hands
 * them to followStep, which keeps no state of its own. The returned position is stored in temp and
 * applied, and then the object turns to the target.
 */
#include "truck/camFollow.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(camFollow) {
    t.field("target", &camFollow::target);
    t.field("distance", &camFollow::distance);
    t.field("height", &camFollow::height);
    t.field("heightDamping", &camFollow::heightDamping);
    t.field("rotationDamping", &camFollow::rotationDamping);
    t.field("adjust", &camFollow::adjust);
    t.state("temp", &camFollow::temp);
}

tr::Vec3 camFollow::followStep(tr::Vec3 ownPos, float ownHeading, tr::Vec3 targetPos,
                               float targetHeading, float distance, float height,
                               float heightDamping, float rotationDamping, float adjust, float dt) {
    float wantedHeading = targetHeading + adjust;
    float wantedHeight = targetPos.y + height;
    // Rate times dt is the share of the gap closed in this step: 3 at dt 0.02 closes 0.06 of it.
    float h = tr::lerpAngle(ownHeading, wantedHeading, rotationDamping * dt);
    float y = tr::lerp(ownPos.y, wantedHeight, heightDamping * dt);
    tr::Vec3 p = targetPos - tr::angleAxis(h, tr::kUp) * tr::kForward * distance;
    return {p.x, y, p.z};
}

void camFollow::onPhysicsStep() {
    tr::Object* t = target.get();
    if (!t) return;
    tr::Object* self = object();
    tr::Vec3 tp = t->position();
    temp =
        followStep(self->position(), tr::heading(self->rotation()), tp, tr::heading(t->rotation()),
                   distance, height, heightDamping, rotationDamping, adjust, engine().deltaTime());
    self->setPosition(temp);
    // This comes after the move because the look direction depends on the position; the next step
    // reads its own heading from this rotation.
    self->lookAt(tp, tr::kUp);
}
