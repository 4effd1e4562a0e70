/*
 * Compares the spring travel of two wheels each frame and turns the difference into opposite
 * forces on the rigid body looked up at scene start. Without that body or either wheel it does
 * nothing.
 */
#include "truck/AR_bar.h"

#include "engine/core/Object.h"

TR_REGISTER(AR_bar) {
    t.field("WheelL", &AR_bar::WheelL);
    t.field("WheelR", &AR_bar::WheelR);
    t.field("AntiRoll", &AR_bar::AntiRoll);
}

void AR_bar::onSceneStart() { RB = object()->get<tr::RigidBody>(); }

void AR_bar::speedCalc() { AntiRoll = glm::length(RB->velocity()) > 5 ? 50.0f : 0.0f; }

float AR_bar::travel(const tr::TruckWheel& w, bool& grounded) {
    tr::WheelHit hit;
    grounded = w.groundHit(hit);
    if (!grounded) return 1;
    float y = w.object()->toLocalPoint(hit.point).y;
    // A contact 0.6 below the wheel's origin with radius 0.4 and spring length 0.4 gives 0.5.
    return (-y - w.tireRadius()) / w.springLength();
}

void AR_bar::onFrame() {
    if (!RB || !WheelL || !WheelR) return;
    speedCalc();
    bool gl = false, gr = false;
    float tl = travel(*WheelL, gl);
    float trv = travel(*WheelR, gr);
    float f = (tl - trv) * AntiRoll;
    tr::Object* l = WheelL->object();
    tr::Object* r = WheelR->object();
    // An airborne wheel counts as 1 in the difference but gets no force, so the grounded side may
    // be pushed alone.
    if (gl) RB->addForceAtPosition(l->up() * -f, l->position(), tr::ForceMode::Force);
    if (gr) RB->addForceAtPosition(r->up() * f, r->position(), tr::ForceMode::Force);
}
