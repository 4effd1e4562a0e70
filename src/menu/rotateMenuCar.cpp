#include "menu/rotateMenuCar.h"

#include "engine/core/Engine.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

TR_REGISTER(rotateMenuCar) {}

void rotateMenuCar::onFrame() {
    tr::Object* o = object();
    // A positive turn about the local up axis: clockwise seen from above.
    float degrees = kDegreesPerSecond * engine().deltaTime();
    o->setLocalRotation(o->localRotation() * tr::angleAxis(degrees, tr::kUp));
}
