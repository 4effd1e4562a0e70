/*
 * Draws a whole-number speed at scene start, then turns the object each frame by that speed times
 * the frame time.
 */
#include "props/fan.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

TR_REGISTER(fan) { t.field("speed", &fan::speed); }

void fan::onSceneStart() { speed = engine().random().range(4, 9); }

void fan::onFrame() {
    tr::Object* o = object();
    o->setLocalRotation(
        o->localRotation() *
        tr::angleAxis(engine().deltaTime() * static_cast<float>(speed), tr::kForward));
}
