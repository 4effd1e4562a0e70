/*
 * Moves a lean angle toward one of two ends each physics step, judging the car's place in the
 * plank's frame as the last step left it.
 */
#include "course/Seesaw.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(Seesaw) {
    t.field("tilt", &Seesaw::tilt);
    t.field("tipSpeed", &Seesaw::tipSpeed);
    t.field("returnSpeed", &Seesaw::returnSpeed);
    t.field("length", &Seesaw::length);
    t.field("width", &Seesaw::width);
    t.state("angle", &Seesaw::angle_);
}

void Seesaw::onSceneStart() {
    car_ = engine().findWithTag("CAR");
    // The scene stores the plank at rest; keep only its heading.
    base_ = tr::angleAxis(tr::heading(object()->localRotation()), tr::kUp);
    angle_ = -tilt;
    object()->setLocalRotation(base_ * tr::angleAxis(angle_, tr::kRight));
}

bool Seesaw::onPlank(tr::Vec3 p) const {
    // The margins reach past the plank's edges: at the default size, x counts within 0.75 of the
    // centre and z within 1.8.
    return std::fabs(p.x) < width / 2 + 0.25f && std::fabs(p.z) < length / 2 + 0.3f &&
           p.y > -0.3f && p.y < 0.8f;
}

void Seesaw::onPhysicsStep() {
    tr::Object* c = car_.get();
    tr::Object* o = object();
    bool on = false;
    tr::Vec3 local(0);
    if (c) {
        local = o->toLocalPoint(c->position());
        on = onPlank(local);
    }
    float target = targetFor(on, local);
    float step = (on ? tipSpeed : returnSpeed) * engine().physicsStepLength();
    // min and max stop the step at the target, and once there the else branch holds it. By default
    // the full 24 degrees take 0.6 s tipping, 2 s returning.
    if (angle_ < target)
        angle_ = std::min(target, angle_ + step);
    else
        angle_ = std::max(target, angle_ - step);
    // Rebuilt from the fixed heading, so rounding errors don't pile up.
    o->setLocalRotation(base_ * tr::angleAxis(angle_, tr::kRight));
}
