/*
 * Each frame copies the car's brake state to two halos and the material of this object's renderer;
 * without a car it leaves them as they are.
 */
#include "course/taillight.h"

#include "course/Car.h"
#include "engine/core/Object.h"
#include "engine/render/MeshRenderer.h"

TR_REGISTER(taillight) {
    t.field("carScript", &taillight::carScript);
    t.field("haloObjL", &taillight::haloObjL);
    t.field("haloObjR", &taillight::haloObjR);
    t.field("matOn", &taillight::matOn);
    t.field("matOff", &taillight::matOff);
}

void taillight::onFrame() {
    Car* c = carScript.get();
    if (!c) return;
    bool on = c->brakesOn;
    if (haloObjL) haloObjL->setActive(on);
    if (haloObjR) haloObjR->setActive(on);
    if (auto* r = object()->get<tr::MeshRenderer>()) {
        const tr::MaterialRef& want = on ? matOn : matOff;
        // Sets the material only when it has to change.
        if (r->material() != want) r->setMaterial(want);
    }
}
