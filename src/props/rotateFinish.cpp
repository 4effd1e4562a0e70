/*
 * Spins the object about its own up axis, because the turn is multiplied on the right.
 */
#include "props/rotateFinish.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(rotateFinish) { t.field("speed", &rotateFinish::speed); }

void rotateFinish::onFrame() {
    tr::Object* o = object();
    o->setLocalRotation(o->localRotation() * tr::angleAxis(engine().deltaTime() * speed, tr::kUp));
}
