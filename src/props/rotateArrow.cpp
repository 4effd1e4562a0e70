/*
 * Adds a small turn every frame, scaled by frame time: speed 90 over 0.02 s gives 1.8 degrees.
 */
#include "props/rotateArrow.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(rotateArrow) { t.field("speed", &rotateArrow::speed); }

void rotateArrow::onFrame() {
    tr::Object* o = object();
    o->setLocalRotation(o->localRotation() *
                        tr::angleAxis(engine().deltaTime() * speed, tr::kForward));
}
