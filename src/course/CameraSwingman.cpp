/*
 * Physics steps only change `distance` and `height`; the move itself is made in follow(). That
 * runs after the frame's other work, so it uses the `angleAdjust` that Car set in the same frame.
 * Both callers test `target` first, because follow() uses it unchecked.
 */
#include "course/CameraSwingman.h"

#include "course/MainControl.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "truck/camFollow.h"

float CameraSwingman::angleAdjust = 0;

TR_REGISTER(CameraSwingman) {
    t.field("target", &CameraSwingman::target);
    t.field("distance", &CameraSwingman::distance);
    t.field("height", &CameraSwingman::height);
    t.field("heightDamping", &CameraSwingman::heightDamping);
    t.field("rotationDamping", &CameraSwingman::rotationDamping);
    t.field("tempRise", &CameraSwingman::tempRise);
    t.shared("angleAdjust", &CameraSwingman::angleAdjust);
}

void CameraSwingman::onSceneStart() {
    // The value is class-wide, so one left by an earlier scene would otherwise carry over.
    angleAdjust = 0;
    // The easing clamps its factor to 1: a long enough step lands at once.
    if (target) follow(1e6f);
}

void CameraSwingman::onPhysicsStep() {
    // From 0.3 this takes about 194 steps to reach 10, backing off about 1.94; below 3, `tempRise`
    // doubles the pace.
    if (MainControl::FAIL && height < 10) {
        distance += 0.01f;
        height += 0.05f;
    }
    if (tempRise && height < 3) {
        distance += 0.01f;
        height += 0.05f;
    }
}

void CameraSwingman::onAfterFrame() {
    if (target) follow(engine().deltaTime());
}

void CameraSwingman::follow(float dt) {
    tr::Object* t = target.get();
    tr::Object* self = object();
    tr::Vec3 tp = t->position();
    self->setPosition(camFollow::followStep(self->position(), tr::heading(self->rotation()), tp,
                                            tr::heading(t->rotation()), distance, height,
                                            heightDamping, rotationDamping, angleAdjust, dt));
    // Aims after the move, so the view is right for the new place.
    self->lookAt(tp, tr::kUp);
}
