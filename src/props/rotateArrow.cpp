#include "props/rotateArrow.h"

#include "platform/Engine.h"
#include "platform/Object.h"

TR_REGISTER(rotateArrow) { t.field("speed", &rotateArrow::speed); }

void rotateArrow::onFrame() {
    tr::Object* o = object();
    o->setLocalRotation(o->localRotation() *
                        tr::angleAxis(engine().deltaTime() * speed, tr::kForward));
}
